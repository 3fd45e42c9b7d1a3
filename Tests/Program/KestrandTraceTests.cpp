// test-label: vector
// Pictures traced to SVG through the built program, checked with the usual
// SVG tools: xmllint reads the result, rsvg-convert draws it.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

#define KEST_REQUIRE_TRACE_TOOLS()                                                                                     \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("convert");                                                                               \
        KEST_REQUIRE_PROGRAM("xmllint");                                                                               \
        KEST_REQUIRE_PROGRAM("rsvg-convert");                                                                          \
    } while (0)

void make(const TempFolder& t, const std::string& command) {
    ASSERT_EQ(runShell("cd " + quoted(t.path()) + " && " + command + " 2>&1").status, 0) << command;
}

std::string shell(const std::string& command) { return runShell(command + " 2>/dev/null").out; }

// The box around the pixels that differ from the corners ("w h x y").
std::vector<int> inkBox(const fs::path& image) {
    std::istringstream in(shell("convert " + quoted(image) + " -format '%@' info: | tr 'x+' '  '"));
    std::vector<int> box(4, -1);
    in >> box[0] >> box[1] >> box[2] >> box[3];
    return box;
}

} // namespace

TEST(KestrandTrace, PhotoBecomesAFewColourAreasOverOneBackground) {
    KEST_REQUIRE_TRACE_TOOLS();
    KestTest::IsolatedHome home;
    TempFolder t;
    make(t, "convert -size 1024x768 plasma:fractal -blur 0x2 -quality 90 photo.jpg");
    const auto result = runProgram({"convert", "photo.jpg", "--to", "svg", "-o", "out"}, t.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, (t / "out" / "photo.svg").string() + "\n");
    const fs::path svg = t / "out" / "photo.svg";
    const std::string text = KestTest::readText(svg);

    EXPECT_EQ(runShell("xmllint --noout " + quoted(svg) + " 2>&1").out, "");
    EXPECT_NE(text.find("width=\"1024\" height=\"768\" viewBox=\"0 0 1024 768\""), std::string::npos);
    // Element by element (the path data is long: no regular expression over it).
    std::vector<std::string> kinds;
    std::set<std::string> colours;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::string kind = text.substr(at + 1, 4);
        if (kind != "rect" && kind != "path") continue;
        const std::size_t fill = text.find("fill=\"#", at);
        ASSERT_NE(fill, std::string::npos);
        kinds.push_back(kind);
        colours.insert(text.substr(fill + 6, 7));
    }
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "rect");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "rect"), 1);
    EXPECT_LE(colours.size(), 8u);
    EXPECT_GE(colours.size(), 4u);
    EXPECT_EQ(colours.size(), kinds.size()) << "one element per colour";

    // Drawn back at the photo's size, it still looks like the photo.
    ASSERT_EQ(runShell("rsvg-convert " + quoted(svg) + " -o " + quoted(t / "back.png")).status, 0);
    EXPECT_EQ(shell("identify -format '%wx%h' " + quoted(t / "back.png")), "1024x768");
    const std::string error =
        runShell("compare -metric RMSE " + quoted(t / "photo.jpg") + " " + quoted(t / "back.png") + " null: 2>&1").out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(error, m, std::regex(R"(\(([0-9.e-]+)\))"))) << error;
    EXPECT_LT(std::stod(m[1]), 0.15) << error;
}

TEST(KestrandTrace, WhiteLettersOnBlackAreTracedAsLines) {
    KEST_REQUIRE_TRACE_TOOLS();
    KestTest::IsolatedHome home;
    TempFolder t;
    make(t, "convert -size 500x160 xc:black -fill white -font DejaVu-Sans-Bold -pointsize 110 "
            "-annotate +20+125 KEST letters.png");
    const auto result = runProgram({"convert", "letters.png", "--preset", "img-trace-line", "-o", "out"}, t.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    const fs::path svg = t / "out" / "letters.svg";
    EXPECT_EQ(runShell("xmllint --noout " + quoted(svg) + " 2>&1").out, "");
    const std::string text = KestTest::readText(svg);
    EXPECT_NE(text.find("stroke=\"#000000\""), std::string::npos);
    EXPECT_EQ(text.find("<rect"), std::string::npos);

    // Drawn on white, the strokes cover the letters and little else: their
    // box is the letters' box (round caps reach half a stroke beyond), and
    // most of the picture stays paper.
    ASSERT_EQ(runShell("rsvg-convert -b white " + quoted(svg) + " -o " + quoted(t / "back.png")).status, 0);
    const std::vector<int> letters = inkBox(t / "letters.png"), strokes = inkBox(t / "back.png");
    ASSERT_GT(letters[0], 0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(strokes[i], letters[i], 20) << i;
    const double paper =
        std::stod(shell("convert " + quoted(t / "back.png") + " -colorspace gray -format '%[fx:mean]' info:"));
    EXPECT_GT(paper, 0.6);
    // The black letters drawn back line up with the white ones: few pixels disagree.
    const std::string differ = runShell("convert " + quoted(t / "letters.png") + " -negate " + quoted(t / "back.png") +
                                        " -colorspace gray -threshold 50% -compose difference -composite -format "
                                        "'%[fx:mean]' info: 2>&1")
                                   .out;
    EXPECT_LT(std::stod(differ), 0.06) << differ;
}

// Each bad picture gets its own line and exit 1, and leaves nothing behind;
// a good one beside them is still traced.
TEST(KestrandTrace, PicturesThatCannotBeTracedGetAMessageEach) {
    KEST_REQUIRE_TRACE_TOOLS();
    KestTest::IsolatedHome home;
    TempFolder t;
    make(t, "convert -size 64x64 xc:none clear.png && convert -size 64x64 xc:white white.png && "
            "convert -size 200x100 plasma: good.jpg && head -c 2000 good.jpg > cut.jpg && "
            "printf 'plain words\\n' > words.png");
    const auto colour =
        runProgram({"convert", "clear.png", "cut.jpg", "words.png", "good.jpg", "--to", "svg", "-o", "out"}, t.path());
    EXPECT_EQ(colour.exit, 1);
    EXPECT_EQ(colour.out, (t / "out" / "good.svg").string() + "\n");
    for (const char* line : {"clear.png: 추적할 내용이 없어요 (모두 투명).\n", "cut.jpg: 이미지를 읽을 수 없어요.\n",
                             "words.png: 이미지를 읽을 수 없어요.\n"})
        EXPECT_NE(colour.err.find(line), std::string::npos) << colour.err;

    const auto line = runProgram({"convert", "white.png", "--preset", "img-trace-line", "-o", "out"}, t.path());
    EXPECT_EQ(line.exit, 1);
    EXPECT_EQ(line.err, "white.png: 선을 찾지 못했어요.\n");
    // No temporary file is left beside it either.
    EXPECT_EQ(KestTest::fileNames(t / "out"), (std::vector<std::string>{"good.svg"}));
}
