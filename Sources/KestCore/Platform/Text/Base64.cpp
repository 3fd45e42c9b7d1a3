/*
 * Turns bytes into Base64 text and back. Encoding packs three bytes into a 24-bit group and writes
 * it as four sextets; the URL form reworks that output. Both decoders run one loop over a reverse
 * table built from the alphabet at compile time, and differ only in whether a character outside it
 * is skipped or ends the decode.
 */
#include "KestCore/Platform/Text/Base64.hpp"

#include <array>
#include <cstdint>

namespace KestCore::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: a byte maps to its sextet, or to -1 when it is not in it. "=" is -1 as
// well, so decode must test for it before the lookup.
constexpr std::array<int8_t, 256> makeValues() {
    std::array<int8_t, 256> values{};
    for (auto& value : values) value = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return values;
}
constexpr std::array<int8_t, 256> values = makeValues();

std::optional<std::string> decode(std::string_view text, bool lenient) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int count = 0;   // sextets in the current group
    int padding = 0; // "=" seen; only more "=" may follow
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const int8_t value = values[static_cast<unsigned char>(c)];
        if (value < 0) {
            if (lenient) continue;
            return std::nullopt;
        }
        // Data after padding fails in lenient mode too, so two padded texts joined together do not
        // decode.
        if (padding > 0) return std::nullopt;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            // Each cast keeps the low 8 bits: "TWFu" makes the group 0x4D616E, written out as
            // "Man".
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            count = 0;
        }
    }
    // A partial group needs exactly the padding that completes it.
    if (count == 0) return padding == 0 ? std::optional(out) : std::nullopt;
    // A single sextet has 6 bits, too few for a byte.
    if (count == 1 || count + padding != 4) return std::nullopt;
    if (count == 2) {
        // Two sextets are 12 bits, one byte and 4 filler bits: "TQ==" gives 0x4D0, and the shift
        // leaves 0x4D, "M".
        out.push_back(static_cast<char>(group >> 4));
    } else {
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return out;
}

} // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups, as padding fills the last one: 4 bytes need 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                               uint32_t(uint8_t(bytes[i + 2]));
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back(alphabet[group & 63]);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits; one byte gives two characters and "==", two give
        // three and "=".
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string encodeUrl(std::string_view bytes) {
    std::string out = encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

std::optional<std::string> decodeStrict(std::string_view text) { return decode(text, false); }

std::optional<std::string> decodeLenient(std::string_view text) { return decode(text, true); }

} // namespace KestCore::Base64
