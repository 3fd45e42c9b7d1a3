// test-label: datarecipes
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Recipes/Data/Drawings.hpp"

#include "DataTestSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using Drawings::Line;
using KestTest::outcome;
using KestTest::quoted;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// Runs a recipe through real files and returns either the SVG or the error message, so a case can
// compare both kinds of result with one string.
std::string svgOf(const std::string& id, const std::string& input) {
    TempFolder folder;
    const fs::path in = folder.write("in", input), out = folder / "out.svg";
    const std::string message = outcome([&] { Drawings::run(id, in, out); });
    return message == "ok" ? readText(out) : message;
}

// Writes each pair as a code line followed by a value line, the layout DXF uses. The line end is a
// parameter so that CR LF files can be made from the same pairs.
std::string dxfPairs(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& end = "\n") {
    std::string out;
    for (const auto& [code, value] : pairs) out += code + end + value + end;
    return out;
}

} // namespace

TEST(Drawings, OneLineFromEzdxf) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    TempFolder folder;
    const fs::path script = folder.write("make.py", R"(import sys, ezdxf
doc = ezdxf.new()
doc.modelspace().add_line((0, 0), (10, 5))
doc.modelspace().add_circle((3, 3), 2)
doc.saveas(sys.argv[1])
)");
    // Python may be present without the ezdxf module, so the module is probed separately before
    // the script has to succeed.
    if (runShell("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null").status != 0) GTEST_SKIP() << "needs python3-ezdxf";
    ASSERT_EQ(runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(folder / "plan.dxf")).status, 0);
    Drawings::run("dxf-svg", folder / "plan.dxf", folder / "plan.svg");
    // SVG's y axis points down, so y is flipped within the height of 5: (0,0) becomes 0.0,5.0 and
    // (10,5) becomes 10.0,0.0. The margin is 2.5% of the longer side, 0.25 on each edge, giving
    // 10.5 by 5.5. The stroke is 0.2% of that side, 0.02. The circle draws nothing.
    EXPECT_EQ(
        readText(folder / "plan.svg"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-0.25 -0.25 10.5 5.5\"><path d=\"M0.0,5.0L10.0,0.0\" "
        "fill=\"none\" stroke=\"#182c30\" stroke-width=\"0.02\" stroke-linecap=\"round\"/></svg>");
}

