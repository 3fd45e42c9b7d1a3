/*
 * Shows the kernel's engine rows as a scrolling list and lets the user ask for a new check. A
 * notice from the kernel leads to redraw, which turns a snapshot into rows and, when they differ
 * from those shown, replaces the entries as a whole; an EngineEntry is not updated in place.
 * recheckNow only asks the kernel and starts the button's pause, so a result reaches the list
 * through the subscription. retint colours the secondary texts after a redraw or a palette change.
 */
#include "Kestrand/Settings/EnginesPage.hpp"

#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

// The page's own words, Korean in every language.
const QString recheckText = QStringLiteral("다시 확인");
const QString checkingText = QStringLiteral("확인 중…");
const QString captionText =
    QStringLiteral("설치한 도구는 1분 안에 자동으로 다시 확인돼요. 명령은 선택해서 복사할 수 있어요.");
const QString availableText = QStringLiteral("사용 가능");

QColor inkOf(const ThemeContext& theme) { return theme.dark ? QColor(255, 255, 255) : QColor(0, 0, 0); }

} // namespace

EngineEntry::EngineEntry(const KestCore::EngineStatusRow& row, QWidget* parent) : QFrame(parent), row_(row) {
    const ThemeContext theme = themeOf(parent);
    const double zoom = theme.uiZoom;
    auto* line = hbox(this, 10, {10, 10, 10, 10});
    auto* symbol = new QLabel(this);
    const double size = 16 * zoom;
    // A symbol missing from the table leaves the label empty, but the object name set below still
    // tells the state.
    if (auto glyph = IconTable::codepoint(row.available ? "checkmark.circle.fill" : "exclamationmark.circle.fill")) {
        QPixmap picture = QPixmap::fromImage(SymbolIcons::image(
            *glyph, row.available ? systemGreen() : systemOrange(), size, devicePixelRatioF()));
        // Tells Qt the picture's pixel density: at a ratio of 2, a picture 32 pixels wide takes 16
        // logical pixels instead of 32.
        picture.setDevicePixelRatio(devicePixelRatioF());
        symbol->setPixmap(picture);
    }
    symbol->setObjectName(row.available ? "available" : "missing");
    line->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    name_ = new QLabel(QString::fromStdString(row.name), this);
    name_->setFont(menuFont(13 * zoom, QFont::Medium));
    texts->addWidget(name_);
    reason_ = new QLabel(row.reason ? QString::fromStdString(*row.reason) : availableText, this);
    reason_->setFont(menuFont(12 * zoom, QFont::Normal));
    reason_->setWordWrap(true);
    // Left to guess, Qt could take a reason containing tags for rich text and hide part of a
    // command the user wants to copy.
    reason_->setTextFormat(Qt::PlainText);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(reason_);
    line->addLayout(texts, 1);
}

void EngineEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = inkOf(themeOf(this));
    fill.setAlphaF(0.04);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

EnginesPage::EnginesPage(AppKernel& kernel, std::shared_ptr<KestCore::Clock> clock, QWidget* parent)
    : QScrollArea(parent), kernel_(kernel),
      clock_(clock ? std::move(clock) : KestCore::Clock::system(KestCore::MainQueue::main())) {
    scrollingPage(*this);
    auto* content = new QWidget;
    auto* stack = vbox(content, 14, {22, 22, 22, 22});

    // The window's title bar over the page already names it.
    auto* header = new QHBoxLayout;
    header->addStretch(1);
    recheck_ = new QPushButton(recheckText);
    header->addWidget(recheck_);
    stack->addLayout(header);
    caption_ = new QLabel(captionText);
    caption_->setWordWrap(true);
    caption_->setFont(menuFont(10, QFont::Normal));
    stack->addWidget(caption_);
    list_ = new QVBoxLayout;
    list_->setSpacing(14);
    stack->addLayout(list_);
    busy_ = new QProgressBar;
    // A minimum and maximum of 0 turn the bar into a busy sign without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(120);
    stack->addWidget(busy_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    setWidget(content);

    connect(recheck_, &QPushButton::clicked, this, [this] { recheckNow(); });
    subscription_ = kernel_.subscribe([this] { redraw(); });
    redraw();
}

// The kernel's callback captures this page, so it is taken back before the members it uses are
// destroyed.
EnginesPage::~EnginesPage() { kernel_.unsubscribe(subscription_); }

void EnginesPage::recheckNow() {
    if (checking_) return;
    // Set before the kernel is called, so a call during the pause returns above without asking
    // again. With a pause of 1.5 seconds, a call 1 second later is dropped and one after 2 seconds
    // starts a new check.
    checking_ = true;
    showChecking();
    kernel_.refreshEngines();
    // The button comes back after the pause whether or not the check is done.
    pause_ = clock_->after(KestCore::Seconds(recheckSeconds), [this] {
        checking_ = false;
        showChecking();
    });
}

void EnginesPage::showChecking() {
    recheck_->setText(checking_ ? checkingText : recheckText);
    recheck_->setEnabled(!checking_);
}

void EnginesPage::redraw() {
    // The kernel tells about jobs too; only a changed list of rows is drawn again.
    std::vector<KestCore::EngineStatusRow> rows = KestCore::EngineStatusRow::rows(kernel_.snapshot());
    // drawn_ lets the first call through: shown_ starts empty, so an empty first list would
    // compare equal and the caption would not get its colour.
    if (drawn_ && rows == shown_) return;
    drawn_ = true;
    shown_ = std::move(rows);
    for (auto* entry : entries_) {
        list_->removeWidget(entry);
        // removeWidget takes the entry out of the layout but leaves it a child of the content, and
        // deleteLater waits for the event loop. Hidden, it cannot show among the new entries until
        // then.
        entry->hide();
        entry->deleteLater();
    }
    entries_.clear();
    QWidget* content = widget() ? widget() : this;
    for (const auto& row : shown_) {
        auto* entry = new EngineEntry(row, content);
        list_->addWidget(entry);
        entries_.push_back(entry);
    }
    busy_->setVisible(shown_.empty());
    // New entries have no secondary colour on their reason text yet; retint gives it to them.
    retint();
}

void EnginesPage::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) retint();
}

void EnginesPage::retint() {
    const QColor secondary = secondaryInk(themeOf(this));
    setTextColour(*caption_, secondary);
    for (auto* entry : entries_) setTextColour(*entry->reason(), secondary);
}

} // namespace Kestrand
