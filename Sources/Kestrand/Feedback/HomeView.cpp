/*
 * Builds the start page as one scrolling column: two banners, a drop area, the queue of collected
 * files and the recent history. Files come from a drop or from the file picker, and both ways end
 * in HomeView::handle, which puts them in the queue while collecting is on and otherwise passes
 * them to the openMenu action. The state lives in four shared models, and the buttons and the
 * switch change those rather than the page. Each model's subscription ends in refresh, which
 * derives visibility, heights and corner radius from the current values; a queue change rebuilds
 * the rows before that.
 */
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"
#include "Kestrand/ViewKit/ToggleSwitch.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/HexColor.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

QString text(const char* key) { return QString::fromStdString(KestCore::L10n::t(key)); }

QColor faded(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

QColor accent(const QWidget& widget) { return widget.palette().color(QPalette::Highlight); }

QColor permissionTint() {
    if (auto hex = KestCore::HexColor::parse("#E9A044")) return QColor(hex->red, hex->green, hex->blue);
    return QColor(0xAF, 0x52, 0xDE);
}

// The image is made in device pixels. Setting the ratio on the pixmap makes a label lay it out in
// logical ones: an image 40 pixels wide takes 20 on a screen with ratio 2. Without it the symbol
// would look twice as large there.
QPixmap symbolPixmap(char32_t glyph, const QColor& tint, double size, const QWidget& widget) {
    QPixmap pixmap = QPixmap::fromImage(SymbolIcons::cachedImage(glyph, tint, size, widget.devicePixelRatioF()));
    pixmap.setDevicePixelRatio(widget.devicePixelRatioF());
    return pixmap;
}

// The filled main button of a row.
void makeProminent(QPushButton& button) {
    button.setStyleSheet(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 6px; padding: 5px 14px; }"
        "QPushButton:pressed { background: palette(dark); }");
}

// The button has no visible text, so the tooltip and the accessible name carry its meaning. The
// parent must not be null, because its palette gives the icon colour.
QToolButton* rowButton(char32_t glyph, const char* key, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(glyph, parent->palette().color(QPalette::WindowText)));
    button->setToolTip(text(key));
    button->setAccessibleName(text(key));
    return button;
}

// The queue's card: the control colour under the rows and a faint line inside its edge.
class QueueCard : public QWidget {
public:
    explicit QueueCard(QWidget* parent) : QWidget(parent) {}
    double radius = 12;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioShape shape{QRectF(rect()), radius};
        painter.fillPath(shape.path(), palette().color(QPalette::Base));
        // The path is set in by half the pen's width, which keeps the whole line within the card.
        painter.strokePath(shape.path(0.5), QPen(faded(palette().color(QPalette::Text), 0.08), 1));
    }
};

// The line between two rows, from the indent to the card's edge.
class RowDivider : public QWidget {
public:
    explicit RowDivider(QWidget* parent) : QWidget(parent) {
        // HomeView::dividers counts the dividers by this name, so the two must change together.
        setObjectName("divider");
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(Home::CollectRow::dividerIndent, 0, width() - Home::CollectRow::dividerIndent, 1),
                         faded(palette().color(QPalette::Text), 0.1));
    }
};

} // namespace

namespace Home {

// ---- Banner ----

Banner::Banner(char32_t symbol, const QColor& tint, const QString& title, const std::optional<QString>& body,
               std::vector<QPushButton*> buttons, QWidget* parent)
    : QWidget(parent), tint_(tint) {
    auto* layout = hbox(this, 12, {14, 14, 14, 14});
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(symbol, tint, 20, *this));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    title_ = new QLabel(title, this);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    column->addWidget(title_);
    // Without a body no label is made, so the buttons move up directly under the title.
    if (body) {
        auto* line = new QLabel(*body, this);
        line->setWordWrap(true);
        line->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(line);
    }
    auto* row = hbox(nullptr, 8, {0, 4, 0, 0});
    // The buttons may come without a parent, as HomeView passes them; from here on the banner owns
    // them and deletes them with itself.
    for (QPushButton* button : buttons) {
        button->setParent(this);
        row->addWidget(button);
    }
    row->addStretch();
    column->addLayout(row);
    layout->addLayout(column, 1);
}

