#pragma once
#include <QPalette>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace Kestrand::ColorScheme {

enum class Scheme { light, dark };

// Where the desktop's scheme is read, best first: the settings portal,
// GNOME's GSettings when the portal is missing, else the lightness of the
// application palette's window colour (Qt 6.4 has no scheme hint of its own).
enum class Source { palette, gsettings, portal };

// The desktop's scheme as last heard.
Scheme system();
Source source();
// Starts watching (once; later calls only add their listener) without
// waiting on the main thread. `changed` runs on the main thread each time
// system() changes, for as long as the application runs.
void start(std::function<void()> changed);
// A listener that ends with the returned handle, for windows that close.
[[nodiscard]] std::shared_ptr<void> listen(std::function<void()> changed);

// The scheme of a stored appearance: "라이트" and "다크" fix it, anything
// else ("시스템") follows the desktop.
Scheme resolve(std::string_view appearance);
// A menu look's appearance: "light" and "dark" fix the scheme; anything else
// leaves it to the desktop (nothing).
std::optional<Scheme> lookScheme(std::string_view appearance);

// The application's colours for a scheme: the style's own for light, a fixed set for dark.
QPalette palette(Scheme scheme);

// The desktop asks for less animation: GNOME's enable-animations off, or
// KDE's AnimationDurationFactor 0. Read once, then again whenever either
// changes (heard on the main loop).
bool systemReducesMotion();
// Glass and blur never exist on X11, so nothing asks for less of them.
inline constexpr bool systemReducesTransparency = false;

// Whether the application's own views animate less: the settings decide
// from the system's flag (ThemeSettings::shouldReduceMotion); without a
// policy the system's flag holds.
void setMotionPolicy(std::function<bool(bool system)> policy);
bool reducesMotion();

// The application's own scheme: the one the settings fix, else the desktop's. Without a
// policy it is the desktop's. The listeners of start() and listen() are told whenever app()
// changes, by the desktop or, after schemePolicyChanged(), by the settings.
void setSchemePolicy(std::function<std::optional<Scheme>()> policy);
Scheme app();
// The policy's answer may have changed (the settings' appearance did).
void schemePolicyChanged();

} // namespace Kestrand::ColorScheme
