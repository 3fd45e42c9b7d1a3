// test-label: cli
#include "KestCore/SystemKit/CLI/Glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

TEST(Glob, MatchesNamePatterns) {
    struct Case {
        std::string pattern, name;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"jpg", "IMG.JPG", true},
        {"jpg", "b.jpg", true},
        {".jpg", "b.jpg", true},
        {"jpg", "jpg", true},
        {"jpg", "b.jpeg", false},
        {"*.heic", "A.HEIC", true},
        {"photo?.png", "photo1.png", true},
        {"photo?.png", "photo10.png", false},
        {"tar.gz", "a.tar.gz", false},
        {"*.tar.gz", "a.tar.gz", true},
        {"report.pdf", "REPORT.PDF", true},
        {"report.pdf", "other.pdf", false},
        {"*", "", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*a", "banana", true},
        {"*.", "a*.", true},
        {"caf?.txt", "cafe\u0301.txt", true},  // a letter with a combining mark is one character
        {"café.txt", "cafe\u0301.txt", true},  // canonically equal forms match
        {"??.txt", "\u1100\u1161.txt", false}, // one Hangul syllable written with two jamo
        {"a?.txt", "a\xff.txt", true},         // a byte that is not UTF-8 is one character
        {"a??.txt", "a\xe2\x82.txt", false},   // and so is a cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(Glob::match(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}