void Banner::setRadius(double radius) {
    radius_ = radius;
    update();
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioShape shape{QRectF(rect()), radius_};
    painter.fillPath(shape.path(), faded(tint_, 0.1));
    painter.strokePath(shape.path(0.5), QPen(faded(tint_, 0.3), 1));
}

// ---- DropZone ----

DropZone::DropZone(std::function<void(const QMimeData&, std::function<void(HomeActions::Files)>)> receive,
                   std::function<void(HomeActions::Files)> dropped, std::function<void()> pick, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(fullHeight);
    setMinimumWidth(280);
    // The catcher is a transparent child over the whole zone. It takes the drags and the mouse,
    // while the zone itself just paints and is told when a drag is over it.
    catcher_ = new DropCatcher(*this, std::move(receive), std::move(dropped), pick);
    // Title and hint are painted, not held in labels, so a screen reader learns of them through
    // these two texts.
    setAccessibleName(text("home.drop"));
    setAccessibleDescription(hint());
}

QString DropZone::hint() const { return text(collecting_ ? "home.collect.on" : "home.drop.hint"); }

void DropZone::setCollecting(bool collecting) {
    // HomeView::refresh calls this on each model change, so an unchanged value returns early and
    // causes no repaint.
    if (collecting_ == collecting) return;
    collecting_ = collecting;
    setAccessibleDescription(hint());
    update();
}

void DropZone::setRadius(double radius) {
    radius_ = radius;
    update();
}

void DropZone::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    // At once: a drop's files may take a while to arrive.
    repaint();
}

// The catcher is in no layout, so it has to be resized by hand; otherwise part of the zone would
// not accept drops.
void DropZone::resizeEvent(QResizeEvent*) { catcher_->setGeometry(rect()); }

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = accent(*this);
    const StudioShape shape{QRectF(rect()), radius_ + 6};
    painter.fillPath(shape.path(), faded(tone, targeted_ ? 0.16 : 0.06));
    QPen border(faded(tone, targeted_ ? 0.9 : 0.35), 1.5);
    // Dashes are counted in line widths: 7 on, 5 off.
    border.setDashPattern({7 / 1.5, 5 / 1.5});
    painter.strokePath(shape.path(0.75), border);

    // The circle with its symbol, the title and the hint, as one block in the middle.
    QFont title = font();
    title.setPixelSize(17);
    title.setWeight(QFont::DemiBold);
    QFont small = font();
    const QFontMetricsF titleMetrics(title), smallMetrics(small);
    const double circle = 58, spacing = 10;
    // The height of the whole block, used to centre it. With a title 20 high and a hint 15 high it
    // is 58 + 10 + 20 + 10 + 15 = 113. In a zone 213 high the circle then starts at 50, the title
    // at 118 and the hint at 148, which leaves 50 free below.
    const double block = circle + spacing + titleMetrics.height() + spacing + smallMetrics.height();
    double y = (height() - block) / 2;
    const QRectF disc(width() / 2.0 - circle / 2, y, circle, circle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(tone, 0.14));
    painter.drawEllipse(disc);
    const char32_t glyph =
        collecting_ ? IconTable::glyph("tray.and.arrow.down.fill") : IconTable::glyph("arrow.down.doc.fill");
    const QImage symbol = SymbolIcons::cachedImage(glyph, tone, 25, devicePixelRatioF());
    // The image's size is in device pixels and the painter works in logical ones, so it is divided
    // by the ratio before the symbol is centred in the circle.
    const QSizeF side = QSizeF(symbol.size()) / devicePixelRatioF();
    painter.drawImage(QRectF(disc.center() - QPointF(side.width() / 2, side.height() / 2), side), symbol);
    y += circle + spacing;
    painter.setFont(title);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignCenter, text("home.drop"));
    y += titleMetrics.height() + spacing;
    painter.setFont(small);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The hint is shortened to the width of its own rectangle, 8 pixels in from either side, so a
    // long translation ends in an ellipsis rather than being cut.
    painter.drawText(QRectF(8, y, width() - 16, smallMetrics.height()), Qt::AlignCenter,
                     smallMetrics.elidedText(hint(), Qt::ElideRight, width() - 16));
}

