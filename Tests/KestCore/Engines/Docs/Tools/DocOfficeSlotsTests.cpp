// test-label: doc-tools
#include "KestCore/Engines/Docs/Tools/DocOfficeSlots.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// A barrier the bodies wait at until the test opens it.
class Barrier {
public:
    // Sets the flag under the lock, so a waiter that has just found it false cannot miss the
    // notification. The barrier never closes again, and a wait that starts after open returns at
    // once. All waiters are woken because two bodies may stand at the same barrier.
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        // The predicate is checked before the first sleep and after each wake-up, which covers
        // both a barrier opened early and a spurious wake-up.
        changed_.wait(guard, [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Another process's hold on a profile: a lock on its own open file.
struct ForeignLock {
    explicit ForeignLock(const fs::path& profile) {
        fs::create_directories(profile);
        // Creates the lock file when the profile has never been lent, so a hold can be taken on a
        // profile that does not exist yet.
        fd = ::open((profile / ".kestrand-slot.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A flock belongs to the open file description, not to the process, so this separate open
        // conflicts with other opens of the file even inside one test program. LOCK_NB turns a
        // lock that is already held into a failed expectation instead of a hang.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    // The lock goes with its only descriptor, so the hold lasts exactly as long as the object's
    // scope.
    ~ForeignLock() { ::close(fd); }
    int fd = -1;
};

std::string slotOf(const fs::path& profile) { return profile.filename().string(); }

} // namespace

TEST(DocOfficeSlots, AFreshProfileGetsTheSettingsOnceAndKeepsLaterRewrites) {
    KestTest::TempFolder temp;
    DocOfficeSlots slots(temp.path());
    CancelToken cancel;
    const fs::path settings = temp / "profile-0" / "user" / "registrymodifications.xcu";

    // The value the body returns comes back through with, which is how these tests learn which
    // profile was lent.
    EXPECT_EQ(slots.with(cancel, [](const fs::path& profile) { return profile; }), temp / "profile-0");
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
        "oor:op=\"fuse\"><value>3</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
        "oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
        "oor:op=\"fuse\"><value>false</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
        "oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" "
        "oor:op=\"fuse\"><value>0</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Calc/Content/Update\"><prop oor:name=\"Link\" "
        "oor:op=\"fuse\"><value>1</value></prop></item>\n"
        "</oor:items>";
    EXPECT_EQ(KestTest::readText(settings), expected);

    // The office suite rewrites the file; a later lend leaves that alone.
    temp.write("profile-0/user/registrymodifications.xcu", "rewritten");
    // Here the user folder exists but the settings file does not, so the settings must depend on
    // the file and not on its folder.
    temp.write("profile-1/user/other.txt", "a user folder without settings");
    // Two lends are needed to visit both folders: profile-0 was released last, so the first of
    // these gets profile-1 and the second gets profile-0 with its rewritten file.
    slots.with(cancel, [](const fs::path&) { return 0; });
    slots.with(cancel, [](const fs::path&) { return 0; });
    EXPECT_EQ(KestTest::readText(settings), "rewritten");
    EXPECT_EQ(KestTest::readText(temp / "profile-1" / "user" / "registrymodifications.xcu"), expected);
}

TEST(DocOfficeSlots, TwoRunAtOnceAndTheThirdGetsTheFolderReleasedFirst) {
    KestTest::TempFolder temp;
    DocOfficeSlots slots(temp.path());
    CancelToken cancel;
    Barrier first, second;
    std::atomic<int> running{0}, most{0};
    auto body = [&](Barrier& gate) {
        return [&](const fs::path& profile) {
            int now = ++running;
            // Raises the recorded peak without a lock. A failed exchange reloads seen, and the
            // loop ends once the stored peak is at least now: with most at 1 and now at 2 it
            // stores 2, while a peak that is already 2 is left alone.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
            gate.wait();
            --running;
            return slotOf(profile);
        };
    };
    // The yield loop after each start waits until that body is inside, so a surely holds profile-0
    // before b asks and b gets profile-1.
    auto a = std::async(std::launch::async, [&] { return slots.with(cancel, body(first)); });
    while (running < 1) std::this_thread::yield();
    auto b = std::async(std::launch::async, [&] { return slots.with(cancel, body(second)); });
    while (running < 2) std::this_thread::yield();
    std::atomic<bool> thirdStarted{false};
    auto c = std::async(std::launch::async, [&] {
        return slots.with(cancel, [&](const fs::path& profile) {
            thirdStarted = true;
            return slotOf(profile);
        });
    });
    // Half a second gives a third body time to start if it were wrongly let in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(thirdStarted);
    // The higher folder is released first, so that the third call shows it takes what came free
    // and not simply the lowest number.
    second.open();
    EXPECT_EQ(b.get(), "profile-1");
    // Call a still holds profile-0 here, so one release is enough to let the waiting call through.
    EXPECT_EQ(c.get(), "profile-1");
    first.open();
    EXPECT_EQ(a.get(), "profile-0");
    EXPECT_EQ(most, 2);
}

TEST(DocOfficeSlots, CancellingAWaitingCallTakesNoSlot) {
    KestTest::TempFolder temp;
    DocOfficeSlots slots(temp.path());
    CancelToken quiet;
    Barrier release;
    std::atomic<int> holding{0};
    auto hold = [&] {
        return slots.with(quiet, [&](const fs::path&) {
            ++holding;
            release.wait();
            return 0;
        });
    };
    auto a = std::async(std::launch::async, hold);
    auto b = std::async(std::launch::async, hold);
    while (holding < 2) std::this_thread::yield();

    CancelToken cancel;
    bool ran = false;
    auto waiting = std::async(std::launch::async, [&] {
        return slots.with(cancel, [&](const fs::path&) {
            // A plain bool will do, because it is read only after get has returned or thrown, and
            // that orders it after the task.
            ran = true;
            return 0;
        });
    });
    // Leaves the call time to reach its wait, so the cancel meets a waiting call and not one that
    // has yet to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.cancel();
    EXPECT_THROW(waiting.get(), CancelledError);
    EXPECT_FALSE(ran);
    release.open();
    a.get();
    b.get();
    // Both slots are free again.
    Barrier both;
    std::atomic<int> inside{0};
    auto meet = [&] {
        return slots.with(quiet, [&](const fs::path& p) {
            // Neither body can leave until both are inside, so this finishes only if two slots can
            // be lent at once. A slot lost to the cancelled call would leave the test hanging
            // here.
            if (++inside == 2) both.open();
            both.wait();
            return slotOf(p);
        });
    };
    auto x = std::async(std::launch::async, meet);
    auto y = std::async(std::launch::async, meet);
    EXPECT_NE(x.get(), y.get());
}

TEST(DocOfficeSlots, SlotsComeBackAfterAThrowAndInReleaseOrder) {
    KestTest::TempFolder temp;
    DocOfficeSlots slots(temp.path());
    CancelToken cancel;
    EXPECT_THROW(slots.with(cancel, [](const fs::path&) -> int { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
    std::vector<std::string> lent;
    for (int i = 0; i < 3; ++i) lent.push_back(slots.with(cancel, [](const fs::path& p) { return slotOf(p); }));
    // The call that threw had profile-0 and put it back behind profile-1. The lends then
    // alternate, each returned folder going to the end: 1, 0, 1.
    EXPECT_EQ(lent, (std::vector<std::string>{"profile-1", "profile-0", "profile-1"}));

    // A token cancelled before the call still gets a slot that is free at once.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(slots.with(cancelled, [](const fs::path& p) { return slotOf(p); }), "profile-0");
}

TEST(DocOfficeSlots, AProfileAnotherProcessHoldsIsPassedOver) {
    KestTest::TempFolder temp;
    DocOfficeSlots slots(temp.path());
    CancelToken cancel;
    {
        ForeignLock held(temp / "profile-0");
        EXPECT_EQ(slots.with(cancel, [](const fs::path& p) { return slotOf(p); }), "profile-1");
        // Asked again because profile-1 has just been released: the folder held elsewhere is still
        // skipped, though it is next in turn.
        EXPECT_EQ(slots.with(cancel, [](const fs::path& p) { return slotOf(p); }), "profile-1");
    }
    EXPECT_EQ(slots.with(cancel, [](const fs::path& p) { return slotOf(p); }), "profile-0");

    // Both held elsewhere: the call waits, and a cancel ends the wait.
    ForeignLock zero(temp / "profile-0"), one(temp / "profile-1");
    bool ran = false;
    auto waiting = std::async(std::launch::async, [&] {
        return slots.with(cancel, [&](const fs::path&) {
            ran = true;
            return 0;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel.cancel();
    EXPECT_THROW(waiting.get(), CancelledError);
    EXPECT_FALSE(ran);
}

TEST(DocOfficeSlots, AProfileThatCannotBeMadeFailsBeforeTheBodyAndFreesTheSlot) {
    KestTest::TempFolder temp;
    // The root is a regular file, so no profile folder can be created below it.
    const fs::path blocked = temp.write("not-a-folder", "x");
    DocOfficeSlots slots(blocked);
    CancelToken cancel;
    // There are two slots, so a third try is the one that would wait forever if a failed call kept
    // its slot.
    for (int i = 0; i < 3; ++i) {
        bool ran = false;
        EXPECT_THROW(slots.with(cancel,
                                [&](const fs::path&) {
                                    ran = true;
                                    return 0;
                                }),
                     FileError);
        EXPECT_FALSE(ran);
    }
}
