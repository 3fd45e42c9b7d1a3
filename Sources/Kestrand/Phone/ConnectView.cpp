/*
 * Builds the phone link's page, a pairing column beside cards for devices, shared folder and
 * messages, and keeps it in step with a PhoneConnectModel. The constructor makes both columns,
 * subscribes to the model and then refreshes once, because refresh writes to widgets the columns
 * create. Clicks and typing go to the model, or to the callbacks in parts_, and refresh reads the
 * model back into the widgets. The parts that cost more to build, the QR picture, device rows and
 * message bubbles, are compared with what was last shown and left alone when nothing differs.
 * Fixed texts are set again through words_ when the language changes.
 */
#include "Kestrand/Phone/ConnectView.hpp"

#include "Kestrand/Phone/MessageBubble.hpp"
#include "Kestrand/Phone/QRCode.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"
#include "KestCore/Texts/ByteCountText.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

namespace {

using KestCore::L10n::t;
using Kind = KestCore::PhoneConnectModel::Status::Kind;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// 300 for the column's content and 22 on either side.
constexpr int pairingMargin = 22;
// 344 in all; PairingScrollArea and the column inside it both start from this width, so the two
// must agree.
constexpr int pairingWidth = 300 + 2 * pairingMargin;

// With points at 0 the label keeps its inherited font. The secondary colour is read from the
// parent's theme at this moment, so the parent should already sit where its theme can be found.
QLabel* label(const QString& text, QWidget* parent, bool secondary = false, double points = 0) {
    auto* out = new QLabel(text, parent);
    if (points > 0) {
        QFont font = out->font();
        font.setPointSizeF(points);
        out->setFont(font);
    }
    if (secondary) {
        setTextColour(*out, secondaryInk(themeOf(parent)));
    }
    return out;
}

// Starts from the desktop's own fixed-width font, so digits keep their places when the PIN or
// address changes.
QFont monospace(double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The messages' area: as high as its messages need at its width, within its
// minimum and maximum height. (QScrollArea keeps the first size hint of its
// content, which was the empty list.)
class MessageScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // Keeps the base's width but asks the list how high it is when wrapped to the viewport's
    // width, adding the frame above and below. A list without a height-for-width layout, such as
    // one with no bubbles, answers -1, and the minimum height then decides.
    QSize sizeHint() const override {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget* list = widget())
            size.setHeight(list->heightForWidth(viewport()->width()) + 2 * frameWidth());
        // The maximum is applied first and the minimum last, so the minimum wins. With the limits
        // of 110 and 220 set in rightColumn, a list 60 high gives 110, one of 150 gives 150 and
        // one of 500 gives 220.
        return size.boundedTo(maximumSize()).expandedTo(minimumSize());
    }

protected:
    // Only a change of width asks for a new size. A change of height is often the answer to the
    // last request and leaves the wrapping as it was.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Narrower bubbles take more lines.
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The list laid out anew (a message came, a bubble rewrapped): its height may have changed.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        // The base must still see the event: QScrollArea watches its widget through this same
        // filter to keep its scroll bars right.
        return QScrollArea::eventFilter(watched, event);
    }
};

