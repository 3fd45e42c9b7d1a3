/*
 * Builds and paints the small controls that tool windows are made of: buttons, labels, a slider, a
 * switch, chips and key caps. Most are drawn by hand from the widget's own palette through
 * toolPrimary() and toolSecondaryInk(), with sizes taken from font measures. The slider, toggle
 * and chips hold no truth of their own: a user's action goes out through a binding or callback,
 * and refresh() reads the value back in. Nothing here watches those values, so a change made
 * elsewhere shows only after refresh(). Each of the three keeps refresh() from being taken for a
 * user's action.
 */
#include "Kestrand/Tools/Framework/ToolControls.hpp"

#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolSliderValues.hpp"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Only size and weight change; family and the rest come from the widget's current font.
QFont sized(const QWidget& widget, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = widget.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel* label(const std::string& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* shown = new QLabel(q(text), parent);
    shown->setFont(sized(*shown, pixels, weight));
    if (secondary) {
        QPalette muted = shown->palette();
        muted.setColor(QPalette::WindowText, toolSecondaryInk(*shown));
        shown->setPalette(muted);
    }
    return shown;
}

} // namespace

// The given alpha multiplies the palette's own instead of replacing it: text at 0.8 asked for at
// 0.5 comes out at 0.4, so a soft text colour stays soft in washes and outlines.
QColor toolPrimary(const QWidget& widget, qreal alpha) {
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

QColor toolSecondaryInk(const QWidget& widget, qreal alpha) {
    QColor colour = widget.palette().color(QPalette::PlaceholderText);
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// Replaces Highlight with the text colour in this widget's palette, so whatever is drawn with
// Highlight loses the accent. The colour is read once, at the call.
void toolSecondary(QWidget& widget) {
    QPalette tinted = widget.palette();
    tinted.setColor(QPalette::Highlight, tinted.color(QPalette::WindowText));
    widget.setPalette(tinted);
}

// The items become children of the new box, which then owns them. An alignment other than zero
// keeps each item at its own preferred width instead of stretching it across the column.
QWidget* toolColumn(std::vector<QWidget*> items, int spacing, QWidget* parent, Qt::Alignment alignment) {
    auto* box = new QWidget(parent);
    auto* layout = vbox(box, spacing);
    for (QWidget* item : items) layout->addWidget(item, 0, alignment);
    return box;
}

QLabel* toolNote(const std::string& text, int pixelSize, bool wrap, QWidget* parent, qreal alpha) {
    auto* line = new QLabel(q(text), parent);
    QFont small = line->font();
    small.setPixelSize(pixelSize);
    line->setFont(small);
    line->setWordWrap(wrap);
    QPalette muted = line->palette();
    muted.setColor(QPalette::WindowText, toolSecondaryInk(*line, alpha));
    line->setPalette(muted);
    return line;
}

void paintColourWell(QPushButton& well, const QColor& colour) {
    QPixmap swatch(28, 16);
    swatch.fill(colour);
    QPainter painter(&swatch);
    // A faint dark outline keeps a swatch visible when its colour matches the button. With a
    // one-pixel pen, a 27 by 15 rectangle touches the outermost pixels of the 28 by 16 pixmap.
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawRect(0, 0, 27, 15);
    // Painting must end before the pixmap is handed to the icon, since a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    well.setIcon(QIcon(swatch));
    well.setIconSize(swatch.size());
}

// --- primary button ---------------------------------------------------------

ToolPrimaryButton::ToolPrimaryButton(const QString& text, std::vector<std::string> widthKeys, QWidget* parent)
    : QPushButton(text, parent), widthKeys_(std::move(widthKeys)), style_(*this, 0.97) {
    setFont(sized(*this, pixelSize, QFont::Medium));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures the current text and every key in every available language and takes the widest. The
// button so keeps one width when its title switches between those keys or the language changes:
// texts of 40, 64 and 92 pixels give 92 whichever is showing. A title outside the keys can still
// widen it.
qreal ToolPrimaryButton::widestText() const {
    const QFontMetricsF metrics(font());
    qreal widest = metrics.horizontalAdvance(text());
    for (const std::string& key : widthKeys_)
        for (const std::string& language : KestCore::L10n::available())
            widest = std::max(widest, metrics.horizontalAdvance(q(KestCore::L10n::text(key, language))));
    return widest;
}

// The size policy is fixed, so this is the size the layout gives. Fractions are rounded up before
// the padding is added, so the widest text is never short of a pixel.
QSize ToolPrimaryButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(widestText())) + 2 * paddingX, int(std::ceil(metrics.height())) + 2 * paddingY};
}

void ToolPrimaryButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void ToolPrimaryButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void ToolPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applied before any drawing, so that what the style does to the painter covers fill, focus
    // ring and text together.
    style_.apply(painter);
    const StudioShape shape{QRectF(rect()), radius};
    const bool live = isEnabled();
    // A disabled button gives up the accent for a pale wash of the text colour, and ignores hover
    // and focus as well.
    QColor fill = live ? toolAccent() : toolPrimary(*this, 0.07);
    if (live && hovered_) fill = fill.lighter(108);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape.path());
    // The keyboard's place, inside the fill so that the footer's spacing holds.
    if (live && hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
        painter.drawPath(shape.path(2));
    }
    painter.setPen(live ? QColor(Qt::white) : toolSecondaryInk(*this, 0.6));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- digits -----------------------------------------------------------------

ToolDigitsText::ToolDigitsText(QString text, int pixelSize, QFont::Weight weight, std::optional<Capsule> capsule,
                               QWidget* parent)
    : QWidget(parent), text_(std::move(text)), capsule_(capsule) {
    setFont(sized(*this, pixelSize, weight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolDigitsText::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    // With a fixed size policy the layout goes by sizeHint() alone, so a new text needs the
    // geometry asked for again as well as a repaint.
    updateGeometry();
    update();
}

QSize ToolDigitsText::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal padX = capsule_ ? capsule_->horizontal : 0, padY = capsule_ ? capsule_->vertical : 0;
    // toSize() rounds to the nearest pixel and may round down, so one pixel is added to the width:
    // 42.4 becomes 42, then 43. Width is measured with fixedDigitsWidth(), the counterpart of the
    // call that draws the text; a plain font measure could disagree with it.
    return QSizeF(fixedDigitsWidth(text_, font()) + 2 * padX, metrics.height() + 2 * padY).toSize() + QSize(1, 0);
}

void ToolDigitsText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (capsule_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toolPrimary(*this, capsule_->alpha));
        painter.drawPath(StudioShape::capsule(QRectF(rect())).path());
    }
    const QFontMetricsF metrics(font());
    const qreal width = fixedDigitsWidth(text_, font());
    const qreal x = (this->width() - width) / 2;
    // Centres the line's full height, then steps down by the ascent, because text is drawn from
    // its baseline: height 20, line height 14 and ascent 11 give 3 + 11 = 14.
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    drawFixedDigits(painter, {x, baseline}, text_, font(), toolSecondaryInk(*this));
}

// --- icon button ------------------------------------------------------------

QString ToolIconButton::helpText(const std::string& label, const std::optional<std::string>& shortcut) {
    // A label "Undo" with the shortcut "Ctrl+Z" reads "Undo (Ctrl+Z)".
    return shortcut ? q(label + " (" + *shortcut + ")") : q(label);
}

// A symbol missing from the icon table becomes glyph 0, which paintEvent() takes as nothing to
// draw: the button still works and shows its background, without an icon.
ToolIconButton::ToolIconButton(Fields fields, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), glyph_(IconTable::codepoint(fields.symbol).value_or(0)), style_(*this, 0.96) {
    setFixedSize(boxSize);
    setCheckable(true);
    setChecked(fields.isOn);
    setEnabled(fields.enabled);
    // Without a focus policy a click leaves the keyboard where it was, for instance in a text
    // field.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(helpText(fields.label, fields.shortcut));
    setAccessibleName(q(fields.label));
    // Calling an empty std::function throws, so a button made without an action is simply left
    // unconnected.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void ToolIconButton::setLabel(const std::string& label, const std::optional<std::string>& shortcut) {
    setToolTip(helpText(label, shortcut));
    setAccessibleName(q(label));
}

// Changing the checked state from code does not emit clicked, so the action is not run and owners
// may call this from their own refresh.
void ToolIconButton::setOn(bool on) {
    setChecked(on);
    update();
}

void ToolIconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolIconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style_.apply(painter);
    const StudioShape box{QRectF(rect()), radius};
    // Transparent stands for no background and is skipped below by its zero alpha. The on state
    // wins over hover and is painted even when the button is disabled.
    QColor fill = Qt::transparent;
    if (isOn()) fill = toolAccent();
    else if (hovered_ && isEnabled()) fill = toolPrimary(*this, 0.08);
    if (fill.alpha()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(box.path());
    }
    const QColor ink = isOn() ? QColor(Qt::white) : isEnabled() ? toolPrimary(*this) : toolSecondaryInk(*this, 0.5);
    if (!glyph_) return;
    // A 14-point medium symbol fills about a 16-pixel square of the icon font.
    constexpr qreal side = 16;
    // The image is made for the screen's pixel ratio but drawn into 16 logical pixels, so the icon
    // keeps its size on dense screens and stays sharp.
    const QImage image = SymbolIcons::image(glyph_, ink, side, devicePixelRatioF());
    painter.drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), image);
}

// --- separator --------------------------------------------------------------

ToolBarSeparator::ToolBarSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(1 + 2 * 4, 18); }

// The line sits at x = 4 of a widget 9 wide, which leaves four clear pixels on either side.
void ToolBarSeparator::paintEvent(QPaintEvent*) { QPainter(this).fillRect(QRect(4, 0, 1, 18), toolHairline(*this)); }

// --- file label -------------------------------------------------------------

ToolCentredText::ToolCentredText(const QString& text, int pixelSize, int maxWidth, QWidget* parent)
    : QLabel(text, parent), maxWidth_(maxWidth) {
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setMaximumWidth(maxWidth);
}

// The width of the longest line as written, up to maxWidth_. With no margins and a limit of 120, a
// longest line of 85 gives 87, while one of 150 gives 120 and wraps. QLabel reports an unset
// indent as -1, hence the floor of zero.
int ToolCentredText::preferredWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    // Two pixels over the measure: a line exactly as wide as the label may still break.
    return std::min(maxWidth_, widest + 2 + m.left() + m.right() + 2 * std::max(0, indent()));
}

// Width is settled first and height follows from it, as a wrapping QLabel would otherwise choose a
// width of its own. An empty text takes no room at all.
QSize ToolCentredText::sizeHint() const {
    if (text().isEmpty()) return {0, 0};
    const int width = preferredWidth();
    return {width, QLabel::heightForWidth(width)};
}

// Extra width does not count beyond the preferred one, so the height agrees with sizeHint() when a
// layout offers a wide row.
int ToolCentredText::heightForWidth(int width) const {
    if (text().isEmpty()) return 0;
    return QLabel::heightForWidth(std::min(width, preferredWidth()));
}

// Equal to the preferred size so that a layout does not squeeze the label and cut off wrapped
// lines.
QSize ToolCentredText::minimumSizeHint() const { return sizeHint(); }

ToolMiddleText::ToolMiddleText(int pixelSize, QFont::Weight weight, bool secondary, QWidget* parent)
    : QWidget(parent), secondary_(secondary) {
    setFont(sized(*this, pixelSize, weight));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ToolMiddleText::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    // Assistive tools get the whole text, even while the painted one is shortened in the middle.
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QString ToolMiddleText::shown() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

// The preferred width fits the whole text, with a pixel to spare so that rounding does not shorten
// it.
QSize ToolMiddleText::sizeHint() const { return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()}; }

// Small enough that a long name cannot hold its window wide: the layout may shrink the text down
// to one letter on each side of the ellipsis.
QSize ToolMiddleText::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("a…z")), fontMetrics().height()};
}

void ToolMiddleText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(secondary_ ? toolSecondaryInk(*this) : toolPrimary(*this));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
}

class ToolFileLabel::Name : public ToolMiddleText {
public:
    explicit Name(QWidget* parent) : ToolMiddleText(13, QFont::DemiBold, false, parent) {}
};

ToolFileLabel::ToolFileLabel(std::string name, std::string counter, std::string detail, QWidget* parent)
    : QWidget(parent), nameView_(new Name(this)),
      counter_(new ToolDigitsText({}, 11, QFont::Medium, ToolDigitsText::Capsule{}, this)),
      detail_(new ToolDigitsText({}, 12, QFont::Normal, std::nullopt, this)) {
    auto* row = hbox(this, 8);
    // The name alone stretches, so it takes up spare width and is the one to be shortened when the
    // row is tight; counter and detail keep their full size.
    row->addWidget(nameView_, 1, Qt::AlignVCenter);
    row->addWidget(counter_, 0, Qt::AlignVCenter);
    row->addWidget(detail_, 0, Qt::AlignVCenter);
    set(std::move(name), std::move(counter), std::move(detail));
}

