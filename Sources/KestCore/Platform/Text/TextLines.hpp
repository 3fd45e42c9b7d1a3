#pragma once
#include <string_view>

// Lines of UTF-8 text split at every line break: LF, VT, FF, CR, CR LF (one
// break), U+0085, U+2028 and U+2029. Lines are views into the text, without
// their break; empty lines included, and none after a final break.
namespace KestCore::TextLines {

// The length in bytes of the line break at `at`, or 0.
inline std::size_t breakAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(text[at + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
    }
    return 0;
}

template <class Visit> void forEach(std::string_view text, Visit&& visit) {
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const std::size_t length = breakAt(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        visit(text.substr(start, i - start));
        i += length;
        start = i;
    }
    if (start < text.size()) visit(text.substr(start));
}

} // namespace KestCore::TextLines
