// test-label: platform
#include "KestCore/Platform/Text/Graphemes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    for (auto piece : Graphemes::split(text)) out.emplace_back(piece);
    return out;
}

} // namespace

TEST(Graphemes, SplitsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::vector<std::string> characters;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"cafe\u0301", {"c", "a", "f", "e\u0301"}},
        {"\u1100\u1161\u11A8!", {"\u1100\u1161\u11A8", "!"}},
        {"\U0001F469\u200D\U0001F4BB.", {"\U0001F469\u200D\U0001F4BB", "."}},
        {"\r\n\n", {"\r\n", "\n"}},
        {"a\tb\n", {"a", "\t", "b", "\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pieces(c.text), c.characters) << c.text;
        EXPECT_EQ(Graphemes::count(c.text), c.characters.size()) << c.text;
    }
}

TEST(Graphemes, KeepsInvalidUTF8ByteForByte) {
    struct Case {
        std::string text;
        std::vector<std::string> characters;
    };
    const std::vector<Case> cases = {
        {"a\xff"
         "b",
         {"a", "\xff", "b"}},
        {"\xfe\xff", {"\xfe", "\xff"}},
        {"\xc3", {"\xc3"}}, // a lead byte at the end
        {"\xc3"
         "a",
         {"\xc3", "a"}},                            // a lead byte without its trail
        {"\xe2\x82", {"\xe2\x82"}},                 // a cut three-byte sequence is one character
        {"\x80\x80", {"\x80", "\x80"}},             // stray trail bytes
        {"\xc0\xaf", {"\xc0", "\xaf"}},             // an overlong slash
        {"\xed\xa0\x80", {"\xed", "\xa0", "\x80"}}, // an encoded surrogate
        {"\xff\xcc\x81", {"\xff\xcc\x81"}},         // a combining mark clings to the stand-in
        {std::string("a\0b", 3), {"a", std::string(1, '\0'), "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got = pieces(c.text);
        EXPECT_EQ(got, c.characters) << ::testing::PrintToString(c.text);
        std::string joined;
        for (const auto& piece : got) joined += piece;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(Graphemes, PrefixEndsOnACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t maxBytes, length;
    };
    const std::vector<Case> cases = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"ae\u0301x", 2, 1}, // the accent may not be cut from its letter
        {"ae\u0301x", 4, 4},
        {"\uD55C\uD55C", 4, 3}, // never inside a multi-byte character
        {"a\xff\xff", 2, 2},
        {"\xe2\x82"
         "a",
         1, 0}, // a cut sequence stays whole as well
        {"x", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Graphemes::prefixLength(c.text, c.maxBytes), c.length) << ::testing::PrintToString(c.text);
}