// An empty counter or detail is hidden rather than left blank, so it takes neither room nor
// spacing. The accessible name skips it too: "a.png", "2/5" and no detail read "a.png, 2/5".
void ToolFileLabel::set(std::string name, std::string counter, std::string detail) {
    name_ = q(name);
    nameView_->setText(name_);
    counter_->setText(q(counter));
    counter_->setVisible(!counter.empty());
    detail_->setText(q(detail));
    detail_->setVisible(!detail.empty());
    // Read as one element.
    QStringList parts{name_};
    if (!counter.empty()) parts << q(counter);
    if (!detail.empty()) parts << q(detail);
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

QString ToolFileLabel::counter() const { return counter_->text(); }
QString ToolFileLabel::detail() const { return detail_->text(); }
QString ToolFileLabel::shownName() const { return nameView_->shown(); }
// Asks for the explicit hidden flag, not for visibility on screen, so the answer is right even
// before the window is shown.
bool ToolFileLabel::counterShown() const { return !counter_->isHidden(); }
bool ToolFileLabel::detailShown() const { return !detail_->isHidden(); }

// --- inspector section ------------------------------------------------------

InspectorSection::InspectorSection(std::string title, std::optional<std::string> trailing, QWidget* content,
                                   QWidget* parent)
    : QWidget(parent), title_(label(title, 11, QFont::DemiBold, true, this)),
      trailing_(new ToolDigitsText({}, 11, QFont::Normal)) {
    auto* column = vbox(this, 8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    heading->addWidget(trailing_, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    if (content) column->addWidget(content);
    // Must come after the heading has joined the column: trailing_ is created without a parent,
    // and showing it before a layout adopts it would open it as a window of its own.
    setTrailing(std::move(trailing));
}

void InspectorSection::setTitle(const std::string& title) { title_->setText(q(title)); }

QString InspectorSection::title() const { return title_->text(); }

// No value hides the text, while an empty string leaves it shown with nothing in it.
void InspectorSection::setTrailing(std::optional<std::string> trailing) {
    trailing_->setText(trailing ? q(*trailing) : QString());
    trailing_->setVisible(trailing.has_value());
}

// --- slider -----------------------------------------------------------------

std::string ToolSlider::defaultFormat(double value) { return KestCore::ToolSliderValues::defaultFormat(value); }

// QSlider knows only whole positions, so ToolSliderValues converts between those and the range. A
// move goes from valueChanged to drag(), which stores the stepped value in the binding, and
// refresh() then shows what the binding returns.
ToolSlider::ToolSlider(std::string title, ToolBinding<double> value, std::pair<double, double> range,
                       std::optional<double> step, Format format, std::function<void(bool)> onEditingChanged,
                       QWidget* parent)
    : QWidget(parent), value_(std::move(value)), lower_(range.first), upper_(range.second), step_(step),
      format_(format ? std::move(format) : Format(defaultFormat)),
      onEditingChanged_(onEditingChanged ? std::move(onEditingChanged) : [](bool) {}),
      slider_(new QSlider(Qt::Horizontal, this)), shown_(new ToolDigitsText({}, 12, QFont::Normal)) {
    auto* column = vbox(this, 2);
    auto* heading = new QHBoxLayout;
    title_ = label(title, 12, QFont::Normal, false, this);
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    heading->addWidget(shown_, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    slider_->setRange(0, KestCore::ToolSliderValues::positions);
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setAccessibleName(q(title));
    column->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // refresh() moves the knob itself, which emits valueChanged too. Without this guard,
        // merely showing a value that lies between two positions would write a rounded one back.
        if (refreshing_) return;
        drag(KestCore::ToolSliderValues::value(position, lower_, upper_));
    });
    // Pressed and released come from dragging with the pointer; changes by keyboard or wheel reach
    // the binding without onEditingChanged_ being called.
    connect(slider_, &QSlider::sliderPressed, this, [this] { onEditingChanged_(true); });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        onEditingChanged_(false);
        // Let go, the knob settles on what was stored.
        refresh();
    });
    refresh();
}

void ToolSlider::drag(double v) {
    // The binding has the last word: refresh() reads it again, so a setter that limits or alters
    // the value has its result shown in the text.
    value_.set(KestCore::ToolSliderValues::stepped(v, lower_, upper_, step_));
    refresh();
}

void ToolSlider::refresh() {
    const double now = value_.get();
    refreshing_ = true;
    // A drag between two steps leaves the knob under the pointer; only a
    // change from elsewhere moves it.
    if (!slider_->isSliderDown()) slider_->setValue(KestCore::ToolSliderValues::position(now, lower_, upper_));
    refreshing_ = false;
    shown_->setText(q(format_(now)));
    slider_->setAccessibleDescription(shown_->text());
}

