#pragma once
// Screen-reader pieces for views that paint their own elements: a painted element as a leaf
// interface that knows its widget weakly, the list of such elements a group hands out, and the
// factory installed once.
#include "KestCore/Platform/Base/Geometry.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <utility>
#include <vector>

namespace Kestrand {

// A leaf painted in `host`, its parent the host's own interface. Invalid once the host is gone,
// once retired, or once `current()` says it stands for something no longer there.
class PaintedElementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit PaintedElementAccessible(QWidget* host, QAccessible::Role role = QAccessible::Button)
        : host_(host), role_(role) {}

    bool isValid() const override { return host_ && !retired_ && current(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return role_; }
    void* interface_cast(QAccessible::InterfaceType kind) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void retire() { retired_ = true; }

protected:
    virtual bool current() const { return true; }
    QWidget* host() const { return host_.data(); }
    // A rectangle in `from`'s coordinates, on the screen.
    static QRect onScreen(const QWidget* from, const QRectF& local);
    // A frame in the host's coordinates, on the screen; none once the host is gone.
    QRect onScreen(const KestCore::Rect& frame) const;
    // Dimmed where not enabled, invisible while the host is hidden or gone.
    QAccessible::State shownState(bool enabled) const;

private:
    QPointer<QWidget> host_;
    QAccessible::Role role_;
    bool retired_ = false;
};

// The registered elements a group's interface hands out, in order. An element replaced may be
// the one whose press is running, so replaced ones answer as invalid at once and are deleted
// when the event loop turns.
template <class Element> class PaintedElements {
public:
    PaintedElements() = default;
    PaintedElements(const PaintedElements&) = delete;
    PaintedElements& operator=(const PaintedElements&) = delete;
    ~PaintedElements() {
        for (const Held& held : held_) QAccessible::deleteAccessibleInterface(held.id);
    }

    void add(Element* made) { held_.push_back({QAccessible::registerAccessibleInterface(made), made}); }
    void retireAll();

    int size() const { return int(held_.size()); }
    Element* at(int index) const { return index >= 0 && index < size() ? held_[std::size_t(index)].element : nullptr; }
    int indexOf(const QAccessibleInterface* element) const {
        for (std::size_t i = 0; i < held_.size(); ++i)
            if (held_[i].element == element) return int(i);
        return -1;
    }

private:
    struct Held {
        QAccessible::Id id = 0;
        Element* element = nullptr;
    };
    std::vector<Held> held_;
};

// Deletes the registered interfaces once the event loop turns, each only if the id still
// names it (at exit the cache may have freed the id and handed it on).
void deleteAccessiblesLater(std::vector<std::pair<QAccessible::Id, QAccessibleInterface*>> held);

template <class Element> void PaintedElements<Element>::retireAll() {
    if (held_.empty()) return;
    std::vector<std::pair<QAccessible::Id, QAccessibleInterface*>> old;
    for (const Held& held : held_) {
        held.element->retire();
        old.emplace_back(held.id, held.element);
    }
    held_.clear();
    deleteAccessiblesLater(std::move(old));
}

// A painted view as a group of its painted elements: each question about them first lets
// `refresh()` bring the elements up to date with what the view shows.
template <class Element> class PaintedGroupAccessible : public QAccessibleWidget {
public:
    explicit PaintedGroupAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    int childCount() const override {
        refresh();
        return elements_.size();
    }
    QAccessibleInterface* child(int index) const override {
        refresh();
        return elements_.at(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        refresh();
        return elements_.indexOf(child);
    }

protected:
    virtual void refresh() const = 0;

    mutable PaintedElements<Element> elements_;
};

// Lets Qt describe widgets through `factory`; a second call with the same factory does nothing.
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

} // namespace Kestrand
