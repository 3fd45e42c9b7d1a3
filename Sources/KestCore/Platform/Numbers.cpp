/*
 * Turns numbers into text and back with the charconv functions, so the locale never changes a
 * decimal point or adds grouping. The parsers take the whole text or give nullopt, both passing it
 * through the same check for a leading plus first.
 */
#include "KestCore/Platform/Numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace KestCore::Numbers {

std::string decimal(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

namespace {

// from_chars takes a "-" but never a "+"; one sign of either kind is allowed.
bool dropPlus(std::string_view& text) {
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    // Refuses a lone "+" and a second sign; without this "+-5" would be read as -5.
    return !text.empty() && text.front() != '-' && text.front() != '+';
}

} // namespace

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!dropPlus(text)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflow sets the error; "12x" parses as 12 but stops before the end, so it is refused
    // too.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendHexByte(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xF]);
}

std::optional<double> parseDouble(std::string_view text) {
    if (!dropPlus(text)) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which are refused here.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The shortest digits that read back as the same double, so 0.1 gives "0.1".
std::string text(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "0";
    // The widest finite double has 309 integer digits.
    char buffer[512];
    auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 100));
    if (written.ec != std::errc()) return "0";
    std::string out(buffer, written.ptr);
    // Zeros are cut only after a point, so 100 with no decimals stays "100", while 2.50 becomes
    // "2.5" and 3.00 becomes "3".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // -0.001 at two decimals is written "-0.00" and trimmed to "-0".
    return out == "-0" ? "0" : out;
}

std::optional<std::int64_t> exactInteger(double value) {
    // 2^63 is the first double past the range; the cast below is defined only inside it.
    constexpr double limit = 9223372036854775808.0;
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well.
    if (!(value >= -limit && value < limit) || std::trunc(value) != value) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace KestCore::Numbers
