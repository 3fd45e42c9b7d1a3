// test-label: fixed-start
// The parts of a split are synced together, before the first of them takes
// its final name, instead of one sync and rename after another; a run killed
// while it writes them leaves nothing half-written in the output folder.
#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// These run the built KEST_PROGRAM, which the build makes first.
namespace fs = std::filesystem;
using namespace KestTest;

TEST(KestrandSplitSync, EveryPartIsSyncedBeforeAnyIsPlaced) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("strace");
    IsolatedHome home;
    TempFolder folder;
    std::vector<fs::path> pages;
    for (int i = 0; i < 6; ++i) pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "page"));
    Pdf::joined(folder, "six.pdf", pages);
    const fs::path out = folder / "out";
    const fs::path log = folder / "trace";
    const ProgramResult result = runProgram(
        {"convert", "six.pdf", "--preset", "pdf-split", "-o", out.string()}, folder.path(), {},
        {*findProgram("strace"), "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,renameat2", "-o", log.string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    ASSERT_EQ(fileNames(out).size(), 6u);

    // Each part is a .pdf of the job's work folder, synced once, then renamed into `out`.
    int synced = 0, placed = 0;
    for (const std::string& line : lines(readText(log))) {
        const bool sync = line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
        if (sync && line.find(".pdf>") != std::string::npos && line.find(out.string()) == std::string::npos) {
            EXPECT_EQ(placed, 0) << "a part synced after another was placed: " << line;
            ++synced;
        }
        if (line.find("renameat2(") != std::string::npos && line.find(out.string() + "/") != std::string::npos &&
            line.find("= 0") != std::string::npos)
            ++placed;
    }
    EXPECT_EQ(synced, 6);
    EXPECT_EQ(placed, 6);
}

TEST(KestrandSplitSync, AKillWhileThePartsAreWrittenLeavesNoHalfPartInTheOutputFolder) {
    KEST_REQUIRE_PDF_TOOLS();
    IsolatedHome home;
    TempFolder folder;
    const fs::path many = Pdf::repeated(folder, "many.pdf", Pdf::page(folder, "p.pdf", "page"), 400);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    Child run = startProgram({"convert", many.string(), "--preset", "pdf-split", "-o", out.string()});
    const fs::path own = home.path() / ".cache/Kestrand" / ("cli-" + std::to_string(run.pid));
    // Killed as soon as a part is under its result's name in the run's own folders.
    const auto writing = [&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(own, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("many_p", 0) == 0) return true;
        return false;
    };
    bool ended = false;
    while (!writing()) {
        int status = 0;
        if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
            ended = true;
            break;
        }
        ::usleep(1000);
    }
    ASSERT_FALSE(ended) << "the split ended before a part was seen";
    ::kill(run.pid, SIGKILL);
    waitFor(run);
    readAll(run.out);
    readAll(run.err);
    // The parts are placed only once all are written and synced.
    for (const std::string& name : fileNames(out)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runShell("qpdf --check " + quoted(out / name) + " >/dev/null").status, 0);
    }
    EXPECT_TRUE(fileNames(out).empty());
}