// The pairing column's area: when the window is too short for the column, a
// scroll bar shows in the column's right-hand margin, so neither the column's
// content nor the cards beside it lose width.
class PairingScrollArea final : public QScrollArea {
public:
    explicit PairingScrollArea(QWidget* column, QWidget* parent) : QScrollArea(parent) {
        plainScrolling(*this);
        // Set after plainScrolling so that this policy is the one that holds.
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFixedWidth(pairingWidth);
        viewport()->setAutoFillBackground(false);
        column->setAutoFillBackground(false);
        setWidget(column);
        // The bar's container is what the area shows and hides.
        verticalScrollBar()->parentWidget()->installEventFilter(this);
    }

protected:
    // Trades the column's right margin for the scroll bar. With a bar 14 wide, the margin drops
    // from 22 to 8 and the column from 344 to 330, so the content keeps 330 - 22 - 8 = 300. Hiding
    // the bar restores 22 and 344.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The widget and its layout are checked because the filter can run while the area holds no
        // column.
        if (watched == verticalScrollBar()->parentWidget() && widget() && widget()->layout() &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            QMargins margins = widget()->layout()->contentsMargins();
            const int bar = event->type() == QEvent::Show ? verticalScrollBar()->sizeHint().width() : 0;
            // A bar wider than the margin leaves no margin at all, never a negative one; the
            // content then gives up the difference.
            margins.setRight(std::max(0, pairingMargin - bar));
            widget()->layout()->setContentsMargins(margins);
            widget()->setFixedWidth(pairingWidth - bar);
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// Matches the whole name, case included, and treats any other name as a phone. refreshDevices
// dereferences the icon table's answer, so a symbol added here needs a code point there.
std::string ConnectView::deviceSymbol(const std::string& name) {
    if (name == "iPad") return "ipad";
    if (name == "Mac" || name == "Windows") return "laptopcomputer";
    return "iphone";
}

// Puts a space after the third character: "123456" becomes "123 456". Three characters or fewer,
// the empty PIN included, stay as they are. This is for display; the accessible name gets the PIN
// without the space.
QString ConnectView::pinText(const std::string& pin) {
    QString text = qt(pin);
    if (text.size() > 3) text.insert(3, QLatin1Char(' '));
    return text;
}

ConnectView::ConnectView(KestCore::PhoneConnectModel& model, Parts parts, QWidget* parent)
    : QWidget(parent), model_(model), parts_(std::move(parts)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = hbox(this, 0);
    // At the window's smallest height the column is taller than the window: it
    // scrolls rather than letting the PIN row run over the code.
    auto* pairing = new PairingScrollArea(pairingColumn(), this);
    layout->addWidget(pairing);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    layout->addWidget(rightColumn(), 1);
    // The callback captures this view, so the token is kept for the destructor to end the
    // subscription. The model is held by reference and has to outlive the view.
    token_ = model_.subscribe([this] { refresh(); });
    refresh();
    // Fixed labels are reworded through words_. Rows made from model data have no entry there, so
    // their caches are overridden instead: an emptied shownDevices_ differs from any list with
    // devices in it, and the true argument discards existing bubbles.
    onLanguageChange(this, [this] {
        for (const auto& say : words_) say();
        // The device lines and message captions are made again in the new words.
        shownDevices_.clear();
        refreshMessages(true);
        refresh();
    });
}

ConnectView::~ConnectView() { model_.unsubscribe(token_); }

// Creates the widgets in their layout order and leaves their state to refresh, which decides what
// shows for the model's status. The column's parent here is temporary, as the scroll area takes
// the column over.
QWidget* ConnectView::pairingColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(pairingWidth);
    auto* stack = vbox(column, 14, QMargins(pairingMargin, pairingMargin, pairingMargin, pairingMargin));

    auto* heading = label(qt(t("phone.title")), column, false, 22);
    // Each words_ entry holds a bare pointer and runs at every language change. Only widgets that
    // stay for the view's whole life belong in it, not device rows or bubbles, which are deleted
    // and rebuilt.
    words_.push_back([heading] { heading->setText(qt(t("phone.title"))); });
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    stack->addWidget(heading);
    auto* subtitle = label(qt(t("phone.subtitle")), column, true);
    words_.push_back([subtitle] { subtitle->setText(qt(t("phone.subtitle"))); });
    subtitle->setWordWrap(true);
    stack->addWidget(subtitle);

    // One box of fixed size holds the code, the failure text, the busy bar and the start button.
    // refresh shows at most one of them, so the column does not jump as the status changes. The
    // side of 256 less a margin of 16 on either side is 224, the size the code is scaled to.
    qrBox_ = new QFrame(column);
    qrBox_->setObjectName("qrBox");
    qrBox_->setFixedSize(256, 256);
    const int radius = static_cast<int>(themeOf(column).cornerRadius + 4);
    // White in every theme, since a QR code needs light surroundings to be read. The object name
    // in the selector keeps the border and radius off the labels inside.
    qrBox_->setStyleSheet(QStringLiteral("#qrBox { background: white; border: 1px solid rgba(0,0,0,0.1); "
                                         "border-radius: %1px; }")
                              .arg(radius));
    auto* box = new QVBoxLayout(qrBox_);
    box->setContentsMargins(16, 16, 16, 16);
    qrImage_ = new QLabel(qrBox_);
    qrImage_->setAlignment(Qt::AlignCenter);
    box->addWidget(qrImage_);
    failed_ = new QLabel(qrBox_);
    failed_->setWordWrap(true);
    failed_->setAlignment(Qt::AlignCenter);
    setTextColour(*failed_, colorFromHex("#E5485F").value_or(systemPurple()));
    box->addWidget(failed_);
    auto* spinner = new QProgressBar(qrBox_);
    // An empty range makes Qt draw a bar that moves without showing progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    busy_ = spinner;
    box->addWidget(busy_, 0, Qt::AlignCenter);
    start_ = new ToolPrimaryButton(qt(t("phone.start")), {"phone.start"}, qrBox_);
    start_->setDefault(true);
    words_.push_back([this] { start_->setText(qt(t("phone.start"))); });
    box->addWidget(start_, 0, Qt::AlignCenter);
    // Nothing on the page changes here; what follows from the start is drawn when the model's
    // subscription calls refresh.
    QObject::connect(start_, &QPushButton::clicked, this, [this] { model_.start(); });
    stack->addWidget(qrBox_);

    pinRow_ = new QWidget(column);
    auto* pinLine = new QHBoxLayout(pinRow_);
    pinLine->setContentsMargins(0, 0, 0, 0);
    // Each part at the top of the row, the smaller ones lowered onto the digits' baseline.
    pinLabel_ = label(qt(t("phone.pin")), pinRow_, true);
    words_.push_back([this] { pinLabel_->setText(qt(t("phone.pin"))); });
    pinLine->addWidget(pinLabel_, 0, Qt::AlignTop);
    pin_ = new QLabel(pinRow_);
    pin_->setFont(monospace(26, QFont::DemiBold));
    pin_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pinLine->addWidget(pin_, 0, Qt::AlignTop);
    pinLine->addStretch(1);
    // Empty until refresh fills in the seconds left, which is also why it has no words_ entry: the
    // language handler ends with a refresh.
    expires_ = label({}, pinRow_, true, 10);
    pinLine->addWidget(expires_, 0, Qt::AlignTop);
    stack->addWidget(pinRow_);
    pinReplaced_ = label(qt(t("phone.pin.replaced")), column, true, 10);
    words_.push_back([this] { pinReplaced_->setText(qt(t("phone.pin.replaced"))); });
    pinReplaced_->setWordWrap(true);
    stack->addWidget(pinReplaced_);

    addressRow_ = new QWidget(column);
    auto* addressLine = new QHBoxLayout(addressRow_);
    addressLine->setContentsMargins(0, 0, 0, 0);
    addressLine->addStretch(1);
    auto* addressLabel = label(qt(t("phone.address")), addressRow_, true);
    words_.push_back([addressLabel] { addressLabel->setText(qt(t("phone.address"))); });
    addressLine->addWidget(addressLabel);
    address_ = new QLabel(addressRow_);
    address_->setFont(monospace(12, QFont::Normal));
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLine->addWidget(address_);
    addressLine->addStretch(1);
    stack->addWidget(addressRow_);

    end_ = new QPushButton(qt(t("phone.endSession")), column);
    end_->setIcon(SymbolIcons::icon(IconTable::glyph("stop.circle"), QColor("#E5485F")));
    QPalette destructive = end_->palette();
    destructive.setColor(QPalette::ButtonText, QColor("#E5485F"));
    end_->setPalette(destructive);
    words_.push_back([this] { end_->setText(qt(t("phone.endSession"))); });
    QObject::connect(end_, &QPushButton::clicked, this, [this] { model_.endSession(); });
    stack->addWidget(end_, 0, Qt::AlignLeft);

    stack->addStretch(1);
    auto* limits = label(qt(t("phone.limits")), column, true, 10);
    limits->setWordWrap(true);
    words_.push_back([limits] { limits->setText(qt(t("phone.limits"))); });
    stack->addWidget(limits);
    return column;
}

QWidget* ConnectView::rightColumn() {
    auto* column = new QWidget(this);
    auto* stack = vbox(column, 16, {22, 22, 22, 22});

    // The 0 only fills the title until the first refresh. refreshDevices writes the real count
    // every time, in the current language, so this card's title is not in words_.
    devicesCard_ = new SettingsCard(t("phone.devices", 0), std::nullopt, column);
    noDevices_ = label(qt(t("phone.devices.empty")), devicesCard_, true);
    words_.push_back([this] { noDevices_->setText(qt(t("phone.devices.empty"))); });
    devicesCard_->addRow(noDevices_);
    auto* devices = new QWidget(devicesCard_);
    deviceRows_ = vbox(devices, 8);
    devicesCard_->addRow(devices);
    stack->addWidget(devicesCard_);

    auto* folderCard = new SettingsCard(t("phone.folder"), std::nullopt, column);
    words_.push_back([folderCard] { folderCard->title()->setText(qt(t("phone.folder"))); });
    auto* folderRow = plainRow(10);
    auto* folderLine = rowLayout(folderRow);
    auto* icon = new QLabel(folderRow);
    icon->setPixmap(QFileIconProvider().icon(QFileIconProvider::Folder).pixmap(28, 28));
    folderLine->addWidget(icon);
    auto* lines = new QWidget(folderRow);
    auto* linesLayout = vbox(lines, 1);
    folderPath_ = new ToolMiddleText(13, QFont::Normal, false, lines);
    linesLayout->addWidget(folderPath_);
    usage_ = label({}, lines, true, 10);
    linesLayout->addWidget(usage_);
    folderLine->addWidget(lines, 1);
    auto* reveal = new QToolButton(folderRow);
    reveal->setIcon(SymbolIcons::icon(IconTable::glyph("folder"), themeOf(column).accent));
    reveal->setToolTip(qt(t("common.reveal")));
    reveal->setAccessibleName(qt(t("common.reveal")));
    words_.push_back([reveal] {
        reveal->setToolTip(qt(t("common.reveal")));
        reveal->setAccessibleName(qt(t("common.reveal")));
    });
    // The reveal callback is optional; without one the button does nothing. The folder is read
    // from the model at the click, so a folder chosen later is the one revealed.
    QObject::connect(reveal, &QToolButton::clicked, this, [this] {
        if (parts_.reveal) parts_.reveal(model_.sharedFolder());
    });
    folderLine->addWidget(reveal);
    auto* choose = new QPushButton(qt(t("phone.folder.choose")), folderRow);
    words_.push_back([choose] { choose->setText(qt(t("phone.folder.choose"))); });
    // An empty answer from the chooser leaves the folder as it is.
    QObject::connect(choose, &QPushButton::clicked, this, [this] {
        if (!parts_.chooseFolder) return;
        // The running link only; the setting is not written here.
        if (const auto folder = parts_.chooseFolder()) model_.changeSharedFolder(*folder);
    });
    folderLine->addWidget(choose);
    folderCard->addRow(folderRow);
    bar_ = new QProgressBar(folderCard);
    bar_->setTextVisible(false);
    bar_->setRange(0, 1 << 30); // in units of 2 bytes: 2 GiB fits an int
    bar_->setMaximumHeight(8);
    folderCard->addRow(bar_);
    stack->addWidget(folderCard);

    auto* messagesCard = new SettingsCard(t("phone.messages"), std::nullopt, column);
    words_.push_back([messagesCard] { messagesCard->title()->setText(qt(t("phone.messages"))); });
    messageScroll_ = new MessageScrollArea(messagesCard);
    messageScroll_->setWidgetResizable(true);
    messageScroll_->setFrameShape(QFrame::NoFrame);
    messageScroll_->setMinimumHeight(110);
    messageScroll_->setMaximumHeight(220);
    // A bar that came and went would change the viewport's width, rewrap the bubbles and so change
    // the very height that decides whether the bar is needed.
    messageScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Bubbles wrap to the card's width: nothing scrolls sideways.
    messageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(messageScroll_);
    messageRows_ = vbox(list, 8);
    // This stretch stays the last item of the layout, holding a short list at the top.
    // refreshMessages relies on it: rows go in just before it, and clearing stops when it alone is
    // left.
    messageRows_->addStretch(1);
    messageScroll_->setWidget(list);
    list->installEventFilter(messageScroll_);
    // The newest message stays in sight as the list grows and its bubbles wrap, unless
    // the user scrolled up to read older ones.
    QScrollBar* scroll = messageScroll_->verticalScrollBar();
    QObject::connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int maximum) {
        if (followNewest_) scroll->setValue(maximum);
    });
    // Following ends when the user moves off the bottom and resumes on return: at a maximum of
    // 500, a value of 300 turns it off and 500 turns it on. When the list grows, rangeChanged
    // comes before any change of value, so the flag still tells where the user was.
    QObject::connect(scroll, &QScrollBar::valueChanged, this,
                     [this, scroll](int value) { followNewest_ = value >= scroll->maximum(); });
    messagesCard->addRow(messageScroll_);
    auto* compose = plainRow(8);
    auto* composeLine = rowLayout(compose);
    field_ = new QLineEdit(compose);
    field_->setPlaceholderText(qt(t("phone.message.placeholder")));
    words_.push_back([this] { field_->setPlaceholderText(qt(t("phone.message.placeholder"))); });
    // textEdited reports the user's typing only. The setText in refresh does not emit it, so a
    // draft coming from the model is not sent back to it.
    QObject::connect(field_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setDraft(text.toStdString()); });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { model_.send(); });
    composeLine->addWidget(field_, 1);
    send_ = new QPushButton(qt(t("phone.send")), compose);
    words_.push_back([this] { send_->setText(qt(t("phone.send"))); });
    QObject::connect(send_, &QPushButton::clicked, this, [this] { model_.send(); });
    composeLine->addWidget(send_);
    clipboard_ = new QPushButton(qt(t("phone.pushClipboard")), compose);
    words_.push_back([this] { clipboard_->setText(qt(t("phone.pushClipboard"))); });
    QObject::connect(clipboard_, &QPushButton::clicked, this, [this] { model_.pushClipboard(); });
    composeLine->addWidget(clipboard_);
    messagesCard->addRow(compose);
    stack->addWidget(messagesCard);
    stack->addStretch(1);
    return column;
}

