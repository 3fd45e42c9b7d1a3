/*
 * Lays out the dock's controls in one row and keeps them in step with the desk and the interface
 * settings. What the user enters goes straight to the desk; the controls are not the source of any
 * value. Notices from the desk and the settings both end in refresh(), which takes a snapshot of
 * what the dock depends on and calls redraw() only if it differs from the last one. redraw() then
 * sets texts, visibility, sizes and painters from that snapshot and the desk. Values it puts into
 * the controls do not travel back to the desk, so the cycle ends there.
 */
#include "Kestrand/Studio/StudioDock.hpp"

#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Desk/StudioDockModel.hpp"

#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A one-line text cut with "…" where the dock is too narrow for it; text() keeps it whole.
class OneLine final : public QLabel {
public:
    OneLine(QFont font, QWidget* parent) : QLabel(parent) {
        setFont(font);
        // The ignored width policy lets a long title shrink with the dock instead of forcing it
        // wider; the height stays at one line.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return {24, fontMetrics().height()}; }
    QSize sizeHint() const override {
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// Fills a pop-up with `items` (only when they changed) and shows the bound value.
void showChoices(QComboBox& box, const std::vector<SM::OptionChoice>& items, std::int64_t bound) {
    // The counts are compared first, so the loop below never reads past the end of `items`. It
    // stops at the first difference.
    bool same = box.count() == int(items.size());
    for (int at = 0; same && at < box.count(); ++at)
        same = box.itemData(at).toLongLong() == items[at].value && box.itemText(at) == qt(items[at].label);
    // Clearing, filling and selecting would each announce a new index; the blocker keeps the box
    // silent until this function returns.
    const QSignalBlocker quiet(box);
    if (!same) {
        box.clear();
        for (const SM::OptionChoice& item : items) box.addItem(qt(item.label), QVariant::fromValue<qlonglong>(item.value));
    }
    // A bound value that is not among the items gives index -1, and the box then shows no choice.
    box.setCurrentIndex(box.findData(QVariant::fromValue<qlonglong>(bound)));
}

// `extra` is room beside the text, such as a symbol and its gap. A text 60 wide with 16 extra and
// 14 of padding on each side makes 60 + 16 + 28 = 104; rounding up comes last, so fractions are
// not lost one by one.
QSize textButtonSize(const QFont& font, const QString& text, qreal padX, qreal padY, qreal extra = 0) {
    const QFontMetricsF metrics(font);
    return {int(std::ceil(metrics.horizontalAdvance(text) + extra + 2 * padX)), int(std::ceil(metrics.height() + 2 * padY))};
}

} // namespace

StudioDock::StudioDock(KestCore::Desk& desk, KestCore::InterfaceSettings& settings, Parts parts, QWidget* parent)
    : QWidget(parent), desk_(desk), settings_(settings), parts_(std::move(parts)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The two extra units at the bottom match paintEvent(), where the capsule ends that much above
    // the widget's edge, so the controls stay centred in the capsule.
    auto* row = hbox(this, 12, QMargins(14, 9, 14, 9 + 2));

    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(20);
    symbol_->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = new OneLine(StudioLook::font(13, QFont::DemiBold), this);
    detail_ = new OneLine(StudioLook::font(11, QFont::Normal), this);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    pages_ = new QLineEdit(this);
    pages_->setPlaceholderText(qt(SM::pagesPlaceholder));
    pages_->setFixedWidth(SM::pagesFieldWidth);
    pages_->setFont(StudioLook::font(12, QFont::Normal));
    // textEdited comes from the user's typing and not from setText(), so redraw() can fill the
    // field without writing to the desk.
    connect(pages_, &QLineEdit::textEdited, this, [this](const QString& text) { desk_.setPages(text.toStdString()); });
    row->addWidget(pages_);

    // Builds one pop-up whose `write` passes the chosen item's value to the desk. The items are
    // left out here; showChoices() adds them when a recipe uses the box.
    auto popUp = [this, row](std::string_view label, auto write) {
        auto* box = new QComboBox(this);
        box->setFont(StudioLook::font(12, QFont::Medium));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        box->setToolTip(qt(label));
        box->setAccessibleName(qt(label));
        // Only the user's choice writes: showing a value never rewrites it.
        connect(box, &QComboBox::activated, this, [this, box, write](int at) {
            if (at >= 0) write(desk_, box->itemData(at).toLongLong());
        });
        row->addWidget(box);
        return box;
    };
    pixels_ = popUp(SM::pixelsLabel, [](KestCore::Desk& desk, std::int64_t value) { desk.setPixels(value); });
    quality_ = popUp(SM::qualityLabel, [](KestCore::Desk& desk, std::int64_t value) { desk.setQuality(value); });

    destination_ = new QToolButton(this);
    destination_->setAutoRaise(true);
    destination_->setPopupMode(QToolButton::InstantPopup);
    destination_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    destination_->setFont(StudioLook::font(12, QFont::Medium));
    destination_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    destination_->setStyleSheet(QStringLiteral("QToolButton { padding: 5px 8px; } QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(destination_);
    // No destination stands for the source's own folder, so this item clears the one chosen
    // before.
    menu->addAction(qt(SM::sameFolderItem), this, [this] { desk_.setDestination(std::nullopt); });
    menu->addAction(qt(SM::otherFolderItem), this, [this] { chooseFolder(); });
    destination_->setMenu(menu);
    row->addWidget(destination_);

    const QFont cursorFont = StudioLook::font(12, QFont::Medium);
    // The fill and the text are both drawn by this one painter, which reads the scheme at each
    // paint. The font is captured by value because the local one is gone by then.
    cursor_ = new PressableButton(
        0.96,
        [this, cursorFont](QPainter& painter, const QRectF& frame) {
            const bool dark = studioDark(*this);
            painter.setPen(Qt::NoPen);
            painter.setBrush(primaryColor(dark, dark ? 0.055 : 0.032));
            painter.drawPath(StudioShape::capsule(frame).path());
            painter.setFont(cursorFont);
            painter.setPen(studioColor(StudioPalette{dark}.ink()));
            painter.drawText(frame, Qt::AlignCenter, qt(SM::cursorMenuLabel));
        },
        this);
    cursor_->setFixedSize(textButtonSize(cursorFont, qt(SM::cursorMenuLabel), 10, 6));
    cursor_->setToolTip(qt(SM::cursorMenuTip));
    cursor_->setAccessibleName(qt(SM::cursorMenuLabel));
    connect(cursor_, &QAbstractButton::clicked, this, [this] {
        // redraw() hides the button while there are no files; the check here also covers a click
        // that arrives before that, and a dock made without a cursor menu.
        if (parts_.cursorMenu && !desk_.files().empty()) parts_.cursorMenu(desk_.files());
    });
    row->addWidget(cursor_);

    // Starts without a label; redraw() sets its text, size and painter.
    run_ = new PressableButton(0.96, {}, this);
    connect(run_, &QAbstractButton::clicked, this, [this] {
        // The choice between picking files and running is made at the click, from the desk's files
        // at that moment.
        if (desk_.files().empty()) {
            if (parts_.pick) parts_.pick();
        } else {
            desk_.runCollected();
        }
    });
    row->addWidget(run_);

    // Subscribing comes after the last control is made, because refresh() reaches all of them. The
    // direct call at the end draws the first state without waiting for a notice.
    deskToken_ = desk_.subscribe([this] { refresh(); });
    settingsObservation_ = settings_.observe(
        [this](const KestCore::InterfaceConfig&, const KestCore::InterfaceConfig&) { refresh(); });
    refresh();
}

// The desk's callback holds `this`, so it has to be taken back before the dock is gone.
StudioDock::~StudioDock() { desk_.unsubscribe(deskToken_); }

// A function given in the parts is asked each time. Without one, the answer for the latest recipe
// is kept and worked out again only when a different recipe comes, so that frequent refreshes do
// not repeat the check.
bool StudioDock::available(const KestCore::Recipe& recipe) {
    if (parts_.available) return parts_.available(recipe);
    if (!availability_ || !(availability_->first == recipe))
        availability_.emplace(recipe, recipe.available());
    return availability_->second;
}

void StudioDock::chooseFolder() {
    if (!parts_.folder) return;
    // The chooser may answer after the dock was deleted; the guarded pointer is null then, and the
    // answer is dropped.
    QPointer<StudioDock> self(this);
    parts_.folder([self](std::optional<std::filesystem::path> folder) {
        // A cancelled chooser changes nothing.
        if (self && folder) self->desk_.setDestination(std::move(folder));
    });
}

void StudioDock::refresh() {
    const KestCore::Recipe& recipe = desk_.recipe();
    // Whatever should cause a redraw has to be part of this snapshot. The profile counts with its
    // id and its name, so renaming the active one shows; the line break keeps the two apart, as
    // "ab" with "c" would otherwise equal "a" with "bc".
    Shown now{recipe.id,
              recipe.name,
              desk_.activeProfile() ? desk_.activeProfile()->id + '\n' + desk_.activeProfile()->name : std::string(),
              desk_.pages(),
              desk_.destination() ? desk_.destination()->string() : std::string(),
              desk_.pixels(),
              desk_.quality(),
              desk_.files(),
              accentColor(settings_.config().accent),
              studioDark(*this),
              available(recipe)};
    // An empty shown_ equals no snapshot, so the first call and the one after a reset both draw.
    if (shown_ == now) return;
    shown_ = std::move(now);
    redraw();
}

// Needs shown_ to be set, which refresh() does just before the call.
void StudioDock::redraw() {
    const KestCore::Recipe& recipe = desk_.recipe();
    const bool dark = shown_->dark;
    const StudioPalette ink{dark};
    const QColor accent = shown_->accent;
    const bool canRun = shown_->canRun;

    const std::string symbolName = KestCore::QuickMenu::symbol(KestCore::DropAction{recipe, std::nullopt});
    const QImage symbol = StudioLook::symbol(symbolName, accent, 14.5, devicePixelRatioF());
    symbol_->setPixmap(QPixmap::fromImage(symbol));

    // One warning flag decides both the wording of the detail line and its ink.
    const StudioTheme::RecipeMeta meta = StudioTheme::recipeMeta(recipe, canRun);
    title_->setText(QString::fromStdString(SM::dockTitle(recipe, desk_.activeProfile())));
    detail_->setText(QString::fromStdString(SM::dockDetail(recipe, meta.text, meta.isWarning)));
    // Copies of the labels' palettes are changed, so that their other colours stay as they were.
    QPalette titleInk = title_->palette(), detailInk = detail_->palette();
    titleInk.setColor(QPalette::WindowText, studioColor(ink.ink()));
    detailInk.setColor(QPalette::WindowText, studioColor(meta.isWarning ? ink.warning() : ink.secondaryInk()));
    title_->setPalette(titleInk);
    detail_->setPalette(detailInk);

    const SM::OptionControls controls = SM::optionControls(recipe.id);
    pages_->setVisible(controls.pages);
    // setText() would move the cursor to the end, so the field is left alone while it already
    // agrees with the desk, as when a notice follows the user's own typing.
    if (controls.pages && pages_->text().toStdString() != desk_.pages())
        pages_->setText(QString::fromStdString(desk_.pages()));
    pixels_->setVisible(controls.pixels);
    if (controls.pixels) showChoices(*pixels_, SM::pixelChoices(desk_.pixels()), desk_.pixels());
    quality_->setVisible(controls.quality);
    if (controls.quality) showChoices(*quality_, SM::qualityChoices(desk_.quality()), desk_.quality());

    destination_->setText(QString::fromStdString(SM::destinationLabel(desk_.destination())));
    // The ink is baked into the icon's pixels, so a change of scheme needs a new icon; the
    // button's text follows through its palette below.
    destination_->setIcon(QIcon(QPixmap::fromImage(StudioLook::symbol("folder", studioColor(ink.ink()), 11, devicePixelRatioF()))));
    QPalette buttonInk = destination_->palette();
    buttonInk.setColor(QPalette::ButtonText, studioColor(ink.ink()));
    destination_->setPalette(buttonInk);

    cursor_->setVisible(!desk_.files().empty());

    const SM::RunButton button = SM::runButton(recipe, canRun, desk_.files());
    const QFont runFont = StudioLook::font(12.5, QFont::DemiBold);
    const QString runText = QString::fromStdString(button.text);
    const QImage runSymbol = StudioLook::symbol(button.symbol, Qt::white, 10.5, devicePixelRatioF());
    const qreal symbolWidth = runSymbol.isNull() ? 0 : runSymbol.deviceIndependentSize().width();
    // The fixed size is worked out again with each redraw because the text and symbol can change.
    // The symbol's width and its gap of 5 count as extra room, the same sum the painter below
    // centres.
    run_->setFixedSize(textButtonSize(runFont, runText, 14, 6.5, symbolWidth + 5));
    run_->setAccessibleName(runText);
    run_->setEnabled(button.enabled);
    // The painter works on its own copies of accent, font, text and symbol, and only the enabled
    // state is read live. With a symbol 11 wide and a text 60 wide the content is 76; in a frame
    // of 104 it starts at 14 and the text at 30.
    run_->setLabel([run = run_, accent, runFont, runText, runSymbol, symbolWidth](QPainter& painter, const QRectF& frame) {
        QColor fill = accent;
        if (!run->isEnabled()) fill.setAlphaF(0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(StudioShape::capsule(frame).path());
        const QFontMetricsF metrics(runFont);
        const qreal width = symbolWidth + 5 + metrics.horizontalAdvance(runText);
        qreal x = frame.center().x() - width / 2;
        if (!runSymbol.isNull()) {
            const QSizeF size = runSymbol.deviceIndependentSize();
            painter.drawImage(QPointF(x, frame.center().y() - size.height() / 2), runSymbol);
            x += symbolWidth + 5;
        }
        painter.setFont(runFont);
        painter.setPen(Qt::white);
        // Drawing at a point places the baseline, so the ascent is added to the top of the centred
        // line: with centre 14, height 16 and ascent 12 that is 14 - 8 + 12 = 18.
        painter.drawText(QPointF(x, frame.center().y() - metrics.height() / 2 + metrics.ascent()), runText);
    });
    update();
}

void StudioDock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the outline inside the widget. In a dock 50 high the capsule runs
    // from 0.5 to 47.5.
    studioGlass(painter, StudioShape::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5)), false,
                /*reduceTransparency*/ false, palette());
}

void StudioDock::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // A palette can change in ways the snapshot does not record, so it is dropped to force a
        // redraw. The palettes redraw() sets belong to child widgets and do not bring this event
        // back to the dock.
        shown_.reset();
        refresh();
    }
}

} // namespace Kestrand
