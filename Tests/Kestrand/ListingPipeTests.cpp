// test-label: foundation-guard
// A listing whose reader has seen enough ends quietly; output that a full
// disk swallowed, or converted paths nobody read, stay a failure.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* lostText = "Couldn't write the results to standard output.\n";

} // namespace

TEST(ListingPipe, AClosedReaderEndsAListingQuietly) {
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        const char* err; // none: the command's own notes on standard error, not looked at
    };
    KestTest::TempFolder folder;
    const fs::path table = folder.write("table.csv", "a,b\n1,2\n");
    const std::vector<Case> cases = {
        {{"formats"}, 0, ""},
        {{"formats", "--json"}, 0, ""},
        {{"presets"}, 0, ""},
        {{"engines"}, 0, nullptr},
        // The path of a made file that nobody saw is a lost result.
        {{"convert", table.string(), "--to", "json", "-o", (folder / "out").string()}, 1, lostText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        KestTest::Child child = KestTest::startProgram(c.arguments, true);
        const std::string err = KestTest::readAll(child.err);
        const int status = KestTest::waitFor(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        if (c.err) EXPECT_EQ(err, c.err);
        else EXPECT_EQ(err.find(lostText), std::string::npos);
    }
}

TEST(ListingPipe, AFullDiskKeepsTheMessageAndTheFailure) {
    KestTest::TempFolder folder;
    const fs::path err = folder / "err.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"formats", lostText},
        {"presets --json", "{\"event\":\"error\",\"message\":\"Couldn't write the results to standard output.\"}\n"},
    };
    for (const auto& [listing, message] : cases) {
        SCOPED_TRACE(listing);
        const auto run = KestTest::runShell("LANGUAGE=en DISPLAY= WAYLAND_DISPLAY= " +
                                            KestTest::quoted(KEST_PROGRAM) + " " + listing + " >/dev/full 2>" +
                                            KestTest::quoted(err) + "; echo $?");
        EXPECT_EQ(run.out, "1\n");
        EXPECT_EQ(KestTest::readText(err), message);
    }
}