// Runs on every notice from the model, so it may be called at any rate and in any status. Each
// call sets all visibilities anew from the status instead of relying on the previous one.
void ConnectView::refresh() {
    const auto& status = model_.status();
    const bool running = status.kind == Kind::running;

    // The code is made again only when the link changes, never per paint.
    const std::string link = model_.url().value_or(std::string());
    if (link != qrText_) {
        qrText_ = link;
        // The picture stays null for an empty link and also when no code could be made; either way
        // showCode below is false and the box falls back to its other contents.
        qrPicture_ = link.empty() ? QImage() : QRCode::image(link, 220);
        if (!link.empty()) ++qrBuilds_;
        // Fast scaling takes the nearest pixel, which keeps the edges of the code's squares hard
        // where smoothing would blur them.
        if (qrPicture_.isNull()) qrImage_->clear();
        else
            qrImage_->setPixmap(QPixmap::fromImage(
                qrPicture_.scaled(224, 224, Qt::KeepAspectRatio, Qt::FastTransformation)));
        qrImage_->setAccessibleName(qt(link));
    }
    const bool showCode = !qrPicture_.isNull();
    qrImage_->setVisible(showCode);
    failed_->setVisible(!showCode && status.kind == Kind::failed);
    failed_->setText(status.failure ? qt(status.failure->text()) : QString());
    busy_->setVisible(!showCode && status.kind == Kind::starting);
    // Start is also offered while running if there is no code to show, so the box is not left
    // blank.
    start_->setVisible(!showCode && (status.kind == Kind::stopped || running));

    pinRow_->setVisible(running);
    alignPinBaseline();
    pin_->setText(pinText(model_.pin()));
    pin_->setAccessibleName(qt(model_.pin()));
    expires_->setText(qt(t("phone.pin.expires", model_.pinSeconds())));
    pinReplaced_->setVisible(running && model_.pinReplaced());
    const auto plain = model_.plainAddress();
    addressRow_->setVisible(running && plain.has_value());
    address_->setText(qt(plain.value_or(std::string())));
    end_->setVisible(running);

    refreshDevices();
    folderPath_->setText(qt(KestCore::Paths::abbreviated(model_.sharedFolder())));
    const auto& usage = model_.usage();
    usage_->setText(qt(t("phone.folder.usage", usage.files, KestCore::byteCountText(usage.bytes))));
    // The bar counts in units of 2 bytes, so the bytes are halved: 1 GiB gives 536870912, half of
    // the 1073741824 set as its range. Usage is capped at the policy's limit before the cast, so
    // an overfull folder shows the same as one at the limit.
    bar_->setValue(static_cast<int>(std::min(usage.bytes, KestCore::SharedFolderPolicy::maxTotalBytes) / 2));
    refreshMessages();

    // While the user types, the draft already equals the field and nothing is written. Calling
    // setText regardless would send the cursor to the end at every refresh; it runs when the model
    // itself has changed the draft.
    if (field_->text().toStdString() != model_.draft()) field_->setText(qt(model_.draft()));
    // Sending needs a running link and at least one device to receive.
    const bool canSend = running && !model_.devices().empty();
    send_->setEnabled(canSend);
    clipboard_->setEnabled(canSend);
}

