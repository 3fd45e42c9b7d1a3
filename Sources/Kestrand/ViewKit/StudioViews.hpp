#pragma once
// The small views that recur in the studio and the windows that share its
// look. Each follows the colour scheme of the palette it inherits from its
// window: dark when the window colour is dark.
#include "Kestrand/ViewKit/StudioTheme.hpp"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <span>
#include <string>
#include <vector>

class QLabel;
class QPainter;
class QScrollArea;

namespace Kestrand {

class PressableButton;

QColor studioColor(StudioRgb rgb, qreal alpha = 1);
// The accent of an accent name, as the quick-action palette gives it.
QColor accentColor(std::string_view name);
// The scheme's primary colour (white in dark, black in light).
QColor primaryColor(bool dark, qreal alpha = 1);
// Whether a widget sits in a dark scheme.
bool studioDark(const QWidget& widget);
// Gives a widget's text (a label's, a button's) this colour, leaving the rest of its palette.
void setTextColour(QWidget& widget, const QColor& colour);
// Sets a widget's own font to `pixels` high at `weight`, keeping its family.
void setPixelFont(QWidget& widget, int pixels, QFont::Weight weight);
// A scroll area that is part of its window: no frame, its content as wide as it, scrolling only down.
void plainScrolling(QScrollArea& area);

// A value a view reads and writes but does not own.
struct StringBinding {
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};

// A rounded rectangle with smooth corners; a capsule when the radius is half the height.
struct StudioShape {
    QRectF rect;
    qreal radius = 0;
    static StudioShape capsule(const QRectF& rect) { return {rect, rect.height() / 2}; }
    // The outline shrunk by `inset` on every side.
    QPainterPath path(qreal inset = 0) const;
};

// The surface of bars and pills. Glass never exists on X11, so every call
// draws the material fallback: the window colour, nearly opaque, with a thin
// outline; `interactive` and `reduceTransparency` change nothing here.
void studioGlass(QPainter& painter, const StudioShape& in, bool interactive, bool reduceTransparency,
                 const QPalette& palette);

// A container with a faint fill and outline around padded content.
class StudioCard : public QWidget {
public:
    StudioCard(qreal cornerRadius, qreal padding, QWidget* content, QWidget* parent = nullptr);
    qreal cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal cornerRadius_;
};

// A centred symbol, title and caption where a list has nothing to show.
class StudioEmptyState : public QWidget {
public:
    StudioEmptyState(const std::string& symbol, const QString& title, const QString& subtitle, const QColor& accent,
                     QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
    QColor accent_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* subtitle_;
};

// A row of symbol buttons choosing one value.
class StudioThemeToggle : public QWidget {
public:
    StudioThemeToggle(StringBinding selection, std::span<const StudioTheme::ThemeOption> options,
                      QWidget* parent = nullptr);
    std::vector<PressableButton*> buttons() const { return buttons_; }

private:
    StringBinding selection_;
    std::vector<PressableButton*> buttons_;
};

// The four accent colours as small round buttons, the chosen one ringed.
class StudioAccentSwatches : public QWidget {
public:
    explicit StudioAccentSwatches(StringBinding selection, QWidget* parent = nullptr);
    std::vector<PressableButton*> buttons() const { return buttons_; }

private:
    StringBinding selection_;
    std::vector<PressableButton*> buttons_;
};

// Groups glass controls so that they render together; without glass the
// content shows as it is and `spacing` has no effect.
class StudioGlassCluster : public QWidget {
public:
    StudioGlassCluster(qreal spacing, QWidget* content, QWidget* parent = nullptr);
    qreal spacing() const { return spacing_; }

private:
    qreal spacing_;
};

// What the backdrop imitates; the studio uses only the sidebar's.
enum class VisualMaterial { sidebar };

// Behind the sidebar and the queue drawer. There is no behind-window blur
// on X11: an opaque fill, one for each scheme.
class StudioVibrancyBackdrop : public QWidget {
public:
    explicit StudioVibrancyBackdrop(VisualMaterial material, QWidget* parent = nullptr);
    void setMaterial(VisualMaterial material);
    VisualMaterial material() const { return material_; }
    static QColor fill(VisualMaterial material, bool dark);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VisualMaterial material_;
};

} // namespace Kestrand
