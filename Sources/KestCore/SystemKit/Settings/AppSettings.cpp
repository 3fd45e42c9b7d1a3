/*
 * Converts the application's settings to and from JSON, brings them within their limits and
 * derives usable values such as colours, folders and a proxy configuration. One field table per
 * type drives both directions, so a key is read and written under the same name. Reading
 * AppSettings decodes first and clamps afterwards, which also settles the nested theme and proxy.
 * The constructor copies outputFolder into browserFolder, so outputFolder must stay declared
 * before it.
 */
#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace KestCore {

namespace {

// The path is stored in abbreviated form; expand() turns it back into a full one when the folder
// is used.
std::string downloadsBelow(const char* name) { return Paths::abbreviated(Paths::downloadsFolder() / name); }

} // namespace

// ---- ThemeSettings

std::optional<std::string> ThemeSettings::normalizedHex(std::string_view text) {
    // " #7764e8 " becomes "#7764E8". "#abc" fails for having three digits, and "##7764E8" because
    // only one "#" is removed.
    std::string t = Unicode::uppercase(Unicode::trimSpaces(text));
    if (!t.empty() && t.front() == '#') t.erase(0, 1);
    if (t.size() != 6 || !std::all_of(t.begin(), t.end(), [](char c) { return Numbers::hexValue(c) >= 0; }))
        return std::nullopt;
    return "#" + t;
}

std::optional<ThemeScheme> ThemeSettings::colorScheme() const {
    switch (mode) {
    case ThemeMode::light: return ThemeScheme::light;
    case ThemeMode::dark: return ThemeScheme::dark;
    case ThemeMode::system: break;
    }
    return std::nullopt;
}

// customAccent may hold text that is no colour, so the fallback is applied here and the typed text
// stays untouched. The index is limited again because the field is public and may have changed
// since clamp(): 9 reads the last of the six colours.
std::string ThemeSettings::accentHex() const {
    if (palette == AccentPalette::custom) return normalizedHex(customAccent).value_or("#7764E8");
    std::size_t index = static_cast<std::size_t>(std::clamp(accentIndex, 0, 5));
    return std::string(palette == AccentPalette::pastel ? pastel[index] : vivid[index]);
}

void ThemeSettings::clamp() {
    cornerRadius = std::clamp(cornerRadius, cornerMin, cornerMax);
    zoom = std::clamp(zoom, zoomMin, zoomMax);
    accentIndex = std::clamp(accentIndex, 0, 5);
}

namespace {

// The strings are the keys of the stored JSON: after a rename, values saved under the old key are
// no longer found. The function stands ahead of its callers because its return type is deduced.
constexpr auto themeFields() {
    using R = ThemeSettings;
    using namespace Record;
    return std::tuple{
        required("mode", &R::mode),
        required("palette", &R::palette),
        required("accentIndex", &R::accentIndex),
        required("customAccent", &R::customAccent),
        required("cornerRadius", &R::cornerRadius),
        required("followSystemMotion", &R::followSystemMotion),
        required("reduceMotion", &R::reduceMotion),
        required("progressStyle", &R::progressStyle),
        required("zoom", &R::zoom),
    };
}

constexpr auto proxyFields() {
    using R = ProxySettings;
    using namespace Record;
    // The port's range is one wider than valid at each end, so a bad number stays recognisable:
    // 70000 becomes 65536, which proxyConfig() refuses until AppSettings::clamp() makes it 65535.
    return std::tuple{
        required("mode", &R::mode),
        required("host", &R::host),
        // clamp() finishes the range
        required("port", &R::port).clamped([](int& port) { port = std::clamp(port, 0, 65536); }),
    };
}

constexpr Record::Rules lenient{Record::Mode::lenient};

} // namespace

ThemeSettings ThemeSettings::fromJson(const Json& value, const std::string& path) {
    ThemeSettings t = Record::decode<ThemeSettings>(value, path, themeFields(), lenient);
    t.clamp();
    return t;
}

Json ThemeSettings::toJson() const { return Record::encode(*this, themeFields()); }

// ---- ProxySettings

std::optional<ProxyConfig> ProxySettings::proxyConfig() const {
    switch (mode) {
    case ProxyMode::system: return std::nullopt;
    case ProxyMode::none: return ProxyConfig{};
    case ProxyMode::custom: break;
    }
    std::string trimmed = Unicode::trimSpaces(host);
    // An incomplete custom entry gives the same answer as system mode, not a direct connection.
    if (trimmed.empty() || port < 1 || port > 65535) return std::nullopt;
    ProxyConfig::Endpoint endpoint{trimmed, port};
    return ProxyConfig{endpoint, endpoint};
}

