/*
 * Keeps a folder setting as text and shows it shortened beside a button that asks an injected
 * chooser for another. A click runs choose(), which stores the picked folder, redraws the label
 * and then tells the owner; setPath() redraws without telling. The label's tooltip carries the
 * whole text that the label paints from, so show() has to set both.
 */
#include "Kestrand/Settings/FolderField.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace Kestrand {

namespace {

// Shows its path cut in the middle to the width it is given: a narrow row (a long title, a
// large zoom) shortens the path instead of pushing the card past its page's edge.
class PathLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // QLabel would ask for the width of its whole text, and the layout could not shrink the row
    // below that.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 6, QLabel::minimumSizeHint().height()}; }

protected:
    // Elides from the tooltip, not from text(), which show() has already cut to 260 pixels and
    // which would gain a second ellipsis.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(alignment()),
                         fontMetrics().elidedText(toolTip(), Qt::ElideMiddle, contentsRect().width()));
    }
};

} // namespace

FolderField::Chooser FolderField::standardChooser() {
    return [](QWidget* parent, const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
        const std::optional<QString> chosen =
            FilePicker::chooseFolder(parent, {}, QString::fromStdString(start.string()));
        if (!chosen || chosen->isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen->toStdString());
    };
}

FolderField::FolderField(std::string path, Chooser chooser, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), chooser_(std::move(chooser)) {
    auto* row = hbox(this, 8);
    symbol_ = new QLabel(this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    label_ = new PathLabel(this);
    label_->setMaximumWidth(maxTextWidth);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    button_ = new QPushButton(QString::fromStdString(KestCore::L10n::t("common.choose")), this);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    QObject::connect(button_, &QPushButton::clicked, this, [this] { choose(); });
    themeChanged();
}

void FolderField::setPath(std::string path) {
    path_ = std::move(path);
    show();
}

void FolderField::choose() {
    if (!chooser_) return;
    // The chooser needs a real path, so "~" is expanded first. Cancelling leaves the path as it
    // was and calls nobody.
    const std::optional<std::filesystem::path> chosen = chooser_(this, KestCore::AppSettings::expand(path_));
    if (!chosen || chosen->empty()) return;
    path_ = KestCore::Paths::abbreviated(*chosen);
    show();
    if (changed_) changed_(path_);
}

// Hides QWidget::show() within this class: it rewrites the label and leaves visibility alone. The
// elided text gives the label its preferred width.
void FolderField::show() {
    const QString shown = QString::fromStdString(KestCore::Paths::abbreviated(path_));
    label_->setText(QFontMetrics(label_->font()).elidedText(shown, Qt::ElideMiddle, maxTextWidth));
    label_->setToolTip(shown);
}

bool FolderField::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) themeChanged();
    else if (event->type() == QEvent::FontChange) show();
    return QWidget::event(event);
}

void FolderField::themeChanged() {
    const ThemeContext theme = themeOf(this);
    // At a zoom of 1.5 the symbol is 21 across.
    const double size = 14 * theme.uiZoom;
    symbol_->setPixmap(QPixmap::fromImage(
        SymbolIcons::cachedImage(IconTable::glyph("folder"), secondaryInk(theme), size, devicePixelRatioF())));
    show();
}

} // namespace Kestrand
