// test-label: speed2
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeTools.hpp"

#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::TempFolder;

TEST(RecipeTokenWake, OnlyAQueryMadeFromATokenLendsIt) {
    CancelToken token;
    struct Case {
        const char* name;
        CancelQuery query;
        CancelToken* expected;
    };
    const Case cases[] = {
        {"no query", CancelQuery(), nullptr},
        {"a polled query", [] { return false; }, nullptr},
        {"a token's query", TokenQuery{&token}, &token},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenOf(c.query), c.expected);
        RecipeTools::QueryToken watch(c.query);
        // The front is handed the token itself, so a cancel needs no watcher's look.
        if (c.expected) EXPECT_EQ(&watch.token(), c.expected);
        else EXPECT_NE(&watch.token(), &token);
    }
    token.cancel();
    EXPECT_TRUE(TokenQuery{&token}());
}

namespace {

struct Tools {
    TempFolder folder;
    fs::path staging = folder / "staging";

    Tools() { fs::create_directories(staging); }
    void program(const std::string& name, const std::string& body) const {
        fs::path path = folder.write("engines/" + name, body);
        fs::permissions(path, fs::perms(0755));
    }
    fs::path run(const std::string& id, const fs::path& input, const CancelQuery& cancelled,
                 const RecipeTools::Fronts& fronts = {}) const {
        const Recipe* recipe = Recipe::find(id);
        EXPECT_TRUE(recipe) << id;
        const std::vector<fs::path> inputs{input};
        const RunOptions options;
        const ProgressSink none;
        const WorkerCall call{*recipe, inputs, staging / ("result." + recipe->ext), staging, options, cancelled, none};
        // Programs are found in the test's own folder only.
        const fs::path nowhere = folder / "nowhere";
        RecipeTools::Settings settings;
        settings.locator = ProgramLocator(ProgramLocator::Places{folder / "engines", nowhere, nowhere, nowhere});
        return RecipeTools::runTool(call, fronts, settings);
    }
};

} // namespace

// The office front of a run cancelled through its job's token is handed
// that very token.
TEST(RecipeTokenWake, TheOfficeFrontWaitsOnTheRunsOwnToken) {
    Tools t;
    t.program("soffice", "#!/bin/sh\nexit 0\n");
    const fs::path input = t.folder.write("in/a.docx", "data");
    CancelToken token;
    CancelToken* seen = nullptr;
    RecipeTools::Fronts fronts;
    fronts.office = [&](const fs::path&, const std::string& ext, const std::string&, const fs::path& work,
                        CancelToken& cancel) -> fs::path {
        seen = &cancel;
        const fs::path made = work / ("a." + ext);
        std::ofstream(made) << "made";
        return made;
    };
    const fs::path result = t.run("office-문서pdf", input, TokenQuery{&token}, fronts);
    EXPECT_EQ(seen, &token);
    EXPECT_EQ(KestTest::readText(result), "made");
}

// A program run for a token's query is stopped by the token's cancel (it
// would otherwise sleep past its time limit), and what it began is not taken
// for a result.
TEST(RecipeTokenWake, ACancelledTokenStopsTheRunningProgram) {
    Tools t;
    const fs::path fifo = t.folder / "started";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the pipe for writing blocks until the test opens it to read:
    // once both have it open, the program is running.
    t.program("qpdf", "#!/bin/sh\nexec 3>'" + fifo.string() + "'\nexec sleep 300\n");
    const fs::path input = t.folder.write("in/a.pdf", "%PDF-1.4\n");
    CancelToken token;
    std::thread canceller([&] {
        int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        token.cancel();
    });
    EXPECT_THROW(t.run("pdf-repack", input, TokenQuery{&token}), CancelledError);
    // Lets the canceller go should the program never have opened the pipe.
    int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (unblock >= 0) ::close(unblock);
    canceller.join();
    EXPECT_FALSE(fs::exists(t.staging / "result.pdf"));
}
