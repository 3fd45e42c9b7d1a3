// test-label: platform
#include "KestCore/Platform/Text/Regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Each match as "start:group0|group1|...", "-" for a group that took no part.
std::vector<std::string> described(const Regex& regex, std::string_view text) {
    std::vector<std::string> out;
    // findAll gives no value when it runs out of time, and the loop below does not check for that,
    // so use this helper only with patterns that finish quickly.
    const auto matches = regex.findAll(text);
    for (const auto& match : *matches) {
        // The offset is a pointer difference, which works only because the groups are views into
        // the caller's own text. Group 0 is the whole match, so it is present in each match.
        std::string line = std::to_string(match.groups[0]->data() - text.data()) + ":";
        for (std::size_t i = 0; i < match.groups.size(); ++i)
            line += (i ? "|" : "") + (match.groups[i] ? std::string(*match.groups[i]) : std::string("-"));
        out.push_back(line);
    }
    return out;
}

} // namespace

// In the second case the two Hangul syllables take three bytes each, so "12" starts at 6. A space,
// a four-byte emoji and another space follow it, which puts "3" at 14.
TEST(RegexFindAll, GivesByteViewsOfEveryMatch) {
    struct Case {
        std::string pattern, text;
        std::vector<std::string> matches;
    };
    const std::vector<Case> cases = {
        {"a(b)?", "xaab", {"1:a|-", "2:ab|b"}},
        // Offsets are bytes of the UTF-8 text, not UTF-16 units.
        {"(\\d+)", "한글12 \U0001F600 3", {"6:12|12", "14:3|3"}},
        {"x", "none here", {}},
        // Empty matches advance instead of looping.
        {"z*", "ab", {"0:", "1:", "2:"}},
    };
    for (const auto& c : cases) EXPECT_EQ(described(*Regex::compile(c.pattern), c.text), c.matches) << c.pattern;
}

TEST(RegexFindAll, ViewsStayOnInvalidBytes) {
    const std::string text = "\xFFkey=\xC3(";
    const auto matches = Regex::compile("key=(.)")->findAll(text);
    ASSERT_EQ(matches->size(), 1u);
    // 0xC3 is a lead byte without its trail, yet the dot matches it. The view covers that one
    // original byte, not the three bytes of a replacement character.
    EXPECT_EQ(*(*matches)[0].groups[1], "\xC3");
}

TEST(RegexFindAll, StopsAtTheTimeLimit) {
    // The nested repeats can split a run of letters in exponentially many ways, and with no b in
    // the text all of them fail. The second argument is the limit that ends the search; the result
    // is then no value at all, which differs from an empty list of matches.
    const auto regex = Regex::compile("(a+)+b", 1);
    EXPECT_FALSE(regex->findAll(std::string(40, 'a')));
}

// The result is the whole match and not its group: the first case keeps "charset = " and the
// opening quote, and stops before the closing quote because the class does not contain it.
TEST(Regex, FirstMatchScansFromTheStart) {
    struct Case {
        std::string pattern, text;
        std::optional<std::string> match;
    };
    const std::vector<Case> cases = {
        {R"(charset\s*=\s*["']?([a-z0-9_\-]+))", "a charset = 'euc-kr' b charset=utf-8", "charset = 'euc-kr"},
        {R"(\d+)", "x 12 34", "12"},
        {R"(\s+)", "a\u3000\u00A0b", "\u3000\u00A0"}, // Unicode white space
        {R"(한+)", "가한한나", "한한"},
        {R"(\d+)", "none", std::nullopt},
        {R"(x*)", "abc", ""}, // an empty match is a match
    };
    for (const auto& c : cases) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex) << c.pattern;
        EXPECT_EQ(regex->firstMatch(c.text), c.match) << c.pattern;
    }
}

TEST(Regex, FirstMatchGivesUpAtTheTimeLimit) {
    const auto regex = Regex::compile("(a+)+b", 1);
    ASSERT_TRUE(regex);
    // Running out of time looks the same as finding nothing: both give no value, so a caller
    // cannot tell them apart here.
    EXPECT_FALSE(regex->firstMatch(std::string(40, 'a')));
}
