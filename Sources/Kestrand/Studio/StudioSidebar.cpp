/*
 * Lays out the studio's left column and keeps its look in step with the section, theme and accent
 * it reads through bindings. A row asks at paint time whether the section equals its title, and a
 * click writes that title to the binding without repainting anything here. Repainting comes from
 * refresh, which compares what it would show with what it showed last, and from palette changes,
 * which skip that comparison. The callbacks in the rows capture the sidebar, which is their parent
 * and so outlives them.
 */
#include "Kestrand/Studio/StudioSidebar.hpp"

#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/BrandMark.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

constexpr qreal rowPaddingX = 9;
constexpr qreal rowPaddingY = 6.5;
constexpr qreal rowSpacing = 9;
constexpr qreal symbolFrame = 18;
constexpr qreal rowText = 13;

// A text of the sidebar drawn in one of the palette's inks.
class InkLabel : public QLabel {
public:
    // Takes the ink as a pointer to a palette method, not as a colour: it is resolved at each
    // paint, so a change of scheme needs no more than an update.
    InkLabel(const QString& text, QFont font, StudioRgb (StudioPalette::*ink)() const, QWidget* parent)
        : QLabel(text, parent), ink_(ink) {
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(studioColor((StudioPalette{studioDark(*this)}.*ink_)()));
        // contentsRect leaves out the margins that the group headings set, which keeps their text
        // in line with the rows' padding.
        painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
    }

private:
    StudioRgb (StudioPalette::*ink_)() const;
};

} // namespace