// The count and the empty-list line are set on every call; the rows are rebuilt as a whole, and
// only when the list differs from the one last shown.
void ConnectView::refreshDevices() {
    const auto& devices = model_.devices();
    devicesCard_->title()->setText(qt(t("phone.devices", static_cast<int>(devices.size()))));
    noDevices_->setVisible(devices.empty());
    if (devices == shownDevices_) return;
    shownDevices_ = devices;
    symbols_.clear();
    // takeAt hands over the layout item but not its widget, which still belongs to its parent, so
    // both are deleted.
    while (QLayoutItem* item = deviceRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ThemeContext theme = themeOf(this);
    for (const auto& device : devices) {
        auto* row = plainRow(10);
        auto* line = rowLayout(row);
        const std::string symbol = deviceSymbol(device.name);
        symbols_.push_back(symbol);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(24);
        icon->setAlignment(Qt::AlignCenter);
        // Drawn at the screen's pixel ratio so the 18-point symbol stays sharp on dense displays.
        icon->setPixmap(SymbolIcons::draw(*IconTable::codepoint(symbol), theme.accent, 18, devicePixelRatioF()));
        icon->setAccessibleName(qt(symbol));
        line->addWidget(icon);
        auto* lines = new QWidget(row);
        auto* linesLayout = vbox(lines, 1);
        auto* name = new QLabel(qt(device.name), lines);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        linesLayout->addWidget(name);
        // Goes through milliseconds since the epoch to get local time. Only the time of day is
        // shown, in the default locale's short form.
        const auto seen = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(device.lastSeen.time_since_epoch()).count());
        const std::string when = QLocale().toString(seen.time(), QLocale::ShortFormat).toStdString();
        linesLayout->addWidget(label(qt(device.address + " · " + t("phone.lastSeen", when)), lines, true, 10));
        line->addWidget(lines, 1);
        auto* disconnect = new QPushButton(qt(t("phone.disconnect")), row);
        // The id is copied into the handler because device refers to an entry of the model's list,
        // which may have changed by the time of a click. With no server there is nothing to
        // revoke.
        QObject::connect(disconnect, &QPushButton::clicked, this, [this, id = device.id] {
            if (auto* server = model_.server()) server->revoke(id);
        });
        line->addWidget(disconnect);
        deviceRows_->addWidget(row);
    }
}

