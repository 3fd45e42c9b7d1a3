#include "Kestrand/Menu/Surface/MenuAccessible.hpp"

#include "KestCore/MenuKit/Surface/MenuAccessElements.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Drawing/MenuHubDrawing.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "Kestrand/ViewKit/PaintedAccessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace Kestrand {

namespace MK = KestCore::MenuKit;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One button of the menu; once the view is gone it answers as invalid and its actions do nothing.
class MenuElementAccessible : public PaintedElementAccessible {
public:
    MenuElementAccessible(MenuSurfaceView* view, MK::MenuAccessElement element)
        : PaintedElementAccessible(view), element_(std::move(element)) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return qs(element_.label);
        if (kind == QAccessible::Description && element_.help) return qs(*element_.help);
        return {};
    }

    QRect rect() const override { return onScreen(element_.frame); }
    QAccessible::State state() const override { return shownState(element_.enabled); }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (element_.editSlice) names << showMenuAction();
        return names;
    }

    // A stale element stands for a slice of an older scene: its hit may name another slice now.
    // A press may rebuild the scene and retire this very element, so nothing of it is read after
    // the state has run.
    void doAction(const QString& name) override {
        const QPointer<MenuSurfaceView> view = this->view();
        if (!isValid()) return;
        const MK::MenuAccessElement element = element_;
        if (name == pressAction()) MK::pressAccessElement(view->state(), element);
        else if (name == showMenuAction()) MK::showAccessElementMenu(view->state(), element);
    }

    const MK::MenuAccessElement& element() const { return element_; }

private:
    // Stale from the scene's rebuild or the view's resize on, before the group has noticed.
    bool current() const override { return view()->state().accessibilityCacheValid; }
    MenuSurfaceView* view() const { return static_cast<MenuSurfaceView*>(host()); }

    MK::MenuAccessElement element_;
};

// The view as a group whose children follow the state's scene. They are built on the first
// request after a rebuild or a resize and then reused.
class MenuSurfaceAccessible : public PaintedGroupAccessible<MenuElementAccessible> {
public:
    explicit MenuSurfaceAccessible(MenuSurfaceView* view) : PaintedGroupAccessible(view) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return isValid() ? qs(MK::menuAccessLabel(view()->state())) : QString();
        return QAccessibleWidget::text(kind);
    }

    // Boxes of ring slices overlap; the arrangement knows which outline holds the point.
    QAccessibleInterface* childAt(int x, int y) const override {
        refresh();
        if (!isValid()) return nullptr;
        const MK::MenuSurfaceState& state = view()->state();
        if (!state.scene().arrangement) return nullptr;
        const QPointF local = view()->mapFromGlobal(QPointF(x, y));
        const MK::MenuHit hit = state.scene().arrangement->hit(state.toModel({local.x(), local.y()}));
        if (hit.kind == MK::MenuHit::Kind::outside) return nullptr;
        for (int i = 0; i < elements_.size(); ++i) {
            const MK::MenuAccessElement& element = elements_.at(i)->element();
            if (element.press == MK::MenuAccessElement::Press::activate && element.hit == hit) return elements_.at(i);
        }
        return nullptr;
    }

private:
    MenuSurfaceView* view() const { return static_cast<MenuSurfaceView*>(widget()); }

    // Qt asks while the widget is being destroyed too, when its state is already gone.
    void refresh() const override {
        if (!isValid()) {
            elements_.retireAll();
            return;
        }
        MK::MenuSurfaceState& state = view()->state();
        if (state.accessibilityCacheValid && built_) return;
        elements_.retireAll();
        const std::string hint = MenuDrawing::flipHint(state.look().flipKeyName, state.face());
        for (MK::MenuAccessElement& element : MK::menuAccessElements(state, hint))
            elements_.add(new MenuElementAccessible(view(), std::move(element)));
        state.accessibilityCacheValid = true;
        built_ = true;
    }

    mutable bool built_ = false;
};

QAccessibleInterface* menuAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MenuSurfaceView*>(object)) return new MenuSurfaceAccessible(view);
    return nullptr;
}

} // namespace

void installMenuAccessibility() {
    installAccessibleFactory(menuAccessibleFactory);
}

void announceMenuLayoutChanged(MenuSurfaceView* view) {
    QAccessibleEvent event(view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void announceMenuShown(MenuSurfaceView* view) {
    QAccessibleEvent event(view, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&event);
}

} // namespace Kestrand
