/*
 * Builds the gestures page's texts and settings edits as plain functions with no state of their
 * own. Each edit takes the settings record by value, changes that copy and returns it, so the
 * caller's record stays untouched until it assigns the result. New gestures start from one fresh
 * row and get modifiers and a key on top. The running-apps menu is filtered, keyed and sorted in
 * one pass each.
 */
#include "KestCore/SystemKit/Gestures/GesturePageRules.hpp"

#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Gestures/KeyNames.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <utility>

namespace KestCore::GesturePageRules {

namespace {

// The plus goes in only once there is text before it, so an empty list gives an empty string,
// which summary() tests for.
std::string joined(const std::vector<std::string_view>& names) {
    std::string out;
    for (auto name : names) {
        if (!out.empty()) out += '+';
        out += name;
    }
    return out;
}

} // namespace

std::string summary(const GestureDefinition& definition, std::string_view language) {
    auto modifiers = joined(definition.modifiers.names());
    // A chord ends in its key name instead of a kind text; with Ctrl held and no key code set it
    // reads "Ctrl+?".
    if (definition.kind == GestureKind::keyChord) {
        if (!modifiers.empty()) modifiers += '+';
        return modifiers + (definition.keyCode ? KeyNames::name(*definition.keyCode) : std::string("?"));
    }
    if (!modifiers.empty()) modifiers += ' ';
    auto out = modifiers + L10n::text("gesture.kind." + std::string(rawValue(definition.kind)), language);
    if (definition.button != GestureMouseButton::left)
        out += " (" + L10n::text("gesture.button." + std::string(rawValue(definition.button)), language) + ")";
    return out;
}

GestureModifiers toggled(GestureModifiers set, GestureModifiers modifier) {
    return set.contains(modifier) ? set - modifier : set | modifier;
}

GestureDefinition freshRow() {
    GestureDefinition fresh;
    // Each call makes a new id, so rowAt() past the end gives a different id each time it is
    // asked.
    fresh.id = makeUUID();
    fresh.kind = GestureKind::drag;
    fresh.modifiers = GestureModifiers::none();
    fresh.button = GestureMouseButton::left;
    fresh.keyCode = std::nullopt;
    fresh.dragThreshold = 4.0;
    fresh.holdTime = 0.45;
    fresh.scope = GestureScope::fileManagerOnly;
    fresh.useClipboard = false;
    fresh.face = GestureFace::front;
    return fresh;
}

GestureDefinition rowAt(const std::vector<GestureDefinition>& gestures, std::size_t position) {
    return position < gestures.size() ? gestures[position] : freshRow();
}

AppSettings written(AppSettings settings, std::size_t position, const GestureDefinition& definition) {
    if (position < settings.gestures.size()) settings.gestures[position] = definition;
    return settings;
}

AppSettings removed(AppSettings settings, std::size_t position) {
    // Erasing at or past the end is undefined, so a stale position returns the record unchanged.
    if (position < settings.gestures.size())
        settings.gestures.erase(settings.gestures.begin() + static_cast<std::ptrdiff_t>(position));
    return settings;
}

GestureDefinition addedGesture(GestureKind kind) {
    auto added = freshRow();
    added.kind = kind;
    // The recognizer skips bare left drags and chords without modifiers, so a new gesture needs
    // some to be able to fire.
    added.modifiers = GestureModifiers::option() | GestureModifiers::shift();
    // An unset key code equals no pressed key, so a chord must start with one.
    if (kind == GestureKind::keyChord) added.keyCode = KeyCode::space;
    return added;
}

AppSettings withGesture(AppSettings settings, GestureKind kind) {
    settings.gestures.push_back(addedGesture(kind));
    return settings;
}

AppSettings restored(AppSettings settings) {
    settings.gestures = GestureDefinition::defaults();
    return settings;
}

AppSettings excluding(AppSettings settings, const std::string& applicationID) {
    auto& list = settings.excludedApps;
    // The lookup keeps ids unique and in the order they were added.
    if (std::find(list.begin(), list.end(), applicationID) == list.end()) list.push_back(applicationID);
    return settings;
}

AppSettings including(AppSettings settings, const std::string& applicationID) {
    // Removes every equal entry; an id that is not listed changes nothing.
    std::erase(settings.excludedApps, applicationID);
    return settings;
}

std::string applicationName(const std::optional<std::string>& name, const std::string& applicationID) {
    if (!name) return applicationID;
    std::string out = *name;
    // The search resumes where the text was cut, so "Foo.app.app" becomes "Foo".
    for (auto at = out.find(".app"); at != std::string::npos; at = out.find(".app", at)) out.erase(at, 4);
    return out;
}

std::vector<RunningApplication> runningMenu(std::vector<RunningApplication> applications) {
    std::erase_if(applications, [](const RunningApplication& a) { return a.id.empty(); });
    std::vector<std::pair<std::string, RunningApplication>> keyed;
    keyed.reserve(applications.size());
    // The key is computed before the record is moved from, and once per item rather than in each
    // comparison. A missing name gives an empty key, which sorts first.
    for (auto& application : applications)
        keyed.emplace_back(Unicode::nfc(application.name.value_or(std::string())), std::move(application));
    // UTF-8 bytes compare in code point order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RunningApplication> out;
    out.reserve(keyed.size());
    for (auto& [key, application] : keyed) out.push_back(std::move(application));
    return out;
}

} // namespace KestCore::GesturePageRules
