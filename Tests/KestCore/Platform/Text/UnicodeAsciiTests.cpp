// test-label: fixed-start
#include "KestCore/Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

using namespace KestCore;

namespace {

// Gives the expected case mapping straight from ICU. The root locale keeps it independent of the
// machine's settings; under Turkish rules, for instance, i would not become I.
std::string icuCase(const std::string& text, bool upper) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (upper) unicode.toUpper(icu::Locale::getRoot());
    else unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

// ASCII is answered without ICU, so that plainly named work never maps it:
// each of the 128 scalars gets the answer ICU gives.
TEST(UnicodeAscii, CategoriesAndCaseAgreeWithICU) {
    std::string every;
    for (char32_t c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(static_cast<int>(c));
        const int8_t type = u_charType(static_cast<UChar32>(c));
        EXPECT_EQ(Unicode::isSpaceSeparator(c), type == U_SPACE_SEPARATOR);
        EXPECT_EQ(Unicode::isControlOrFormat(c), type == U_CONTROL_CHAR || type == U_FORMAT_CHAR);
        // NUL has its categories checked above but stays out of the case text, which therefore
        // holds 1 to 127. Characters without case are in it too, so the mappings must also leave
        // digits and controls alone.
        if (c > 0) every += static_cast<char>(c);
    }
    EXPECT_EQ(Unicode::uppercase(every), icuCase(every, true));
    EXPECT_EQ(Unicode::lowercase(every), icuCase(every, false));
}

// Outside ASCII the answers are ICU's own.
TEST(UnicodeAscii, OtherScriptsStillGoThroughICU) {
    // Case mapping works on whole strings: ß grows into SS, and a capital sigma becomes ς at the
    // end of a word but σ elsewhere. A loop that maps one character at a time would get both
    // wrong.
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    };
    for (const Case& c : std::vector<Case>{{"straße", "STRASSE", "straße"},
                                           {"Ǆemal", "ǄEMAL", "ǆemal"},
                                           {"ΣΊΣΥΦΟΣ", "ΣΊΣΥΦΟΣ", "σίσυφος"},
                                           {"한글 abc", "한글 ABC", "한글 abc"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::uppercase(c.text), c.upper);
        EXPECT_EQ(Unicode::lowercase(c.text), c.lower);
    }
    EXPECT_TRUE(Unicode::isSpaceSeparator(U'\u3000'));
    EXPECT_TRUE(Unicode::isSpaceSeparator(U'\u00A0'));
    // The zero width space is a format character despite its name, and U+0085 is a control
    // character outside ASCII.
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\u200B'));
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\u0085'));
    EXPECT_FALSE(Unicode::isControlOrFormat(U'한'));
}
