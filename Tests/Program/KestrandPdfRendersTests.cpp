// test-label: renders
#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// Runs PDF conversions over broken and good files and checks messages, exit codes and the files
// left behind, then checks when the PDF library is loaded. In the first test every run writes to
// the same output folder, so one listing at the end covers them all. The helper here looks in that
// folder for names that start with ".kestrand-", which would be unfinished work.
bool hiddenLeft(const fs::path& folder) {
    for (const std::string& name : KestTest::fileNames(folder))
        if (name.rfind(".kestrand-", 0) == 0) return true;
    return false;
}

} // namespace

// Each bad file gets its own line, exit 1, and leaves nothing behind; a
// good one beside it is still converted.
TEST(KestrandPdfRenders, BadFilesGetAMessageEachAndPlaceNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::IsolatedHome home;
    TempFolder t;
    const fs::path page = Pdf::page(t, "page.pdf", "Good");
    const std::string whole = KestTest::readText(Pdf::repeated(t, "many.pdf", page, 6));
    // A PDF keeps its cross-reference data and trailer at the end, so the first half has a valid
    // start but no way to find its objects. The other bad file has a PDF's name only.
    t.write("cut.pdf", whole.substr(0, whole.size() / 2));
    t.write("notes.pdf", "plain words\n");
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(t.path()) +
                                 " && convert -size 64x64 plasma: tile.png && "
                                 "head -c 200 tile.png > cut.png && mkdir out")
                  .status,
              0);
    for (const char* id : {"pdf-text", "pdf-render", "pdf-long", "pdf-split"}) {
        for (const char* file : {"cut.pdf", "notes.pdf"}) {
            SCOPED_TRACE(std::string(id) + " " + file);
            const auto result = runProgram({"--convert", id, "--output", "out", "--", file}, t.path());
            EXPECT_EQ(result.exit, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "잠금이 해제된 PDF를 선택하세요.\n");
        }
    }
    // The bad file comes first, so page.txt shows that the run went on after the failure. One
    // failure is enough to make the exit code 1, even though the other file was converted.
    const auto both = runProgram({"--convert", "pdf-text", "--output", "out", "--", "notes.pdf", "page.pdf"}, t.path());
    EXPECT_EQ(both.exit, 1);
    EXPECT_EQ(both.out, (t / "out" / "page.txt").string() + "\n");
    EXPECT_EQ(KestTest::readText(t / "out" / "page.txt"), "Good");
    // A cut picture is no PDF of one page either.
    const auto picture = runProgram({"--convert", "pdf-long", "--output", "out", "--", "cut.png"}, t.path());
    EXPECT_NE(picture.exit, 0);
    // page.txt is the only file the good input made; any other name here would come from one of
    // the failed runs.
    EXPECT_EQ(KestTest::fileNames(t / "out"), (std::vector<std::string>{"page.txt"}));
    EXPECT_FALSE(hiddenLeft(t / "out"));
}

// The PDF library is opened by the first PDF, never by an image conversion.
TEST(KestrandPdfRenders, OnlyAPdfOpensThePdfLibrary) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    TempFolder t;
    Pdf::page(t, "page.pdf", "Loaded");
    ASSERT_EQ(KestTest::runShell("convert -size 16x16 xc:red " + KestTest::quoted(t / "tiny.png")).status, 0);
    // LD_DEBUG=libs makes the dynamic loader write its library searches to standard error,
    // including those for libraries opened while the program runs. That is why the answer is read
    // from there, and why the output can't be expected to be empty.
    const auto loaded = [&](const std::vector<std::string>& arguments) {
        const auto result = runProgram(arguments, t.path(), {{"LD_DEBUG", "libs"}});
        EXPECT_EQ(result.exit, 0) << result.err;
        return result.err.find("libpoppler") != std::string::npos;
    };
    EXPECT_FALSE(loaded({"convert", "tiny.png", "--to", "jpg"}));
    // Shows that the picture really was converted, so the missing library isn't just the sign of a
    // run that did nothing.
    EXPECT_TRUE(fs::exists(t / "tiny.jpg"));
    EXPECT_TRUE(loaded({"--convert", "pdf-text", "--", "page.pdf"}));
}