// Strict, unlike the other two types, so that a host is not paired with a default port or mode
// when a key is missing.
ProxySettings ProxySettings::fromJson(const Json& value, const std::string& path) {
    return Record::decode<ProxySettings>(value, path, proxyFields(), {Record::Mode::strict, Record::Wording::reader});
}

Json ProxySettings::toJson() const { return Record::encode(*this, proxyFields()); }

// ---- AppSettings

AppSettings::AppSettings()
    : outputFolder(downloadsBelow("Kestrand")), browserFolder(outputFolder), gestures(GestureDefinition::defaults()),
      sharedFolder(downloadsBelow("Kestrand Shared")) {}

void AppSettings::clamp() {
    for (auto& g : gestures) {
        // A left-button drag without a significant modifier would describe a plain drag, so it
        // gains the option modifier. Other gestures keep what they have.
        if (g.kind == GestureKind::drag && g.button == GestureMouseButton::left && g.modifiers.significant().empty())
            g.modifiers |= GestureModifiers::option();
    }
    historyLimit = std::clamp(historyLimit, historyMin, historyMax);
    defaultLongEdge = std::clamp(defaultLongEdge, 16, 16384);
    proxy.port = std::clamp(proxy.port, 1, 65535);
    defaultQuality = std::clamp(defaultQuality, 1, 100);
    theme.clamp();
    std::vector<std::string> kept;
    std::set<std::string> seen;
    // The first of equal entries stays and the order is kept: " a ", "", "b", "a" become "a", "b".
    // The set takes a copy of the text before it is moved into the list.
    for (const auto& entry : excludedApps) {
        std::string t = Unicode::trimSpaces(entry);
        if (!t.empty() && seen.insert(t).second) kept.push_back(std::move(t));
    }
    excludedApps = std::move(kept);
}

std::filesystem::path AppSettings::expand(const std::string& text) {
    // Purely textual: "/a/./b/../c/" becomes "/a/c/", and links are not followed. Normalizing
    // keeps a final separator, so the loop below strips it, stopping at one character to leave "/"
    // whole.
    std::filesystem::path p = Paths::expandTilde(text).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::optional<std::filesystem::path> AppSettings::outputFolderURL() const {
    if (outputMode != OutputMode::folder) return std::nullopt;
    return expand(outputFolder);
}

// Disabled gestures do not count, but gesturesPaused is not consulted: pausing leaves the answer
// unchanged.
bool AppSettings::needsDragPermission() const {
    return std::any_of(gestures.begin(), gestures.end(),
                       [](const GestureDefinition& g) { return g.enabled && g.kind == GestureKind::drag; });
}

namespace {

constexpr auto settingsFields() {
    using R = AppSettings;
    using namespace Record;
    // The member's own default is currentSchema, so without the explicit 0 a file lacking the
    // version would pass as current.
    return std::tuple{
        // A file written without the key is an older layout.
        required("schemaVersion", &R::schemaVersion).orElse([] { return 0; }),
        required("language", &R::language),
        required("launchAtLogin", &R::launchAtLogin),
        required("servicesMenu", &R::servicesMenu),
        required("showDockIcon", &R::showDockIcon),
        required("showMenuBarIcon", &R::showMenuBarIcon),
        required("closeAction", &R::closeAction),
        required("outputMode", &R::outputMode),
        required("outputFolder", &R::outputFolder),
        required("keepDates", &R::keepDates),
        required("collectMode", &R::collectMode),
        required("browserFolder", &R::browserFolder),
        required("allowLocalNetwork", &R::allowLocalNetwork),
        required("historyLimit", &R::historyLimit),
        required("proxy", &R::proxy),
        required("defaultQuality", &R::defaultQuality),
        required("defaultLongEdge", &R::defaultLongEdge),
        required("gestures", &R::gestures),
        required("excludedApps", &R::excludedApps),
        required("gesturesPaused", &R::gesturesPaused),
        required("flipWithWheel", &R::flipWithWheel),
        optional("flipKeyCode", &R::flipKeyCode),
        required("theme", &R::theme),
        required("sharedFolder", &R::sharedFolder),
    };
}

} // namespace

AppSettings AppSettings::fromJson(const Json& value, const std::string& path) {
    AppSettings s = Record::decode<AppSettings>(value, path, settingsFields(), lenient);
    s.clamp();
    return s;
}

// clamp() is not run here, so a caller that edits fields has to run it before saving.
Json AppSettings::toJson() const { return Record::encode(*this, settingsFields()); }

} // namespace KestCore