// ---- DropCatcher ----

const QStringList& DropCatcher::types() {
    static const QStringList list{"text/uri-list", "image/png", "image/tiff", "text/x-moz-url"};
    return list;
}

// One known format is enough. This looks at what the drag offers and not at its content, so a drag
// accepted here can still turn out to hold no usable file.
bool DropCatcher::acceptable(const QMimeData& data) {
    for (const QString& type : types())
        if (data.hasFormat(type)) return true;
    return false;
}

DropCatcher::DropCatcher(DropZone& zone,
                         std::function<void(const QMimeData&, std::function<void(HomeActions::Files)>)> receive,
                         std::function<void(HomeActions::Files)> dropped, std::function<void()> doubleClick)
    : QWidget(&zone), zone_(zone), receive_(std::move(receive)), dropped_(std::move(dropped)),
      doubleClick_(std::move(doubleClick)) {
    setAcceptDrops(true);
}

void DropCatcher::dragEnterEvent(QDragEnterEvent* event) {
    // The source must allow copying; a drag that offers nothing but a move or a link is refused,
    // and the zone does not light up.
    if (!event->mimeData() || !acceptable(*event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    // The proposed action may be a move, after which some sources delete their original. Setting
    // copy tells the source to keep it.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    zone_.setTargeted(true);
}

// Each move event carries its own action, so copy is set again. The data is not checked a second
// time, because moves follow an enter event that was accepted.
void DropCatcher::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropCatcher::dragLeaveEvent(QDragLeaveEvent*) { zone_.setTargeted(false); }

void DropCatcher::dropEvent(QDropEvent* event) {
    // Cleared before anything else, since a drop brings no leave event and the receiver may take
    // long to answer.
    zone_.setTargeted(false);
    const QMimeData* source = event->mimeData();
    if (!source || !acceptable(*source)) {
        event->ignore();
        return;
    }
    // The event's data belongs to the drag, so every format is copied out of it. The copy in turn
    // lives until this method returns: receive_ may answer later, but it has to read the data
    // during the call.
    QMimeData copy;
    for (const QString& format : source->formats()) copy.setData(format, source->data(format));
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!receive_) return;
    // The answer may come after the page is gone.
    QPointer<DropCatcher> self(this);
    receive_(copy, [self](HomeActions::Files files) {
        if (self && self->dropped_) self->dropped_(std::move(files));
    });
}

// A plain widget ignores a press and lets it travel on to its parent; accepting it ends it here.
void DropCatcher::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Only the second press of a double click: a third press arrives as a plain press.
void DropCatcher::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && doubleClick_) doubleClick_();
}

// ---- CollectRow ----

CollectRow::CollectRow(const std::filesystem::path& file, std::size_t index, std::size_t count, QWidget* parent)
    : QWidget(parent), file_(file) {
    auto* layout = hbox(this, 10, {12, 6, 12, 6});
    number_ = new QLabel(QString::number(index + 1), this);
    QFont digits = number_->font();
    digits.setPixelSize(11);
    digits.setWeight(QFont::DemiBold);
    digits.setStyleHint(QFont::Monospace);
    number_->setFont(digits);
    number_->setForegroundRole(QPalette::PlaceholderText);
    number_->setAlignment(Qt::AlignCenter);
    number_->setFixedWidth(18);
    layout->addWidget(number_);
    layout->addWidget(new FileThumbnail(QString::fromStdString(file.string()), thumbSide, this));
    name_ = new QLabel(this);
    name_->setMinimumWidth(40);
    // The label's text has no say in the row's width. With an ordinary policy a long file name
    // would widen the row, and the shortening in elide, which goes by the label's width, would
    // have nothing to work against.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name_, 1);
    up_ = rowButton(IconTable::glyph("chevron.up"), "home.collect.up", this);
    down_ = rowButton(IconTable::glyph("chevron.down"), "home.collect.down", this);
    remove_ = rowButton(IconTable::glyph("minus.circle"), "common.remove", this);
    // The ends of the queue have nowhere to move. Of 3 files, index 0 shows as 1 and cannot go up,
    // and index 2 shows as 3 and cannot go down; a single file can do neither.
    up_->setEnabled(index > 0);
    down_->setEnabled(index + 1 < count);
    layout->addWidget(up_);
    layout->addWidget(down_);
    layout->addWidget(remove_);
    setToolTip(QString::fromStdString(file.string()));
    elide();
}

