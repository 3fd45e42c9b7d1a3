// test-label: mends
#include "Support/PdfTrees.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

// These run the built KEST_PROGRAM, which the build makes first.
namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;
namespace Trees = KestTest::PdfTrees;

namespace {

// Feeds PDFs with odd page trees, and one file that needs rebuilding, to the built program. Trees
// that repeat, loop or go too deep must be refused quickly with this one message and leave no
// files; large but sound ones must still convert; and a result made from a repaired file must
// carry a note. The first two tests share a table of routes and a time limit, while the last calls
// the program directly and compares its text and JSON output.
const char* const damagedText = "PDF를 열 수 없어요. 파일이 손상되었을 수 있어요.";

// Every conversion of the file ends within this, or is stopped and fails:
// a tree given in to keeps its reader busy for many minutes.
const std::vector<std::string> bounded{"/usr/bin/timeout", "20"};

struct Route {
    const char* flag;
    const char* value;
    std::vector<std::string> made; // from "x.pdf"
};

// Holds the routes both tree tests use. The file names in it are those for a document of one page
// named x.pdf; the test of sound trees replaces them where more pages give more files.
const std::vector<Route>& routes() {
    static const std::vector<Route> list{
        {"--to", "png", {"x.png"}},
        {"--to", "pptx", {"x.pptx"}},
        {"--preset", "pdf-split", {"x.pdf"}},
    };
    return list;
}

} // namespace

TEST(KestrandPdfTreeMends, PngSplitAndSlidesRefuseADamagedTreeAtOnceAndPlaceNothing) {
    KEST_REQUIRE_PROGRAM("gs");
    KestTest::IsolatedHome home;
    TempFolder t;
    t.write("repeated.pdf", Trees::repeated(100000));
    t.write("looped.pdf", Trees::looped());
    // The same builder with 200 levels is accepted in the next test, so the limit on depth must
    // lie between 200 and 10000.
    t.write("deep.pdf", Trees::deep(10000));
    // Ghostscript's own routes to PostScript check the tree as well.
    std::vector<Route> all = routes();
    all.push_back({"--to", "ps", {}});
    all.push_back({"--to", "eps", {}});
    int n = 0;
    for (const char* file : {"repeated.pdf", "looped.pdf", "deep.pdf"}) {
        for (const Route& route : all) {
            SCOPED_TRACE(std::string(file) + " " + route.value);
            const fs::path out = t / ("out" + std::to_string(++n));
            fs::create_directories(out);
            const auto result =
                runProgram({"convert", file, route.flag, route.value, "-o", out.string()}, t.path(), {}, bounded);
            // timeout ends with 124 when it has to stop a command, so a run that hangs fails here
            // instead of passing as a refusal.
            EXPECT_EQ(result.exit, 1) << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, std::string(file) + ": " + damagedText + "\n");
            EXPECT_EQ(KestTest::fileNames(out), std::vector<std::string>{});
        }
    }
}

TEST(KestrandPdfTreeMends, ManyPagesAndADeepButSoundTreeStillConvert) {
    KestTest::IsolatedHome home;
    TempFolder t;
    struct Case {
        std::string bytes;
        std::vector<std::string> split; // the names pdf-split makes
    } cases[] = {{Trees::flat(3), {"x.pdf", "x_p2.pdf", "x_p3.pdf"}}, {Trees::deep(200), {"x.pdf"}}};
    int n = 0;
    for (const Case& c : cases) {
        // The input is called x.pdf in a folder of its own for each case, so the names in the
        // route table fit both.
        const fs::path folder = t / ("case" + std::to_string(++n));
        fs::create_directories(folder);
        t.write("case" + std::to_string(n) + "/x.pdf", c.bytes);
        for (const Route& route : routes()) {
            SCOPED_TRACE(std::to_string(n) + " " + route.value);
            const fs::path out = folder / route.value;
            fs::create_directories(out);
            const auto result =
                runProgram({"convert", "x.pdf", route.flag, route.value, "-o", out.string()}, folder, {}, bounded);
            EXPECT_EQ(result.exit, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // Three pages give three pictures and three split files, but still one presentation.
            // The deep tree has a single page, so its names are the ones in the table.
            std::vector<std::string> made = route.made;
            if (std::string(route.value) == "pdf-split") made = c.split;
            if (std::string(route.value) == "png" && c.split.size() == 3) made = {"x.png", "x_p2.png", "x_p3.png"};
            EXPECT_EQ(KestTest::fileNames(out), made);
        }
    }
}

// A result made from a rebuilt file says so, in text and in JSON; a sound
// file's result says nothing more.
TEST(KestrandPdfTreeMends, AResultOfARepairedPdfCarriesTheRepairNote) {
    KEST_REQUIRE_PROGRAM("gs");
    KestTest::IsolatedHome home;
    TempFolder t;
    // PostScript text under a PDF's name, with no PDF objects at all. Ghostscript can read it, so
    // there is something to rebuild from.
    t.write("rebuilt.pdf", "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                           "72 700 moveto (rebuilt words) show showpage\n");
    t.write("sound.pdf", Trees::flat(1));
    const std::string note = "Repaired the damaged PDF and converted it. Some text or pages may be missing.";

    const auto text = runProgram({"convert", "rebuilt.pdf", "--to", "txt", "-o", "text"}, t.path());
    EXPECT_EQ(text.exit, 0) << text.err;
    EXPECT_EQ(text.out, (t / "text" / "rebuilt.txt").string() + "\n");
    // The note goes to standard error, so standard output holds just the path of the result and
    // can still be read by a script.
    EXPECT_EQ(text.err, "rebuilt.pdf: " + note + "\n");
    EXPECT_NE(KestTest::readText(t / "text" / "rebuilt.txt").find("rebuilt words"), std::string::npos);

    const auto json = runProgram({"convert", "rebuilt.pdf", "--to", "png", "-o", "json", "--json"}, t.path());
    EXPECT_EQ(json.exit, 0) << json.err;
    // The event names the input by its full path, although the command was given a relative one.
    EXPECT_NE(json.err.find("{\"event\":\"done\",\"file\":\"" + (t / "rebuilt.pdf").string() + "\",\"outputs\":[\"" +
                            (t / "json" / "rebuilt.png").string() + "\"],\"note\":\"" + note + "\"}"),
              std::string::npos)
        << json.err;

    const auto korean =
        runProgram({"convert", "rebuilt.pdf", "--to", "txt", "-o", "ko"}, t.path(), {{"LANGUAGE", "ko"}});
    // Only the start is compared, so the rest of the translated note may change without breaking
    // this.
    EXPECT_EQ(korean.err.rfind("rebuilt.pdf: 손상된 PDF를 복구해서 변환했어요.", 0), 0u) << korean.err;

    const auto sound = runProgram({"convert", "sound.pdf", "--to", "png", "-o", "sound", "--json"}, t.path());
    EXPECT_EQ(sound.exit, 0) << sound.err;
    EXPECT_EQ(sound.err.find("note"), std::string::npos) << sound.err;
}
