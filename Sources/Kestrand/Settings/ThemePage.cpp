/*
 * Builds a theme settings page and the round colour buttons it uses. Controls write through
 * bind(), or with their own copy of the record when several fields must change together, and the
 * store's subscription then calls sync() to set the controls from the stored theme. While sync()
 * runs, syncing_ keeps the sliders from writing back what they are being given. The preview toast
 * is made again when the theme differs from the one it last showed.
 */
#include "Kestrand/Settings/ThemePage.hpp"

#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QColorDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

QString words(std::string_view key) { return QString::fromStdString(KestCore::L10n::t(key)); }

// Ink that contrasts with the background; the swatches draw their rings in it with low or high
// opacity.
QColor inkOf(const ThemeContext& theme) { return theme.dark ? QColor(255, 255, 255) : QColor(0, 0, 0); }

// A text that is not a colour shows as the system purple, so a bad stored value still gives a
// visible swatch.
QColor swatchColour(std::string_view hex) { return colorFromHex(hex).value_or(systemPurple()); }

// A fixed width makes the controls after the titles start in one column: 90 in the accent rows,
// 170 beside the sliders.
QLabel* framedTitle(const QString& text, int width) {
    auto* title = new QLabel(text);
    title->setFixedWidth(width);
    return title;
}

QWidget* rowOf(std::initializer_list<QWidget*> parts, int spacing) {
    auto* row = new QWidget;
    auto* line = hbox(row, spacing);
    for (QWidget* part : parts) line->addWidget(part, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the parts stay together at the left.
    line->addStretch(1);
    return row;
}

// Digits that keep their width while the number changes.
QFont digitsFont(const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize() is -1 for a font sized in points; 13 stands in then, since setPixelSize() needs
    // a positive number.
    font.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() : 13);
    return font;
}

} // namespace

