// test-label: shell
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace KestCore;
using namespace std::chrono_literals;

namespace {

TEST(MainThreadSeamsTests, ManualQueueRunsInOrderAlsoWhatItemsPost) {
    ManualMainQueue queue;
    std::vector<int> ran;
    queue.post([&] {
        ran.push_back(1);
        queue.post([&] { ran.push_back(3); });
    });
    std::thread([&] { queue.post([&] { ran.push_back(2); }); }).join();
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_EQ(queue.runPending(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(MainThreadSeamsTests, ManualClockFiresInTimeOrder) {
    struct Case {
        const char* name;
        double advance; // seconds, in one step
        std::vector<std::string> fired;
    };
    const std::vector<Case> cases = {
        {"before anything is due", 0.9, {}},
        {"a tick and the one-shot timer between ticks", 2.5, {"tick 1", "once 1.5", "tick 2"}},
        {"a due time reached exactly fires", 1.5, {"tick 1", "once 1.5"}},
        // The repeating one cancels itself at its third tick.
        {"a timer that cancels itself stops", 10, {"tick 1", "once 1.5", "tick 2", "tick 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        const auto start = clock.now();
        std::vector<std::string> fired;
        auto seconds = [&] { return Numbers::text(std::chrono::duration<double>(clock.now() - start).count()); };
        std::unique_ptr<Timer> ticks;
        int count = 0;
        ticks = clock.every(1s, [&] {
            fired.push_back("tick " + seconds());
            if (++count == 3) ticks->cancel();
        });
        auto once = clock.after(1.5s, [&] { fired.push_back("once " + seconds()); });
        clock.advance(Seconds(c.advance));
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(seconds(), Numbers::text(c.advance));
    }
}

TEST(MainThreadSeamsTests, DroppedTimerNeverFires) {
    ManualClock clock;
    int fired = 0;
    clock.every(1s, [&] { ++fired; }); // the handle is dropped at once
    {
        auto timer = clock.after(1s, [&] { ++fired; });
    }
    clock.advance(5s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.scheduled(), 0u);
}

TEST(MainThreadSeamsTests, SystemClockPostsToTheMainQueue) {
    auto queue = std::make_shared<ManualMainQueue>();
    auto clock = Clock::system(queue);
    int ticks = 0;
    auto timer = clock->every(10ms, [&] { ++ticks; });
    ASSERT_TRUE(queue->waitForPending(2, 10s));
    EXPECT_EQ(ticks, 0) << "nothing runs off the main thread";
    timer->cancel();
    queue->runPending();
    EXPECT_EQ(ticks, 0) << "calls posted before the cancel do not run after it";

    int fired = 0;
    auto once = clock->after(0s, [&] { ++fired; });
    ASSERT_TRUE(queue->waitForPending(1, 10s));
    clock.reset();
    queue->runPending();
    EXPECT_EQ(fired, 0) << "a clock that is gone drops what it posted";
}

TEST(MainThreadSeamsTests, ObservableTellsWhoIsStillSubscribed) {
    struct Model : Observable {
        void change() { notifyChanged(); }
    } model;
    std::vector<std::string> told;
    Observable::Token second = 0, first = 0;
    first = model.subscribe([&] {
        told.push_back("first");
        model.unsubscribe(second);
        model.unsubscribe(first);
    });
    second = model.subscribe([&] { told.push_back("second"); });
    auto third = model.subscribe([&] { told.push_back("third"); });
    EXPECT_NE(first, 0u);
    model.change();
    EXPECT_EQ(told, (std::vector<std::string>{"first", "third"}));
    model.unsubscribe(third);
    model.unsubscribe(12345);
    model.change();
    EXPECT_EQ(told.size(), 2u);
}

TEST(MainThreadSeamsTests, InteractionTraceLines) {
    KestTest::TempFolder folder;
    const char* saved = std::getenv("TMPDIR");
    std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", folder.path().c_str(), 1);

    bool built = false;
    InteractionLog::switchOn(false);
    InteractionLog::event([&] {
        built = true;
        return std::string("off");
    });
    EXPECT_FALSE(built) << "an event's text is built only when the trace is on";
    EXPECT_FALSE(std::filesystem::exists(InteractionLog::file()));

    InteractionLog::switchOn(true);
    double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    InteractionLog::event([] { return std::string("kernel job to-png state=queued outputs=0"); });
    InteractionLog::event([] { return std::string("두 번째 줄"); });
    InteractionLog::switchOn(false);

    auto file = InteractionLog::file();
    EXPECT_EQ(file.parent_path(), folder.path());
    EXPECT_EQ(file.filename(), "Kestrand-interaction-" + std::to_string(::getpid()) + ".log");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto lines = KestTest::lines(KestTest::readText(file));
    ASSERT_EQ(lines.size(), 2u);
    auto space = lines[0].find(' ');
    ASSERT_NE(space, std::string::npos);
    auto time = Numbers::parseDouble(lines[0].substr(0, space));
    ASSERT_TRUE(time);
    EXPECT_GE(*time, before - 1);
    EXPECT_EQ(lines[0].substr(space + 1), "kernel job to-png state=queued outputs=0");
    EXPECT_EQ(lines[1].substr(lines[1].find(' ') + 1), "두 번째 줄");

    if (previous) ::setenv("TMPDIR", previous->c_str(), 1);
    else ::unsetenv("TMPDIR");
}

} // namespace
