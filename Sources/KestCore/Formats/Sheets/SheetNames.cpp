#include "KestCore/Formats/Sheets/SheetNames.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore::SheetNames {

namespace {

std::string_view withoutApostrophes(std::string_view text) {
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    return text;
}

// Whole characters from the front while they fit in `limit` units.
std::string cut(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t total = 0;
    for (std::string_view piece : Graphemes::split(text)) {
        const std::size_t size = units(piece);
        if (total + size > limit) break;
        total += size;
        out.append(piece);
    }
    return out;
}

} // namespace

std::size_t units(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [scalar, length] = Unicode::scalarAt(text, at);
        count += scalar > 0xFFFF ? 2 : 1;
        at += length;
    }
    return count;
}

std::string next(std::string_view wanted, std::set<std::string>& used, std::string_view fallback) {
    std::string kept;
    for (char c : wanted)
        if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) kept.push_back(c);
    std::string name(withoutApostrophes(cut(withoutApostrophes(kept), maxUnits)));
    if (name.empty()) name = fallback;
    if (used.contains(Unicode::lowercase(name))) {
        for (std::int64_t k = 2;; ++k) {
            const std::string suffix = " (" + Numbers::decimal(k) + ")";
            std::string candidate = cut(name, maxUnits - suffix.size()) + suffix;
            if (!used.contains(Unicode::lowercase(candidate))) {
                name = std::move(candidate);
                break;
            }
        }
    }
    used.insert(Unicode::lowercase(name));
    return name;
}

} // namespace KestCore::SheetNames