// All three labels start at the top of the row, so a text's baseline lies one ascent below it. A
// smaller part is lowered by the difference: with ascents of 24 and 10 it gets a top margin of 14.
// A part with the larger ascent gets 0.
void ConnectView::alignPinBaseline() {
    const int ascent = QFontMetrics(pin_->font()).ascent();
    for (QLabel* part : {pinLabel_, expires_})
        part->setContentsMargins(0, std::max(0, ascent - QFontMetrics(part->font()).ascent()), 0, 0);
}

// Covers font changes that arrive without a notice from the model; refresh realigns the row as
// well.
bool ConnectView::event(QEvent* event) {
    // The row's fonts come from the theme the view is placed under.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange) alignPinBaseline();
    return QWidget::event(event);
}

// Keeps bubbles_ and the model's messages matched by position, so the bubble count is also the
// index of the first message not yet shown. With 5 bubbles, 7 messages and the same first id, only
// messages 5 and 6 are built. A different first id means the positions have shifted, and all rows
// are made again.
void ConnectView::refreshMessages(bool again) {
    const auto& messages = model_.messages();
    // The list only grows, unless its oldest were dropped: then it is laid out again.
    if ((again || (!messages.empty() && messages.front().id != shownFirstMessage_)) && !bubbles_.empty()) {
        while (messageRows_->count() > 1) {
            QLayoutItem* item = messageRows_->takeAt(0);
            delete item->widget();
            delete item;
        }
        bubbles_.clear();
    }
    // Equal counts mean nothing to add, and the scroll position is then left alone; this is the
    // usual end for a refresh about something else.
    if (bubbles_.size() == messages.size()) return;
    shownFirstMessage_ = messages.empty() ? std::string() : messages.front().id;
    const ThemeContext theme = themeOf(this);
    QColor phoneInk = palette().color(QPalette::WindowText);
    // The phone's bubbles use the window's text colour at 7% opacity, a faint tint that suits
    // light and dark themes alike.
    QColor phoneFill = phoneInk;
    phoneFill.setAlphaF(0.07);
    for (std::size_t i = bubbles_.size(); i < messages.size(); ++i) {
        const auto& message = messages[i];
        auto* row = plainRow(0);
        // Placed at once, so the caption's colour comes from the window's theme.
        row->setParent(messageRows_->parentWidget());
        auto* line = rowLayout(row);
        auto* stack = new QWidget(row);
        auto* stackLayout = vbox(stack, 2);
        const Qt::Alignment side = message.fromPhone ? Qt::AlignLeft : Qt::AlignRight;
        auto* bubble = new MessageBubble(qt(message.text), message.fromPhone ? phoneFill : theme.accent,
                                         message.fromPhone ? phoneInk : QColor(Qt::white), stack);
        stackLayout->addWidget(bubble, 0, side);
        // The computer's own messages are captioned in the user's words, as on the phone's page.
        const std::string sender = message.fromPhone ? message.sender : t("phone.web.fromMac");
        auto* caption = label(qt(sender), stack, true, 9);
        // A long sender name is cut rather than widening the row.
        caption->setMinimumWidth(1);
        if (message.clipboard) {
            // The clipboard mark is the icon font's: an emoji needs a font few desktops carry.
            auto* captionRow = new QWidget(stack);
            auto* captionLine = hbox(captionRow, 3);
            auto* mark = new QLabel(captionRow);
            // As high as a line of the caption, so the mark does not make the row taller than its
            // text.
            mark->setPixmap(SymbolIcons::draw(IconTable::glyph("doc.on.clipboard"), secondaryInk(theme),
                                              caption->fontMetrics().height(), devicePixelRatioF()));
            mark->setAccessibleName(qt(t("clipboard.folder")));
            captionLine->addWidget(mark);
            caption->setParent(captionRow);
            captionLine->addWidget(caption, 1);
            stackLayout->addWidget(captionRow, 0, side);
        } else {
            stackLayout->addWidget(caption, 0, side);
        }
        // The gap of at least 40 on the side away from the sender; the bubble takes the rest.
        if (!message.fromPhone) line->addSpacing(40), line->addStretch(1);
        line->addWidget(stack);
        if (message.fromPhone) line->addStretch(1), line->addSpacing(40);
        // The index is that of the closing stretch: with 3 rows and the stretch the count is 4,
        // and the new row goes in at 3, below the older ones.
        messageRows_->insertWidget(messageRows_->count() - 1, row);
        bubbles_.push_back(bubble);
    }
    // Reached only when the counts differed, so a new message brings the view back to the end even
    // if the user had scrolled up. The layout has yet to grow at this point, so the maximum used
    // below may be the old one; the flag lets the rangeChanged handler finish the move.
    followNewest_ = true;
    messageScroll_->verticalScrollBar()->setValue(messageScroll_->verticalScrollBar()->maximum());
}

} // namespace Kestrand
