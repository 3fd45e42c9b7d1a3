// test-label: foundation-look
// A start whose words read as files but name one that is not there says which file is
// missing instead of calling the words an unknown command.
#include "Kestrand/Start/AppRequest.hpp"

#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Kestrand::missingAppFile;

TEST(AppRequestMissingFile, NamesTheFirstMissingFileOfWordsThatReadAsFiles) {
    KestTest::TempFolder folder;
    folder.write("here.png", "x");
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {{"nonexistent.png"}, "nonexistent.png"},
        {{"photos/사진 1.jpg"}, "photos/사진 1.jpg"},
        {{"./README"}, "./README"},
        {{"here.png", "gone.png"}, "gone.png"},
        {{"here.png", "gone"}, "gone"},
        // Words that are all there are a request, not a failure.
        {{"here.png"}, std::nullopt},
        // No dot or slash: a mistyped command.
        {{"Convert", "x.png"}, std::nullopt},
        {{"conver"}, std::nullopt},
        // Options and addresses are no file names.
        {{"-x.png"}, std::nullopt},
        {{"https://example.com/a.png"}, std::nullopt},
        {{"here.png", "-v"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
        EXPECT_EQ(missingAppFile(c.words, folder.path()), c.missing);
    }
}

TEST(AppRequestMissingFile, TheProgramSaysFileNotFoundWithoutTheUsage) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    struct Case {
        const char* language;
        std::vector<std::string> words;
        std::string err;
        int exit;
    };
    const Case cases[] = {
        {"ko", {"nonexistent.png"}, "파일이 없어요: nonexistent.png\n", 2},
        {"en", {"nonexistent.png"}, "File not found: nonexistent.png\n", 2},
        {"ja", {"dir/none.pdf"}, "ファイルがありません: dir/none.pdf\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const auto result = KestTest::runProgram(c.words, folder.path(), {{"LANGUAGE", c.language}});
        EXPECT_EQ(result.exit, c.exit);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    // A mistyped command still gets its message and the usage.
    const auto typo = KestTest::runProgram({"conver"}, folder.path());
    EXPECT_EQ(typo.exit, 2);
    EXPECT_NE(typo.err.find("Unknown command: conver"), std::string::npos) << typo.err;
    EXPECT_NE(typo.err.find("Usage: Kestrand"), std::string::npos) << typo.err;
}

} // namespace
