// test-label: platform
#include "KestCore/Platform/Text/Numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A locale with a decimal comma, when the machine has one.
class CommaLocale {
public:
    // Tries the names in order and stops at the first one installed. setlocale returns null for a
    // missing locale and leaves the current one in place, so with none of the three found active()
    // stays false and nothing has changed.
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                break;
            }
        }
    }
    // The locale belongs to the whole process, so it is put back to "C" for the tests that run
    // after this one. As a destructor it also runs when a test leaves early through a skip or a
    // failed ASSERT.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace

// The whole text has to be one number: a single sign at most, no blanks around it, no hex and no
// names such as nan. A value that overflows, as 1e999 does, is refused instead of becoming
// infinity. The last row has an explicit length of 2, so the NUL after the digit counts as a stray
// character.
TEST(Numbers, ParsesWholeFiniteDecimalText) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},
        {"+0.5", 0.5},
        {"-2", -2},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"2.5E-1", 0.25},
        {"3600", 3600},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"1e999", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::parseDouble(c.text), c.value) << "'" << c.text << "'";
}

// The limit is exact: 2^63 - 1 is accepted and the next integer refused, not clamped. Leading
// zeros do not mean octal, and the last row holds an Arabic-Indic digit, which shows that only
// ASCII digits count.
TEST(Numbers, ParsesWholeIntegers) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"50", 50},
        {"+50", 50},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"5.0", std::nullopt},
        {" 5", std::nullopt},
        {"5x", std::nullopt},
        {"١", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::parseInteger(c.text), c.value) << "'" << c.text << "'";
}

// The text has just enough digits to read back as the same double, so 1.0 / 3 takes sixteen of
// them. Large and small magnitudes switch to an exponent of at least two digits, as in 1e-07.
TEST(Numbers, WritesShortestTextWithoutTrailingPointZero) {
    struct Case {
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {1, "1"},
        {-3, "-3"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {123456789012, "123456789012"},
        {2.5e-300, "2.5e-300"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Numbers::text(c.value), c.text);
        // Infinity has a text but parseDouble refuses that text, so only finite values make the
        // round trip.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(Numbers::parseDouble(Numbers::text(c.value)), c.value) << c.text;
        }
    }
}

// Rounding comes first, then trailing zeros go: -0.0004 at three places rounds to -0.000 and ends
// as "0", without its sign. -2.25 is an exact tie in binary and goes to the even digit, -2.2.
// Values that are not finite give "0", and a negative number of decimals is accepted.
TEST(Numbers, FixedDropsTrailingZeros) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1.5, 3, "1.5"},
        {2.0, 3, "2"},
        {-0.0004, 3, "0"},
        {1234.5678, 2, "1234.57"},
        {10, 0, "10"},
        {inf, 2, "0"},
        {std::nan(""), 1, "0"},
        {-2.25, 1, "-2.2"},
        {1e22, 2, "1" + std::string(22, '0')},
        {0.5, -3, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::fixed(c.value, c.decimals), c.text) << c.value;
}

