// test-label: shell-actions
// A watch folder's hit converted through a real kernel: the originals left
// alone while their job ran move away, one edited meanwhile stays.
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Shell/ShellActions.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include "Support/FakeEngines.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
using Kestrand::AppKernel;
namespace ShellActions = Kestrand::ShellActions;

// Makes two pictures, registers a watch rule for their folder in a kernel's library and hands both
// files to runWatch, with actions wired to that kernel. The job runs to its end while its
// completion waits in a manually run main queue. One original is changed in that gap, then the
// queue is run and the folders are listed to see which original moved.
TEST(WatchRun, ConvertsAndMovesOnlyTheOriginalsLeftAloneDuringTheJob) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder temp;
    const fs::path root = temp / "받은 사진";
    fs::create_directories(root);
    for (const char* name : {"kept.png", "edited.png"})
        ASSERT_EQ(KestTest::runShell("convert -size 40x30 xc:'#3080c0' " + KestTest::quoted(root / name)).status, 0);

    // Work posted to this queue waits until runPending is called, which gives the test a fixed
    // moment between the end of the job and its completion.
    auto main = std::make_shared<ManualMainQueue>();
    auto kernel = KestTest::kernelIn(temp / "app", main);

    const Preset preset = KestTest::convertPreset("jpg");
    WatchRule rule;
    rule.id = makeUUID();
    rule.folder = root.string();
    rule.presetID = preset.id;
    rule.after = WatchAfter::moveToOriginals;
    // The rule names its preset by id, so both are put into the library in one update before the
    // watch runs.
    kernel->library()->update([&](Library& library) {
        library.presets.push_back(preset);
        library.watchRules.push_back(rule);
    });

    ShellActions::Parts actions;
    actions.library = [&] { return kernel->library()->library(); };
    actions.submit = [&](JobRequest request, ShellActions::Completion completion) {
        kernel->submit(std::move(request), std::move(completion));
    };
    std::vector<std::string> failures;
    actions.showFailure = [&](const std::string& source, const std::string& message) {
        failures.push_back(source + ": " + message);
    };
    ShellActions::runWatch(rule, {root / "kept.png", root / "edited.png"}, actions);
    // Both files travel in a single job. The message checks for an empty list first, because this
    // can fail without any failure having been reported.
    ASSERT_EQ(kernel->jobs().size(), 1u) << (failures.empty() ? "" : failures.front());
    const std::optional<JobSnapshot> done = kernel->queue()->waitForEnd(kernel->jobs().back().id);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->state, JobState::completed);
    // Edited after its conversion, before the completion looks at it.
    std::ofstream(root / "edited.png", std::ios::app) << "more";
    // The completion runs here and not earlier; running it before the edit would let both
    // originals move.
    main->runPending();

    // The front element is read only when the expectation fails, and then the list is not empty.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Both files are converted, but only kept.png moves to the originals. edited.png has grown by
    // four bytes since, so its result is kept while the file itself stays in the watched folder.
    EXPECT_EQ(KestTest::fileNames(rule.outputDirectory()), (std::vector<std::string>{"edited.jpg", "kept.jpg"}));
    EXPECT_EQ(KestTest::fileNames(rule.originalsDirectory()), std::vector<std::string>{"kept.png"});
    EXPECT_EQ(KestTest::fileNames(root), (std::vector<std::string>{"converted", "edited.png", "originals"}));
    kernel->shutdown();
}
