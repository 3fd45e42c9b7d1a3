// test-label: cli
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/CLI/FakeCLIBackend.hpp"
#include "Support/TestSupport.hpp"

#include <condition_variable>
#include <csignal>
#include <fstream>

using namespace KestCore;

namespace {

// In the child of the death test: a conversion is interrupted while it runs.
[[noreturn]] void interruptedConversion(const fs::path& input, const fs::path& marker) {
    // Must come before the raise below, since the default action of SIGINT would end the process
    // before the marker is written.
    CLIInterrupt::install();
    KestTest::FakeBackend backend;
    backend.onConvert = [&](const std::vector<fs::path>&, const CancelTokenRef& cancel) {
        fs::create_directories(CLIInterrupt::processFolder() / "job");
        std::ofstream(CLIInterrupt::processFolder() / "job" / "half.png") << "half";
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;
        // Registered before the signal is raised, so the cancellation can't pass unseen. The flag
        // is guarded because the callback may run on another thread.
        cancel->onCancel([&] {
            std::lock_guard guard(lock);
            cancelled = true;
            wake.notify_all();
        });
        std::raise(SIGINT);
        std::unique_lock guard(lock);
        // The predicate returns at once if the cancellation came before the wait began.
        wake.wait(guard, [&] { return cancelled; });
        std::ofstream(marker) << "cancelled";
    };
    KestTest::MemoryOutput output;
    int status = CLIRunner::convert({input}, CLITarget::format("png"), {}, false, backend, output, 0);
    CLIInterrupt::exitProcess(status);
}

} // namespace

TEST(CLIInterrupt, CancelsWaitsCleansUpAndDiesBySignal) {
    KestTest::IsolatedHome home;
    const fs::path input = home.path() / "a.heic", marker = home.path() / "marker";
    std::ofstream(input) << "x";
    // The fast style forks without running the test again from its start, so the child uses the
    // same home, input and marker as the parent.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(interruptedConversion(input, marker), ::testing::KilledBySignal(SIGINT), "");
    // Proves the conversion saw the cancellation before the process died.
    EXPECT_EQ(KestTest::readText(marker), "cancelled");
    bool leftover = false;
    for (const auto& item : fs::directory_iterator(home.path() / ".cache/Kestrand"))
        leftover |= item.path().filename().string().rfind("cli-", 0) == 0;
    EXPECT_FALSE(leftover);
}
