/*
 * Shows the desk's result history as a column of cards, with an empty state in their place when
 * there are none. A desk notification while visible, or any showing, leads to rebuild(), which
 * compares the history with the copy it drew last. An equal history only has each card look at the
 * disk again; a different one replaces all the cards. Clicks go through the owner's open and
 * reveal functions, read at the moment of the click, so setting new ones also affects cards
 * already built.
 */
#include "Kestrand/Studio/RecentResults.hpp"

#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/StudioConvertModel.hpp"
#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>
#include <thread>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The error_code overload does not throw: a lookup that fails, say for lack of permission, returns
// false and the result reads as missing.
bool present(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

// The file's icon as the desktop theme gives it for its type, 24 x 24.
class ResultIcon final : public QWidget {
public:
    ResultIcon(const std::filesystem::path& file, QWidget* parent)
        : QWidget(parent), icon_(FileThumbnails::icon(QString::fromStdString(file.string()))) {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        icon_.paint(&painter, rect());
    }

private:
    QIcon icon_;
};

} // namespace

RecentResults::Card::Card(RecentResults& owner, const std::filesystem::path& output, QWidget* parent)
    : QWidget(parent), output_(output) {
    content_ = new QWidget(this);
    auto* row = hbox(content_, 10);
    row->addWidget(new ResultIcon(output, content_));
    // Only the name and folder are used here, so existence is passed as true without a look at the
    // disk; check() at the end of the constructor asks for real.
    const SM::RecentCard card = SM::recentCard(output, true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(StudioControls::text(QString::fromStdString(card.name), 13, QFont::Medium, false, content_));
    auto* folder = new StudioControls::MiddleLabel(content_);
    folder->setFont(StudioLook::font(10, QFont::Normal));
    folder->setWhole(QString::fromStdString(card.folder));
    setTextColour(*folder, studioColor(StudioPalette{studioDark(*parent)}.secondaryInk()));
    texts->addWidget(folder);
    row->addLayout(texts, 1);
    open_ = StudioControls::smallButton(qs(SM::recentOpen), content_);
    reveal_ = StudioControls::smallButton(qs(SM::recentReveal), content_);
    row->addWidget(open_);
    row->addWidget(reveal_);
    // The path is copied into the handler, while the owner is held by reference. An empty function
    // makes the click do nothing.
    connect(open_, &QAbstractButton::clicked, this, [&owner, output] {
        if (owner.open) owner.open(output);
    });
    connect(reveal_, &QAbstractButton::clicked, this, [&owner, output] {
        if (owner.reveal) owner.reveal(output);
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new StudioCard(11, 10, content_, this));
    check();
}

void RecentResults::Card::check() {
    const SM::RecentCard card = SM::recentCard(output_, present(output_));
    // Nothing to do when both the flag and the dimming already match. For a file that goes
    // missing, enabled is false against exists_ true, so the row is disabled and dimmed; the next
    // check finds false and an effect in place and returns. Without this each check would install
    // a new effect.
    if (card.enabled == exists_ && (content_->graphicsEffect() != nullptr) == !card.enabled) return;
    exists_ = card.enabled;
    content_->setEnabled(card.enabled);
    if (card.enabled) {
        // Setting a null effect also deletes the one installed before, so the row draws at full
        // strength again.
        content_->setGraphicsEffect(nullptr);
    } else {
        auto* dim = new QGraphicsOpacityEffect(content_);
        dim->setOpacity(card.opacity);
        content_->setGraphicsEffect(dim);
    }
}

RecentResults::RecentResults(Studio& studio, QWidget* parent) : QScrollArea(parent), studio_(studio) {
    open = [](const std::filesystem::path& item) {
        // The thread gets its own copy of the path because it is detached and may outlive both the
        // caller's reference and this widget.
        std::thread([item] { KestCore::DesktopOpen::open(item); }).detach();
    };
    reveal = [](const std::filesystem::path& item) { KestCore::DesktopOpen::revealInBackground({item}); };
    plainScrolling(*this);
    viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget(this);
    // The layout order is fixed: the empty state at index 0, then the cards, then the stretch that
    // pushes them to the top. rebuild() relies on it when it inserts.
    list_ = vbox(holder, 6, {1, 1, 1, 1});
    empty_ = new StudioEmptyState("clock", qs(SM::recentEmptyTitle), qs(SM::recentEmptySubtitle), studio_.accent(), holder);
    list_->addWidget(empty_);
    list_->addStretch(1);
    setWidget(holder);
    holder->setAutoFillBackground(false);
    deskToken_ = studio_.desk().subscribe([this] {
        // Built while on screen only; the next showing builds it anyway.
        if (isVisible()) rebuild();
    });
    rebuild();
}

RecentResults::~RecentResults() { studio_.desk().unsubscribe(deskToken_); }

// Even with an unchanged history, each showing rereads which files exist, so a result deleted in
// the meantime is dimmed on return.
void RecentResults::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    rebuild();
}

void RecentResults::rebuild() {
    const auto& history = studio_.desk().history();
    // built_ makes the first call take the full path even when the history is empty and so equals
    // the empty shown_.
    if (built_ && history == shown_) {
        // The same results: only whether each still exists is asked again.
        for (Card* card : cards_) card->check();
        return;
    }
    built_ = true;
    shown_ = history;
    for (Card* card : cards_) {
        list_->removeWidget(card);
        // deleteLater() leaves the card alive until the event loop runs, so a handler of that card
        // still on the stack can finish. It remains a child of the holder until then, hence the
        // hide().
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    QWidget* holder = widget();
    for (std::size_t at = 0; at < history.size(); ++at) {
        auto* card = new Card(*this, history[at], holder);
        // The offset skips the empty state: two results land at 1 and 2, and the stretch moves to
        // 3.
        list_->insertWidget(int(at) + 1, card);
        cards_.push_back(card);
    }
    empty_->setVisible(history.empty());
}

} // namespace Kestrand
