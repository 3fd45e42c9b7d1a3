// test-label: mends
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Recipes/ExternalTools.hpp"

#include "Support/NetworkProbe.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace KestCore;

// The programs that read documents, drawings and pages run without our
// network: a document naming an address on this machine reaches nothing.
TEST(OutsideProgramNetwork, DocumentFrontsRunTheirProgramsWithoutIt) {
    if (!KestTest::findProgram("bash")) GTEST_SKIP() << "needs the program bash";
    if (!KestTest::networkNamespaceAllowed(::getuid())) GTEST_SKIP() << "this kernel gives no network namespace here";
    KestTest::LoopbackListener listener;
    KestTest::TempFolder folder;
    // Status 0 only when the connection fails, so each front's own failure check shows a reached listener.
    const std::string command =
        "(exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) + ") 2>/dev/null && exit 7 || exit 0";
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"document engines",
         [&] {
             CancelToken cancel;
             DocProcess::run("/bin/bash", {"-c", command}, {}, cancel);
         }},
        {"visual engines",
         [&] {
             CancelToken cancel;
             VisualKit::run("/bin/bash", {"-c", command}, cancel, std::nullopt, false, std::nullopt, Seconds{60},
                            std::nullopt, std::nullopt);
         }},
        {"quick-action tool step",
         [&] {
             ExternalTools::ToolLaunch launch;
             launch.program = "/bin/bash";
             launch.workFolder = folder.path();
             launch.tool = "bash";
             launch.cancelled = [] { return false; };
             launch.run({"-c", command});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(c.run());
        EXPECT_FALSE(listener.acceptOne());
    }
}