void ToolSlider::setTitle(const std::string& title) {
    title_->setText(q(title));
    slider_->setAccessibleName(q(title));
}

QString ToolSlider::shownValue() const { return shown_->text(); }

// --- switch -----------------------------------------------------------------

ToolSwitch::ToolSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(switchSize);
}

void ToolSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, width() - 1, height() - 1);
    // Uses the palette's Highlight rather than toolAccent(), so a widget given its own Highlight
    // recolours the switch.
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : toolPrimary(*this, 0.12);
    // Halving the alpha fades the track but keeps its colour, so on and off can still be told
    // apart when disabled.
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(StudioShape::capsule(track).path());
    const qreal knob = track.height() - 2;
    // One clear pixel stays around the knob. For a switch of 36 by 20 the track runs from 0.5 to
    // 35.5 and the knob is 17 wide: it starts at 1.5 when off and at 17.5 when on.
    const qreal x = isChecked() ? track.right() - 1 - knob : track.left() + 1;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(toolPrimary(*this, 0.15), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
}

ToolToggle::ToolToggle(std::string title, ToolBinding<bool> isOn, QWidget* parent)
    : QWidget(parent), isOn_(std::move(isOn)), switch_(new ToolSwitch(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = label(title, 12, QFont::Normal, false, this);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    switch_->setAccessibleName(q(title));
    setAccessibleName(q(title));
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        // Writes only a real difference, so a setter with side effects is not run for a value
        // already stored.
        if (on != isOn_.get()) isOn_.set(on);
    });
    refresh();
}

void ToolToggle::setTitle(const std::string& title) {
    title_->setText(q(title));
    switch_->setAccessibleName(q(title));
    setAccessibleName(q(title));
}

void ToolToggle::refresh() {
    // setChecked() would emit toggled and lead back to the binding; blocked, the switch changes
    // without being taken for a user's click.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(isOn_.get());
    switch_->update();
}

// --- chips ------------------------------------------------------------------

namespace {

// One chip of a ToolChipGrid. Its checked state is only a picture of what the grid's selected_
// answers, and is set by the grid's refresh().
class Chip : public QAbstractButton {
public:
    Chip(const std::string& title, QWidget* parent) : QAbstractButton(parent), style_(*this, 0.96) {
        setText(q(title));
        setAccessibleName(text());
        setCheckable(true);
        // The tiny minimum width lets the grid make its columns equal even when a title does not
        // fit; paintEvent() then adapts the text.
        setMinimumSize(10, 26);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 16, 26}; }

protected:
    // Left empty so that a click does not flip the chip itself: clicking the chosen one again
    // would otherwise switch it off before the owner has decided.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        style_.apply(painter);
        const bool chosen = isChecked();
        const StudioShape shape{QRectF(rect()), 7};
        QColor wash = chosen ? toolAccent() : toolPrimary(*this);
        wash.setAlphaF(chosen ? 0.16 : 0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawPath(shape.path());
        if (chosen) {
            // Inside the edge: the stroke is centred on an outline half a line in.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(toolAccent(), 1));
            painter.drawPath(shape.path(0.5));
        }
        // Equal columns give a long word in another language less room than it needs: a point
        // or two smaller first, then shortened, never cut at the chip's edge.
        QFont font = sized(*this, 12, chosen ? QFont::DemiBold : QFont::Normal);
        // Four pixels stay free on each side. In a chip 60 wide the room is 52: a title measuring
        // 58 at size 12 and 53 at 11 ends at size 10, and is shortened if it is still too wide
        // there. The chosen chip is measured in its bolder face, so it may shrink sooner.
        const int room = width() - 8;
        while (font.pixelSize() > 10 && QFontMetrics(font).horizontalAdvance(text()) > room)
            font.setPixelSize(font.pixelSize() - 1);
        painter.setFont(font);
        painter.setPen(chosen ? toolAccent() : toolPrimary(*this));
        painter.drawText(rect(), Qt::AlignCenter, QFontMetrics(font).elidedText(text(), Qt::ElideRight, room));
    }

private:
    PressableButtonStyle style_;
};

} // namespace

