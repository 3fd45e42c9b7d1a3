#pragma once
// Which of a tool window's events go to the tool instead of the widgets and
// menus. The decision is a pure function of what the event filter saw.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QEvent;
class QObject;
class QWidget;

namespace Kestrand {

struct RoutedEvent {
    enum class Type { key, magnify };
    Type type = Type::key;
    // The filter still has its window, and the event was sent to that window.
    bool ownWindow = false;
    // A text field, text editor or spin box holds the focus.
    bool textFocus = false;
    std::optional<std::uint16_t> keyCode; // macOS virtual key code
    bool command = false;                 // Ctrl, the command key here
    std::string characters;               // as typed without Ctrl
    double magnification = 0;             // for magnify
};

enum class Route { pass, magnify, key };

// With Ctrl held only these reach the tool: undo, select all, delete, duplicate
// and the zoom and rotate keys; every other Ctrl key is the menus' (Ctrl+W, Ctrl+Q).
bool isCommandKey(std::string_view lowerCharacters);

Route routeEvent(const RoutedEvent& event);

// Whether the focus is in a text field, text editor or spin box of `toolWindow`.
bool focusInText(const QWidget* toolWindow);

// What the filter sees of a Qt event; absent for events that are neither a key
// press nor a zoom (a pinch, or Ctrl with the wheel, one notch a tenth).
std::optional<RoutedEvent> describeEvent(const QObject* target, const QEvent* event, const QWidget* toolWindow);

} // namespace Kestrand
