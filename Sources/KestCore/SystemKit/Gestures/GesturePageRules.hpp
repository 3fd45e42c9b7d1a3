#pragma once
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The gestures page's rules. Each write returns the whole settings record, which
// the page assigns back to the store at once; the store clamps it.
namespace KestCore::GesturePageRules {

// "Ctrl+Alt+Space", "Alt Drag", "Press and hold (Right button)".
std::string summary(const GestureDefinition& definition, std::string_view language);

// The set with the modifier's bits flipped: off when all of them were on, else on.
GestureModifiers toggled(GestureModifiers set, GestureModifiers modifier);

// What a row shows at a position: the definition there, else a fresh one.
GestureDefinition rowAt(const std::vector<GestureDefinition>& gestures, std::size_t position);
GestureDefinition freshRow();
// A row's write; a position no longer in the list is ignored.
AppSettings written(AppSettings settings, std::size_t position, const GestureDefinition& definition);
AppSettings removed(AppSettings settings, std::size_t position);
// The "Add" menu's new gesture, appended.
GestureDefinition addedGesture(GestureKind kind);
AppSettings withGesture(AppSettings settings, GestureKind kind);
AppSettings restored(AppSettings settings);

AppSettings excluding(AppSettings settings, const std::string& applicationID);
AppSettings including(AppSettings settings, const std::string& applicationID);

// A desktop entry's name as the list shows it: every ".app" removed; the id without a name.
std::string applicationName(const std::optional<std::string>& name, const std::string& applicationID);

struct RunningApplication {
    std::string id; // the window class the front-window test compares
    std::optional<std::string> name;
    long pid = 0;

    // The menu item's title: the name, else the id.
    std::string title() const { return name && !name->empty() ? *name : id; }
    bool operator==(const RunningApplication&) const = default;
};

// The "From running apps" items: those with an id, by canonically composed name
// in code point order (nameless first), equal names kept in the given order.
std::vector<RunningApplication> runningMenu(std::vector<RunningApplication> applications);

} // namespace KestCore::GesturePageRules
