// test-label: menukit
// menukit-render (KEST_MENUKIT_RENDER) drawing the settings page's layout
// sketches, a paged preview with its bar, and spring traces; the pictures
// stay under build/test-artefacts/menukit/.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "MenuRenderRun.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using namespace MenuRenderRun;
namespace fs = std::filesystem;
constexpr double pi = std::numbers::pi;

bool isBar(QColor c) { return c.red() > 200 && c.blue() < 120; } // the page bar's orange

// Each case runs the program once, reads the drawn box back from what it printed, and uses that
// box to turn menu points into pixels. Filled points must hit the fill colour and empty points
// must miss it, so a region that shifts or grows too far shows up.
TEST(MenuSketchRender, LayoutSketchesFillTheirRegions) {
    struct Case {
        const char* file;
        std::vector<std::string> arguments;
        // Menu coordinates with the pointer at the origin and y growing downwards: {0, -70} in the
        // radial sketch is 70 above the pointer.
        std::vector<Point> filled, empty;
    };
    // Label points carry the white text-width line, so probes sit a little below them.
    const Case cases[] = {
        {"sketch-radial.png", {"--layout", "Radial", "--count", "8"}, {{0, -70}, {70, 6}}, {{0, 0}, {0, -130}}},
        {"sketch-fan.png",
         {"--layout", "Fan", "--count", "4"},
         {MenuAngle::point(pi / 8, 90)},
         {MenuAngle::point(pi, 90), {0, 20}}},
        {"sketch-honeycomb.png",
         {"--layout", "Honeycomb", "--count", "8"},
         {{0, -120}, {0, 136}, {76, 8}},
         {{76, -120}, {0, 0}}},
        {"sketch-wings.png",
         {"--layout", "Wings", "--count", "3"},
         {{-101, -16}, {-101, 28}, {101, 6}},
         {{101, 32}, {0, 0}}},
        {"sketch-grid.png", {"--layout", "Grid", "--count", "5"}, {{84, 6}, {182, -54}, {84, 66}}, {{182, 66}, {0, 0}}},
        {"sketch-cross.png", {"--layout", "Cross", "--count", "12"}, {{0, -85}, {181, 6}, {-276, 6}}, {{0, 0}}},
        {"sketch-dock.png", {"--layout", "Dock", "--count", "5"}, {{-156, 70}, {156, 70}}, {{0, 0}, {0, 20}}},
        {"sketch-stack.png", {"--layout", "Stack", "--count", "7"}, {{115, -102}, {115, 114}}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = artefact(c.file);
        // A picture left by an earlier run would otherwise satisfy the load below even if this run
        // wrote nothing.
        fs::remove(out);
        std::vector<std::string> args{"regions"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        // The scale given here has to equal the 2 passed to pixelAt and the factor in the width
        // check; change them together.
        args.insert(args.end(), {"--scale", "2", out.string()});
        const auto result = render(args);
        ASSERT_TRUE(result.succeeded()) << result.standardError;
        const auto box = summaryBounds(result.standardOutput);
        ASSERT_TRUE(box) << result.standardOutput;
        const QImage image(QString::fromStdString(out.string()));
        ASSERT_FALSE(image.isNull());
        // The picture is the box plus 24 units in all, doubled by the scale and rounded up: a box
        // 100 wide gives (100 + 24) * 2 = 248 pixels.
        EXPECT_EQ(image.width(), int(std::ceil((box->width() + 24) * 2)));
        for (Point p : c.filled) EXPECT_TRUE(isFill(pixelAt(image, *box, 2, p))) << p.x << "," << p.y;
        for (Point p : c.empty) EXPECT_FALSE(isFill(pixelAt(image, *box, 2, p))) << p.x << "," << p.y;
    }
}

// Pages count from zero. At 6 a page, 20 items fill pages 0 to 3 with 6, 6, 6 and 2, so page 3 is
// the last and starts at item 3 * 6 = 18. The printed range 18 to 20 excludes its end, which
// leaves the two items probed below.
TEST(MenuSketchRender, LastPageShowsItsItemsAndTheBar) {
    const fs::path out = artefact("sketch-grid-last-page.png");
    fs::remove(out);
    // No --scale is passed, so the probes at 2 below also depend on that being the program's
    // default.
    const auto result = render({"regions", "--layout", "Grid", "--count", "20", "--columns", "2", "--capacity", "6",
                                "--page", "3", "--", out.string()});
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_NE(result.standardOutput.find("page 3 of 4, capacity 6, items 18 to 20"), std::string::npos)
        << result.standardOutput;
    const auto box = summaryBounds(result.standardOutput);
    ASSERT_TRUE(box);
    const QImage image(QString::fromStdString(out.string()));
    ASSERT_FALSE(image.isNull());
    // Two items in one row at the pointer's height; the full page's upper row is room only.
    EXPECT_TRUE(isFill(pixelAt(image, *box, 2, {84, 8})));
    EXPECT_TRUE(isFill(pixelAt(image, *box, 2, {182, 8})));
    EXPECT_FALSE(isFill(pixelAt(image, *box, 2, {84, -52})));
    // The bar: 200 wide, centred under the menu box, 4 below it (the picture's box adds 2 round it).
    const double barTop = box->maxY() - 2 - 32;
    // With a box bottom of 100 the bar spans 66 to 98. This probe lands at 82, half way down it,
    // and the next at 60, past the 4-unit gap and 2 inside the menu's own box.
    EXPECT_TRUE(isBar(pixelAt(image, *box, 2, {box->midX(), barTop + 16})));
    EXPECT_FALSE(isBar(pixelAt(image, *box, 2, {box->midX(), barTop - 6})));
}

TEST(MenuSketchRender, SpringTracesSettleOnTheirTarget) {
    struct Case {
        const char* file;
        std::vector<std::string> arguments;
        const char* summary;
    };
    // A damping fraction of 1 is critical damping, which reaches the target without passing it,
    // hence a peak equal to the target. Negative stiffness pushes away from the target, so that
    // run can't settle and is cut off after one second.
    const Case cases[] = {
        {"spring-response.png", {}, "spring: stiffness 385.5314 damping 33.7721, settled on 1.000000"},
        {"spring-critical.png", {"--response", "0.3", "--fraction", "1"}, "peak 1.000000"},
        {"spring-raw.png",
         {"--stiffness", "420", "--damping", "26", "--from", "2", "--to", "-1"},
         "spring: stiffness 420.0000 damping 26.0000, settled on -1.000000"},
        // One 0.1 s frame is still taken in small sub-steps: it settles instead of flying off.
        {"spring-slow-frames.png", {"--stiffness", "2000", "--damping", "20", "--frame", "0.1"}, "settled on 1.000000"},
        {"spring-pushing.png", {"--stiffness", "-5", "--damping", "0", "--seconds", "1"}, "still moving after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = artefact(c.file);
        fs::remove(out);
        std::vector<std::string> args{"spring"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        args.push_back(out.string());
        const auto result = render(args);
        ASSERT_TRUE(result.succeeded()) << result.standardError;
        EXPECT_NE(result.standardOutput.find(c.summary), std::string::npos) << result.standardOutput;
        EXPECT_FALSE(QImage(QString::fromStdString(out.string())).isNull());
    }
}

// A refusal means three things together: exit status 2, a message on standard error and no file.
// Checking the exact status keeps a crash from counting as a refusal.
TEST(MenuSketchRender, RefusalsLeaveNoPicture) {
    const fs::path folder = artefact("sketch-refused");
    fs::create_directories(folder);
    const std::string out = (folder / "-스케치 1.png").string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    // Page 3 of 20 grid items is refused here but accepted in the last-page test, because that
    // test lowers the capacity to 6. At the default capacity the 20 items have to fit on pages 0
    // to 2.
    const Case cases[] = {
        {"layout in lower case", {"regions", "--layout", "radial", "--", out}},
        {"page past the last", {"regions", "--layout", "Grid", "--count", "20", "--page", "3", "--", out}},
        {"negative page", {"regions", "--page", "-1", "--", out}},
        {"count not whole", {"regions", "--count", "2.5", "--", out}},
        {"both spring forms", {"spring", "--response", "0.3", "--stiffness", "100", "--", out}},
        {"no time", {"spring", "--seconds", "0", "--", out}},
        {"endless", {"spring", "--seconds", "1e9", "--", out}},
        {"no frame", {"spring", "--frame", "0", "--", out}},
    };
    for (const Case& c : cases) {
        fs::remove(out);
        const auto result = render(c.arguments);
        EXPECT_EQ(result.status, 2) << c.name << ": " << result.standardError;
        EXPECT_FALSE(result.standardError.empty()) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    // The same path with good arguments has to work, which shows that the refusals above came from
    // their arguments and not from the odd file name or its folder.
    const auto fine = render({"regions", "--layout", "Honeycomb", "--count", "18", "--", out});
    EXPECT_TRUE(fine.succeeded()) << fine.standardError;
    EXPECT_TRUE(fs::exists(out));
}

} // namespace
