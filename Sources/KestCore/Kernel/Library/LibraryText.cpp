/*
 * Builds the library file's text from parts, so that unchanged presets and profiles are reused as
 * text. write() encodes a library with both lists left empty to get the keys and their order, then
 * puts the two kept texts in place of the empty lists.
 */
#include "KestCore/Kernel/Library/LibraryText.hpp"
#include "KestCore/Platform/Records/Json.hpp"

namespace KestCore {

LibraryText::LibraryText(const JsonText::WriteOptions& options)
    : indent_(options.indent), escapeSlash_(options.escapeSlash) {}

template <class T>
const std::string& LibraryText::text(Kept<T>& kept, const std::vector<T>& value, const JsonText::WriteOptions& options) {
    // The optional starts out without a value, which differs from an empty list too, so the first
    // call fills the text in any case.
    if (kept.value != value) {
        Json list = Json::array();
        for (const T& element : value) list.push_back(element.toJson());
        kept.text = JsonText::write(list, options, 1);
        kept.value = value;
    }
    return kept.text;
}

std::string LibraryText::write(const Library& library) {
    JsonText::WriteOptions options;
    options.indent = indent_;
    options.escapeSlash = escapeSlash_;
    // Everything but the two lists through the library's own codec; they stand in it empty.
    Library rest;
    rest.schemaVersion = library.schemaVersion;
    rest.watchRules = library.watchRules;
    rest.disabledFamilies = library.disabledFamilies;
    const Json top = rest.toJson();
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [key, value] : top.items()) {
        if (key == "presets") members.emplace_back(key, text(presets_, library.presets, options));
        else if (key == "profiles") members.emplace_back(key, text(profiles_, library.profiles, options));
        else members.emplace_back(key, JsonText::write(value, options, 1));
    }
    return JsonText::writeObject(members, options);
}

} // namespace KestCore
