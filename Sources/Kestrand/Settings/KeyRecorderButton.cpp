/*
 * A button that records one key with its modifiers. A click arms state_, after which event() takes
 * the key presses, turns them into a key code and hands the finished recording to onRecord; losing
 * the focus disarms it. The title is taken from state_, so each change of state_ is followed by
 * refresh().
 */
#include "Kestrand/Settings/KeyRecorderButton.hpp"

#include "Kestrand/Platform/MacKeyCodes.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QKeyEvent>

namespace Kestrand {

namespace {

bool modifierAlone(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}

// Tries the native key first, where 0 means that the event has none, and falls back to the Qt key.
std::optional<std::uint16_t> codeOf(const QKeyEvent& key) {
    // The keysym tells the keypad's keys from the main ones.
    if (key.nativeVirtualKey() != 0)
        if (auto code = MacKeyCodes::fromKeysym(key.nativeVirtualKey())) return code;
    return MacKeyCodes::fromQtKey(key.key());
}

KestCore::GestureModifiers modifiersOf(Qt::KeyboardModifiers held) {
    using M = KestCore::GestureModifiers;
    M out;
    if (held & Qt::ShiftModifier) out |= M::shift();
    if (held & Qt::ControlModifier) out |= M::control();
    if (held & Qt::AltModifier) out |= M::option();
    if (held & Qt::MetaModifier) out |= M::command();
    return out;
}

} // namespace

KeyRecorderButton::KeyRecorderButton(std::optional<std::uint16_t> keyCode, QWidget* parent)
    : QPushButton(parent), state_(keyCode) {
    setFixedSize(130, 24);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(KestCore::L10n::t("shortcuts.key")));
    connect(this, &QPushButton::clicked, this, [this] {
        state_.begin();
        refresh();
        // Key events arrive only while the button has the focus.
        setFocus(Qt::MouseFocusReason);
    });
    refresh();
}

void KeyRecorderButton::setKeyCode(std::optional<std::uint16_t> keyCode) {
    state_.sync(keyCode);
    refresh();
}

bool KeyRecorderButton::event(QEvent* event) {
    if (!state_.recording() || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QPushButton::event(event);
    auto* key = static_cast<QKeyEvent*>(event);
    // An armed recorder takes every key, Tab included, before shortcuts and focus moves.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress next instead of
        // triggering a shortcut.
        event->accept();
        return true;
    }
    event->accept();
    // Swallowed without recording, so Shift followed by K records K with shift held.
    if (modifierAlone(key->key())) return true;
    const auto code = codeOf(*key);
    if (!code) return true; // a key without a code leaves it armed
    const auto recorded = state_.press(*code, modifiersOf(key->modifiers()));
    refresh();
    // Called after refresh(), so the button already shows the new title when the listener runs.
    if (recorded && onRecord) onRecord(*recorded);
    return true;
}

void KeyRecorderButton::focusOutEvent(QFocusEvent* event) {
    if (state_.recording()) {
        state_.cancel();
        refresh();
    }
    QPushButton::focusOutEvent(event);
}

void KeyRecorderButton::refresh() { setText(QString::fromStdString(state_.title(KestCore::L10n::language()))); }

} // namespace Kestrand
