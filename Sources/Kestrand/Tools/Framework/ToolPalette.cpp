#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "KestCore/ToolKit/Framework/ToolAccent.hpp"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace Kestrand {

namespace {

bool isDark(ColorScheme::Scheme scheme) { return scheme == ColorScheme::Scheme::dark; }

// Keeps a scheme listener alive exactly as long as the widget it sits on.
class SchemeRepaint : public QObject {
public:
    static constexpr const char* name = "kestSchemeRepaint";
    explicit SchemeRepaint(QWidget& widget) : QObject(&widget) {
        setObjectName(QString::fromLatin1(name));
        QPointer<QWidget> target(&widget);
        listening_ = ColorScheme::listen([target] {
            if (!target) return;
            target->update();
            for (QWidget* child : target->findChildren<QWidget*>()) child->update();
        });
    }

private:
    std::shared_ptr<void> listening_;
};

void paintToolScheme(QWidget& view) {
    QPalette tinted = ColorScheme::palette(ColorScheme::app());
    // The tool's selected states draw in the tools' own accent.
    tinted.setColor(QPalette::Highlight, toolAccent());
    view.setPalette(tinted);
}

// Gives the view the scheme's palette again on each change, for as long as it lives.
class SchemePalette : public QObject {
public:
    static constexpr const char* name = "kestSchemePalette";
    explicit SchemePalette(QWidget& view) : QObject(&view) {
        setObjectName(QString::fromLatin1(name));
        QPointer<QWidget> target(&view);
        listening_ = ColorScheme::listen([target] {
            if (target) paintToolScheme(*target);
        });
    }

private:
    std::shared_ptr<void> listening_;
};

} // namespace

QColor toolAccent() {
    static const QColor accent(KestCore::toolAccentRGB.red, KestCore::toolAccentRGB.green, KestCore::toolAccentRGB.blue);
    return accent;
}

QColor toolStage(ColorScheme::Scheme scheme) {
    static const QColor light = QColor::fromRgbF(0.91f, 0.914f, 0.933f);
    static const QColor dark = QColor::fromRgbF(0.078f, 0.082f, 0.098f);
    return isDark(scheme) ? dark : light;
}

QColor toolStage() { return toolStage(ColorScheme::app()); }

QColor toolCard(ColorScheme::Scheme scheme) {
    static const QColor light(Qt::white);
    static const QColor dark = QColor::fromRgbF(0.16f, 0.165f, 0.19f);
    return isDark(scheme) ? dark : light;
}

QColor toolCard() { return toolCard(ColorScheme::app()); }

QColor toolPanel(const QWidget& widget) { return widget.palette().color(QPalette::Window); }

QColor toolHairline(const QWidget& widget) { return widget.palette().color(QPalette::Mid); }

void followToolScheme(QWidget& view) {
    paintToolScheme(view);
    if (!view.findChild<QObject*>(QString::fromLatin1(SchemePalette::name), Qt::FindDirectChildrenOnly))
        new SchemePalette(view);
    repaintOnSchemeChange(view);
}

void repaintOnSchemeChange(QWidget& widget) {
    // By name: without a meta-object of its own, a cast would match any child.
    if (widget.findChild<QObject*>(QString::fromLatin1(SchemeRepaint::name), Qt::FindDirectChildrenOnly)) return;
    new SchemeRepaint(widget);
}

} // namespace Kestrand
