// test-label: vector
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// The first test compares the round trip with this exact text, and the PDF size it expects follows
// from the width and height given here.
const std::string logo = "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>"
                         "<circle cx='400' cy='300' r='250' fill='#2060c0'/><path d='M100 500 L700 100' "
                         "stroke='black' stroke-width='8'/></svg>";

// Standard error is merged in, so a tool's complaint shows up in the text that is compared.
std::string shell(const std::string& command) { return runShell(command + " 2>&1").out; }

// Looks for names that begin with `.kestrand-`, not for ones that merely contain it.
bool hiddenLeft(const fs::path& folder) {
    for (const std::string& name : KestTest::fileNames(folder))
        if (name.rfind(".kestrand-", 0) == 0) return true;
    return false;
}

} // namespace

TEST(KestrandVector, SVGToEachTargetAndBack) {
    KEST_REQUIRE_PROGRAM("gzip");
    KestTest::IsolatedHome home;
    TempFolder t;
    t.write("logo.svg", logo);
    for (const char* to : {"png", "pdf", "dxf", "svgz"}) {
        SCOPED_TRACE(to);
        const auto result = runProgram({"convert", "logo.svg", "--to", to, "-o", "out"}, t.path());
        EXPECT_EQ(result.exit, 0) << result.err;
        // The program was given a relative folder but has to print the full path of the result,
        // one line for one file.
        EXPECT_EQ(result.out, (t / "out" / (std::string("logo.") + to)).string() + "\n");
    }
    EXPECT_EQ(runShell("gzip -t " + quoted(t / "out/logo.svgz")).status, 0);
    // Uses the file that the loop's last target wrote, so `svgz` has to stay in that list.
    const auto back = runProgram({"convert", "out/logo.svgz", "--to", "svg", "-o", "back"}, t.path());
    EXPECT_EQ(back.exit, 0) << back.err;
    // Packing and unpacking must not touch the drawing: the bytes are compared, not the look.
    EXPECT_EQ(KestTest::readText(t / "back/logo.svg"), logo);
    if (KestTest::findProgram("pdfinfo")) {
        // At 96 pixels and 72 points to the inch, 800 x 600 pixels become 800 * 72 / 96 = 600 by
        // 450 points.
        EXPECT_NE(shell("pdfinfo " + quoted(t / "out/logo.pdf")).find(" 600 x 450 pts"), std::string::npos);
    }
}

TEST(KestrandVector, PostScriptPagesAndDocuments) {
    KEST_REQUIRE_PROGRAM("gs");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KestTest::IsolatedHome home;
    TempFolder t;
    // Three pages, 100, 200 and 300 points wide, each with its own page size setting.
    std::string ps = "%!PS\n";
    for (int k = 1; k <= 3; ++k)
        ps += "<< /PageSize [" + std::to_string(100 * k) +
              " 100] >> setpagedevice "
              "10 10 50 50 rectfill showpage\n";
    t.write("source.ps", ps);
    ASSERT_EQ(runShell("cd " + quoted(t.path()) +
                       " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -o report.ps source.ps"
                       " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o report.pdf source.ps")
                  .status,
              0);
    const auto pages = runProgram({"convert", "report.ps", "--to", "png", "-o", "out"}, t.path());
    EXPECT_EQ(pages.exit, 0) << pages.err;
    // The first page keeps the plain name; only the later ones carry a page number.
    EXPECT_EQ(KestTest::fileNames(t / "out"),
              (std::vector<std::string>{"report.png", "report_p2.png", "report_p3.png"}));
    const auto back = runProgram({"convert", "report.pdf", "--to", "ps", "-o", "ps"}, t.path());
    EXPECT_EQ(back.exit, 0) << back.err;
    KEST_REQUIRE_PROGRAM("ps2pdf");
    ASSERT_EQ(runShell("ps2pdf " + quoted(t / "ps/report.ps") + " " + quoted(t / "again.pdf")).status, 0);
    EXPECT_EQ(runShell("pdfinfo " + quoted(t / "again.pdf") + " | awk '/^Pages:/ {printf \"%s\", $2}'").out, "3");
    // Running Ghostscript needs nothing of the image layer.
    const auto loaded =
        runProgram({"convert", "report.ps", "--to", "pdf", "-o", "pdf"}, t.path(), {{"LD_DEBUG", "libs"}});
    // `LD_DEBUG=libs` makes the dynamic loader report its library searches on standard error. A
    // library whose name is absent there was not looked for during the run.
    EXPECT_EQ(loaded.exit, 0);
    EXPECT_EQ(loaded.err.find("kestrand-image.so"), std::string::npos);
}

// Each bad file gets its own line and exit 1, promptly, and leaves nothing behind.
TEST(KestrandVector, BadFilesFailEachWithItsMessage) {
    KEST_REQUIRE_PROGRAM("gzip");
    KestTest::IsolatedHome home;
    TempFolder t;
    {
        // The inner block closes the stream before the file is stretched. Stretching it leaves a
        // sparse file of 256,000,001 bytes that takes up hardly any disk space.
        std::ofstream(t / "huge.svg").put('<');
        ASSERT_EQ(::truncate((t / "huge.svg").c_str(), 256'000'001), 0);
    }
    t.write("logo.svg", logo);
    // The first 100 bytes keep a valid gzip header but lose the end of the stream. The 600 MB of
    // zeros shrink to well under a megabyte, so only unpacking shows their size. The intermediate
    // files are removed again.
    ASSERT_EQ(runShell("cd " + quoted(t.path()) +
                       " && gzip -c logo.svg > whole.svgz && head -c 100 whole.svgz > cut.svgz"
                       " && head -c 600000000 /dev/zero | gzip -9 > bomb.svgz && rm logo.svg whole.svgz && mkdir out")
                  .status,
              0);
    struct Case {
        const char* file;
        const char* to;
        std::string message;
    };
    std::vector<Case> cases{
        {"huge.svg", "png", "SVG 파일이 너무 커요."},
        {"cut.svgz", "png", "gzip 압축을 풀지 못했어요."},
        {"bomb.svgz", "svg", "압축을 푼 데이터가 너무 커요."},
    };
    if (KestTest::findProgram("gs")) {
        // The string opened by the parenthesis is never closed, so the interpreter reaches the end
        // of the file inside it.
        t.write("broken.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n0 0 moveto ( oops\n");
        cases.push_back({"broken.ps", "pdf", "Ghostscript이(가) 변환하지 못했어요"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto start = std::chrono::steady_clock::now();
        const auto result = runProgram({"convert", c.file, "--to", c.to, "-o", "out"}, t.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(result.exit, 1);
        // Searching back from position 0 only accepts a match at the very start, so the first line
        // has to open with the file's name and its message.
        EXPECT_EQ(result.err.rfind(std::string(c.file) + ": " + c.message, 0), 0u) << result.err;
    }
    EXPECT_EQ(KestTest::fileNames(t / "out"), std::vector<std::string>{});
    // `out` is covered by the line above; this looks in the folder that holds the inputs and in
    // which the program was run.
    EXPECT_FALSE(hiddenLeft(t.path()));
}
