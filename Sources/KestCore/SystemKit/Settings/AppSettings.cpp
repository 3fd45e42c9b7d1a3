#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "KestCore/Platform/Numbers.hpp"
#include "KestCore/Platform/Paths.hpp"
#include "KestCore/Platform/Unicode.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace KestCore {

namespace {

// Any whole number of the file is taken and then clamped, not only those that fit an int.
int lenientInt(const JsonReader& r, std::string_view key, int fallback) {
    std::int64_t v = r.lenient<std::int64_t>(key, fallback);
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string downloadsBelow(const char* name) { return Paths::abbreviated(Paths::downloadsFolder() / name); }

} // namespace

// ---- ThemeSettings

std::optional<std::string> ThemeSettings::normalizedHex(std::string_view text) {
    std::string t = Unicode::uppercase(Unicode::trimSpaces(text));
    if (!t.empty() && t.front() == '#') t.erase(0, 1);
    if (t.size() != 6 || !std::all_of(t.begin(), t.end(), [](char c) { return Numbers::hexValue(c) >= 0; })) return std::nullopt;
    return "#" + t;
}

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

ThemeSettings ThemeSettings::fromJson(const Json& value, const std::string& path) {
    JsonReader r(value, path);
    const ThemeSettings d;
    ThemeSettings t;
    t.mode = lenientRawValue(r, "mode", d.mode);
    t.palette = lenientRawValue(r, "palette", d.palette);
    t.accentIndex = lenientInt(r, "accentIndex", d.accentIndex);
    t.customAccent = r.lenient("customAccent", d.customAccent);
    t.cornerRadius = r.lenient("cornerRadius", d.cornerRadius);
    t.followSystemMotion = r.lenient("followSystemMotion", d.followSystemMotion);
    t.reduceMotion = r.lenient("reduceMotion", d.reduceMotion);
    t.progressStyle = lenientRawValue(r, "progressStyle", d.progressStyle);
    t.zoom = r.lenient("zoom", d.zoom);
    t.clamp();
    return t;
}

Json ThemeSettings::toJson() const {
    return Json{{"mode", rawValueJson(mode)},
                {"palette", rawValueJson(palette)},
                {"accentIndex", accentIndex},
                {"customAccent", customAccent},
                {"cornerRadius", cornerRadius},
                {"followSystemMotion", followSystemMotion},
                {"reduceMotion", reduceMotion},
                {"progressStyle", rawValueJson(progressStyle)},
                {"zoom", zoom}};
}

// ---- ProxySettings

std::optional<ProxyConfig> ProxySettings::proxyConfig() const {
    switch (mode) {
    case ProxyMode::system: return std::nullopt;
    case ProxyMode::none: return ProxyConfig{};
    case ProxyMode::custom: break;
    }
    std::string trimmed = Unicode::trimSpaces(host);
    if (trimmed.empty() || port < 1 || port > 65535) return std::nullopt;
    ProxyConfig::Endpoint endpoint{trimmed, port};
    return ProxyConfig{endpoint, endpoint};
}

ProxySettings ProxySettings::fromJson(const Json& value, const std::string& path) {
    JsonReader r(value, path);
    ProxySettings p;
    p.mode = requiredRawValue<ProxyMode>(r, "mode");
    p.host = r.required<std::string>("host");
    std::int64_t port = r.required<std::int64_t>("port");
    p.port = static_cast<int>(std::clamp<std::int64_t>(port, 0, 65536));  // clamp() finishes the range
    return p;
}

Json ProxySettings::toJson() const { return Json{{"mode", rawValueJson(mode)}, {"host", host}, {"port", port}}; }

// ---- AppSettings

AppSettings::AppSettings()
    : outputFolder(downloadsBelow("Kestrand")),
      browserFolder(outputFolder),
      gestures(GestureDefinition::defaults()),
      sharedFolder(downloadsBelow("Kestrand Shared")) {}

void AppSettings::clamp() {
    for (auto& g : gestures) {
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
    for (const auto& entry : excludedApps) {
        std::string t = Unicode::trimSpaces(entry);
        if (!t.empty() && seen.insert(t).second) kept.push_back(std::move(t));
    }
    excludedApps = std::move(kept);
}

std::filesystem::path AppSettings::expand(const std::string& text) {
    std::filesystem::path p = Paths::expandTilde(text).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::optional<std::filesystem::path> AppSettings::outputFolderURL() const {
    if (outputMode != OutputMode::folder) return std::nullopt;
    return expand(outputFolder);
}

bool AppSettings::needsDragPermission() const {
    return std::any_of(gestures.begin(), gestures.end(),
                       [](const GestureDefinition& g) { return g.enabled && g.kind == GestureKind::drag; });
}

AppSettings AppSettings::fromJson(const Json& value, const std::string& path) {
    JsonReader r(value, path);
    const AppSettings d;
    AppSettings s;
    // A file written without the key is an older layout.
    s.schemaVersion = lenientInt(r, "schemaVersion", 0);
    s.language = lenientRawValue(r, "language", d.language);
    s.launchAtLogin = r.lenient("launchAtLogin", d.launchAtLogin);
    s.servicesMenu = r.lenient("servicesMenu", d.servicesMenu);
    s.showDockIcon = r.lenient("showDockIcon", d.showDockIcon);
    s.showMenuBarIcon = r.lenient("showMenuBarIcon", d.showMenuBarIcon);
    s.closeAction = lenientRawValue(r, "closeAction", d.closeAction);
    s.outputMode = lenientRawValue(r, "outputMode", d.outputMode);
    s.outputFolder = r.lenient("outputFolder", d.outputFolder);
    s.keepDates = r.lenient("keepDates", d.keepDates);
    s.collectMode = r.lenient("collectMode", d.collectMode);
    s.browserFolder = r.lenient("browserFolder", d.browserFolder);
    s.allowLocalNetwork = r.lenient("allowLocalNetwork", d.allowLocalNetwork);
    s.historyLimit = lenientInt(r, "historyLimit", d.historyLimit);
    s.proxy = r.lenient("proxy", d.proxy);
    s.defaultQuality = lenientInt(r, "defaultQuality", d.defaultQuality);
    s.defaultLongEdge = lenientInt(r, "defaultLongEdge", d.defaultLongEdge);
    s.gestures = r.lenient("gestures", d.gestures);
    s.excludedApps = r.lenient("excludedApps", d.excludedApps);
    s.gesturesPaused = r.lenient("gesturesPaused", d.gesturesPaused);
    s.flipWithWheel = r.lenient("flipWithWheel", d.flipWithWheel);
    s.flipKeyCode = r.lenient<std::optional<std::uint16_t>>("flipKeyCode", std::nullopt);
    s.theme = r.lenient("theme", d.theme);
    s.sharedFolder = r.lenient("sharedFolder", d.sharedFolder);
    s.clamp();
    return s;
}

Json AppSettings::toJson() const {
    Json gestureList = Json::array();
    for (const auto& g : gestures) gestureList.push_back(g.toJson());
    Json j{{"schemaVersion", schemaVersion},
           {"language", rawValueJson(language)},
           {"launchAtLogin", launchAtLogin},
           {"servicesMenu", servicesMenu},
           {"showDockIcon", showDockIcon},
           {"showMenuBarIcon", showMenuBarIcon},
           {"closeAction", rawValueJson(closeAction)},
           {"outputMode", rawValueJson(outputMode)},
           {"outputFolder", outputFolder},
           {"keepDates", keepDates},
           {"collectMode", collectMode},
           {"browserFolder", browserFolder},
           {"allowLocalNetwork", allowLocalNetwork},
           {"historyLimit", historyLimit},
           {"proxy", proxy.toJson()},
           {"defaultQuality", defaultQuality},
           {"defaultLongEdge", defaultLongEdge},
           {"gestures", gestureList},
           {"excludedApps", excludedApps},
           {"gesturesPaused", gesturesPaused},
           {"flipWithWheel", flipWithWheel},
           {"theme", theme.toJson()},
           {"sharedFolder", sharedFolder}};
    if (flipKeyCode) j["flipKeyCode"] = *flipKeyCode;
    return j;
}

} // namespace KestCore
