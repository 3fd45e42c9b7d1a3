// test-label: platform
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Xml/XmlText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

// Lengths 0 to 6 meet each remainder of a division by three at least twice. The last sample is
// built with an explicit length because it starts with a NUL, which would otherwise end the
// literal at once.
TEST(Base64, RoundTripsEveryTailLength) {
    const std::vector<std::string> samples = {"",     "f",     "fo",     "foo",
                                              "foob", "fooba", "foobar", std::string("\0\xff\x80", 3)};
    for (const std::string& bytes : samples) {
        const std::string text = Base64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(Base64::decodeStrict(text), bytes) << text;
    }
    EXPECT_EQ(Base64::encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64::encode("fo"), "Zm8=");
}

// The lenient form skips line breaks and blanks, then holds the rest to the same padding rules. So
// "Zm 8=" gives "fo", while "Zm8" without its padding is refused by both.
TEST(Base64, StrictAndLenientDifferOnlyInStrayCharacters) {
    struct Case {
        std::string text;
        std::optional<std::string> strict, lenient;
    };
    const std::vector<Case> cases = {
        {"Zm9v\r\nYmFy", std::nullopt, "foobar"}, {"Zm8", std::nullopt, std::nullopt}, // padding missing
        {"Zm8==", std::nullopt, std::nullopt},                                         // too much padding
        {"Zm==8=", std::nullopt, std::nullopt},   {"Z", std::nullopt, std::nullopt},   {"Zm 8=", std::nullopt, "fo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::decodeStrict(c.text), c.strict) << c.text;
        EXPECT_EQ(Base64::decodeLenient(c.text), c.lenient) << c.text;
    }
}

TEST(Charset, DecodesStrictlyAndKnowsAliases) {
    EXPECT_EQ(Charset::decode("\x8C\x63", "windows-949"), "똠"); // outside plain EUC-KR's 2,350
    EXPECT_EQ(Charset::decode("\xC7\xD1", "EUC-KR"), "한");
    // One sequence that does not map refuses the whole text; no replacement character is put in
    // its place.
    EXPECT_EQ(Charset::decode("\xC8\x41\x41", "EUC-KR"), std::nullopt);
    EXPECT_EQ(Charset::decode("\xE9", "latin1"), "é");
    // The first two bytes are a byte order mark: it selects little-endian and does not appear in
    // the result. The literal is split because the A would otherwise be read as another hex digit
    // of \xFE, and the length is given because the text ends in a NUL.
    EXPECT_EQ(Charset::decode(std::string("\xFF\xFE"
                                          "A\0",
                                          4),
                              "UTF-16"),
              "A");
    EXPECT_EQ(Charset::decode("abc", "no-such-charset"), std::nullopt);
    EXPECT_TRUE(Charset::canonical("ks_c_5601-1987"));
    EXPECT_TRUE(Charset::canonical("Shift_JIS"));
    EXPECT_FALSE(Charset::canonical("no-such-charset"));
    EXPECT_FALSE(Charset::canonical(""));
    EXPECT_EQ(Charset::encode("한", "EUC-KR"), "\xC7\xD1");
    // Latin-1 has no such character, and encoding fails instead of writing a question mark.
    EXPECT_EQ(Charset::encode("한", "ISO-8859-1"), std::nullopt);
}

// The first flag turns quotes and apostrophes into entities, the second drops U+FFFE and U+FFFF,
// which are the two three-byte sequences before the emoji. Whatever the flags, markup characters
// are escaped, the form feed and 0x01 vanish, and the tab stays.
TEST(XmlText, EscapesByFlags) {
    const std::string text = "a&<b>\"'\t\f\x01\xEF\xBF\xBE\xEF\xBF\xBF😀";
    EXPECT_EQ(XmlText::escape(text, true, true), "a&amp;&lt;b&gt;&quot;&apos;\t😀");
    EXPECT_EQ(XmlText::escape(text, false, true), "a&amp;&lt;b&gt;\"'\t😀");
    EXPECT_EQ(XmlText::escape(text, true, false), "a&amp;&lt;b&gt;&quot;&apos;\t\xEF\xBF\xBE\xEF\xBF\xBF😀");
    // U+FFFD differs from the two dropped characters only in its last byte, so a filter that
    // looked at the first two bytes alone would lose it.
    EXPECT_EQ(XmlText::escape("\xEF\xBF\xBD", true, true), "\xEF\xBF\xBD"); // U+FFFD stays
}