// Starts from the full file name each time and not from the label's text, so a row that grows
// wider gets its letters back. The floor of 40 matches the label's minimum width and covers calls
// made before the first layout.
void CollectRow::elide() {
    const QString name = QString::fromStdString(file_.filename().string());
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(name_->width(), 40)));
}

void CollectRow::resizeEvent(QResizeEvent*) { elide(); }

void CollectRow::mousePressEvent(QMouseEvent* event) {
    // A press with another button disarms the row, so just a left press can begin a drag.
    armed_ = event->button() == Qt::LeftButton;
    pressed_ = event->position().toPoint();
}

// Dragged out, the row offers its file; the queue keeps its order.
void CollectRow::mouseMoveEvent(QMouseEvent* event) {
    if (!armed_ || !(event->buttons() & Qt::LeftButton)) return;
    // The way across and the way down are added: with a start distance of 10, a move of 6 and 5
    // starts the drag, while 5 and 4 still counts as a click.
    if ((event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    // Disarmed before exec, which does not return until the drag has ended. One press thus starts
    // at most one drag.
    armed_ = false;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file_.string()))});
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, so it is not deleted here.
    drag->setMimeData(data);
    // Copy is the single action on offer, so a target cannot ask to move the file away from its
    // place.
    drag->exec(Qt::CopyAction);
}

} // namespace Home

// ---- HomeView ----

