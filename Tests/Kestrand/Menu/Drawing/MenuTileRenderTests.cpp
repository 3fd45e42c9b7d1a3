// test-label: menutiles
// menukit-render tiles (KEST_MENUKIT_RENDER): every layout through the arrangement factory,
// with an open group's children, tray and corridor box; the pictures stay under
// build/test-artefacts/menukit/.
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "MenuRenderRun.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using namespace MenuRenderRun;
namespace fs = std::filesystem;

// The limits of these four colour tests don't overlap, so one pixel can match at most one of them.
// A child has red below 130 while the others need more than 180; the open item, tray and corridor
// then differ in green or blue.
bool isChild(QColor c) { return c.green() > 170 && c.red() < 130 && c.blue() < 150; }
bool isOpen(QColor c) { return c.red() > 220 && c.green() > 150 && c.blue() < 90; }
// Narrow bands, because the tray is a pale tint: plain white, at 255 in each channel, fails both
// the red and the blue limit.
bool isTray(QColor c) { return c.red() > 205 && c.red() < 222 && c.green() > 230 && c.blue() > 212 && c.blue() < 228; }
bool isCorridor(QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; }

struct Picture {
    QImage image;
    Rect box;
};

// Runs the tiles command at scale 2 and returns the picture with the box needed to probe it. The
// checks are EXPECT because gtest's ASSERT can't be used in a function that returns a value. After
// a failed run the image may be null and the box empty, so callers assert on the image before they
// probe.
Picture draw(const std::string& file, const std::vector<std::string>& arguments) {
    const fs::path out = artefact(file);
    fs::remove(out);
    std::vector<std::string> args{"tiles"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    args.insert(args.end(), {"--scale", "2", out.string()});
    const auto result = render(args);
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    const auto box = summaryBounds(result.standardOutput);
    EXPECT_TRUE(box) << result.standardOutput;
    return {QImage(QString::fromStdString(out.string())), box.value_or(Rect())};
}

} // namespace

TEST(MenuTileRender, OpenGroupsShowChildrenTrayAndCorridor) {
    const RingMetrics ring;
    for (CursorLayout layout : KestCore::allCases<CursorLayout>()) {
        const std::string name(KestCore::rawValue(layout));
        SCOPED_TRACE(name);
        const Picture picture =
            draw("tiles-" + name + ".png", {"--layout", name, "--count", "9", "--open", "1", "--children", "3"});
        ASSERT_FALSE(picture.image.isNull());
        // The same menu built in this process: nine equal weights, item 1 open, three children.
        // These numbers must match the arguments given to draw, since the probe points come from
        // this arrangement and the pixels from the program.
        const auto made = MenuArrangements::make(layout, std::vector<double>(9, 1), ring, 1, 1, 3);
        // Without this an arrangement with no children would pass the loop below unprobed.
        ASSERT_EQ(made->children().size(), 3u);
        // Item indices count from zero, so --open 1 is items()[1]. The step of 6 down keeps the
        // probe off the label's line at the anchor.
        EXPECT_TRUE(isOpen(pixelAt(picture.image, picture.box, 2, made->items()[1].anchor + Vector{0, 6})));
        for (const MenuShape& child : made->children())
            EXPECT_TRUE(isChild(pixelAt(picture.image, picture.box, 2, child.anchor + Vector{0, 6})))
                << child.anchor.x << "," << child.anchor.y;

        const auto* tile = dynamic_cast<const TileArrangement*>(made.get());
        if (!tile) continue; // rings draw neither tray nor corridor
        if (auto tray = tile->childTray()) {
            // Just inside the tray's left edge, short of the first child.
            const Rect t = tray->boundingBox();
            const Point p{t.minX() + 4, t.midY()};
            // A bounding box can take in corners that the shape itself leaves out, so the point is
            // first proved to lie inside the tray's path; only then does its colour mean anything.
            ASSERT_TRUE(Kestrand::MenuDrawing::toQPainterPath(*tray).contains(QPointF(p.x, p.y)));
            EXPECT_TRUE(isTray(pixelAt(picture.image, picture.box, 2, p)));
        } else {
            // Honeycomb is the one tile layout allowed to have no tray; a tray missing from
            // another layout fails here instead of being skipped.
            EXPECT_EQ(layout, CursorLayout::honeycomb);
        }
        ASSERT_TRUE(tile->corridorBox());
        const Rect c = *tile->corridorBox();
        int dashes = 0;
        // Half a unit at scale 2 is one pixel, so the walk samples the top edge pixel by pixel: an
        // edge 100 units long gives 200 samples. The gaps between dashes don't match, so the test
        // asks for more than 10 hits and not for a full line.
        for (double x = c.minX(); x < c.maxX(); x += 0.5)
            dashes += isCorridor(pixelAt(picture.image, picture.box, 2, {x, c.minY()}));
        EXPECT_GT(dashes, 10) << "no dashed corridor box along its top edge";
    }
}

TEST(MenuTileRender, ClosedMenusDrawEveryItemAndNothingElse) {
    const Picture picture = draw("tiles-Grid-closed.png", {"--layout", "Grid", "--count", "5"});
    ASSERT_FALSE(picture.image.isNull());
    // No open group and no children, to match a command line without --open. The box read back
    // from the printed text is compared with a small tolerance.
    const TileArrangement grid(TileArrangement::Kind::grid, 5, 1, std::nullopt, 0);
    EXPECT_NEAR(picture.box.width(), grid.bounds().width(), 0.001);
    EXPECT_EQ(picture.image.width(), int(std::ceil((picture.box.width() + 24) * 2)));
    for (const MenuShape& item : grid.items())
        EXPECT_TRUE(isFill(pixelAt(picture.image, picture.box, 2, item.anchor + Vector{0, 6})));
    // Right of the two-card top row, where a sixth card would go.
    EXPECT_FALSE(isFill(pixelAt(picture.image, picture.box, 2, {130, -168})));
}

TEST(MenuTileRender, RefusesBadArgumentsAndWritesNoPicture) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"unknown layout", {"--layout", "Spiral"}},  {"layout in lower case", {"--layout", "dock"}},
        {"negative count", {"--count", "-1"}},       {"huge count", {"--count", "100000"}},
        {"count not a number", {"--count", "nine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, so the file is removed before each run and a picture
        // found afterwards can only come from that run.
        const fs::path out = artefact("tiles-refused.png");
        fs::remove(out);
        std::vector<std::string> args{"tiles"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        args.push_back(out.string());
        const auto result = render(args);
        EXPECT_EQ(result.status, 2) << result.standardError;
        EXPECT_FALSE(fs::exists(out));
    }
    // An odd file name after "--" is taken as it stands.
    const fs::path odd = artefact("-타일 dock.png");
    fs::remove(odd);
    // Unlike a bad count, an open index past the items is no refusal: the menu is drawn closed.
    // The last check searches the whole output, so the word must not turn up there for another
    // reason either.
    const auto result = render({"tiles", "--layout", "Dock", "--open", "40", "--children", "3", "--", odd.string()});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(result.standardOutput.find("open"), std::string::npos) << "an open group past the items is ignored";
}
