/*
 * Builds and paints the small shared widgets, with colours worked out from the inherited palette
 * when they are needed. Free helpers turn symbols, accents and plain colour values into Qt fonts,
 * glyph strings and colours; the widgets combine these in label painters and paint events. Light
 * or dark is decided by `studioDark` from the window colour, so no widget stores a scheme. The two
 * choosers don't store the choice either: each paint reads it through the binding, and a click
 * writes it there before repainting the row.
 */
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/QuickMenu.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

// A symbol drawn as a glyph of the icon font, sized like the texts beside it.
QFont symbolFont(qreal points, QFont::Weight weight) {
    // Size and weight come from the menu font and only the family is swapped, so a glyph scales by
    // the same rule as the text beside it.
    QFont font = menuFont(points, weight);
    font.setFamily(SymbolIcons::fontFamily());
    return font;
}

// A symbol without an entry in the icon table gives an empty string, so its place stays blank.
QString glyphText(std::string_view symbol) {
    const auto codepoint = IconTable::codepoint(symbol);
    if (!codepoint) return {};
    // The array has no terminator, hence the explicit length of 1; a codepoint above U+FFFF
    // becomes two QChars in the result.
    const char32_t text[] = {*codepoint};
    return QString::fromUcs4(text, 1);
}

} // namespace

// Works on a copy of the palette and sets the role for the active, inactive and disabled groups
// alike, so a disabled label keeps this colour too.
void setTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

void plainScrolling(QScrollArea& area) {
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// A pixel size replaces any point size the font had, so the text no longer follows the screen's
// dpi.
void setPixelFont(QWidget& widget, int pixels, QFont::Weight weight) {
    QFont font = widget.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    widget.setFont(font);
}

QColor studioColor(StudioRgb rgb, qreal alpha) {
    QColor colour(rgb.red, rgb.green, rgb.blue);
    colour.setAlphaF(alpha);
    return colour;
}

// The components arrive as fractions from 0 to 1, unlike those of `StudioRgb`, hence `fromRgbF`.
QColor accentColor(std::string_view name) {
    const auto colour = KestCore::QuickMenu::color(name);
    return QColor::fromRgbF(colour.red, colour.green, colour.blue);
}

QColor primaryColor(bool dark, qreal alpha) {
    QColor colour = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    colour.setAlphaF(alpha);
    return colour;
}

// Lightness is the mean of the largest and smallest component, from 0 to 255. The dark backdrop
// (36, 38, 43) gives about 39 and counts as dark; the light one (236, 237, 240) gives 238 and does
// not.
bool studioDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }

QPainterPath StudioShape::path(qreal inset) const {
    QPainterPath outline;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    // The radius shrinks with the inset so that inner and outer curves stay concentric: radius 12
    // at inset 0.375 becomes 11.625. It is capped at half the shorter side, and an inset larger
    // than the radius gives square corners instead of a negative radius.
    const qreal r = std::max<qreal>(0, std::min({radius - inset, inner.width() / 2, inner.height() / 2}));
    outline.addRoundedRect(inner, r, r);
    return outline;
}

void studioGlass(QPainter& painter, const StudioShape& in, bool, bool, const QPalette& palette) {
    // The painter belongs to the caller, so the antialiasing hint set here must not outlast the
    // call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor material = palette.color(QPalette::Window);
    material.setAlphaF(0.85);
    painter.fillPath(in.path(), material);
    const bool dark = material.lightness() < 128;
    // Stroked inside the edge: the line's centre sits half its width in.
    painter.strokePath(in.path(0.375), QPen(primaryColor(dark, 0.1), 0.75));
    painter.restore();
}

StudioCard::StudioCard(qreal cornerRadius, qreal padding, QWidget* content, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    // Layout margins are whole pixels, so a fractional padding is rounded: 13.5 becomes 14.
    const int margin = qRound(padding);
    layout->setContentsMargins(margin, margin, margin, margin);
    // Adding the content makes it a child of the card, which then deletes it. Null leaves an empty
    // card.
    if (content) layout->addWidget(content);
}

void StudioCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = studioDark(*this);
    const StudioShape shape{QRectF(rect()), cornerRadius_};
    painter.fillPath(shape.path(), dark ? QColor::fromRgbF(1, 1, 1, 0.055) : QColor::fromRgbF(0, 0, 0, 0.032));
    painter.strokePath(shape.path(0.375),
                       QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.09) : QColor::fromRgbF(0, 0, 0, 0.075), 0.75));
}

StudioEmptyState::StudioEmptyState(const std::string& symbol, const QString& title, const QString& subtitle,
                                   const QColor& accent, QWidget* parent)
    : QWidget(parent), accent_(accent), symbol_(new QLabel(glyphText(symbol), this)), title_(new QLabel(title, this)),
      subtitle_(new QLabel(subtitle, this)) {
    auto* layout = vbox(this, 8, {16, 32, 16, 32});
    symbol_->setFont(symbolFont(24, QFont::Medium));
    symbol_->setContentsMargins(0, 0, 0, 2);
    title_->setFont(menuFont(13.5, QFont::DemiBold));
    subtitle_->setFont(menuFont(10, QFont::Normal));
    subtitle_->setWordWrap(true);
    subtitle_->setMaximumWidth(260);
    // Stretches above and below keep the stack together in a taller space.
    layout->addStretch();
    for (QLabel* label : {symbol_, title_}) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
    }
    // Centred by stretches, not by alignment: an aligned item gets its one-line width and
    // the wrapped caption then loses its second line.
    subtitle_->setAlignment(Qt::AlignHCenter);
    auto* captionRow = new QHBoxLayout;
    captionRow->addStretch();
    // With the label's stretch of 1 against 0 for the spacers, the caption takes the width first,
    // up to its maximum of 260; only what is left beyond that goes to the two sides and centres
    // it.
    subtitle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    captionRow->addWidget(subtitle_, 1);
    captionRow->addStretch();
    layout->addLayout(captionRow);
    layout->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    recolour();
}

