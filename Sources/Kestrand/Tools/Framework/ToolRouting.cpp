/*
 * Sorts a tool window's Qt events into keys and zooms for the tool and everything else for the
 * widgets and menus. describeEvent() reads the event, its modifiers and the focus into a plain
 * RoutedEvent, and routeEvent() decides from that alone. Keys are known by their macOS key code;
 * the characters serve only to tell which Ctrl keys the tool takes.
 */
#include "Kestrand/Tools/Framework/ToolRouting.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "Kestrand/Platform/MacKeyCodes.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <array>

namespace Kestrand {

namespace {

constexpr std::uint16_t escapeCode = KestCore::KeyCode::escape;
constexpr std::uint16_t deleteCode = KestCore::KeyCode::deleteBackward; // which types U+007F
constexpr std::array<std::string_view, 8> commandKeys{"z", "a", "\x7f", "d", "=", "-", "0", "r"};

// Changes ASCII capitals only, 'Z' (90) to 'z' (122); other bytes, those of UTF-8 included, stay
// as they are.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool isTextWidget(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Takes the character from the key code where it can, because with Ctrl held Qt's own text is a
// control character: Ctrl+Z gives U+001A, which would match no command key. Only printable ASCII
// is taken this way; other keys fall back to Qt's text.
std::string charactersOf(const QKeyEvent& key, std::optional<std::uint16_t> code) {
    if (code == deleteCode) return "\x7f";
    if (code) {
        if (const auto sym = MacKeyCodes::keysym(*code); sym && *sym >= 0x20 && *sym < 0x7f) {
            char typed = static_cast<char>(*sym);
            // Ctrl+Shift+Z is thus described as "Z"; routeEvent() lowers it again before the
            // lookup.
            if ((key.modifiers() & Qt::ShiftModifier) && typed >= 'a' && typed <= 'z') typed -= 32;
            return std::string(1, typed);
        }
    }
    return key.text().toStdString();
}

} // namespace

// Compares the whole string, so an empty one matches nothing and capitals must be lowered first.
bool isCommandKey(std::string_view lowerCharacters) {
    return std::find(commandKeys.begin(), commandKeys.end(), lowerCharacters) != commandKeys.end();
}

// A text editor's focus sits on its viewport, a spin box's on its line edit.
bool focusInText(const QWidget* toolWindow) {
    // Each widget is tested before the walk stops, the tool window included. Without any focus the
    // answer is false.
    for (const QWidget* at = QApplication::focusWidget(); at; at = at->parentWidget()) {
        if (isTextWidget(at)) return true;
        if (at == toolWindow) break;
    }
    return false;
}

// The order counts. A zoom is settled before the text check, so it works while a field has the
// focus, and before the key code check, since it carries no code.
Route routeEvent(const RoutedEvent& event) {
    if (!event.ownWindow) return Route::pass;
    if (event.type == RoutedEvent::Type::magnify) return Route::magnify;
    // Typing always reaches the text; Escape still leaves it for the tool.
    if (event.textFocus && event.keyCode != escapeCode) return Route::pass;
    // Tools know keys by their code only; one outside the table is nobody's.
    if (!event.keyCode) return Route::pass;
    // Ctrl+W gives "w", which is not in the table, so it passes on to the menus; Ctrl+Z gives "z"
    // and goes on to the tool.
    if (event.command && !isCommandKey(lowered(event.characters))) return Route::pass;
    return Route::key;
}

std::optional<RoutedEvent> describeEvent(const QObject* target, const QEvent* event, const QWidget* toolWindow) {
    RoutedEvent described;
    const auto* widget = qobject_cast<const QWidget*>(target);
    // A missing window or a target that is no widget leaves this false, and routeEvent() then
    // passes the event on. A dialog above the tool window is a window of its own and does not
    // count.
    described.ownWindow = toolWindow && widget && widget->window() == toolWindow;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        described.type = RoutedEvent::Type::key;
        described.keyCode = MacKeyCodes::fromQtKey(key.key());
        described.command = key.modifiers() & Qt::ControlModifier;
        described.characters = charactersOf(key, described.keyCode);
        described.textFocus = focusInText(toolWindow);
        return described;
    }
    case QEvent::NativeGesture: {
        const auto& gesture = static_cast<const QNativeGestureEvent&>(*event);
        if (gesture.gestureType() != Qt::ZoomNativeGesture) return std::nullopt;
        described.type = RoutedEvent::Type::magnify;
        described.magnification = gesture.value();
        return described;
    }
    case QEvent::Wheel: {
        const auto& wheel = static_cast<const QWheelEvent&>(*event);
        // Without Ctrl the wheel is plain scrolling and stays with the widgets.
        if (!(wheel.modifiers() & Qt::ControlModifier)) return std::nullopt;
        described.type = RoutedEvent::Type::magnify;
        // A usual wheel notch is 120 units, so one notch gives 0.1, or -0.1 the other way.
        described.magnification = wheel.angleDelta().y() / 1200.0;
        return described;
    }
    default: return std::nullopt;
    }
}

} // namespace Kestrand