// The range is lopsided: -2^63 is a valid int64 while 2^63 is one too many. The largest int64 has
// no double of its own and rounds up to 2^63, so an upper check written as "not above max" would
// let 2^63 through.
TEST(Numbers, ExactIntegersOnlyInRange) {
    struct Case {
        double value;
        std::optional<std::int64_t> whole;
    };
    const std::vector<Case> cases = {
        {3, 3},
        {-0.0, 0},
        {0.5, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::exactInteger(c.value), c.whole) << c.value;
}

TEST(Numbers, IntegersInOtherBases) {
    EXPECT_EQ(Numbers::parseInteger("ff", 16), 255);
    EXPECT_EQ(Numbers::parseInteger("-1F", 16), -31);
    EXPECT_EQ(Numbers::parseInteger("+17", 8), 15);
    EXPECT_EQ(Numbers::parseInteger("101", 2), 5);
    EXPECT_EQ(Numbers::parseInteger("102", 2), std::nullopt);
    // This is 2^63, one past the largest value, so overflow is refused in other bases as well. The
    // next line shows that giving base 16 does not allow a 0x prefix.
    EXPECT_EQ(Numbers::parseInteger("8000000000000000", 16), std::nullopt);
    EXPECT_EQ(Numbers::parseInteger("0x1", 16), std::nullopt);
    EXPECT_EQ(Numbers::parseInteger("", 16), std::nullopt);
}

TEST(Numbers, HexDigits) {
    std::string text;
    // Two upper-case digits are appended for each byte, with the leading zero kept: 0x0F becomes
    // "0F".
    for (unsigned char byte : {0x00, 0x0F, 0xA5, 0xFF}) Numbers::appendHexByte(text, byte);
    EXPECT_EQ(text, "000FA5FF");
    for (char c : std::string("0123456789abcdefABCDEF")) EXPECT_GE(Numbers::hexValue(c), 0) << c;
    EXPECT_EQ(Numbers::hexValue('b'), 11);
    EXPECT_EQ(Numbers::hexValue('F'), 15);
    // These include the direct neighbours of the valid ranges, such as '/' before '0', ':' after
    // '9' and '@' before 'A'. The byte 0xFF is negative where char is signed, so it must not be
    // used as a table index unconverted.
    for (char c : std::string("gG/:@`x \xff")) EXPECT_EQ(Numbers::hexValue(c), -1) << c;
}

TEST(Numbers, UnmovedByTheProcessLocale) {
    // Declared first so that the decimal comma is in force for every call below, until the test
    // ends.
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(Numbers::text(0.5), "0.5");
    EXPECT_EQ(Numbers::fixed(1234.5, 1), "1234.5");
    EXPECT_EQ(Numbers::parseDouble("0.5"), 0.5);
    EXPECT_EQ(Numbers::parseDouble("0,5"), std::nullopt);
}

// The lexeme is filled only when the double has lost something. 9007199254740993 is 2^53 + 1 and
// rounds to 9007199254740992, so its text is kept; 1.10 loses only a zero and needs none. 0e999 is
// exactly zero, whereas 1e-999 is a nonzero number that became zero. A kept lexeme is tidied: the
// plus goes, and a bare point gets a digit on both sides, so "-.1e-999" becomes "-0.1e-999".
TEST(Numbers, DecimalTokensKeepTextTheDoubleCannotGiveBack) {
    struct Case {
        const char* token;
        std::optional<double> value; // nothing: refused
        const char* lexeme;
    };
    const std::vector<Case> cases = {
        {"1.10", 1.1, ""},
        {"1e2", 100, ""},
        {"007", 7, ""},
        {"+2.5", 2.5, ""},
        {".5", 0.5, ""},
        {"1.", 1, ""},
        {"-0.0", -0.0, ""},
        {"0.1", 0.1, ""},
        {"9007199254740993", 9007199254740992.0, "9007199254740993"},
        {"12345678901234567890", 12345678901234567890.0, "12345678901234567890"},
        // Exactly a double, yet beyond 64 bits: written as read, not as 1e+19.
        {"10000000000000000000", 1e19, "10000000000000000000"},
        {"0.10000000000000000555", 0.1, "0.10000000000000000555"},
        {"1e999", inf, "1e999"},
        {"-1e999", -inf, "-1e999"},
        {"1e-999", 0.0, "1e-999"},
        {"0e999", 0.0, ""},
        {"+1e999", inf, "1e999"},
        {"-.1e-999", -0.0, "-0.1e-999"},
        {"1.e999", inf, "1.0e999"},
        {"", std::nullopt, ""},
        {"+", std::nullopt, ""},
        {".", std::nullopt, ""},
        {"1e", std::nullopt, ""},
        {"1-2", std::nullopt, ""},
        {"--1", std::nullopt, ""},
        {"+-1", std::nullopt, ""},
        {"0x10", std::nullopt, ""},
        {"inf", std::nullopt, ""},
        {" 1", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto got = Numbers::parseDecimal(c.token);
        // ASSERT leaves the test on a mismatch, so past the next line both optionals are known to
        // hold a value.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.token;
        if (!got) continue;
        EXPECT_EQ(got->value, *c.value) << c.token;
        // -0.0 == 0.0 is true, so the comparison above cannot see a lost sign.
        EXPECT_EQ(std::signbit(got->value), std::signbit(*c.value)) << c.token;
        EXPECT_EQ(got->lexeme, c.lexeme) << c.token;
    }
}

TEST(Numbers, DataTextReadsBackAsADouble) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {3, "3.0"},
        {-0.0, "-0.0"},
        {25, "25.0"},
        {0.5, "0.5"},
        {2.75, "2.75"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {2.5e-7, "2.5e-07"},
        {1e15, "1e+15"},
        {1e300, "1e+300"},
        {123456.789, "123456.789"},
        {999999999999999.0, "999999999999999.0"},
        {1e20, "1e+20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Numbers::dataText(c.value), c.text) << c.value;
        auto back = Numbers::parseDecimal(Numbers::dataText(c.value));
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(back->value, c.value) << c.text;
        // An empty lexeme means that parseDecimal found nothing in the text that the double fails
        // to hold.
        EXPECT_EQ(back->lexeme, "") << c.text;
    }
    CommaLocale comma;
    if (comma.active()) {
        EXPECT_EQ(Numbers::dataText(2.5), "2.5");
    }
}

// Unlike fixed, this keeps trailing zeros and the sign of a value that rounds to zero, as in
// "-0.000". Rounding looks at the exact binary value: 0.25 is a true tie and goes to the even 0.2,
// while the double nearest 0.0005 lies slightly above it and goes up to 0.001.
TEST(Numbers, FixedDigitsWritesWhatPrintfWrites) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    const std::vector<Case> cases = {
        {2, 3, "2.000"},
        {29.97, 3, "29.970"},
        {0.0005, 3, "0.001"},
        {2.0005, 3, "2.001"},
        {-0.0004, 3, "-0.000"},
        {1.5, 5, "1.50000"},
        {6.6, 1, "6.6"},
        {0.25, 1, "0.2"},
        {1e21, 3, "1000000000000000000000.000"},
        {30000.0 / 1001, 3, "29.970"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Numbers::fixedDigits(c.value, c.decimals), c.text) << c.value;
        // The longest row, 1e21 with three decimals, takes 26 characters. snprintf would cut off
        // text beyond the buffer, so a row with a far larger value needs more room here.
        char oracle[128];
        std::snprintf(oracle, sizeof oracle, "%.*f", c.decimals, c.value);
        EXPECT_EQ(Numbers::fixedDigits(c.value, c.decimals), oracle) << c.value;
    }
    // Set only after the loop, because snprintf follows the process locale and would write a comma
    // into the expected text.
    CommaLocale comma;
    if (comma.active()) {
        EXPECT_EQ(Numbers::fixedDigits(0.5, 3), "0.500");
    }
}
