// test-label: menu
// The kest-kernel driver over the built-in library and the real engines, in a home of its own.
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Driver {
    KestTest::IsolatedHome home;
    // The command runs from inside the isolated home, so bare names such as a.jpg in the words
    // resolve there. The words go in unquoted because the shell has to split them into arguments.
    // Folding stderr into stdout lets one string hold everything the checks search.
    KestTest::CommandResult operator()(const std::string& words) const {
        return KestTest::runShell("cd " + KestTest::quoted(home.path()) + " && " +
                                  KestTest::quoted(KEST_KERNEL_DRIVER) + " " + words + " 2>&1");
    }
    void jpeg(const std::string& name) const {
        KestTest::runShell("convert -size 64x48 gradient:red-blue " + KestTest::quoted(home.path() / name));
    }
};

TEST(KestKernelDriver, FacesRunsAndQuestions) {
    KEST_REQUIRE_PROGRAM("convert");
    Driver run;
    run.jpeg("a.jpg");
    run.jpeg("b.jpg");
    KestTest::runShell("convert " + KestTest::quoted(run.home.path() / "a.jpg") + " " +
                       KestTest::quoted(run.home.path() / "one.pdf"));
    // The merge needs two inputs with different names, and a copy is enough because the two-file
    // merge below is cancelled.
    KestTest::runShell("cp " + KestTest::quoted(run.home.path() / "one.pdf") + " " +
                       KestTest::quoted(run.home.path() / "two.pdf"));

    const std::string faces = run("faces a.jpg notes.md").out;
    EXPECT_NE(faces.find("[WEBP]"), std::string::npos) << faces;
    EXPECT_NE(faces.find("disabled: "), std::string::npos) << faces;

    const auto png = run("run to-png a.jpg b.jpg");
    EXPECT_EQ(png.status, 0) << png.out;
    for (const char* line :
         {"job to-png queued", "job to-png running", "job to-png completed", "history to-png completed outputs=2"})
        EXPECT_NE(png.out.find(line), std::string::npos) << line << "\n" << png.out;

    EXPECT_EQ(run("run pdf-merge one.pdf").out.find("ask mergeOrder"), std::string::npos);
    const std::string two = run("run pdf-merge one.pdf two.pdf --answer mergeOrder=cancel").out;
    // Searching backwards from position 0 matches only at the very start, so the question has to
    // come before any other output.
    EXPECT_EQ(two.rfind("ask mergeOrder files=2", 0), 0u) << two;
    // A submitted run prints lines such as "job to-png queued", so the absence of "job " shows
    // that nothing reached the queue.
    EXPECT_EQ(two.find("job "), std::string::npos) << "a cancelled question runs nothing\n" << two;

    const std::string copy = run("run copy-to-folder a.jpg --no-folder").out;
    EXPECT_NE(copy.find("folder copy-to-folder cancelled"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("job "), std::string::npos) << copy;
}

} // namespace