HomeView::HomeView(KestCore::SettingsStore& settings, KestCore::CollectModel& collect,
                   KestCore::GestureMonitor& monitor, KestCore::HistoryModel& history, HomeActions actions,
                   QWidget* parent)
    : QScrollArea(parent), settings_(settings), collect_(collect), monitor_(monitor), history_(history),
      actions_(std::move(actions)) {
    // Lets the page follow the width of the scroll area; without it the page would keep its own
    // size and the wrapped labels would not adapt.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget(this);
    auto* layout = vbox(page, 18, {22, 22, 22, 22});

    // Created without a parent, like resume_ below, because the banner adopts its buttons.
    retry_ = new QPushButton(text("shortcuts.permission.retry"));
    connect(retry_, &QPushButton::clicked, this, [this] { monitor_.retryPermission(); });
    // No settings address exists for this on Linux, so "Open Settings" is left out.
    permission_ = new Home::Banner(IconTable::glyph("hand.raised.fill"), permissionTint(), text("home.banner.title"),
                             text("home.banner.body"), {retry_}, page);
    layout->addWidget(permission_);
    resume_ = new QPushButton(text("home.resume"));
    connect(resume_, &QPushButton::clicked, this,
            [this] { settings_.update([](KestCore::AppSettings& s) { s.gesturesPaused = false; }); });
    paused_ = new Home::Banner(IconTable::glyph("pause.circle.fill"), palette().color(QPalette::PlaceholderText),
                         text("home.paused"), std::nullopt, {resume_}, page);
    layout->addWidget(paused_);

    // The receive action is copied into the zone now, whereas openMenu and showHistory are looked
    // up in actions_ when they are needed. Dropped and picked files both end in handle.
    zone_ = new Home::DropZone(actions_.receive, [this](Files files) { handle(files); }, [this] { pickFiles(); }, page);
    layout->addWidget(zone_);

    auto* row = new QHBoxLayout;
    switch_ = new ToggleSwitch(text("home.collect"),
                               SymbolIcons::icon(IconTable::glyph("tray.full"), palette().color(QPalette::WindowText)), page);
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        settings_.update([on](KestCore::AppSettings& s) { s.collectMode = on; });
    });
    row->addWidget(switch_);
    row->addStretch();
    clear_ = new QPushButton(text("home.collect.clear"), page);
    connect(clear_, &QPushButton::clicked, this,
            [this] { collect_.change([](KestCore::CollectQueue& queue) { queue.clear(); }); });
    row->addWidget(clear_);
    pick_ = new QPushButton(text("home.collect.pick"), page);
    pick_->setIcon(SymbolIcons::icon(IconTable::glyph("circle.grid.cross"), palette().color(QPalette::HighlightedText)));
    makeProminent(*pick_);
    // Shared by the button and the Return key. The queue is read at the moment of the press, so
    // the menu gets the files in their present order.
    const auto openQueue = [this] {
        if (actions_.openMenu) actions_.openMenu(collect_.queue().files());
    };
    connect(pick_, &QPushButton::clicked, this, openQueue);
    row->addWidget(pick_);
    layout->addLayout(row);
    shortcut_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Works whichever widget in the window has the focus. That is why refresh enables it just
    // while collecting is on and files are waiting; otherwise Return stays free for other uses.
    shortcut_->setContext(Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, openQueue);

    hint_ = new QLabel(text("home.collect.on"), page);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
    auto* card = new QueueCard(page);
    // Kept under a plain widget type, but refresh casts it back to QueueCard to set the radius, so
    // no other class may be stored here.
    list_ = card;
    listLayout_ = vbox(card, 0);
    layout->addWidget(card);

    auto* recent = new QVBoxLayout;
    recent->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(text("home.recent"), page);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    header->addWidget(heading);
    header->addStretch();
    showAll_ = new QPushButton(text("home.recent.all"), page);
    showAll_->setFlat(true);
    showAll_->setCursor(Qt::PointingHandCursor);
    showAll_->setStyleSheet("QPushButton { color: palette(link); border: none; padding: 0; }");
    connect(showAll_, &QPushButton::clicked, this, [this] {
        if (actions_.showHistory) actions_.showHistory();
    });
    header->addWidget(showAll_);
    recent->addLayout(header);
    // The compact list subscribes to the history on its own, so this page looks after nothing but
    // the button beside the heading.
    recent_ = new HistoryView(history_, true, page);
    recent->addWidget(recent_);
    layout->addLayout(recent);
    layout->addStretch();
    setWidget(page);

    // The order of the tokens is fixed: settings, monitor, history, collect. The destructor picks
    // them by position, so a new subscription has to be added in both places.
    tokens_ = {settings_.subscribe([this] { refresh(); }), monitor_.subscribe([this] { refresh(); }),
               history_.subscribe([this] { refresh(); }), collect_.subscribe([this] {
                   rebuildList();
                   refresh();
               })};
    // Fills the page from the present state; the subscriptions take care of later changes. The
    // rows exist before refresh decides whether to show them.
    rebuildList();
    refresh();
}

// The callbacks capture this page, so all four are withdrawn before it goes; a later change to a
// model would otherwise call into a deleted object.
HomeView::~HomeView() {
    settings_.unsubscribe(tokens_[0]);
    monitor_.unsubscribe(tokens_[1]);
    history_.unsubscribe(tokens_[2]);
    collect_.unsubscribe(tokens_[3]);
}

bool HomeView::collecting() const { return settings_.settings().collectMode; }