// The grid asks selected for each index and reports clicks through choose; one, several or no
// chips may be chosen, as the owner decides. Both functions must be callable, since they are used
// without a test, and selected already runs during construction. The column count is raised to at
// least 1 because it is a divisor.
ToolChipGrid::ToolChipGrid(std::vector<std::string> titles, std::function<bool(int)> selected,
                           std::function<void(int)> choose, int columns, QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), columns_(std::max(1, columns)) {
    // Rows keep their chip height; spare room is the container's.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(gap);
    grid->setVerticalSpacing(gap);
    for (int column = 0; column < columns_; ++column) grid->setColumnStretch(column, 1);
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        auto* chip = new Chip(titles[static_cast<std::size_t>(i)], this);
        // Fills row by row: with three columns, index 5 lands in row 1, column 2, both counted
        // from 0.
        grid->addWidget(chip, i / columns_, i % columns_);
        connect(chip, &QAbstractButton::clicked, this, [this, choose, i] {
            // The owner changes its state first; the refresh then asks about all chips, so the one
            // chosen before is cleared as well.
            choose(i);
            refresh();
        });
        chips_.push_back(chip);
    }
    refresh();
}

void ToolChipGrid::refresh() {
    for (int i = 0; i < static_cast<int>(chips_.size()); ++i) {
        chips_[static_cast<std::size_t>(i)]->setChecked(selected_(i));
        chips_[static_cast<std::size_t>(i)]->update();
    }
}

// Renames the chips in place and never adds or removes any: surplus titles are ignored, and chips
// beyond a short list keep their text.
void ToolChipGrid::setTitles(const std::vector<std::string>& titles) {
    for (std::size_t i = 0; i < chips_.size() && i < titles.size(); ++i) {
        chips_[i]->setText(q(titles[i]));
        chips_[i]->setAccessibleName(chips_[i]->text());
        chips_[i]->updateGeometry();
    }
}

// Division rounded up: seven chips in three columns give (7 + 2) / 3 = 3 rows, and no chips give
// 0.
int ToolChipGrid::rows() const { return static_cast<int>((chips_.size() + columns_ - 1) / columns_); }

// --- key hints --------------------------------------------------------------

KeyCap::KeyCap(std::string key, QWidget* parent) : QWidget(parent), key_(q(key)) {
    setFont(sized(*this, 10, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCap::setKey(const std::string& key) {
    key_ = q(key);
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Five pixels at each side and one and a half above and below. The extra pixel each way makes
    // up for rounding down: a key 7.4 wide needs 17.4, which becomes 17, then 18.
    return QSizeF(metrics.horizontalAdvance(key_) + 2 * 5, metrics.height() + 2 * 1.5).toSize() + QSize(1, 1);
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toolSecondaryInk(*this, 0.45), 0.8));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half of the 0.8 stroke, so the outline is not clipped at the widget's edge.
    painter.drawPath(StudioShape{QRectF(rect()), 4}.path(0.4));
    painter.setPen(toolSecondaryInk(*this));
    painter.drawText(rect(), Qt::AlignCenter, key_);
}

KeyHintRow::KeyHintRow(std::vector<std::string> keys, std::string text, QWidget* parent) : QWidget(parent) {
    auto* row = hbox(this, spacing);
    for (const auto& key : keys) {
        caps_.push_back(new KeyCap(key, this));
        row->addWidget(caps_.back(), 0, Qt::AlignVCenter);
    }
    said_ = label(text, 11, QFont::Normal, true, this);
    said_->setContentsMargins(2, 0, 0, 0);
    row->addWidget(said_, 0, Qt::AlignVCenter);
    // The stretch takes all spare width, which keeps caps and text together at the left.
    row->addStretch(1);
}

// --- segments ---------------------------------------------------------------

ToolSegments::ToolSegments(const QStringList& options, const QString& label, QWidget* parent)
    : SegmentedControl(options, parent) {
    // Neither the control nor its segments take focus, so choosing one leaves the keyboard with
    // the tool.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label);
    QFont small = font();
    small.setPixelSize(12);
    for (int i = 0; i < count(); ++i) {
        segment(i)->setFocusPolicy(Qt::NoFocus);
        segment(i)->setFont(small);
    }
}

// Matches texts to segments by index without rebuilding them; surplus options are ignored and
// segments beyond a short list keep their text.
void ToolSegments::setTexts(const QStringList& options, const QString& label) {
    setAccessibleName(label);
    for (int i = 0; i < count() && i < options.size(); ++i) {
        segment(i)->setText(options[i]);
        segment(i)->setAccessibleName(options[i]);
    }
}

} // namespace Kestrand
