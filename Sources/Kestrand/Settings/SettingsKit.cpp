/*
 * Builds the cards, rows and scroll areas that settings pages are made of, and the theme they take
 * their look from. Themed turns its settings into a context, a font and a palette, then tells the
 * followers below it; a widget finds that context by walking up its parents with themeOf. Cards
 * and switch rows style themselves when built and again when they get a new parent, so they can be
 * made before they are placed.
 */
#include "Kestrand/Settings/SettingsKit.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/ToggleSwitch.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

QWidget* plainRow(int spacing) {
    auto* row = new QWidget;
    hbox(row, spacing);
    return row;
}

// The cast is unchecked and relies on the layout plainRow installs, so pass only a widget made
// there.
QHBoxLayout* rowLayout(QWidget* plainRow) { return static_cast<QHBoxLayout*>(plainRow->layout()); }

void scrollingPage(QScrollArea& page, bool sideways) {
    page.setWidgetResizable(true);
    page.setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the content's width constant, so wrapped texts don't reflow
    // when the page outgrows its viewport.
    page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!sideways) page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Everything below `root` that follows the theme, told in tree order.
void tellFollowers(QWidget* root) {
    // The cast is needed because ThemeFollower is a separate base that findChildren isn't asked
    // for. root itself is not told.
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* follower = dynamic_cast<ThemeFollower*>(child)) follower->themeChanged();
}

// The card's rounded box: the control background, a hairline of the text colour inside its edge.
class CardBox final : public QFrame {
public:
    explicit CardBox(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeContext theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(outer, theme.cornerRadius, theme.cornerRadius);
        painter.fillPath(shape, palette().color(QPalette::Base));
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.08);
        painter.setPen(QPen(line, 1));
        painter.setBrush(Qt::NoBrush);
        const double inset = 0.5;
        painter.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), theme.cornerRadius - inset,
                                theme.cornerRadius - inset);
    }
};

} // namespace

ThemeContext themeOf(const QWidget* widget) {
    // The nearest Themed wins, the widget itself included. parentWidget also leads from a dialog
    // to the widget that owns it, so a dialog gets its page's theme.
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget())
        if (const auto* themed = dynamic_cast<const Themed*>(at)) return themed->context();
    // Reached by a null widget or one not yet placed under a Themed: the system's scheme and
    // motion setting apply, and zoom and corner radius keep the context's defaults.
    ThemeContext outside;
    outside.accent = systemPurple();
    outside.dark = ColorScheme::system() == ColorScheme::Scheme::dark;
    outside.reduceMotion = ColorScheme::reducesMotion();
    return outside;
}

QColor secondaryInk(const ThemeContext& context) {
    const StudioRgb ink = StudioPalette{context.dark}.secondaryInk();
    return QColor(ink.red, ink.green, ink.blue);
}

QColor errorInk(const ThemeContext& context) { return context.dark ? QColor(255, 69, 58) : QColor(255, 59, 48); }

Themed::Themed(KestCore::ThemeSettings theme, QWidget* content, QWidget* parent)
    : QWidget(parent), theme_(std::move(theme)), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes content_ a child, which has to happen before apply, as followers are looked for among
    // the children.
    layout->addWidget(content_);
    setAutoFillBackground(true);
    apply();
}

void Themed::setTheme(KestCore::ThemeSettings theme) {
    if (theme == theme_) return;
    theme_ = std::move(theme);
    apply();
}

void Themed::apply() {
    context_.uiZoom = theme_.zoom;
    context_.cornerRadius = theme_.cornerRadius;
    setFont(menuFont(13 * theme_.zoom, QFont::Normal));
    context_.accent = colorFromHex(theme_.accentHex()).value_or(systemPurple());
    const std::optional<KestCore::ThemeScheme> fixed = theme_.colorScheme();
    // A scheme fixed by the theme wins; without one the system's is read at the time of this call.
    const ColorScheme::Scheme scheme = !fixed                                  ? ColorScheme::system()
                                       : *fixed == KestCore::ThemeScheme::dark ? ColorScheme::Scheme::dark
                                                                               : ColorScheme::Scheme::light;
    context_.dark = scheme == ColorScheme::Scheme::dark;
    QPalette colours = ColorScheme::palette(scheme);
    colours.setColor(QPalette::Highlight, context_.accent);
    colours.setColor(QPalette::Link, context_.accent);
    setPalette(colours);
    context_.reduceMotion = theme_.shouldReduceMotion(ColorScheme::systemReducesMotion());
    // Comes after the context and the palette are complete, since followers read them in
    // themeChanged.
    tellFollowers(this);
    update();
}

SettingsCard::SettingsCard(std::optional<std::string> title, std::optional<std::string> footnote, QWidget* parent)
    : QWidget(parent) {
    auto* stack = vbox(this, 8);
    if (title) {
        title_ = new QLabel(qtext(*title), this);
        title_->setContentsMargins(4, 0, 0, 0);
        stack->addWidget(title_);
    }
    box_ = new CardBox(this);
    rows_ = vbox(box_, 10, {14, 14, 14, 14});
    rows_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(box_);
    if (footnote) {
        footnote_ = new QLabel(qtext(*footnote), this);
        footnote_->setWordWrap(true);
        footnote_->setContentsMargins(4, 0, 4, 0);
        stack->addWidget(footnote_);
    }
    themeChanged();
}

