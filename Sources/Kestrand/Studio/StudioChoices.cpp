/*
 * Fills a scrolling column with recipe cards above a fixed dock and keeps the cards in step with
 * the desk. Construction, a desk notification and a hover change all end in refresh(), which reads
 * the shown recipes, the chosen recipe and the hovered id afresh. A click only writes the recipe
 * to the desk and leaves the redraw to the desk subscription. Cards are made on first need, then
 * hidden, shown and re-placed instead of being deleted.
 */
#include "Kestrand/Studio/StudioChoices.hpp"

#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioDock.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/StudioDockModel.hpp"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

StudioChoices::StudioChoices(Studio& studio, QWidget* parent) : QWidget(parent), studio_(studio) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    // The stretch stays the last item: it takes the spare height so that the cards sit at the top,
    // and it is the extra one in refresh()'s count.
    column_->addStretch(1);
    scroll_->setWidget(content);
    // The studio's background shows through the column.
    content->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);

    StudioDock::Parts parts;
    // The studio's parts are read when the dock calls, not copied here, so a callback set after
    // construction is still found.
    parts.pick = [this] {
        if (studio_.parts().pick) studio_.parts().pick();
    };
    parts.cursorMenu = [this](const StudioDock::Files& files) {
        if (studio_.parts().cursorMenu) studio_.parts().cursorMenu(files);
    };
    parts.folder = [this](FileChooser::Chosen chosen) { studio_.folder(std::move(chosen)); };
    parts.available = [this](const KestCore::Recipe& recipe) { return studio_.available(recipe); };
    dock_ = new StudioDock(studio_.desk(), studio_.settings(), std::move(parts), this);
    stack->addWidget(dock_);

    // Subscribing waits until the column exists, because refresh() uses it.
    deskToken_ = studio_.desk().subscribe([this] { refresh(); });
    refresh();
}

// The desk's callback captures this, so it must be withdrawn before the widget goes.
StudioChoices::~StudioChoices() { studio_.desk().unsubscribe(deskToken_); }

// Hidden cards stay in the map, so finding one is not enough. isVisibleTo(this) also holds for a
// card while the window itself is not on screen yet.
RecipeCard* StudioChoices::card(std::string_view id) const {
    const auto found = cards_.find(id);
    return found != cards_.end() && found->second->isVisibleTo(this) ? found->second : nullptr;
}

RecipeCard* StudioChoices::cardFor(const std::string& id) {
    if (auto found = cards_.find(id); found != cards_.end()) return found->second;
    // The id is captured by value because the callback outlives the argument.
    auto* card = new RecipeCard({}, [this, id](bool entered) { hovered(id, entered); }, column_->parentWidget());
    connect(card, &QAbstractButton::clicked, this, [this, card] {
        // The card's recipe alone becomes the choice: a saved profile is dropped.
        studio_.desk().useRecipe(card->values().recipe);
    });
    cards_.emplace(id, card);
    return card;
}

void StudioChoices::hovered(const std::string& id, bool entered) {
    studio_.hoveredRecipeID = entered ? SM::hoverEntered(id) : SM::hoverLeft(studio_.hoveredRecipeID, id);
    refresh();
}

void StudioChoices::refresh() {
    const std::vector<const KestCore::Recipe*> shown = studio_.shown();
    const KestCore::Recipe& chosen = studio_.desk().recipe();
    const QColor accent = studio_.accent();
    const int minHeight = SM::cardMinHeight(studio_.layout());

    std::vector<RecipeCard*> order;
    order.reserve(shown.size());
    const auto& catalogue = studio_.catalogue();
    for (const KestCore::Recipe* recipe : shown) {
        RecipeCard* card = cardFor(recipe->id);
        // The index comes from pointer distance: a recipe at data() + 3 gives 3. It holds only
        // while shown() points into the catalogue's own array, not at copies.
        const bool available = catalogue.available(std::size_t(recipe - catalogue.recipes().data()));
        card->apply({.recipe = *recipe,
                     .selected = SM::cardSelected(chosen, *recipe),
                     .hovered = studio_.hoveredRecipeID == recipe->id,
                     .available = available,
                     .meta = StudioTheme::recipeMeta(*recipe, available),
                     .accent = accent,
                     .minHeight = minHeight});
        order.push_back(card);
    }
    // Re-placed only when the order changed, so a progress report moves nothing.
    bool same = column_->count() == int(order.size()) + 1;
    // Three cards need a count of four with the stretch; the first mismatch ends the loop.
    for (int at = 0; same && at < int(order.size()); ++at) same = column_->itemAt(at)->widget() == order[at];
    if (!same) {
        // Every known card is taken out, so recipes no longer shown end up hidden.
        for (auto& [id, card] : cards_) {
            column_->removeWidget(card);
            card->hide();
        }
        for (int at = 0; at < int(order.size()); ++at) {
            column_->insertWidget(at, order[at]);
            order[at]->show();
        }
    }
}

} // namespace Kestrand