TEST(Drawings, DxfPairs) {
    // Code 0 starts an entity, 10 and 20 hold the start point, 11 and 21 the end point. The layer
    // (8) and the z value (30) must be passed over.
    const std::vector<std::pair<std::string, std::string>> line = {{"0", "LINE"}, {"8", "0"},  {"10", "1"}, {"20", "2"},
                                                                   {"30", "0"},   {"11", "3"}, {"21", "4"}};
    struct Case {
        const char* label;
        std::string text;
        std::vector<Line> lines;
    };
    // The first case ends without another 0 pair, so the last entity has to be finished at the end
    // of the input. A line needs all four coordinates; without 21 it is dropped silently. Bad
    // numbers do not fail the file: code 20 gets nan, 0x1 and then 2, and the line starts at
    // (1,2).
    const std::vector<Case> cases = {
        {"last entity without a closing pair", dxfPairs(line), {{{1, 2}, {3, 4}}}},
        {"CR LF and padded codes",
         dxfPairs({{"  0", "LINE  "}, {" 10", " 1"}, {"20 ", "2"}, {"11", "3"}, {"21", "4"}}, "\r\n"),
         {{{1, 2}, {3, 4}}}},
        {"a later value of a code wins",
         dxfPairs({{"0", "LINE"}, {"10", "1"}, {"20", "2"}, {"10", "9"}, {"11", "3"}, {"21", "4"}, {"0", "EOF"}}),
         {{{9, 2}, {3, 4}}}},
        {"no 21: not drawn", dxfPairs({{"0", "LINE"}, {"10", "1"}, {"20", "2"}, {"11", "3"}, {"0", "EOF"}}), {}},
        {"bad numbers and 010 are skipped",
         dxfPairs({{"0", "LINE"},
                   {"010", "7"},
                   {"10", "1"},
                   {"20", "nan"},
                   {"20", "0x1"},
                   {"20", "2"},
                   {"11", "3"},
                   {"21", "4"}}),
         {{{1, 2}, {3, 4}}}},
        {"only LINE, case-sensitive",
         dxfPairs({{"0", "line"}, {"10", "1"}, {"20", "2"}, {"11", "3"}, {"21", "4"}, {"0", "ARC"}}),
         {}},
        {"one line only", "0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Drawings::dxf(c.text), c.lines) << c.label;
}

TEST(Drawings, SvgFrameAndLimits) {
    // A line of no length would give a frame of size zero, so the side counts as 1: margin 0.025,
    // box 1.05, stroke 0.002. The point (2,2) is drawn at 0.0,0.0 because coordinates are taken
    // from the corner of the drawing.
    EXPECT_EQ(
        Drawings::svg({{{2, 2}, {2, 2}}}),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-0.025 -0.025 1.05 1.05\"><path d=\"M0.0,0.0L0.0,0.0\" "
        "fill=\"none\" stroke=\"#182c30\" stroke-width=\"0.002\" stroke-linecap=\"round\"/></svg>");
    EXPECT_EQ(outcome([] { Drawings::svg({}); }), "표시할 직선 경로가 없어요.");
    // The extent has to stay below 1e12: exactly that width is refused, and one unit less is
    // accepted in the next check.
    EXPECT_EQ(outcome([] { Drawings::svg({{{0, 0}, {1e12, 1}}}); }), "도면 범위가 너무 커요.");
    EXPECT_EQ(outcome([] { Drawings::svg({{{0, 0}, {999999999999, 1}}}); }), "ok");
    // Both ends are finite, but their difference of 3.4e308 overflows a double to infinity. It
    // must end in the same message and not in a broken viewBox.
    EXPECT_EQ(outcome([] { Drawings::svg({{{-1.7e308, 0}, {1.7e308, 1}}}); }), "도면 범위가 너무 커요.");
    EXPECT_EQ(svgOf("dxf-svg", "0\nEOF\n"), "표시할 직선 경로가 없어요.");
    // One byte over the limit. The input is all blanks, so the size has to be checked before the
    // missing paths are noticed.
    EXPECT_EQ(svgOf("gcode-svg", std::string(Drawings::inputLimit + 1, ' ')), "32MB 이하 파일을 선택하세요.");
}

TEST(Drawings, GcodeMoves) {
    struct Case {
        const char* label;
        std::string program;
        std::vector<Line> lines;
    };
    // G0 moves without drawing, and a line with no G word draws nothing, so the first program
    // yields two cuts. After G20, X1 is 25.4. An opening parenthesis drops the rest of its line,
    // so "G1 (note) X7" still gives a cut, from (5,0) to (5,0). In "G90 G1 X5" only G1 counts: the
    // G91 before it stays in force, and the next X5 ends at 10.
    const std::vector<Case> cases = {
        {"a rapid, two cuts, then words without G",
         "G0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\nX0 Y0\n",
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}}},
        {"relative moves and G92",
         "G91\nG1 X5\nG1 X5\nG92 X0\nG1 Y1",
         {{{0, 0}, {5, 0}}, {{5, 0}, {10, 0}}, {{0, 0}, {0, 1}}}},
        {"inches", "G20\nG1 X1\nG21\nG1 X1", {{{0, 0}, {25.4, 0}}, {{25.4, 0}, {1, 0}}}},
        {"lower case, no spaces, G01 and G1.0",
         "g1x5y5\nG01 X1\r\nG1.0 Y1",
         {{{0, 0}, {5, 5}}, {{5, 5}, {1, 5}}, {{1, 5}, {1, 1}}}},
        {"comments end the line",
         "G1 X5 ; Y9\nG1 (note) X7\nG1 Y2 (a) X8",
         {{{0, 0}, {5, 0}}, {{5, 0}, {5, 0}}, {{5, 0}, {5, 2}}}},
        {"the last G word counts, in the mode before the line",
         "G91\nG90 G1 X5\nG1 X5",
         {{{0, 0}, {5, 0}}, {{5, 0}, {10, 0}}}},
        {"arcs neither draw nor move", "G1 X1\nG2 X9 Y9 I1 J1\nG3 X8\nG1 Y1", {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}},
        {"a letter twice keeps the last value", "G1 X1 X2", {{{0, 0}, {2, 0}}}},
        {"blank lines and Unicode breaks", "\n\nG1 X1\xE2\x80\xA8G1 Y1", {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Drawings::gcode(c.program), c.lines) << c.label;
}

// The scanner is written by hand, so a regular expression serves as the reference: both must find
// the same words at the same places.
TEST(Drawings, WordScannerFindsWhatThePatternFinds) {
    const auto pattern = Regex::compile(R"(([A-Z])\s*([-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)))");
    ASSERT_TRUE(pattern);
    // The lines aim at places where the two could part: a lone dot, a doubled sign, "1..5", and
    // blanks outside ASCII between letter and number. In "\xC3\x89X1" the first letter takes two
    // bytes, so X stands at offset 2.
    const std::vector<std::string> lines = {
        "G1 X5 Y-3.25 Z+.5",
        "G1X5Y5",
        "X 12",
        "X\t\t-7.",
        "X .",
        "X-.",
        "X+-5 Y1",
        "GX1",
        "G1 X1..5",
        "N10G0X1E2",
        "1.5X",
        "X\xC2\xA0"
        "3",
        "X\xE3\x80\x80"
        "4",
        "X\xE2\x80\x83"
        "5",
        "\xC3\x89X1",
        "X1.2.3",
        "",
        "ABC",
        "G0 X-0 Y00012.5000",
        "M3 S12000 T1",
        "X5 ; Y9 is kept by the scanner too",
    };
    for (const std::string& line : lines) {
        const auto matches = pattern->findAll(line);
        ASSERT_TRUE(matches) << line;
        const std::vector<Drawings::Word> words = Drawings::words(line);
        // The counts must agree before the loop indexes both lists with the same i.
        ASSERT_EQ(words.size(), matches->size()) << line;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto& groups = (*matches)[i].groups;
            EXPECT_EQ(std::string(1, words[i].letter), std::string(*groups[1])) << line;
            // The offset is in bytes from the start of the line and belongs to the whole match,
            // letter included. The length also counts the blanks in between: "X 12" has length 4.
            EXPECT_EQ(words[i].at, static_cast<std::size_t>(groups[0]->data() - line.data())) << line;
            EXPECT_EQ(words[i].length, groups[0]->size()) << line;
            // None of the sample numbers is -999, so a number that the pattern finds but
            // parseDouble refuses shows up as a difference.
            EXPECT_EQ(words[i].value, Numbers::parseDouble(*groups[2]).value_or(-999)) << line;
        }
    }
}
