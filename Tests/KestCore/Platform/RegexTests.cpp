// test-label: platform
#include "KestCore/Platform/Regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

// Checks that a search returns the first stretch of text that a pattern matches, tells an empty
// match from none, and comes back from a pattern that backtracks without a useful end.
TEST(Regex, FirstMatchScansFromTheStart) {
    struct Case {
        std::string pattern, text;
        std::optional<std::string> match;
    };
    // The first match stops before the closing quote, which its pattern does not include.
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
    // Forty letters without a `b` can be split between the nested repeats in exponentially many
    // ways.
    const auto regex = Regex::compile("(a+)+b", 1);
    ASSERT_TRUE(regex);
    EXPECT_FALSE(regex->firstMatch(std::string(40, 'a')));
}
