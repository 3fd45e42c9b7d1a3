/*
 * Collects language tags from environment variables, read through a function the caller supplies;
 * current() supplies getenv. Entries of LANGUAGE go in first, then at most one locale variable,
 * and repeated tags are kept.
 */
#include "KestCore/Platform/Text/PreferredLanguages.hpp"

#include <cstdlib>
#include <string_view>

namespace KestCore::PreferredLanguages {
namespace {

void add(std::vector<std::string>& tags, std::string_view entry) {
    // With neither mark present the search gives npos, and substr then keeps the whole entry.
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (!entry.empty()) tags.emplace_back(entry);
}

} // namespace

std::vector<std::string> fromEnvironment(const Environment& environment) {
    std::vector<std::string> tags;
    if (const char* list = environment("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            add(tags, rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(name);
        // An empty variable counts as unset. The first non-empty one ends the search, even if
        // add() finds nothing left to keep.
        if (value && *value) {
            add(tags, value);
            break;
        }
    }
    return tags;
}

std::vector<std::string> current() {
    return fromEnvironment([](const char* name) { return std::getenv(name); });
}

} // namespace KestCore::PreferredLanguages
