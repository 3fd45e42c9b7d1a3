// test-label: phone-proto
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/PercentCoding.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// An escape is a percent sign and two hex digits of either case; one bad escape refuses the whole
// text, not just that part. A plus sign stays a plus and does not become a space.
TEST(PercentCoding, DecodesEscapesAndRefusesBadOnes) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes; // decodeBytes
        bool utf8;                        // decode gives the same
    };
    const Case cases[] = {
        {"", "", true},
        {"plain+text", "plain+text", true},
        {"a%20b%2fc", "a b/c", true},
        {"%ED%95%9C", "한", true},
        {"%C3%28", std::string("\xC3\x28"), false},
        {"%FF", std::string("\xFF"), false},
        {"%00", std::string(1, '\0'), true},
        {"%", std::nullopt, false},
        {"%4", std::nullopt, false},
        {"%4g", std::nullopt, false},
        {"abc%", std::nullopt, false},
        {"%%41", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PercentCoding::decodeBytes(c.text), c.bytes);
        // The escapes in "%C3%28" are well formed, so decodeBytes gives two bytes. 0x28 cannot
        // follow the lead byte 0xC3 in UTF-8, so decode gives nothing.
        EXPECT_EQ(PercentCoding::decode(c.text), c.utf8 ? c.bytes : std::nullopt);
    }
    // File URLs keep their own rules over the shared escapes: bytes that are no UTF-8 are a path, NUL is not.
    EXPECT_EQ(FileURL::decode("file:///tmp/%FF%20x"), std::filesystem::path("/tmp/\xFF x"));
    EXPECT_EQ(FileURL::decode("file:///tmp/a%00b"), std::nullopt);
    // A raw space is refused in a file URL; it has to come as %20, as in the first of these.
    EXPECT_EQ(FileURL::decode("file:///tmp/a b"), std::nullopt);
    EXPECT_EQ(FileURL::decode("file:///tmp/a%2"), std::nullopt);
}

TEST(Base64, UrlSafeFormHasNoPadding) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xFB\xFF", "-_8"}, {"\xFF\xFE\xFD\xFC", "__79_A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64::encodeUrl(c.bytes), c.text);
    // 24 bytes are eight groups of three, giving 8 * 4 = 32 characters. The 32 bytes below are ten
    // groups and two bytes over: 40 + 3 = 43, where padding would have made 44.
    EXPECT_EQ(Base64::encodeUrl(std::string(24, '\x01')).size(), 32u);
    EXPECT_EQ(Base64::encodeUrl(std::string(32, '\x01')).size(), 43u);
}
