// test-label: watch
#include "KestCore/Kernel/Watch/SettleTracker.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
using Signature = SettleTracker::Signature;
namespace fs = std::filesystem;

namespace {

// The tracker is handed its time on every call, so the tests move a made-up clock and never sleep.
const auto t0 = SettleTracker::Clock::time_point{} + std::chrono::hours(1);
// The cast is needed because a duration in fractional seconds does not convert to the clock's
// whole ticks by itself.
SettleTracker::Clock::time_point at(double s) {
    return t0 + std::chrono::duration_cast<SettleTracker::Clock::duration>(std::chrono::duration<double>(s));
}
const auto date = std::chrono::system_clock::time_point{} + std::chrono::seconds(1700000000);
// The date is the same for every signature, so two of them differ only by size.
Signature sig(std::int64_t size) { return {size, date}; }

} // namespace

// The interval runs from the first sight of a signature, and seeing the same one again does not
// restart it: first seen at 0, it settles at 2.0 despite the sightings up to 1.5.
TEST(SettleTracker, SettlesAfterTheIntervalOnceAndAgainAfterAChange) {
    SettleTracker tracker(2);
    for (double s : {0.0, 0.5, 1.0, 1.5}) tracker.observe("/w/a.png", sig(10), at(s));
    EXPECT_TRUE(tracker.settled(at(1.5)).empty());
    EXPECT_EQ(tracker.settled(at(2.0)), std::vector<std::string>{"/w/a.png"});
    EXPECT_TRUE(tracker.pending.empty());
    EXPECT_EQ(tracker.processed.at("/w/a.png"), sig(10));

    // The signature equals the one already handed on, so the file does not become pending again.
    tracker.observe("/w/a.png", sig(10), at(3));
    EXPECT_TRUE(tracker.pending.empty());
    tracker.observe("/w/a.png", sig(30), at(3));
    EXPECT_TRUE(tracker.settled(at(4.9)).empty());
    EXPECT_EQ(tracker.settled(at(5)), std::vector<std::string>{"/w/a.png"});

    tracker.observe("/w/b.png", sig(10), at(10));
    // The new size restarts the wait at 11, so the file settles at 13 and not at 12.
    tracker.observe("/w/b.png", sig(20), at(11));
    EXPECT_TRUE(tracker.settled(at(12.9)).empty());
    EXPECT_EQ(tracker.settled(at(13)).size(), 1u);
}

TEST(SettleTracker, EmptyVanishedAndForgottenFiles) {
    SettleTracker tracker(2);
    // An empty file stays pending however long it waits, since a size of zero may mean that the
    // writer has only just created it.
    tracker.observe("/w/empty", sig(0), at(0));
    EXPECT_TRUE(tracker.settled(at(1000)).empty());
    EXPECT_EQ(tracker.pendingPaths(), std::vector<std::string>{"/w/empty"});

    tracker.observe("/w/a.png", sig(10), at(0));
    EXPECT_EQ(tracker.settled(at(2)).size(), 1u);
    tracker.observe("/w/a.png", sig(11), at(3));
    // No signature means that the file is gone. The pending entry is dropped, but the processed
    // record stays, which lets an unchanged return be recognised.
    tracker.observe("/w/a.png", std::nullopt, at(4));
    EXPECT_FALSE(tracker.pending.count("/w/a.png"));
    EXPECT_TRUE(tracker.processed.count("/w/a.png"));
    tracker.observe("/w/a.png", sig(10), at(5)); // back as it was handed on
    EXPECT_TRUE(tracker.settled(at(100)).empty());

    // Forgetting also drops the processed record, so the same signature counts as new and settles
    // again after the interval.
    tracker.forget("/w/a.png");
    tracker.observe("/w/a.png", sig(10), at(100));
    EXPECT_EQ(tracker.settled(at(102)), std::vector<std::string>{"/w/a.png"});

    // Observed in reverse order of path, to show that settled returns its paths sorted.
    for (std::string p : {"/w/c/a.png", "/w/b.png", "/w/a.png"}) {
        tracker.forget(p);
        tracker.observe(p, sig(5), at(200));
    }
    // "/w/empty" is still pending from the start of the test and must not appear here.
    EXPECT_EQ(tracker.settled(at(202)), (std::vector<std::string>{"/w/a.png", "/w/b.png", "/w/c/a.png"}));
}

TEST(SettleTracker, SignaturesOfRegularFilesOnly) {
    KestTest::TempFolder temp;
    fs::path empty = temp.write("empty", "");
    fs::path file = temp.write("file", "12345");
    fs::create_directory(temp / "folder");
    // The link points to a regular file, so a signature that followed links would wrongly accept
    // it.
    fs::create_symlink(file, temp / "link");
    auto emptySig = SettleTracker::signature(empty);
    // An assertion, because the lines below read through the optional.
    ASSERT_TRUE(emptySig);
    EXPECT_EQ(emptySig->size, 0);
    EXPECT_TRUE(emptySig->modified);
    EXPECT_EQ(SettleTracker::signature(file)->size, 5);
    for (const char* name : {"folder", "link", "missing"}) EXPECT_FALSE(SettleTracker::signature(temp / name)) << name;
}
