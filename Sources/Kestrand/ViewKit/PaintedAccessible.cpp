/*
 * Places elements that a widget paints itself for screen readers: window, parent and screen
 * position are all worked out from the host widget, and each answer falls back to null, empty or
 * invisible once the host is gone. The two free functions look after the lifetime of registered
 * interfaces and the list of factories.
 */
#include "Kestrand/ViewKit/PaintedAccessible.hpp"

#include <QCoreApplication>
#include <QWindow>

#include <algorithm>

namespace Kestrand {

// Null too while the host's top-level widget has no native window yet.
QWindow* PaintedElementAccessible::window() const { return host_ ? host_->window()->windowHandle() : nullptr; }

QAccessibleInterface* PaintedElementAccessible::parent() const {
    return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr;
}

// The action base sits at its own address inside the object, so the cast must come before the
// pointer turns into void*.
void* PaintedElementAccessible::interface_cast(QAccessible::InterfaceType kind) {
    return kind == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

// Rounds outward so no painted part is cut off: a left edge at 110.5 and width 20 become 110 and
// 21.
QRect PaintedElementAccessible::onScreen(const QWidget* from, const QRectF& local) {
    return QRectF(from->mapToGlobal(local.topLeft()), local.size()).toAlignedRect();
}

QRect PaintedElementAccessible::onScreen(const KestCore::Rect& frame) const {
    if (!host_) return {};
    return onScreen(host_.data(), QRectF(frame.minX(), frame.minY(), frame.width(), frame.height()));
}

QAccessible::State PaintedElementAccessible::shownState(bool enabled) const {
    QAccessible::State state;
    state.disabled = !enabled;
    state.invisible = !host_ || !host_->isVisible();
    return state;
}

void deleteAccessiblesLater(std::vector<std::pair<QAccessible::Id, QAccessibleInterface*>> held) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [held = std::move(held)] {
            for (const auto& [id, element] : held)
                if (QAccessible::accessibleInterface(id) == element) QAccessible::deleteAccessibleInterface(id);
        },
        Qt::QueuedConnection);
}

void installAccessibleFactory(QAccessible::InterfaceFactory factory) {
    static std::vector<QAccessible::InterfaceFactory> installed;
    if (std::find(installed.begin(), installed.end(), factory) != installed.end()) return;
    installed.push_back(factory);
    QAccessible::installFactory(factory);
}

} // namespace Kestrand
