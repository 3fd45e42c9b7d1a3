/*
 * Turns "%XX" escapes back into bytes in one forward pass. decode() checks UTF-8 only on the
 * finished bytes, because one character may be spread over several escapes: "%C3%A9" is two
 * escapes and one letter.
 */
#include "KestCore/Platform/Text/PercentCoding.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore::PercentCoding {

std::optional<std::string> decodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain runs are copied whole; only escapes are read byte by byte.
        const std::size_t escape = text.find('%', i);
        const std::size_t end = escape == std::string_view::npos ? text.size() : escape;
        out.append(text.data() + i, end - i);
        if (end == text.size()) break;
        // An escape cut off by the end counts as a bad digit: in "a%4" the low index is 3, equal
        // to the size, so low is -1 and the whole text is refused.
        const int high = end + 1 < text.size() ? Numbers::hexValue(text[end + 1]) : -1;
        const int low = end + 2 < text.size() ? Numbers::hexValue(text[end + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i = end + 3;
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    auto bytes = decodeBytes(text);
    if (!bytes || !Unicode::isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

} // namespace KestCore::PercentCoding