void StudioEmptyState::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) recolour();
    QWidget::changeEvent(event);
}

// Called once at construction and again on each palette change. It sets palettes on the labels
// only, never on this widget, so it does not set off the change event that calls it.
void StudioEmptyState::recolour() {
    const StudioPalette palette{studioDark(*this)};
    QColor symbol = accent_;
    symbol.setAlphaF(0.85);
    setTextColour(*symbol_, symbol);
    setTextColour(*title_, studioColor(palette.ink()));
    setTextColour(*subtitle_, studioColor(palette.secondaryInk()));
}

StudioThemeToggle::StudioThemeToggle(StringBinding selection, std::span<const StudioTheme::ThemeOption> options,
                                     QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    // As wide as its buttons: a wider parent must not spread them apart.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = hbox(this, 2);
    for (const auto& option : options) {
        // The painter and click handlers outlive this loop and perhaps the caller's options, so
        // they capture an owned string, not the view.
        const std::string value(option.value);
        const QString glyph = glyphText(option.symbol);
        auto* button = new PressableButton(0.96, {}, this);
        button->setLabel([this, button, value, glyph](QPainter& painter, const QRectF& frame) {
            const bool dark = studioDark(*button);
            // Without a getter no button shows as chosen. A value changed elsewhere appears only
            // at the next repaint, since nothing here listens for it.
            const bool selected = selection_.get && selection_.get() == value;
            if (selected) painter.fillPath(StudioShape::capsule(frame).path(), primaryColor(dark, dark ? 0.14 : 0.08));
            const StudioPalette palette{dark};
            painter.setPen(studioColor(selected ? palette.ink() : palette.secondaryInk()));
            painter.setFont(symbolFont(11.5, selected ? QFont::DemiBold : QFont::Normal));
            painter.drawText(frame, Qt::AlignCenter, glyph);
        });
        button->setFixedSize(24, 22);
        const QString text = QString::fromStdString(value);
        button->setToolTip(QStringLiteral("화면 테마 · ") + text);
        button->setAccessibleName(QStringLiteral("화면 테마 ") + text);
        connect(button, &QAbstractButton::clicked, this, [this, value] {
            if (selection_.set) selection_.set(value);
            // The whole row is repainted because two buttons change: the one that loses the
            // highlight and the one that gains it.
            for (PressableButton* each : buttons_) each->update();
        });
        layout->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
}

StudioAccentSwatches::StudioAccentSwatches(StringBinding selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = hbox(this, 6);
    for (std::string_view accent : StudioTheme::accentOrder) {
        const std::string name(accent);
        const QColor colour = accentColor(name);
        auto* button = new PressableButton(0.96, {}, this);
        button->setLabel([this, name, colour](QPainter& painter, const QRectF& frame) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // In the 17-pixel button this leaves a dot 12 pixels across. The ring's 1.5-pixel
            // line, centred 0.75 in, covers the outer 1.5 pixels, so a 1-pixel gap separates it
            // from the dot.
            painter.drawEllipse(frame.adjusted(2.5, 2.5, -2.5, -2.5));
            if (selection_.get && selection_.get() == name) {
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(colour, 1.5));
                painter.drawEllipse(frame.adjusted(0.75, 0.75, -0.75, -0.75));
            }
        });
        button->setFixedSize(17, 17);
        const QString text = QString::fromStdString(name);
        button->setToolTip(text);
        button->setAccessibleName(QStringLiteral("강조 색상 ") + text);
        connect(button, &QAbstractButton::clicked, this, [this, name] {
            if (selection_.set) selection_.set(name);
            for (PressableButton* each : buttons_) each->update();
        });
        layout->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
}

StudioGlassCluster::StudioGlassCluster(qreal spacing, QWidget* content, QWidget* parent)
    : QWidget(parent), spacing_(spacing) {
    auto* layout = new QVBoxLayout(this);
    // Without margins the wrapper adds no space of its own around the content.
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
}

StudioVibrancyBackdrop::StudioVibrancyBackdrop(VisualMaterial material, QWidget* parent)
    : QWidget(parent), material_(material) {}

void StudioVibrancyBackdrop::setMaterial(VisualMaterial material) {
    if (material == material_) return;
    material_ = material;
    update();
}

QColor StudioVibrancyBackdrop::fill(VisualMaterial, bool dark) {
    return dark ? QColor(36, 38, 43) : QColor(236, 237, 240);
}

void StudioVibrancyBackdrop::paintEvent(QPaintEvent*) {
    // The temporary painter ends with this statement, so painting is finished before the event
    // returns.
    QPainter(this).fillRect(rect(), fill(material_, studioDark(*this)));
}

} // namespace Kestrand
