/*
 * Turns saved profiles into runnable recipe chains and into their JSON record form and back. A
 * profile first gives its list of recipe ids, which resolved() checks against the action before
 * Workflow turns it into recipes. In the codec, write() builds the text by hand, toJson() parses
 * that same text, and both read() overloads end in decodeOne(), which checks one record at a time.
 */
#include "KestCore/Desk/DeskProfile.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/Workflow.hpp"

#include <cctype>

namespace KestCore {

// A present but empty steps list is returned as it is, so the result can be empty; only absent
// steps fall back to the action.
std::vector<std::string> Profile::chainIDs() const {
    if (steps) return *steps;
    return {action};
}

std::optional<std::vector<Recipe>> Profile::resolved() const {
    auto ids = chainIDs();
    // The empty test has to come first, since front() on an empty vector is undefined. With action
    // "webp" and steps "photos-pdf", "webp" the result is none.
    if (ids.empty() || ids.front() != action) return std::nullopt;
    return Workflow::resolve(ids);
}

namespace ProfileCodec {

namespace {

const JsonText::WriteOptions compact{-1, false};

Profile decodeOne(const Json& value, const std::string& path) {
    JsonReader reader(value, path);
    Profile profile;
    std::string id = reader.required<std::string>("id");
    if (!isUUID(id)) throw JsonError("not a UUID", reader.pathOf("id"));
    // The check above takes either case, so the id is folded only afterwards. The cast to unsigned
    // char is needed because toupper is undefined for negative char values.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    profile.id = std::move(id);
    profile.name = reader.required<std::string>("name");
    profile.action = reader.required<std::string>("action");
    profile.quality = reader.required<std::int64_t>("quality");
    profile.pixels = reader.required<std::int64_t>("pixels");
    profile.pages = reader.required<std::string>("pages");
    // Kept optional so that a record without steps stays a preset and is not taken for an empty
    // chain.
    profile.steps = reader.optional<std::vector<std::string>>("steps");
    return profile;
}

} // namespace

std::string write(const std::vector<Profile>& profiles) {
    std::string out = "[";
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        if (i) out += ',';
        out += "{\"id\":";
        JsonText::appendString(out, p.id, compact);
        out += ",\"name\":";
        JsonText::appendString(out, p.name, compact);
        out += ",\"action\":";
        JsonText::appendString(out, p.action, compact);
        out += ",\"quality\":" + std::to_string(p.quality);
        out += ",\"pixels\":" + std::to_string(p.pixels);
        out += ",\"pages\":";
        JsonText::appendString(out, p.pages, compact);
        // Tests presence, not length: an empty list is still written, as "steps":[].
        if (p.steps) {
            out += ",\"steps\":[";
            for (std::size_t s = 0; s < p.steps->size(); ++s) {
                if (s) out += ',';
                JsonText::appendString(out, (*p.steps)[s], compact);
            }
            out += ']';
        }
        out += '}';
    }
    out += ']';
    return out;
}

// Going through write() keeps one definition of the record, so a new field needs adding there and
// in decodeOne() only.
Json toJson(const std::vector<Profile>& profiles) { return JsonText::parse(write(profiles)); }

// The first bad record throws out of the loop and the partial result is dropped. The index goes
// into the path, so the second record reports under "profiles[1]".
std::vector<Profile> read(const Json& array) {
    if (!array.is_array()) throw JsonError("not an array", "profiles");
    std::vector<Profile> out;
    for (std::size_t i = 0; i < array.size(); ++i)
        out.push_back(decodeOne(array[i], "profiles[" + std::to_string(i) + "]"));
    return out;
}

std::vector<Profile> read(std::string_view text) { return read(JsonText::parse(text)); }

} // namespace ProfileCodec

} // namespace KestCore