// The size policy is fixed, so layouts use sizeHint() as it is; a stretched button would only gain
// empty space around the circle. Strong focus lets it be reached by Tab as well as by click.
SwatchButton::SwatchButton(QColor colour, QWidget* parent)
    : QAbstractButton(parent), colour_(std::move(colour)),
      style_(std::make_unique<PressableButtonStyle>(*this, 0.96)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Defaulted here and not in the class, where PressableButtonStyle may be just a declared name:
// unique_ptr needs the full type to delete it.
SwatchButton::~SwatchButton() = default;

void SwatchButton::setColour(QColor colour) {
    colour_ = std::move(colour);
    update();
}

void SwatchButton::setSelected(bool selected) {
    // sync() calls this for all twelve palette swatches at each change, so those that keep their
    // state skip the repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize SwatchButton::sizeHint() const {
    // Room for the selected ring, which reaches 3 pixels beyond the circle on each side. It is
    // kept for unselected swatches too, so selecting one does not move the row.
    const int side = int(std::ceil(diameter + 6));
    return {side, side};
}

void SwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applied before anything is drawn, so the pressed look covers both circle and ring.
    style_->apply(painter);
    const QPointF centre = QRectF(rect()).center();
    const double radius = diameter / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(centre, radius, radius);
    QColor ring = inkOf(themeOf(this));
    // The ring lies on the inside edge of its circle.
    const double width = selected_ ? 2 : 1;
    // A pen is centred on its path, so half its width is taken off. For a radius of 10, the
    // selected ring has path radius 13 - 1 = 12 and covers 11 to 13; the plain one has 9.5 and
    // covers 9 to 10.
    const double around = (selected_ ? radius + 3 : radius) - width / 2;
    ring.setAlphaF(selected_ ? 0.75 : 0.10);
    painter.setPen(QPen(ring, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, around, around);
}

// The dialog blocks until it is closed. Cancelling gives an invalid colour, which becomes nullopt
// here so that callers have one test for "nothing chosen".
ThemePage::ColourChooser ThemePage::standardChooser() {
    return [](QWidget* parent, const QColor& shown) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(shown, parent);
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
}

int ThemePage::stepOfZoom(double zoom) {
    return std::clamp(int(std::lround((zoom * 100 - 90) / 5)), 0, zoomSteps - 1);
}

// Makes the controls with provisional values and lets the sync() at the end set the stored ones.
// The store is kept by reference and must outlive the page.
ThemePage::ThemePage(KestCore::SettingsStore& store, ColourChooser chooser, QWidget* parent)
    : QScrollArea(parent), store_(store), chooser_(std::move(chooser)) {
    scrollingPage(*this);
    auto* content = new QWidget;
    auto* stack = vbox(content, 18, {22, 22, 22, 22});

    auto* appearance = new SettingsCard(KestCore::L10n::t("theme.appearance"), std::nullopt);
    mode_ = new SegmentedControl({words("theme.mode.system"), words("theme.mode.light"), words("theme.mode.dark")});
    mode_->setAccessibleName(words("theme.appearance"));
    mode_->onChosen([this](int index) {
        // The index is cast straight to the enum, and sync() casts back, so the segments must stay
        // in the order of ThemeMode's values.
        bind([index](KestCore::ThemeSettings& theme) { theme.mode = KestCore::ThemeMode(index); });
    });
    appearance->addRow(rowOf({mode_}, 0));
    stack->addWidget(appearance);

    auto* accent = new SettingsCard(KestCore::L10n::t("theme.accent"), std::nullopt);
    accent->addRow(swatchRow("theme.accent.vivid", KestCore::ThemeSettings::vivid, KestCore::AccentPalette::vivid,
                             vivid_));
    accent->addRow(swatchRow("theme.accent.pastel", KestCore::ThemeSettings::pastel, KestCore::AccentPalette::pastel,
                             pastel_));
    well_ = new SwatchButton(systemPurple());
    well_->setAccessibleName(words("theme.accent.custom"));
    connect(well_, &QAbstractButton::clicked, this, [this] { chooseCustom(); });
    customMark_ = new QLabel;
    accent->addRow(rowOf({framedTitle(words("theme.accent.custom"), 90), well_, customMark_}, 10));
    stack->addWidget(accent);

    auto* size = new SettingsCard(std::nullopt, std::nullopt);
    cornerText_ = framedTitle({}, 170);
    corner_ = new QSlider(Qt::Horizontal);
    // Set before the signal is connected: setRange() can move the value into the range, which
    // would then be taken for a user's change.
    corner_->setRange(int(KestCore::ThemeSettings::cornerMin), int(KestCore::ThemeSettings::cornerMax));
    corner_->setSingleStep(1);
    corner_->setPageStep(1);
    connect(corner_, &QSlider::valueChanged, this, [this](int value) {
        // setValue() in sync() emits this signal too. Without the guard a stored radius of 8.6
        // would be set as 8 and written back as 8, just by showing the page.
        if (!syncing_) bind([value](KestCore::ThemeSettings& theme) { theme.cornerRadius = value; });
    });
    zoomText_ = framedTitle({}, 170);
    zoom_ = new QSlider(Qt::Horizontal);
    zoom_->setRange(0, zoomSteps - 1);
    zoom_->setSingleStep(1);
    zoom_->setPageStep(1);
    connect(zoom_, &QSlider::valueChanged, this, [this](int step) {
        // The same guard for zoom: a stored 1.13 sits on the step for 115 % and would otherwise be
        // overwritten with it.
        if (!syncing_) bind([step](KestCore::ThemeSettings& theme) { theme.zoom = zoomOfStep(step); });
    });
    for (auto [text, slider] : {std::pair{cornerText_, corner_}, std::pair{zoomText_, zoom_}}) {
        auto* row = new QWidget;
        auto* line = hbox(row, 12);
        line->addWidget(text);
        line->addWidget(slider, 1);
        size->addRow(row);
    }
    // The rows hold a slider that takes the width.
    size->rows()->setAlignment(Qt::AlignTop);
    stack->addWidget(size);

    auto* motion = new SettingsCard(KestCore::L10n::t("theme.motion"), std::nullopt);
    follow_ = new SwitchRow(KestCore::L10n::t("theme.motion.follow"), true);
    follow_->onToggled([this](bool on) {
        bind([on](KestCore::ThemeSettings& theme) { theme.followSystemMotion = on; });
    });
    reduce_ = new SwitchRow(KestCore::L10n::t("theme.motion.reduce"), false);
    reduce_->onToggled([this](bool on) { bind([on](KestCore::ThemeSettings& theme) { theme.reduceMotion = on; }); });
    motion->addRow(follow_);
    motion->addRow(reduce_);
    motion->rows()->setAlignment(Qt::AlignTop);
    stack->addWidget(motion);

    auto* progress = new SettingsCard(KestCore::L10n::t("theme.progress"), std::nullopt);
    progress_ = new SegmentedControl({words("theme.progress.arc"), words("theme.progress.ticks")});
    progress_->setAccessibleName(words("theme.progress"));
    progress_->onChosen([this](int index) {
        // As with the mode, the segment order must match the values of ProgressStyle.
        bind([index](KestCore::ThemeSettings& theme) { theme.progressStyle = KestCore::ProgressStyle(index); });
    });
    progress->addRow(rowOf({progress_}, 0));
    stack->addWidget(progress);

    previewCard_ = new SettingsCard(KestCore::L10n::t("theme.preview"), std::nullopt);
    stack->addWidget(previewCard_);
    stack->addStretch(1);
    setWidget(content);

    subscription_ = store_.subscribe([this] { sync(); });
    // The first fill, needed because no change has to happen before the page is shown. It also
    // makes the first preview.
    sync();
}

// The callback captures `this` and must not be called after the page is gone.
ThemePage::~ThemePage() { store_.unsubscribe(subscription_); }

// Makes one palette's row and stores its buttons in `buttons`, so that position, accentIndex and
// the index sync() compares are the same number.
QWidget* ThemePage::swatchRow(const std::string& titleKey, const std::array<std::string_view, 6>& colours,
                              KestCore::AccentPalette palette, std::array<SwatchButton*, 6>& buttons) {
    auto* row = new QWidget;
    auto* line = hbox(row, 10);
    line->addWidget(framedTitle(words(titleKey), 90));
    for (int index = 0; index < int(colours.size()); ++index) {
        auto* swatch = new SwatchButton(swatchColour(colours[index]));
        // Passed with its length, since a string_view need not end in a zero byte. The hex text
        // serves as the name because the button shows only a colour.
        swatch->setAccessibleName(QString::fromUtf8(colours[index].data(), int(colours[index].size())));
        connect(swatch, &QAbstractButton::clicked, this, [this, palette, index] {
            // Palette and index in one write; the custom colour stays.
            KestCore::AppSettings settings = store_.settings();
            settings.theme.palette = palette;
            settings.theme.accentIndex = index;
            store_.setSettings(std::move(settings));
        });
        line->addWidget(swatch);
        buttons[index] = swatch;
    }
    line->addStretch(1);
    return row;
}

// Applies a change to a copy of the current settings and stores the whole record. `change` is
// called before this returns, so lambdas may be passed as temporaries.
void ThemePage::bind(const std::function<void(KestCore::ThemeSettings&)>& change) {
    KestCore::AppSettings settings = store_.settings();
    change(settings.theme);
    store_.setSettings(std::move(settings));
}

// Opens the chooser on the colour the well shows. Without a chooser, on cancel or for an invalid
// colour, nothing is stored.
void ThemePage::chooseCustom() {
    if (!chooser_) return;
    const std::optional<QColor> chosen = chooser_(this, well_->colour());
    if (!chosen || !chosen->isValid()) return;
    // Read after the dialog closes: it runs its own event loop, so the settings may have changed
    // while it was open, and an earlier copy would undo that.
    KestCore::AppSettings settings = store_.settings();
    settings.theme.customAccent = hexOf(*chosen);
    // Goes in the same write as the colour, so the custom palette is not seen with the previous
    // colour.
    settings.theme.palette = KestCore::AccentPalette::custom;
    store_.setSettings(std::move(settings));
}

void ThemePage::sync() {
    const KestCore::ThemeSettings& theme = store_.settings().theme;
    syncing_ = true;
    mode_->setCurrent(int(theme.mode));
    for (int index = 0; index < 6; ++index) {
        // Palette and index must both match: vivid with index 2 marks the third vivid swatch and
        // leaves the third pastel one plain. With the custom palette neither row has a mark.
        vivid_[index]->setSelected(theme.palette == KestCore::AccentPalette::vivid && theme.accentIndex == index);
        pastel_[index]->setSelected(theme.palette == KestCore::AccentPalette::pastel && theme.accentIndex == index);
    }
    // The well keeps showing the custom colour while another palette is in use; the mark beside it
    // tells whether it applies.
    well_->setColour(swatchColour(theme.customAccent));
    const bool custom = theme.palette == KestCore::AccentPalette::custom;
    customMark_->setVisible(custom);
    if (auto glyph = IconTable::codepoint("checkmark")) {
        const QColor accent = colorFromHex(theme.accentHex()).value_or(systemPurple());
        QPixmap mark = QPixmap::fromImage(SymbolIcons::image(*glyph, accent, 16, devicePixelRatioF()));
        mark.setDevicePixelRatio(devicePixelRatioF());
        customMark_->setPixmap(mark);
    }
    // Cut to a whole number in the same way as the slider's value below, so text and slider agree.
    cornerText_->setText(QString::fromStdString(KestCore::L10n::t("theme.corner", int(theme.cornerRadius))));
    corner_->setValue(int(theme.cornerRadius));
    // Rounded, because 1.15 * 100 is slightly under 115 in floating point and would be cut to 114.
    // The text gives the stored zoom, the slider the nearest step.
    zoomText_->setText(QString::fromStdString(KestCore::L10n::t("theme.zoom", int(std::lround(theme.zoom * 100)))));
    zoom_->setValue(stepOfZoom(theme.zoom));
    for (QLabel* digits : {cornerText_, zoomText_}) digits->setFont(digitsFont(font()));
    follow_->setOn(theme.followSystemMotion);
    reduce_->setOn(theme.reduceMotion);
    // Kept while following the system, only not to be changed.
    reduce_->setEnabled(!theme.followSystemMotion);
    progress_->setCurrent(int(theme.progressStyle));
    syncing_ = false;
    // The comparison covers the whole theme, so changes to other settings leave the preview toast
    // as it is.
    if (!previewTheme_ || *previewTheme_ != theme) rebuildPreview(theme);
}

// Puts a new sample toast in place of the old, since the card gets its theme when it is made.
void ThemePage::rebuildPreview(const KestCore::ThemeSettings& theme) {
    previewTheme_ = theme;
    if (preview_) {
        previewCard_->rows()->removeWidget(preview_);
        // deleteLater() leaves the old card alive until the event loop runs; hidden, it cannot
        // show beside the new one in the meantime.
        preview_->hide();
        preview_->deleteLater();
    }
    KestCore::ToastItem item;
    item.id = KestCore::makeUUID();
    item.source = KestCore::L10n::t("theme.preview.title");
    // A sample in the running state at 62 %, so the preview shows the chosen accent and progress
    // style at work.
    item.outcome = KestCore::ToastOutcome::Running{0.62};
    item.clock = KestCore::DismissClock(6);
    preview_ = new ToastCard(previewModel_, std::move(item), theme);
    previewCard_->addRow(preview_);
}

} // namespace Kestrand
