#include "Kestrand/Tools/PdfPages/PageGridAccessible.hpp"

#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Kestrand {

namespace K = KestCore;

namespace {

// One card, known by its page's id: it follows the page wherever it moves and
// answers as invalid once the page or the view is gone.
class CardAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccessible(PageGridView* view, std::string id) : view_(view), id_(std::move(id)) {}

    const std::string& id() const { return id_; }
    // The card's position now; -1 when its page is gone.
    int index() const {
        if (!view_) return -1;
        const auto& pages = view_->editor()->model().pages;
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].id == id_) return int(i);
        return -1;
    }

    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    // The card is one element: its picture and caption are not told apart.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        const int at = index();
        if (kind != QAccessible::Name || at < 0) return {};
        return QString::fromStdString(K::L10n::t(selected() ? "tool.pdfPages.cardSelected" : "tool.pdfPages.card", at + 1));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int at = index();
        if (at < 0) return {};
        const QRectF card = view_->cardRect(at);
        return QRectF(view_->viewport()->mapToGlobal(card.topLeft()), card.size()).toAlignedRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const int at = index();
        state.selectable = true;
        state.selected = selected();
        state.invisible = at < 0 || !view_->isVisible();
        state.offscreen = at < 0 || !view_->viewport()->rect().intersects(view_->cardRect(at).toAlignedRect());
        state.disabled = at >= 0 && view_->editor()->busy();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType kind) override {
        return kind == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // A press is a click on the card, under the click rules of the keys held.
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid() || view_->editor()->busy()) return;
        view_->editor()->click(id_);
    }

private:
    bool selected() const { return view_ && view_->editor()->selection().count(id_) > 0; }

    QPointer<PageGridView> view_;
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
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)installed;
}

} // namespace Kestrand
