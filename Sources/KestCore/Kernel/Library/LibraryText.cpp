#include "KestCore/Kernel/Library/LibraryText.hpp"

namespace KestCore {

template <class T> const std::string& LibraryText::text(Kept<T>& kept, const std::vector<T>& value) {
    if (kept.value != value) {
        Json list = Json::array();
        for (const T& element : value) list.push_back(element.toJson());
        kept.text = JsonText::write(list, options_, 1);
        kept.value = value;
    }
    return kept.text;
}

std::string LibraryText::write(const Library& library) {
    // Everything but the two lists through the library's own codec; they stand in it empty.
    Library rest;
    rest.schemaVersion = library.schemaVersion;
    rest.watchRules = library.watchRules;
    rest.disabledFamilies = library.disabledFamilies;
    const Json top = rest.toJson();
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [key, value] : top.items()) {
        if (key == "presets") members.emplace_back(key, text(presets_, library.presets));
        else if (key == "profiles") members.emplace_back(key, text(profiles_, library.profiles));
        else members.emplace_back(key, JsonText::write(value, options_, 1));
    }
    return JsonText::writeObject(members, options_);
}

} // namespace KestCore
