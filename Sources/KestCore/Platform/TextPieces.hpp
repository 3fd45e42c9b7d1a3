#pragma once
#include <algorithm>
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

} // namespace KestCore
