/*
 * Turns the model's items into a column of cards that slide and fade. sync() matches items to
 * slots by id, adds or retires slots and sets the targets of their springs; the springs report
 * their steps to place(), which turns the values into positions and opacity and then brings the
 * window's mask up to date. A retired slot stays until its slide-out ends, when a queued call
 * removes it and onSettled tells the owner.
 */
#include "Kestrand/Feedback/ToastStack.hpp"

#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/SpringAnimator.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainterPath>

#include <algorithm>

namespace Kestrand {

using namespace KestCore;

namespace {
constexpr double response = 0.32, dampingFraction = 0.86;
}

// One card and its motion. `bottom` is the gap from the column's bottom edge to the card's,
// so that the panel growing upwards moves nothing on the screen.
struct ToastStack::Slot {
    std::string id;
    // A child widget of the column, not owned by the slot: dropping a slot must also delete its
    // card.
    ToastCard* card = nullptr;
    SpringAnimator bottom{0, response, dampingFraction};
    SpringAnimator shown{0, response, dampingFraction}; // 0 off at the trailing edge and clear, 1 in place
    QGraphicsOpacityEffect* fade = nullptr;
    bool leaving = false;
};

ToastStack::ToastStack(ToastModel& model, ThemeSettings theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(std::move(theme)) {
    setAttribute(Qt::WA_TranslucentBackground);
    applyScheme();
    sync();
}

// Defined here, where Slot is complete, because slots_ has to delete its slots.
ToastStack::~ToastStack() = default;

bool ToastStack::reducesMotion() const { return theme_.shouldReduceMotion(ColorScheme::systemReducesMotion()); }

void ToastStack::applyScheme() {
    using ColorScheme::Scheme;
    const Scheme scheme = theme_.mode == ThemeMode::light  ? Scheme::light
                          : theme_.mode == ThemeMode::dark ? Scheme::dark
                                                           : ColorScheme::system();
    setPalette(ColorScheme::palette(scheme));
}

void ToastStack::setTheme(ThemeSettings theme) {
    theme_ = std::move(theme);
    applyScheme();
    for (auto& slot : slots_) slot->card->setTheme(theme_);
    // The mask depends on the theme's corner radius, so it may need tracing again even though no
    // card moves.
    place();
}

std::vector<ToastCard*> ToastStack::cards() const {
    std::vector<ToastCard*> out;
    for (const auto& slot : slots_)
        if (!slot->leaving) out.push_back(slot->card);
    return out;
}

bool ToastStack::animating() const {
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const auto& slot) { return slot->bottom.isMoving() || slot->shown.isMoving(); });
}

void ToastStack::sync() {
    const auto& items = model_.items();
    std::vector<std::unique_ptr<Slot>> next;
    const bool reduced = reducesMotion();
    for (const auto& item : items) {
        // Slots already moved to next are null here. Leaving ones are passed over, so an item that
        // returns under its old id gets a new card while the old one slides out.
        auto found = std::find_if(slots_.begin(), slots_.end(),
                                  [&](const auto& slot) { return slot && !slot->leaving && slot->id == item.id; });
        if (found != slots_.end()) {
            if ((*found)->card->item() != item) (*found)->card->setItem(item);
            next.push_back(std::move(*found));
            continue;
        }
        // A repeated id gets no second card: the first item with it has already put its slot in
        // next.
        if (std::any_of(next.begin(), next.end(), [&](const auto& slot) { return slot->id == item.id; })) continue;
        auto slot = std::make_unique<Slot>();
        slot->id = item.id;
        slot->card = new ToastCard(model_, item, theme_, this);
        slot->card->show();
        // The slot lives on the heap, so this pointer holds while its unique_ptr moves from vector
        // to vector.
        Slot* raw = slot.get();
        slot->bottom.setOnChange([this](double) { place(); });
        slot->shown.setOnChange([this, raw](double) {
            place();
            // The value alone won't do: a spring can pass 0 before it comes to rest.
            if (raw->leaving && !raw->shown.isMoving() && raw->shown.value() <= 0) {
                // Gone: dropped after this turn, outside the animator's own call.
                QMetaObject::invokeMethod(
                    this,
                    [this, raw] {
                        // Searched by address, since the slot may have been erased after this call
                        // was queued, by a sync with reduced motion for instance.
                        auto gone =
                            std::find_if(slots_.begin(), slots_.end(), [raw](const auto& s) { return s.get() == raw; });
                        if (gone == slots_.end()) return;
                        (*gone)->card->deleteLater();
                        slots_.erase(gone);
                        place();
                        if (onSettled) onSettled();
                    },
                    Qt::QueuedConnection);
            }
        });
        next.push_back(std::move(slot));
    }
    // What left the model slides out, unless motion is reduced.
    for (auto& slot : slots_) {
        // Null slots were carried over above; the rest have lost their item or were already
        // leaving.
        if (!slot) continue;
        if (reduced) {
            slot->card->deleteLater();
            continue;
        }
        slot->leaving = true;
        next.push_back(std::move(slot));
    }
    slots_ = std::move(next);

    // Targets: stacked from the bottom, newest lowest.
    double gap = 0;
    // With cards 80 and 60 high, the newer 60 one gets gap 0 and the older 60 + 8 = 68. Leaving
    // cards take no room, so the others close up while they slide out.
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
        Slot& slot = **it;
        if (slot.leaving) continue;
        const double height = slot.card->cardRect().height();
        // A new card jumps to its height in the column, so that it only slides in from the side
        // and doesn't also climb from the bottom.
        const bool fresh = !slot.shown.isMoving() && slot.shown.value() == 0 && slot.shown.target() == 0;
        if (fresh || reduced) slot.bottom.jumpTo(gap);
        else if (slot.bottom.target() != gap) slot.bottom.animateTo(gap);
        if (reduced) slot.shown.jumpTo(1);
        else if (slot.shown.target() != 1) slot.shown.animateTo(1);
        gap += height + spacing;
    }
    // The target is tested so that another sync doesn't restart a slide-out under way.
    for (auto& slot : slots_)
        if (slot->leaving && slot->shown.target() != 0) slot->shown.animateTo(0);
    place();
}