// Works everything out from the models and keeps no memory of the last call, so it can run after
// any change and as often as needed.
void HomeView::refresh() {
    const KestCore::AppSettings& s = settings_.settings();
    const KestCore::AccessibilityState state = monitor_.state();
    // These two states count as a missing permission; any other hides the banner. It also stays
    // hidden while the settings do not need the permission.
    const bool missing =
        state == KestCore::AccessibilityState::denied || state == KestCore::AccessibilityState::tapUnavailable;
    permission_->setVisible(s.needsDragPermission() && missing);
    paused_->setVisible(s.gesturesPaused);
    const double radius = s.theme.cornerRadius;
    permission_->setRadius(radius);
    paused_->setRadius(radius);
    zone_->setRadius(radius);
    static_cast<QueueCard*>(list_)->radius = radius;

    const bool on = s.collectMode;
    // The queue's controls need both collecting and at least one file. With collecting switched
    // off the waiting files are hidden, not removed, and they show again when it is switched on.
    const bool queued = !collect_.queue().files().empty();
    {
        // setChecked would emit toggled, whose handler writes the settings again, and that in the
        // middle of reacting to them. The blocker lasts to the end of this small scope, so real
        // clicks still get through.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(on);
    }
    zone_->setCollecting(on);
    // The zone gives up height once there are rows to show below it, and gets it back when the
    // queue is empty or collecting is off.
    zone_->setFixedHeight(on && queued ? Home::DropZone::shortHeight : Home::DropZone::fullHeight);
    clear_->setVisible(on && queued);
    pick_->setVisible(on && queued);
    shortcut_->setEnabled(on && queued);
    hint_->setVisible(on && !queued);
    list_->setVisible(on && queued);
    showAll_->setVisible(!history_.entries().empty());
}

void HomeView::rebuildList() {
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately:
    // the item at once below, the widget when control is back in the event loop.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        // Later: a row's own button may be what changed the queue. Hidden now, so that
        // it never shows through the new rows.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::vector<std::filesystem::path>& files = collect_.queue().files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto* row = new Home::CollectRow(files[i], i, files.size(), list_);
        // Positions and paths are read again when pressed: the queue may have moved on.
        connect(row->up(), &QToolButton::clicked, this,
                [this, i] { collect_.change([i](KestCore::CollectQueue& queue) { queue.moveUp(i); }); });
        connect(row->down(), &QToolButton::clicked, this,
                [this, i] { collect_.change([i](KestCore::CollectQueue& queue) { queue.moveDown(i); }); });
        // Removal goes by path and not by position. The path is copied into the handler, because a
        // reference into the queue's vector would not survive a change to it.
        connect(row->remove(), &QToolButton::clicked, this, [this, file = files[i]] {
            collect_.change([&file](KestCore::CollectQueue& queue) { queue.remove(file); });
        });
        listLayout_->addWidget(row);
        // Dividers stand between rows and not after the last: 3 files give 5 widgets in the
        // layout, and 1 file gives no divider.
        if (i + 1 < files.size()) {
            listLayout_->addWidget(new RowDivider(list_));
        }
    }
}

// The layout holds rows and dividers in turn; the cast gives null for a divider, which leaves the
// rows in queue order.
std::vector<Home::CollectRow*> HomeView::rows() const {
    std::vector<Home::CollectRow*> found;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (auto* row = qobject_cast<Home::CollectRow*>(listLayout_->itemAt(i)->widget())) found.push_back(row);
    return found;
}

int HomeView::dividers() const {
    int count = 0;
    for (int i = 0; i < listLayout_->count(); ++i) {
        QWidget* widget = listLayout_->itemAt(i)->widget();
        // The condition adds 1 or 0, and an item without a widget adds 0.
        count += widget && widget->objectName() == "divider";
    }
    return count;
}

// The common end of a drop and of the picker. An empty list stops here, so a cancelled choice or a
// drop without usable files opens no menu and leaves the queue untouched.
void HomeView::handle(const Files& files) {
    if (files.empty()) return;
    // The mode is read from the settings on arrival, so files that took a while to come follow the
    // switch as it stands now, not as it stood at the drop.
    if (collecting()) {
        collect_.change([&files](KestCore::CollectQueue& queue) { queue.add(files); });
        return;
    }
    if (actions_.openMenu) actions_.openMenu(files);
}

QFileDialog* HomeView::picker() const { return picker_; }

void HomeView::pickFiles() {
    // The answer comes through a callback that may run after the page is gone; the guarded pointer
    // is null by then and the choice is dropped.
    QPointer<HomeView> self(this);
    picker_ = FilePicker::open({window(), true, text("home.openPanel"), {}}, [self](const QStringList& chosen) {
        if (!self) return;
        Files files;
        for (const QString& path : chosen) files.emplace_back(path.toStdString());
        self->handle(files);
    });
}

} // namespace Kestrand
