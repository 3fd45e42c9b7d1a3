/*
 * Matches file names against include patterns. Both texts are lowercased and put in NFC first, so
 * case and the way an accent is encoded make no difference. A pattern without wildcards is
 * compared with the last extension or the whole name; any other goes to a matcher that walks
 * grapheme lists.
 */
#include "KestCore/SystemKit/CLI/Glob.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <string>
#include <vector>

namespace KestCore::Glob {

namespace {

std::string fold(std::string_view text) { return Unicode::nfc(Unicode::lowercase(text)); }

// On a mismatch the latest star takes one more character and matching resumes after it; earlier
// stars need no retry. With "a*b" on "axbb", starN goes 1, 2, 3 before the end fits.
bool wildcard(const std::vector<std::string_view>& pattern, const std::vector<std::string_view>& name) {
    size_t p = 0, n = 0;
    bool haveStar = false;
    size_t starP = 0, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == "?" || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == "*") {
            haveStar = true;
            starP = ++p;
            starN = n;
        } else if (haveStar) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == "*") ++p;
    return p == pattern.size();
}

} // namespace

bool match(std::string_view patternText, std::string_view nameText) {
    std::string pattern = fold(patternText);
    std::string name = fold(nameText);
    if (pattern.find_first_of("*?") == std::string::npos) {
        std::string_view bare = pattern;
        if (!bare.empty() && bare[0] == '.') bare.remove_prefix(1);
        // The extension starts at the last dot: "tar.gz" does not match "a.tar.gz", while "gz"
        // does.
        if (size_t dot = name.rfind('.'); dot != std::string::npos && std::string_view(name).substr(dot + 1) == bare)
            return true;
        return pattern == name;
    }
    return wildcard(Graphemes::split(pattern), Graphemes::split(name));
}

} // namespace KestCore::Glob