QSize ToastStack::fittingSize() const {
    double extent = 0;
    bool any = false;
    for (const auto& slot : slots_) {
        // The higher of where the card is and where it is heading, so the panel has room for the
        // whole move. Leaving cards count too; the height they need is given back after onSettled.
        const double bottom = std::max(slot->bottom.value(), slot->bottom.target());
        extent = std::max(extent, bottom + slot->card->cardRect().height());
        any = true;
    }
    const int width = ToastCard::cardWidth + 2 * padding;
    if (!any) return {width, 100};
    return {width, int(std::ceil(extent)) + 2 * padding};
}

void ToastStack::place() {
    const QMargins m = ToastCard::shadowMargins();
    for (auto& slot : slots_) {
        ToastCard* card = slot->card;
        // A spring may overshoot; without the clamp a card would pass its resting place and the
        // opacity leave 0 to 1.
        const double shown = std::clamp(slot->shown.value(), 0.0, 1.0);
        const double cardHeight = card->cardRect().height();
        // At shown 0 this is 320 + 14 = 334, which puts the card's left edge at 14 + 334 = 348,
        // just past the column's right edge.
        const double slide = (1 - shown) * (ToastCard::cardWidth + padding);
        // In a column 176 high, a card 80 high with gap 68 has its top at 176 - 14 - 68 - 80 = 14.
        const double top = height() - padding - slot->bottom.value() - cardHeight;
        // The widget is larger than the card by the shadow margins, so it is moved back by them to
        // land the card itself on the spot.
        card->move(int(std::lround(padding + slide)) - m.left(), int(std::lround(top)) - m.top());
        if (shown < 1) {
            if (!slot->fade) {
                slot->fade = new QGraphicsOpacityEffect(card);
                card->setGraphicsEffect(slot->fade);
            }
            slot->fade->setOpacity(shown);
        } else if (slot->fade) {
            card->setGraphicsEffect(nullptr); // deletes the effect: a still card draws straight
            slot->fade = nullptr;
        }
    }
    // The column paints nothing itself: each card repaints what changed in it, so a progress
    // step of one card leaves the others alone.
    updateMask();
}

void ToastStack::updateMask() {
    QWidget* top = window();
    // The mask belongs to the top-level window, so a column without a parent sets none; under a
    // compositor the translucent window needs none.
    if (!top || top == this || PaneDrawing::compositorRunning()) return;
    std::vector<QRectF> cards;
    // In window coordinates, as setMask() expects.
    for (const auto& slot : slots_)
        cards.push_back(slot->card->cardRect().translated(slot->card->mapTo(top, QPoint(0, 0))));
    // Progress steps leave the cards where they are; the region is costly to trace again.
    const double radius = theme_.cornerRadius + 2;
    if (top == masked_ && cards == maskedCards_ && radius == maskedRadius_) return;
    masked_ = top;
    maskedCards_ = cards;
    maskedRadius_ = radius;
    std::vector<QPainterPath> paths;
    for (const QRectF& card : cards) paths.push_back(StudioShape{card, radius}.path());
    if (paths.empty()) top->clearMask();
    else top->setMask(PaneDrawing::shapeMask(paths));
}

void ToastStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Card tops are counted from height(), so a new height moves each card within the column to
    // keep its gap from the bottom edge.
    place();
}

} // namespace Kestrand
