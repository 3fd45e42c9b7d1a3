#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// The text cut at every `separator`, empty pieces left out; the views point
// into `text`.
inline std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) pieces.push_back(text.substr(0, end));
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
    return pieces;
}

// The text cut at every `separator`, empty pieces kept: joined() with the
// same separator gives the text back.
inline std::vector<std::string> allPieces(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        out.emplace_back(text.substr(start, at - start));
    out.emplace_back(text.substr(start));
    return out;
}

inline std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

// Every `from` replaced by `to`, scanning left to right without overlap.
inline std::string replacedAll(std::string_view text, std::string_view from, std::string_view to) {
    return joined(allPieces(text, from), to);
}

// The text without spaces and tabs at either end.
inline std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// ASCII letters upper-cased, every other byte kept: for keywords of
// line-based formats, which are ASCII by definition.
inline std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace KestCore
