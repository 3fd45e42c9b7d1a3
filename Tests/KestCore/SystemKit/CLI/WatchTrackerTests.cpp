// test-label: cli
#include "KestCore/SystemKit/CLI/WatchTracker.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>

using namespace KestCore;

namespace {

using Clock = std::chrono::system_clock;

WatchTracker::Entry entry(const std::string& path, std::int64_t size, int second = 0) {
    return {path, size, Clock::time_point(std::chrono::seconds(second)), {}};
}

using Paths = std::vector<fs::path>;

} // namespace

TEST(WatchTracker, OffersFilesOnceTheySettle) {
    WatchTracker tracker({"png", "*.jpg"});
    const auto old = entry("/w/old.png", 1);
    // Each step is one listing and the files it makes ready.
    struct Step {
        std::vector<WatchTracker::Entry> listing;
        Paths ready;
    };
    const std::vector<Step> steps = {
        {{old}, {}}, // first scan only primes
        {{old, entry("/w/b.png", 1), entry("/w/a.jpg", 5), entry("/w/x.txt", 1)}, {}},
        {{old, entry("/w/b.png", 1), entry("/w/a.jpg", 9), entry("/w/x.txt", 1)}, {"/w/b.png"}}, // a.jpg grew
        {{old, entry("/w/b.png", 1), entry("/w/a.jpg", 9, 3)}, {}}, // new date: not settled yet
        {{entry("/w/old.png", 7), entry("/w/b.png", 2), entry("/w/a.jpg", 9, 3), entry("/w/z.png", 1),
          entry("/w/c.png", 1)},
         {"/w/a.jpg"}},                                                           // old and done files stay done
        {{entry("/w/z.png", 1), entry("/w/c.png", 1)}, {"/w/c.png", "/w/z.png"}}, // one batch, sorted by path
        {{}, {}},                                                                 // everything vanished
        {{}, {}},
        {{entry("/w/old.png", 7)}, {}},
        {{entry("/w/old.png", 7)}, {"/w/old.png"}}, // came back: counts as new
    };
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(tracker.scan(steps[i].listing), steps[i].ready) << "scan " << i;
    EXPECT_TRUE(tracker.seen.empty());
}

TEST(WatchTracker, NeverOffersItsOwnResults) {
    WatchTracker tracker;
    tracker.scan({});
    tracker.scan({entry("/w/a.heic", 1)});
    EXPECT_EQ(tracker.scan({entry("/w/a.heic", 1)}), Paths{"/w/a.heic"});
    tracker.markDone({"/w/a.png"});
    tracker.scan({entry("/w/a.heic", 1), entry("/w/a.png", 4)});
    EXPECT_TRUE(tracker.scan({entry("/w/a.heic", 1), entry("/w/a.png", 4)}).empty());
}

TEST(WatchTracker, ListsFoldersWithoutHiddenOrSkippedParts) {
    KestTest::TempFolder folder;
    for (const char* name : {"top.png", ".hidden.png", "sub/deep.png", "sub/more/deeper.png", ".git/x.png",
                             "converted/out.png", "Thing.rtfd/inside.png", "sub/converted/kept.png"})
        folder.write(name, "data");
    fs::create_symlink(folder / "top.png", folder / "link.png");
    auto names = [&](bool recursive, const fs::path& skipping) {
        std::vector<std::string> out;
        for (const auto& e : watchListing(folder.path(), recursive, skipping))
            out.push_back(fs::relative(e.url, folder.path()).string());
        std::sort(out.begin(), out.end());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(false, folder / "converted"), Names{"top.png"});
    EXPECT_EQ(names(true, folder / "converted"),
              (Names{"sub/converted/kept.png", "sub/deep.png", "sub/more/deeper.png", "top.png"}));
    EXPECT_EQ(names(true, folder / "sub/"), (Names{"converted/out.png", "top.png"}));
    // Results written into the watched folder itself must not hide the whole tree.
    EXPECT_EQ(names(true, folder.path()).size(), 5u);
    EXPECT_TRUE(watchListing(folder / "nothing", true, {}).empty());
    auto entries = watchListing(folder.path(), false, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 4);
}
