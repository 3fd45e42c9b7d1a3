/*
 * Converts between numbers and text with to_chars and from_chars, which ignore the process locale.
 * The number parsers take off a leading plus, convert, and accept the result only if it used the
 * text to its end. The writers give the shortest digits that read back, a capped number of
 * decimals with zeros trimmed, or a set number of decimals. parseDecimal joins both sides: it
 * writes its double out again and compares that with the token to decide whether the token must be
 * kept.
 */
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace KestCore::Numbers {

std::string decimal(std::int64_t value) {
    // The longest value, the lowest 64-bit integer, takes 20 characters with its sign.
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

namespace {

// from_chars takes a "-" but never a "+"; one sign of either kind is allowed.
bool dropPlus(std::string_view& text) {
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    // After the plus is gone from_chars would still accept a minus, so "+-5" has to be refused
    // here, as is a lone "+".
    return !text.empty() && text.front() != '-' && text.front() != '+';
}

} // namespace

std::optional<std::int64_t> parseInteger(std::string_view text) { return parseInteger(text, 10); }

std::optional<std::int64_t> parseInteger(std::string_view text, int base) {
    if (!dropPlus(text)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use and calls that success; comparing the
    // end is what refuses "12x".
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
    // from_chars also reads "inf" and "nan", which the finite test turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

// The shortest digits that read back: plain for 1e-4 <= |x| < 1e15 and, when
// `wholePlain`, for the whole numbers a double holds exactly (below 2^53);
// in exponent form beyond.
std::string shortest(double value, bool wholePlain) {
    const double magnitude = std::fabs(value);
    // Zero lies below the lower limit, so it is named separately to come out as "0" and not
    // "0e+00".
    const bool plain = (magnitude >= 1e-4 && magnitude < 1e15) || value == 0 || !std::isfinite(value) ||
                       (wholePlain && magnitude < 9007199254740992.0 && std::trunc(value) == value);
    const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, format).ptr);
}

} // namespace

std::string text(double value) { return shortest(value, true); }

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "0";
    // The widest finite double has 309 integer digits.
    char buffer[512];
    auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 100));
    if (written.ec != std::errc()) return "0";
    std::string out(buffer, written.ptr);
    // Only text with a point is trimmed; otherwise "100" would lose its zeros and become "1".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A small negative value can round to nothing: -0.04 with one decimal is "-0.0", trimmed to
    // "-0".
    return out == "-0" ? "0" : out;
}

std::optional<std::int64_t> exactInteger(double value) {
    // 2^63 is the first double past the range; the cast below is defined only inside it.
    constexpr double limit = 9223372036854775808.0;
    // The range test is written as a negation so that not-a-number, which fails every comparison,
    // is refused as well. The lowest 64-bit integer is exactly -2^63 and passes.
    if (!(value >= -limit && value < limit) || std::trunc(value) != value) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

namespace {

// Significant digits of a mantissa: leading and trailing zeros do not count.
// A decimal as its significant digits and the power of ten of the first one,
// so that 1.10, 1.1 and 0.11e1 come out the same.
struct Normal {
    std::string digits;
    long long power = 0;
    bool operator==(const Normal&) const = default;
};

// Expects a token whose syntax is already checked, and leaves the sign out of the result. For
// "0.0110e2" it gathers "00110" with one digit before the point; trimming leaves "11" and skips
// two zeros, so the power is 2 + 1 - 2 - 1 = 0, the same as for "1.1".
Normal normal(std::string_view text) {
    Normal out;
    long long before = 0, exponent = 0;
    bool point = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') point = true;
        else {
            out.digits.push_back(text[i]);
            if (!point) ++before;
        }
    }
    if (i < text.size()) {
        ++i;
        bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // The cap keeps a very long exponent from overflowing the sum.
        for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    const std::size_t first = out.digits.find_first_not_of('0');
    // Every spelling of zero gives the same empty form, whatever its exponent; parseDecimal uses
    // the empty digits to recognise zero.
    if (first == std::string::npos) return {};
    out.digits = out.digits.substr(first, out.digits.find_last_not_of('0') - first + 1);
    out.power = exponent + before - static_cast<long long>(first) - 1;
    return out;
}

} // namespace

// Checks the syntax by hand, converts, and then decides whether the double alone can stand for the
// token. The lexeme stays empty when it can.
std::optional<Decimal> parseDecimal(std::string_view token) {
    std::string_view rest = token;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    std::size_t i = 0, digits = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++digits;
    bool point = false;
    if (i < rest.size() && rest[i] == '.') {
        point = true;
        ++i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++digits;
    }
    // A point needs a digit on at least one side, so "." and "-.e5" are refused.
    if (digits == 0) return std::nullopt;
    bool exponent = false;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        std::size_t start = i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
        if (i == start) return std::nullopt;
    }
    if (i != rest.size()) return std::nullopt;

    std::string_view body = token.front() == '+' ? token.substr(1) : token;
    // Rebuilds the token with a digit on both sides of the point: "-.5" becomes "-0.5" and "1.e3"
    // becomes "1.0e3". At most two zeros are added, hence the reserve.
    auto kept = [&] {
        std::string text;
        text.reserve(body.size() + 2);
        for (std::size_t i = 0; i < body.size(); ++i) {
            const bool digitBefore = i > 0 && body[i - 1] >= '0' && body[i - 1] <= '9';
            const bool digitAfter = i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '9';
            if (body[i] == '.' && !digitBefore) text.push_back('0');
            text.push_back(body[i]);
            if (body[i] == '.' && !digitAfter) text.push_back('0');
        }
        return text;
    };
    Decimal out;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), out.value);
    const bool negative = token.front() == '-';
    const bool zero = normal(token).digits.empty();
    if (error == std::errc::result_out_of_range) {
        // Too large gives an infinity, too small a zero; which one the exponent's sign says.
        const std::size_t e = rest.find_first_of("eE");
        const bool small = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        // from_chars leaves the value untouched on a range error, so it is set here. A zero
        // mantissa stays zero whatever its exponent, and the sign is put on afterwards, which
        // allows "-0.0".
        out.value = small || zero ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) out.value = -out.value;
        out.lexeme = kept();
        return out;
    }
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    // A plain integer beyond 64 bits keeps its text even if the double holds it exactly, as with
    // 18446744073709551616.
    if (!point && !exponent && !parseInteger(token)) {
        out.lexeme = kept();
        return out;
    }
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, out.value, std::chars_format::scientific);
    // Compares values, not spellings: "0.10" and "1e-01" both reduce to digit 1 at power -1, so no
    // lexeme is kept. "9007199254740993" reads as a double ending in 992, so its text is kept.
    if (!(normal(token) == normal(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)))))
        out.lexeme = kept();
    return out;
}

std::string dataText(double value) {
    // Infinities and not-a-number fail this test and go to shortest.
    if (std::fabs(value) < 1e15 && std::round(value) == value) {
        char buffer[32];
        return std::string(buffer,
                           std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1).ptr);
    }
    // Large whole numbers differ from text() here: 1e15 gives "1e+15", where text() writes out all
    // 16 digits.
    return shortest(value, false);
}

// Unlike fixed, this trims nothing and keeps a minus on a value that rounds to zero: -0.001 with
// two decimals gives "-0.00".
std::string fixedDigits(double value, int decimals) {
    char buffer[400];
    // At most a sign, 309 integer digits, a point and 40 decimals are written, 351 characters;
    // raising the clamp means checking the buffer again.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 40));
    // The buffer holds the largest double at the most digits allowed.
    return std::string(buffer, written.ptr);
}

} // namespace KestCore::Numbers
