/*
 * Loads the settings record and writes it back, taking the first source that applies: the stored
 * file, then older user-default values, then built-in defaults. The older values are consulted
 * only when the file is missing, so a broken file leads to defaults and not to a second migration.
 * LegacySettings first checks whether a known key is present, then copies each usable value over a
 * default record and clamps the result. LoadResult carries the outcome, including whether the
 * defaults may be written back.
 */
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SetAside.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace KestCore {

namespace AppSettingsFile {

std::filesystem::path defaultURL() { return Paths::applicationFolder() / "settings.json"; }

std::int64_t unixSeconds() { return SetAside::unixSeconds(); }

LoadResult load(const std::filesystem::path& url, const std::function<Json()>& legacy, std::int64_t nowSeconds) {
    LoadResult result;
    // The record is filled inside the callback, so result.settings is meaningful here only when
    // the state comes back as read.
    const StoredFile::Opened opened = StoredFile::open(
        url, "settings.broken-", StoredFile::settingsLimits,
        [&](const Json& tree) { result.settings = AppSettings::fromJson(tree); }, nowSeconds,
        StoredFile::Links::follow);
    switch (opened.state) {
    case StoredFile::Opened::State::read: result.source = LoadSource::file; return result;
    case StoredFile::Opened::State::setAside:
    case StoredFile::Opened::State::held:
        // Assigned afresh so that nothing the callback may have stored survives into a recovery
        // result.
        result.settings = AppSettings();
        result.source = LoadSource::recoveredFromCorrupt;
        result.setAsideTo = opened.setAsideTo;
        // Content that could not be moved away may be perfectly good: it is not written over.
        result.holdWrites = opened.state == StoredFile::Opened::State::held;
        result.problem = opened.problem;
        return result;
    case StoredFile::Opened::State::missing: break;
    }
    // Stays an empty object when there is no callback or it throws UserError; hasAny then finds
    // nothing and the defaults are used, with the problem text kept.
    Json values = Json::object();
    try {
        if (legacy) values = legacy();
    } catch (const UserError& e) {
        // Older values that cannot be read are no reason to fail the start.
        result.problem = e.message();
    }
    // Presence alone decides: a known key whose value has an unusable type still counts as
    // migrated, even if every setting ends up at its default.
    if (LegacySettings::hasAny(values)) {
        result.settings = LegacySettings::migrate(values);
        result.source = LoadSource::migrated;
    } else {
        result.source = LoadSource::defaults;
    }
    return result;
}

void save(const AppSettings& settings, const std::filesystem::path& url) {
    JsonText::WriteOptions options;
    options.escapeSlash = true;
    StoredFile::write(url, JsonText::write(settings.toJson(), options));
}

} // namespace AppSettingsFile

namespace LegacySettings {

namespace {

// The pointer refers into the given object and is valid only while that object lives unchanged;
// anything but an object gives null.
const Json* find(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* text(const Json& object, const char* key) {
    const Json* v = find(object, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The fraction is dropped; out-of-range numbers saturate before the record clamps them.
std::optional<int> wholeNumber(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    // 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
    double d = std::trunc(v->get<double>());
    d = std::clamp(d, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(d);
}

std::optional<Json> interfaceObject(const Json& legacy) {
    const Json* v = find(legacy, "interface.v1");
    return v ? storedInterfaceObject(*v) : std::nullopt;
}

} // namespace

const std::vector<std::string>& keys() {
    static const std::vector<std::string> list{"interface.v1", "appearance", "quality", "pixels"};
    return list;
}

bool hasAny(const Json& legacy) {
    return std::any_of(keys().begin(), keys().end(),
                       [&](const std::string& key) { return find(legacy, key.c_str()) != nullptr; });
}

AppSettings migrate(const Json& legacy) {
    AppSettings s;
    // Text other than the two known words leaves the default mode.
    if (const std::string* appearance = text(legacy, "appearance")) {
        if (*appearance == "라이트") s.theme.mode = ThemeMode::light;
        else if (*appearance == "다크") s.theme.mode = ThemeMode::dark;
    }
    if (auto quality = wholeNumber(legacy, "quality")) s.defaultQuality = *quality;
    if (auto pixels = wholeNumber(legacy, "pixels")) s.defaultLongEdge = *pixels;
    // ui owns the object, so the text pointers taken from it below stay valid throughout this
    // block.
    if (auto ui = interfaceObject(legacy)) {
        if (const std::string* trigger = text(*ui, "trigger")) {
            // Only the first drag gesture is changed; without one the trigger is ignored. Any text
            // other than the two tested here selects the option key.
            auto drag = std::find_if(s.gestures.begin(), s.gestures.end(),
                                     [](const GestureDefinition& g) { return g.kind == GestureKind::drag; });
            if (drag != s.gestures.end()) {
                if (*trigger == "Control + 드래그") drag->modifiers = GestureModifiers::control();
                else if (*trigger == "커서 메뉴 끄기") drag->enabled = false;
                else drag->modifiers = GestureModifiers::option();
            }
        }
        if (const std::string* accent = text(*ui, "accent")) {
            // Set first for every accent text; only the teal choice replaces it with a custom
            // colour. Unknown text falls to index 0.
            s.theme.palette = AccentPalette::vivid;
            if (*accent == "청록") {
                s.theme.palette = AccentPalette::custom;
                s.theme.customAccent = "#30B0C7";
            } else if (*accent == "파랑") {
                s.theme.accentIndex = 1;
            } else if (*accent == "주황") {
                s.theme.accentIndex = 3;
            } else {
                s.theme.accentIndex = 0;
            }
        }
        // Only a stored false matters: it turns reduced motion on and stops following the system.
        // True, or another type, keeps the defaults.
        if (const Json* animate = find(*ui, "animate"); animate && animate->is_boolean() && !animate->get<bool>()) {
            s.theme.followSystemMotion = false;
            s.theme.reduceMotion = true;
        }
    }
    // Comes last because quality and pixels were copied above without a range check of their own.
    s.clamp();
    return s;
}

} // namespace LegacySettings

} // namespace KestCore