// The layout makes the row a child of the card's box, so a SwitchRow built beforehand gets a
// ParentChange event and takes the card's look.
void SettingsCard::addRow(QWidget* row) { rows_->addWidget(row); }

void SettingsCard::themeChanged() {
    const ThemeContext theme = themeOf(this);
    const QColor secondary = secondaryInk(theme);
    if (title_) {
        title_->setFont(menuFont(12 * theme.uiZoom, QFont::DemiBold));
        QPalette colours = title_->palette();
        colours.setColor(QPalette::WindowText, secondary);
        title_->setPalette(colours);
    }
    if (footnote_) {
        footnote_->setFont(menuFont(11 * theme.uiZoom, QFont::Normal));
        setTextColour(*footnote_, secondary);
    }
    box_->update();
}

// A card built without a parent has styled itself with themeOf's fallback, and Themed tells its
// followers only when a theme is applied, so a move has to restyle the card here.
bool SettingsCard::event(QEvent* event) {
    // Placed under another theme: take its look.
    if (event->type() == QEvent::ParentChange) themeChanged();
    return QWidget::event(event);
}

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Grows with the zoom, so the layout has to be told when the theme changes; SwitchRow does that
// with updateGeometry.
QSize SettingsSwitch::sizeHint() const { return toggleTrackSize(themeOf(this).uiZoom).toSize(); }

void SettingsSwitch::paintEvent(QPaintEvent*) {
    const ThemeContext theme = themeOf(this);
    QPainter painter(this);
    const QSizeF size = QSizeF(sizeHint());
    const QRectF track(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    paintToggleSwitch(painter, track, isChecked(), isEnabled(), hasFocus(), theme.accent,
                      palette().color(QPalette::WindowText), theme.dark);
}

SwitchRow::SwitchRow(std::string title, bool on, std::optional<std::string> detail, QWidget* parent) : QWidget(parent) {
    auto* row = hbox(this, 16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(qtext(title), this);
    texts->addWidget(title_);
    if (detail) {
        detail_ = new QLabel(qtext(*detail), this);
        detail_->setWordWrap(true);
        texts->addWidget(detail_);
    }
    row->addLayout(texts, 1);
    switch_ = new SettingsSwitch(this);
    switch_->setChecked(on);
    switch_->setAccessibleName(qtext(title));
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // clicked comes from a press by mouse or keyboard but not from setChecked, so setOn can mirror
    // a stored value without calling back.
    QObject::connect(switch_, &QAbstractButton::clicked, this, [this](bool checked) {
        if (toggled_) toggled_(checked);
    });
    themeChanged();
}

bool SwitchRow::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) themeChanged();
    return QWidget::event(event);
}

bool SwitchRow::isOn() const { return switch_->isChecked(); }

void SwitchRow::setOn(bool on) { switch_->setChecked(on); }

void SwitchRow::themeChanged() {
    const ThemeContext theme = themeOf(this);
    if (detail_) {
        // The caption size.
        detail_->setFont(menuFont(10 * theme.uiZoom, QFont::Normal));
        setTextColour(*detail_, secondaryInk(theme));
    }
    switch_->updateGeometry();
    switch_->update();
}

namespace {

// As wide as its longest option where the row has room, else narrower, down to a few characters,
// the chosen option cut with "…": one long name never widens the page. The list shows each whole.
class FittingPicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

    // Takes the longest option out of the base hint and puts about 8 characters back, keeping the
    // arrow and frame. With a hint of 240, a longest option of 200 and characters averaging 7, the
    // result is 240 - (200 - 56) = 96. If no option is wider than 56, the hint stays as it is.
    QSize minimumSizeHint() const override {
        QSize size = QComboBox::minimumSizeHint();
        int longest = 0;
        for (int i = 0; i < count(); ++i) longest = std::max(longest, fontMetrics().horizontalAdvance(itemText(i)));
        const int fewCharacters = fontMetrics().averageCharWidth() * 8;
        size.setWidth(size.width() - std::max(0, longest - fewCharacters));
        return size;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // The text may use the edit field less the icon and a gap of 4: 160 with an icon of 16
        // leaves 140. Only the painted copy is cut; itemText stays whole.
        int room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
        if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, room));
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

PickerRow::PickerRow(std::string title, const std::vector<std::string>& options, int current, QWidget* parent)
    : QWidget(parent) {
    auto* row = hbox(this, 16);
    row->addWidget(new QLabel(qtext(title), this), 1);
    picker_ = new FittingPicker(this);
    for (const std::string& option : options) picker_->addItem(qtext(option));
    picker_->setCurrentIndex(current);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Maximum caps the picker at its size hint, wide enough for the longest option, and lets it
    // shrink to the minimum above.
    picker_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    picker_->setAccessibleName(qtext(title));
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    // activated is sent for the user's choice, even of the option already current, but not by
    // setCurrentIndex, so setCurrent stays silent.
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (chosen_) chosen_(index);
    });
}

int PickerRow::current() const { return picker_->currentIndex(); }

void PickerRow::setCurrent(int index) { picker_->setCurrentIndex(index); }

} // namespace Kestrand
