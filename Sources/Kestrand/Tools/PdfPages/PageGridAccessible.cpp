#include "Kestrand/Tools/PdfPages/PageGridAccessible.hpp"

#include "Kestrand/Tools/PdfPages/PageGridView.hpp"
#include "Kestrand/ViewKit/PaintedAccessible.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Kestrand {

namespace K = KestCore;

namespace {

// One card, known by its page's id: it follows the page wherever it moves and
// answers as invalid once the page or the view is gone. Its picture and caption are not told
// apart.
class CardAccessible final : public PaintedElementAccessible {
public:
    CardAccessible(PageGridView* view, std::string id) : PaintedElementAccessible(view), id_(std::move(id)) {}

    const std::string& id() const { return id_; }
    // The card's position now; -1 when its page is gone.
    int index() const {
        if (!view()) return -1;
        const auto& pages = view()->editor()->model().pages;
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].id == id_) return int(i);
        return -1;
    }

    QString text(QAccessible::Text kind) const override {
        const int at = index();
        if (kind != QAccessible::Name || at < 0) return {};
        return QString::fromStdString(K::L10n::t(selected() ? "tool.pdfPages.cardSelected" : "tool.pdfPages.card", at + 1));
    }
    QRect rect() const override {
        const int at = index();
        if (at < 0) return {};
        return onScreen(view()->viewport(), view()->cardRect(at));
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const int at = index();
        state.selectable = true;
        state.selected = selected();
        state.invisible = at < 0 || !view()->isVisible();
        state.offscreen = at < 0 || !view()->viewport()->rect().intersects(view()->cardRect(at).toAlignedRect());
        state.disabled = at >= 0 && view()->editor()->busy();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // A press is a click on the card, under the click rules of the keys held.
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid() || view()->editor()->busy()) return;
        view()->editor()->click(id_);
    }

private:
    bool current() const override { return index() >= 0; }
    bool selected() const { return view() && view()->editor()->selection().count(id_) > 0; }
    PageGridView* view() const { return static_cast<PageGridView*>(host()); }

    std::string id_;
};

// The grid as a list of its cards, in the page order. A card's element lives
// while its page does, so a reader keeps hold of it across moves.
class GridAccessible final : public QAccessibleWidget {
public:
    explicit GridAccessible(PageGridView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~GridAccessible() override {
        for (const auto& [id, held] : cards_) QAccessible::deleteAccessibleInterface(held);
    }

    int childCount() const override {
        if (!isValid()) return 0;
        prune();
        return int(grid()->editor()->model().pages.size());
    }
    QAccessibleInterface* child(int index) const override {
        if (!isValid()) return nullptr;
        const auto& pages = grid()->editor()->model().pages;
        if (index < 0 || index >= int(pages.size())) return nullptr;
        const std::string& id = pages[std::size_t(index)].id;
        auto found = cards_.find(id);
        if (found == cards_.end())
            found = cards_.emplace(id, QAccessible::registerAccessibleInterface(new CardAccessible(grid(), id))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* card = dynamic_cast<const CardAccessible*>(child);
        return card && cards_.count(card->id()) ? card->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!isValid()) return nullptr;
        const QPointF local = grid()->viewport()->mapFromGlobal(QPointF(x, y));
        for (int i = 0, n = int(grid()->editor()->model().pages.size()); i < n; ++i)
            if (grid()->cardRect(i).contains(local)) return child(i);
        return nullptr;
    }

private:
    PageGridView* grid() const { return static_cast<PageGridView*>(widget()); }

    // Elements of pages that are gone go with them.
    void prune() const {
        const auto& pages = grid()->editor()->model().pages;
        std::unordered_set<std::string> live;
        for (const auto& entry : pages) live.insert(entry.id);
        for (auto it = cards_.begin(); it != cards_.end();) {
            if (live.count(it->first)) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it->second);
            it = cards_.erase(it);
        }
    }

    mutable std::unordered_map<std::string, QAccessible::Id> cards_;
};

QAccessibleInterface* gridFactory(const QString& className, QObject* object) {
    // The view has no meta-object of its own: it is asked for under its base's name.
    if (className != QLatin1String("QAbstractScrollArea")) return nullptr;
    if (auto* view = dynamic_cast<PageGridView*>(object)) return new GridAccessible(view);
    return nullptr;
}

} // namespace

void installPageGridAccessibility() {
    installAccessibleFactory(gridFactory);
}

} // namespace Kestrand
