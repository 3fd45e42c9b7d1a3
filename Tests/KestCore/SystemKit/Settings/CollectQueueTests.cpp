// test-label: settings
#include "KestCore/SystemKit/Settings/CollectQueue.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace KestCore;
using Paths = std::vector<std::filesystem::path>;

namespace {
// Checks a queue of file paths that drops repeated paths and can be reordered by position. letters
// turns a character into a path such as /f/A, so that an order of files reads as one word, and the
// positional cases start from a new queue ABCDE and compare it after one edit. Positions start at
// zero, and those outside the list are ignored.
Paths letters(const std::string& text) {
    Paths out;
    for (char c : text) out.push_back("/f/" + std::string(1, c));
    return out;
}
} // namespace

TEST(CollectQueue, AddKeepsFirstSpellingOfEachPath) {
    // The first three normalise to the same path, and the spelling that came first is kept.
    CollectQueue q({"/home/u/a.png", "/home/u/./a.png", "/home/u/x/../a.png", "/home/u/b.png"});
    EXPECT_EQ(q.files(), (Paths{"/home/u/a.png", "/home/u/b.png"}));
    q.add({"/home/u/b.png", "/home/u/a.png"});
    EXPECT_EQ(q.files().size(), 2u);
    // Removal compares spellings exactly.
    q.remove(std::filesystem::path("/home/u/x/../a.png"));
    EXPECT_EQ(q.files().size(), 2u);
    q.remove(std::filesystem::path("/home/u/a.png"));
    EXPECT_EQ(q.files(), (Paths{"/home/u/b.png"}));
    q.clear();
    EXPECT_TRUE(q.files().empty());
}

TEST(CollectQueue, PositionalEdits) {
    struct Case {
        const char* name;
        std::function<void(CollectQueue&)> edit;
        std::string after;
    };
    const Case cases[] = {
        {"move 0,2 to 4",
         [](CollectQueue& q) {
             // The target counts in the list before the move: A and C are taken out and put in
             // front of E, which was at 4, giving BDACE.
             q.move({0, 2}, 4);
         },
         "BDACE"},
        {"move 3,4 to 0",
         [](CollectQueue& q) {
             q.move({3, 4}, 0);
         },
         "DEABC"},
        {"move 1 to 1", [](CollectQueue& q) { q.move({1}, 1); }, "ABCDE"},
        {"move 1 to 2", [](CollectQueue& q) { q.move({1}, 2); }, "ABCDE"},
        {"move past the end appends",
         [](CollectQueue& q) {
             q.move({0, 1}, 99);
         },
         "CDEAB"},
        {"positions outside the list are ignored",
         [](CollectQueue& q) {
             // Only 1 lies in the list, so B alone moves to the front.
             q.move({1, 9, 70}, 0);
         },
         "BACDE"},
        {"nothing in range moves nothing",
         [](CollectQueue& q) {
             q.move({5, 6}, 0);
         },
         "ABCDE"},
        {"remove 1 and 7",
         [](CollectQueue& q) {
             // Naming the set type selects removal by position, as remove also accepts a path.
             q.remove(std::set<std::size_t>{1, 7});
         },
         "ACDE"},
        {"move up 0", [](CollectQueue& q) { q.moveUp(0); }, "ABCDE"},
        {"move up 2", [](CollectQueue& q) { q.moveUp(2); }, "ACBDE"},
        {"move up past the end", [](CollectQueue& q) { q.moveUp(5); }, "ABCDE"},
        {"move down the last", [](CollectQueue& q) { q.moveDown(4); }, "ABCDE"},
        {"move down 0", [](CollectQueue& q) { q.moveDown(0); }, "BACDE"},
    };
    for (const auto& c : cases) {
        CollectQueue q(letters("ABCDE"));
        c.edit(q);
        EXPECT_EQ(q.files(), letters(c.after)) << c.name;
    }
}
