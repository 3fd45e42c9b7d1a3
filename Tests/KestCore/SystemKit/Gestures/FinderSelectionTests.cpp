// test-label: services
#include "KestCore/SystemKit/Gestures/FinderSelection.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

namespace {

using namespace KestCore;
using Paths = std::vector<std::filesystem::path>;

// A piece survives if it starts with a slash and has not been seen before. "/x/new\nline.txt\n/y"
// splits into "/x/new", "line.txt" and "/y"; the middle one is relative and goes, so a file name
// holding a line break comes out as the path of its first part. Since nothing is trimmed, " ~/no"
// fails on its leading space while "/a " keeps its trailing one.
TEST(FinderSelection, ParseSplitsAtEveryLineBreakAndKeepsAbsolutePathsOnce) {
    struct Case {
        const char* name;
        std::string text;
        Paths expected;
    } cases[] = {
        {"LF", "/a\n/b\n", {"/a", "/b"}},
        {"CR", "/a\r/b\r", {"/a", "/b"}},
        {"CRLF is one break", "/a\r\n/b", {"/a", "/b"}},
        {"empty lines", "\n\n/a\n\n\n/b\n", {"/a", "/b"}},
        {"U+2028, U+2029, U+0085, VT, FF", "/a\u2028/b\u2029/c\u0085/d\v/e\f/f", {"/a", "/b", "/c", "/d", "/e", "/f"}},
        {"duplicates keep the first place", "/b\n/a\n/b\n/a\n", {"/b", "/a"}},
        {"a break inside a name leaves its first part", "/x/new\nline.txt\n/y", {"/x/new", "/y"}},
        {"relative and URL pieces go", "a.txt\nfile:///z\n/ok\n ~/no", {"/ok"}},
        {"nothing is trimmed", "/a \n /b\n", {"/a "}},
        {"no final break", "/last", {"/last"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinderSelection::parse(c.text), c.expected);
    }
}

// The checks come in order: not running is a failure, not in front when that is required is an
// empty selection, and the copy is tried after both have passed.
TEST(FinderSelection, ReadKeepsItsContractOverTheDesktop) {
    using Failure = FinderSelection::Failure;
    struct Case {
        const char* name;
        bool running;
        bool frontmost;
        bool requireFrontmost;
        // What the copy step hands back: text to parse, or a failure that read must pass on
        // unchanged.
        std::variant<std::string, Failure> copied;
        FinderSelection::Result expected;
        // Whether the copy step may run at all. "Another window in front" and "nothing copied"
        // both give empty Paths, so the result alone could not tell them apart.
        bool reads;
    } cases[] = {
        {"no file manager", false, false, false, std::string("/a\n"), Failure{Failure::Kind::notRunning, {}}, false},
        {"another window in front", true, false, true, std::string("/a\n"), Paths{}, false},
        {"in front", true, true, true, std::string("/a\n/a\n/b\n"), Paths{"/a", "/b"}, true},
        {"anywhere reads behind others", true, false, false, std::string("/a\n"), Paths{"/a"}, true},
        {"nothing copied", true, true, true, std::string(), Paths{}, true},
        {"unreadable clipboard", true, true, false, Failure{Failure::Kind::other, "timeout"},
         Failure{Failure::Kind::other, "timeout"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool read = false;
        // The callbacks hold references to c and read, so the desktop must not outlive this round
        // of the loop.
        FinderSelection::Desktop desktop{[&] { return c.running; }, [&] { return c.frontmost; },
                                         [&] {
                                             read = true;
                                             return c.copied;
                                         }};
        EXPECT_EQ(FinderSelection::read(c.requireFrontmost, desktop), c.expected);
        EXPECT_EQ(read, c.reads);
    }
}

TEST(FinderSelection, FailuresSayWhatHappenedInTheFileManagersWords) {
    using Failure = FinderSelection::Failure;
    // The English wording is pinned by naming the language. The checks after it compare with
    // L10n::t instead, so they hold whichever language is current.
    EXPECT_EQ(L10n::text("finder.error.other", "en", std::array{TextArgument(std::string("boom"))}),
              "Couldn't read the file manager selection: boom");
    EXPECT_EQ(Failure({Failure::Kind::other, "boom"}).errorDescription(), L10n::t("finder.error.other", "boom"));
    EXPECT_EQ(Failure({Failure::Kind::notRunning, {}}).errorDescription(), L10n::t("finder.error.notRunning"));
    // The detail text takes part in equality, so the "timeout" row in the test above checks the
    // message as well as the kind.
    EXPECT_NE(Failure({Failure::Kind::other, "a"}), Failure({Failure::Kind::other, "b"}));
}

} // namespace