StudioNavRow::StudioNavRow(SM::NavItem item, Look look, QWidget* parent)
    : QAbstractButton(parent), item_(item), look_(std::move(look)), style_(*this) {
    // The length goes along with the data, so the title need not end in a null.
    setText(QString::fromUtf8(item_.title.data(), static_cast<qsizetype>(item_.title.size())));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize StudioNavRow::sizeHint() const {
    // Measured in the weight of the chosen row, the wider one, so selecting a row doesn't ask for
    // more room. With a text 60 wide and 16 tall: 18 + 18 + 9 + 60 = 105 wide and 16 + 13 = 29
    // tall.
    const QFontMetricsF metrics(StudioLook::font(rowText, QFont::DemiBold));
    const qreal height = std::max(metrics.height(), rowText) + 2 * rowPaddingY;
    return QSize(qCeil(2 * rowPaddingX + symbolFrame + rowSpacing + metrics.horizontalAdvance(text())),
                 qCeil(height));
}

void StudioNavRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Comes before any drawing, so that what the style sets on the painter holds for the fill, the
    // symbol and the text alike.
    style_.apply(painter);
    const bool dark = studioDark(*this);
    const bool chosen = selected();
    const QColor accent = look_.accent();
    const StudioPalette palette{dark};
    const QRectF frame(rect());
    if (chosen) {
        QColor fill = accent;
        fill.setAlphaF(dark ? 0.20 : 0.11);
        painter.fillPath(StudioShape{frame, 8}.path(), fill);
    }
    const QColor symbolInk = chosen ? accent : studioColor(palette.secondaryInk());
    const QColor textInk = chosen ? accent : studioColor(palette.ink(), 0.82);
    const QImage image = StudioLook::symbol(item_.symbol, symbolInk, rowText, devicePixelRatioF());
    // Symbols of different widths are centred in one 18 wide box, so the text starts at 9 + 18 + 9
    // = 36 in all rows. A row is 196 - 24 = 172 wide inside the column's margins, which leaves 172
    // - 36 - 9 = 127 for the text.
    const QRectF symbolBox(rowPaddingX, 0, symbolFrame, height());
    if (!image.isNull()) {
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        painter.drawImage(QRectF(symbolBox.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    }
    painter.setFont(StudioLook::font(rowText, chosen ? QFont::DemiBold : QFont::Normal));
    painter.setPen(textInk);
    const qreal textX = rowPaddingX + symbolFrame + rowSpacing;
    painter.drawText(QRectF(textX, 0, frame.width() - textX - rowPaddingX, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

StudioSidebar::StudioSidebar(Bindings bindings, QWidget* parent)
    : StudioVibrancyBackdrop(VisualMaterial::sidebar, parent), bindings_(std::move(bindings)) {
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* stack = vbox(this, 0, {12, 36, 12, 12});

    auto* brand = hbox(nullptr, 9, {8, 0, 8, 16});
    auto* mark = new BrandMark(this);
    mark->setFixedSize(26, 26);
    brand->addWidget(mark);
    auto* name = new InkLabel(QStringLiteral("Kestrand"), StudioLook::font(15, QFont::DemiBold), &StudioPalette::ink, this);
    brand->addWidget(name);
    brand->addStretch();
    stack->addLayout(brand);
    // Labels listed in inked_ are the ones redraw repaints; a new InkLabel has to be added here
    // too.
    inked_.push_back(name);

    // The selected callback is a stand-by that is replaced for each row below; the accent callback
    // is shared by all rows.
    const StudioNavRow::Look look{[] { return false; }, [this] {
                                      return accentColor(bindings_.accent.get ? bindings_.accent.get() : "");
                                  }};
    const auto group = [&](std::string_view title, std::span<const SM::NavItem> items, int after) {
        auto* column = vbox(nullptr, 2, QMargins(0, 0, 0, after));
        auto* heading = new InkLabel(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                                     StudioLook::font(10.5, QFont::DemiBold), &StudioPalette::tertiaryInk, this);
        heading->setContentsMargins(9, 0, 9, 2);
        inked_.push_back(heading);
        column->addWidget(heading);
        for (const SM::NavItem& item : items) {
            StudioNavRow::Look rowLook = look;
            // Copied into both callbacks, which run long after this loop. The title is also the
            // row's identity: two rows with one title would be selected together, and row() would
            // find just the first.
            const std::string titleText(item.title);
            rowLook.selected = [this, titleText] {
                return bindings_.section.get && bindings_.section.get() == titleText;
            };
            auto* row = new StudioNavRow(item, std::move(rowLook), this);
            connect(row, &QAbstractButton::clicked, this, [this, titleText] {
                if (bindings_.section.set) bindings_.section.set(titleText);
            });
            column->addWidget(row);
            rows_.push_back(row);
        }
        stack->addLayout(column);
    };
    group(SM::workGroupTitle, SM::workSections, 14);
    group(SM::configGroupTitle, SM::configSections, 0);
    stack->addStretch(1);
    // Keeps 12 above the rule even when the window is so low that the stretch shrinks to nothing.
    stack->addSpacing(12);

    // The system's separator (white or black at 10 %), at 60 %.
    class Rule : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            // 0.6 * 0.1 gives an opacity of 0.06.
            QPainter(this).fillRect(rect(), primaryColor(studioDark(*this), 0.6 * 0.1));
        }
    };
    auto* rule = new Rule(this);
    rule->setFixedHeight(1);
    stack->addWidget(rule);
    stack->addSpacing(10);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(4, 0, 4, 8);
    // The controls take their bindings from the member, as the constructor's parameter has already
    // been moved from.
    themeToggle_ = new StudioThemeToggle(bindings_.theme, StudioTheme::appearanceOptions, this);
    controls->addWidget(themeToggle_);
    controls->addStretch(1);
    controls->addSpacing(4);
    swatches_ = new StudioAccentSwatches(bindings_.accent, this);
    controls->addWidget(swatches_);
    stack->addLayout(controls);
}

// Exact match on the title; null when no row has it.
StudioNavRow* StudioSidebar::row(std::string_view title) const {
    for (StudioNavRow* each : rows_)
        if (each->item().title == title) return each;
    return nullptr;
}

// Line breaks keep the joined values apart, so "ab" with "c" differs from "a" with "bc". The key
// has line breaks even when the values are empty, so it never equals the initial empty shown_ and
// the first call redraws. The resolved colour is part of it in case the same accent name yields
// another colour.
void StudioSidebar::refresh() {
    // Told on every desk change (each job's progress): redrawn only when what it shows moved.
    std::string shown = bindings_.section.get() + '\n' + bindings_.theme.get() + '\n' + bindings_.accent.get() + '\n' +
                        (rows_.empty() ? std::string() : rows_.front()->accent().name(QColor::HexArgb).toStdString());
    if (shown == shown_) return;
    shown_ = std::move(shown);
    redraw();
}

// The children are updated one by one because they read their colours while painting and aren't
// told of a new value otherwise.
void StudioSidebar::redraw() {
    for (StudioNavRow* each : rows_) each->update();
    for (QWidget* each : inked_) each->update();
    for (PressableButton* each : themeToggle_->buttons()) each->update();
    for (PressableButton* each : swatches_->buttons()) each->update();
}

void StudioSidebar::changeEvent(QEvent* event) {
    // Calls redraw directly: light or dark is not part of the key in refresh, which could find
    // nothing changed.
    if (event->type() == QEvent::PaletteChange) redraw();
    StudioVibrancyBackdrop::changeEvent(event);
}

} // namespace Kestrand
