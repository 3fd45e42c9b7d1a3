#include "Kestrand/Menu/Surface/MenuAccessible.hpp"

#include "KestCore/MenuKit/Surface/MenuAccessElements.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Drawing/MenuHubDrawing.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

namespace Kestrand {

namespace MK = KestCore::MenuKit;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One button of the menu. It holds the view weakly: once the view is gone it answers as
// invalid and its actions do nothing.
class MenuElementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuElementAccessible(MenuSurfaceView* view, MK::MenuAccessElement element)
        : view_(view), element_(std::move(element)) {}

    // Stale from the scene's rebuild or the view's resize on, before the group has noticed.
    bool isValid() const override { return view_ && !retired_ && view_->state().accessibilityCacheValid; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return qs(element_.label);
        if (kind == QAccessible::Description && element_.help) return qs(*element_.help);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!view_) return {};
        const KestCore::Rect& frame = element_.frame;
        const QPointF topLeft = view_->mapToGlobal(QPointF(frame.minX(), frame.minY()));
        return QRectF(topLeft, QSizeF(frame.width(), frame.height())).toAlignedRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.disabled = !element_.enabled;
        state.invisible = !view_ || !view_->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType kind) override {
        if (kind == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (element_.editSlice) names << showMenuAction();
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // A stale element stands for a slice of an older scene: its hit may name another slice now.
    // A press may rebuild the scene and retire this very element, so nothing of it is read after
    // the state has run.
    void doAction(const QString& name) override {
        const QPointer<MenuSurfaceView> view = view_;
        if (!isValid()) return;
        const MK::MenuAccessElement element = element_;
        if (name == pressAction()) MK::pressAccessElement(view->state(), element);
        else if (name == showMenuAction()) MK::showAccessElementMenu(view->state(), element);
    }

    void retire() { retired_ = true; }
    const MK::MenuAccessElement& element() const { return element_; }

private:
    QPointer<MenuSurfaceView> view_;
    MK::MenuAccessElement element_;
    bool retired_ = false;
};

// The view as a group whose children follow the state's scene. They are built on the first
// request after a rebuild or a resize and then reused.
class MenuSurfaceAccessible : public QAccessibleWidget {
public:
    explicit MenuSurfaceAccessible(MenuSurfaceView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    ~MenuSurfaceAccessible() override {
        for (const Held& held : elements_) QAccessible::deleteAccessibleInterface(held.id);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return isValid() ? qs(MK::menuAccessLabel(view()->state())) : QString();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override {
        refresh();
        return static_cast<int>(elements_.size());
    }
    QAccessibleInterface* child(int index) const override {
        refresh();
        if (index < 0 || index >= static_cast<int>(elements_.size())) return nullptr;
        return elements_[static_cast<std::size_t>(index)].element;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        refresh();
        for (std::size_t i = 0; i < elements_.size(); ++i)
            if (elements_[i].element == child) return static_cast<int>(i);
        return -1;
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
        for (const Held& held : elements_) {
            const MK::MenuAccessElement& element = held.element->element();
            if (element.press == MK::MenuAccessElement::Press::activate && element.hit == hit) return held.element;
        }
        return nullptr;
    }

private:
    struct Held {
        QAccessible::Id id = 0;
        MenuElementAccessible* element = nullptr;
    };

    MenuSurfaceView* view() const { return static_cast<MenuSurfaceView*>(widget()); }

    // Qt asks while the widget is being destroyed too, when its state is already gone.
    void refresh() const {
        if (!isValid()) {
            retireAll();
            return;
        }
        MK::MenuSurfaceState& state = view()->state();
        if (state.accessibilityCacheValid && built_) return;
        retireAll();
        const std::string hint = MenuDrawing::flipHint(state.look().flipKeyName, state.face());
        for (MK::MenuAccessElement& element : MK::menuAccessElements(state, hint)) {
            auto* made = new MenuElementAccessible(view(), std::move(element));
            elements_.push_back({QAccessible::registerAccessibleInterface(made), made});
        }
        state.accessibilityCacheValid = true;
        built_ = true;
    }

    // An old element may be the one whose press is running (a flip, a group that opens), so
    // it goes away only when the event loop turns; meanwhile it answers as invalid.
    void retireAll() const {
        std::vector<Held> old = std::exchange(elements_, {});
        if (old.empty()) return;
        for (const Held& held : old) held.element->retire();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [old] {
                for (const Held& held : old)
                    // At exit the cache may have freed the id already and handed it on.
                    if (QAccessible::accessibleInterface(held.id) == held.element)
                        QAccessible::deleteAccessibleInterface(held.id);
            },
            Qt::QueuedConnection);
    }

    mutable std::vector<Held> elements_;
    mutable bool built_ = false;
};

QAccessibleInterface* menuAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MenuSurfaceView*>(object)) return new MenuSurfaceAccessible(view);
    return nullptr;
}

} // namespace

void installMenuAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(menuAccessibleFactory);
        return true;
    }();
    (void)installed;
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
