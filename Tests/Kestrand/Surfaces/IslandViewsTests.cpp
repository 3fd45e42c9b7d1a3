// test-label: tiles
// The island's pane, square tiles, more circle and progress pill painted offscreen; pictures go
// to build/test-artefacts/tiles/ to be looked at, probes check the layers that matter.
#include "Kestrand/Surfaces/IslandPane.hpp"
#include "Kestrand/Surfaces/IslandProgressPill.hpp"
#include "Kestrand/Surfaces/IslandTiles.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::DropAction;
using KestCore::IslandActivity;

namespace {

// Without a profile name the action is a bare recipe. With one it also carries a profile tied to
// that recipe by its id.
DropAction action(std::string id, std::string ext = "png", std::optional<std::string> profileName = std::nullopt) {
    DropAction made;
    made.recipe.id = std::move(id);
    made.recipe.name = "변환";
    made.recipe.ext = std::move(ext);
    if (profileName) {
        KestCore::Profile profile;
        profile.id = "B2";
        profile.name = *profileName;
        // Reads the id from made, since the parameter has already been moved from.
        profile.action = made.recipe.id;
        made.profile = profile;
    }
    return made;
}

const QColor accent(114, 94, 243);

// Twice the pixels at ratio 2: painters work in logical units, but pixel reads need doubled
// coordinates, so logical (45, 45) is pixel (90, 90).
QImage canvas(QSize size, QColor fill = Qt::transparent) {
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialised pixels, so even a clear canvas has to be filled.
    image.fill(fill);
    return image;
}

void save(const QImage& image, const std::string& name) {
    image.save(QString::fromStdString(KestTest::artefact("tiles", name).string()));
}

// One tile alone on a clear square of 90, centred.
QImage tileAlone(const IslandSquareTile& tile, double appeared = 1) {
    // Leaves 18 around a tile of 54, enough for a hot one, which grows to 57.78.
    QImage image = canvas({90, 90});
    QPainter painter(&image);
    tile.paint(painter, {45, 45}, appeared);
    return image;
}

// Components run from 0 to 1 and the colours are not multiplied by alpha.
struct Rgba {
    double r, g, b, a;
};
// Source over destination, straight colours.
Rgba over(Rgba top, Rgba under) {
    const double a = top.a + under.a * (1 - top.a);
    // Weights each colour by its share of the alpha, then divides by the total to get a straight
    // colour again. Two fully clear inputs would divide by zero, so they give 0.
    auto mix = [&](double t, double u) { return a > 0 ? (t * top.a + u * under.a * (1 - top.a)) / a : 0; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

// The point is in device pixels and the tolerance in steps of 255. pixelColor undoes the
// premultiplied storage, so straight colours can be compared.
void expectPixel(const QImage& image, QPoint at, Rgba wanted, int tolerance, const char* what) {
    const QColor got = image.pixelColor(at);
    EXPECT_NEAR(got.red(), wanted.r * 255, tolerance) << what;
    EXPECT_NEAR(got.green(), wanted.g * 255, tolerance) << what;
    EXPECT_NEAR(got.blue(), wanted.b * 255, tolerance) << what;
    EXPECT_NEAR(got.alpha(), wanted.a * 255, tolerance) << what;
}

} // namespace

TEST(IslandViews, AnIslandOfTilesPaintsItsLayers) {
    QImage image = canvas({568, 168});
    {
        QPainter painter(&image);
        // The pane goes first because everything after it is drawn on top.
        IslandPane{false, 28, false, 0, 0}.paint(painter, QRectF(0, 0, 568, 168));
        const std::vector<DropAction> actions{
            action("image-jpg", "jpg"), action("image-tiff", "tiff"),           action("webp", "webp"),
            action("pdf-merge", "pdf"), action("video-muted", "mp4"),           action("ocr", "txt"),
            action("resize"),           action("webp", "webp", "블로그용 사진")};
        // Tiles of 54 sit 12 apart, a pitch of 66. The first centre is at 53 and the eighth at
        // 515, so its right edge at 542 leaves the same 26 as on the left.
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // The third tile is hot and all the others are dimmed.
            IslandSquareTile tile{actions[i], 54, i == 2, i != 2, accent, int(i), true, true};
            tile.paint(painter, QPointF(26 + 27 + i * 66.0, 24 + 27));
        }
        // One pitch below the first row. 53.9 lies just under the size where the larger radius and
        // symbol begin.
        IslandSquareTile small{action("resize"), 53.9, false, false, accent, 0, true, true};
        small.paint(painter, QPointF(53, 24 + 27 + 66));
        // Hot but not shown, so its slot in the picture should stay empty.
        IslandSquareTile hidden{action("resize"), 54, true, false, accent, 0, false, true};
        hidden.paint(painter, QPointF(53 + 66, 24 + 27 + 66));
        IslandMoreCircle{"ellipsis", true, accent, 38, true}.paint(painter, QPointF(53 + 2 * 66, 24 + 27 + 66));
        IslandMoreCircle{"chevron.up", false, accent, 38, true}.paint(painter, QPointF(53 + 3 * 66, 24 + 27 + 66));
    }
    save(image, "island-expanded.png");
    // The floating pane's clipped corner stays clear and its body is the darker pair.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    expectPixel(image, {2 * 284, 2 * 165}, {0.027, 0.035, 0.067, 1.0}, 6, "pane bottom");
}

TEST(IslandViews, HotWashDimmedOpacityAndHiddenTiles) {
    const DropAction webp = action("webp", "webp");
    // On the island's dark backdrop, low on the tile (under the sheen, away from the label): the
    // body's gradient near its bottom, then the accent at 32 %.
    const Rgba backdrop{0.027, 0.035, 0.067, 1};
    // The backdrop is opaque, so the blended result can be computed exactly and compared.
    QImage hot = canvas({90, 90}, QColor::fromRgbF(backdrop.r, backdrop.g, backdrop.b));
    {
        QPainter painter(&hot);
        // A strong green accent stands apart from the bluish body, so a missing wash would show
        // clearly in the green channel.
        IslandSquareTile{webp, 54, true, false, QColor(0, 200, 0), 0, true, true}.paint(painter, {45, 45});
    }
    save(hot, "tile-hot.png");
    // At y = 45 + 22 of the 54 × 1.07 tile: t ≈ (22 + 28.9) / 57.8.
    const double t = (22 + 28.89) / 57.78;
    const Rgba body{0.267 + (0.173 - 0.267) * t, 0.298 + (0.196 - 0.298) * t, 0.42 + (0.29 - 0.42) * t,
                    0.92 + (0.95 - 0.92) * t};
    // The order matters: the body is blended onto the backdrop first, then the accent onto that
    // result.
    const Rgba washed = over({0, 200 / 255.0, 0, 0.32}, over(body, backdrop));
    expectPixel(hot, {2 * (45 - 14), 2 * (45 + 22)}, washed, 12, "hot wash");

    // The two tiles differ only in the dimmed flag, so any difference between their pixels comes
    // from it.
    const QImage plain = tileAlone({webp, 54, false, false, accent, 0, true, true});
    const QImage dimmed = tileAlone({webp, 54, false, true, accent, 0, true, true});
    save(dimmed, "tile-dimmed.png");
    // The whole tile fades as one: each pixel keeps its colour at 0.56 of its alpha.
    for (QPoint at : {QPoint(90, 90), QPoint(50, 130), QPoint(90, 50), QPoint(40, 90)}) {
        const QColor full = plain.pixelColor(at), faded = dimmed.pixelColor(at);
        // A nearly clear pixel would satisfy the ratio whatever was drawn, and its colour would be
        // too coarse to compare, so the probe must hit a well covered spot.
        ASSERT_GT(full.alpha(), 100) << at.x() << "," << at.y();
        EXPECT_NEAR(faded.alphaF(), 0.56 * full.alphaF(), 0.02) << at.x() << "," << at.y();
        EXPECT_NEAR(faded.redF(), full.redF(), 0.03) << at.x() << "," << at.y();
        EXPECT_NEAR(faded.blueF(), full.blueF(), 0.03) << at.x() << "," << at.y();
    }

    // Hot is set as well, to show that being hidden wins over the highlight.
    const QImage hidden = tileAlone({webp, 54, true, false, accent, 0, false, true}, 0);
    save(hidden, "tile-hidden.png");
    bool anything = false;
    // Scans every device pixel and stops at the first one that is not clear.
    for (int y = 0; y < hidden.height() && !anything; ++y)
        for (int x = 0; x < hidden.width() && !anything; ++x) anything = hidden.pixelColor(x, y).alpha() > 0;
    EXPECT_FALSE(anything) << "a hidden tile paints nothing";
}

TEST(IslandViews, TileLooksByState) {
    // One state of a tile and the look expected from it; white says whether the symbol is white or
    // the green of this tiff action.
    struct Case {
        double size;
        bool hot, dimmed, shown;
        double radius, symbol, scale, opacity;
        bool white;
    };
    // The first two rows straddle the size threshold. A hidden hot tile multiplies both scales,
    // 1.07 × 0.86 = 0.9202, while its opacity is 0.
    const Case cases[] = {
        {53.9, false, false, true, 14, 16, 1, 1, false},        {54, false, false, true, 15, 17, 1, 1, false},
        {54, true, false, true, 15, 17, 1.07, 1, true},         {54, false, true, true, 15, 17, 1, 0.56, false},
        {54, true, false, false, 15, 17, 1.07 * 0.86, 0, true},
    };
    for (const Case& c : cases) {
        const IslandSquareTile tile{action("image-tiff", "tiff"), c.size, c.hot, c.dimmed, accent, 0, c.shown, true};
        const auto look = tile.look();
        EXPECT_EQ(look.radius, c.radius) << c.size;
        EXPECT_EQ(look.symbolSize, c.symbol) << c.size;
        EXPECT_NEAR(look.scale, c.scale, 1e-12) << c.size << c.hot << c.shown;
        EXPECT_NEAR(look.opacity, c.opacity, 1e-12) << c.dimmed << c.shown;
        EXPECT_EQ(look.symbolColour, c.white ? QColor(Qt::white) : QColor::fromRgbF(0.29, 0.871, 0.502)) << c.hot;
    }
    // A tile of 53.9 shows its rounder-cornered shape only at radius 14: the pixel a radius-15
    // corner would leave clear is covered.
    const QImage small = tileAlone({action("resize"), 53.9, false, false, accent, 0, true, true});
    const QImage full = tileAlone({action("resize"), 54, false, false, accent, 0, true, true});
    const QPoint corner(2 * (45 - 27 + 4), 2 * (45 - 27 + 4)); // 4 in from both edges
    // With circular corners, the pixel's middle lies about 4.25 in from both edges. At radius 15
    // it is 10.75 × √2 ≈ 15.2 from the corner's centre, just outside; at radius 14 about 13.8,
    // just inside.
    EXPECT_GT(small.pixelColor(corner).alpha(), full.pixelColor(corner).alpha());
}

TEST(IslandViews, TilesSpringInAfterTheirOrderUnlessMotionIsReduced) {
    IslandTileMotion motion(false);
    int steps = 0;
    motion.setOnChange([&] { ++steps; });
    motion.show(true, 5, true);
    EXPECT_EQ(motion.appeared(), 0) << "waits for its turn";
    EXPECT_TRUE(motion.delay().isActive());
    // Place 5 in the order waits 110 ms, and the tile stays at 0 until that delay has run out.
    EXPECT_EQ(motion.delay().interval(), 110);
    // Timers fire only while events are pumped. isMoving has to be true during the delay too, or
    // this would return at once with the tile still at 0.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !motion.isMoving(); }));
    EXPECT_NEAR(motion.appeared(), 1, 1e-3);
    EXPECT_GT(steps, 2) << "moved through the spring";

    // Also puts the tile back to 0, so the jump to 1 below is a real change.
    motion.show(false, 0, false);
    EXPECT_EQ(motion.appeared(), 0) << "not animated: at once";

    // The policy is static and outlives this test. The checks after it are EXPECTs, which carry on
    // after a failure, so the reset at the end is still reached.
    ColorScheme::setMotionPolicy([](bool) { return true; });
    motion.show(true, 5, true);
    EXPECT_EQ(motion.appeared(), 1) << "reduced motion: at once";
    EXPECT_FALSE(motion.isMoving());
    ColorScheme::setMotionPolicy({});
}

TEST(IslandViews, PillRingAndBadge) {
    const QColor green = QColor::fromRgbF(0.133, 0.827, 0.431);
    struct Case {
        const char* name;
        double progress;
        bool finished, warning;
        const char* badge; // empty: a symbol
        bool arcAtLeft;    // the ring drawn through its 9 o'clock point
    };
    // No progress still reads 4%. Above that the percentage is rounded: 99.4 gives 99% and 99.6
    // gives 100%. Both finished rows hold progress 0.5, yet only the one without a warning expects
    // the ring's left point to be lit.
    const Case cases[] = {
        {"pill-0.png", 0, false, false, "4%", false},         {"pill-0994.png", 0.994, false, false, "99%", true},
        {"pill-0996.png", 0.996, false, false, "100%", true}, {"pill-1.png", 1.0, false, false, "100%", true},
        {"pill-done.png", 0.5, true, false, "", true},        {"pill-done-warning.png", 0.5, true, true, "", false},
    };
    for (const Case& c : cases) {
        IslandActivity activity;
        activity.label = c.finished ? (c.warning ? "일부 실패" : "완료") : "변환 중";
        // The row at progress 0 covers a pill without a filename; the others carry a long one.
        activity.filename = c.progress == 0 ? "" : "여름 휴가 사진 모음 2026 최종본.heic";
        activity.progress = c.progress;
        activity.finished = c.finished;
        activity.warning = c.warning;
        // Finished rows expect a symbol, so their badge text is not checked.
        if (*c.badge) {
            EXPECT_EQ(IslandCircleProgressPill::badgeText(activity).toStdString(), c.badge) << c.name;
        }

        QImage image = canvas({320, 64}, QColor(9, 11, 20));
        {
            QPainter painter(&image);
            IslandCircleProgressPill::paint(painter, QRectF(0, 0, 320, 64), activity);
        }
        save(image, c.name);
        // The ring's centre is at (16 + 21, 32): its top always carries the arc's start, its
        // left point only once the arc has passed three quarters.
        const QColor top = image.pixelColor(2 * 37, 2 * (32 - 21));
        const QColor left = image.pixelColor(2 * 16, 2 * 32);
        // Red plus green catches either tint: the green arc gives about 245 and the orange one
        // about 414, while the backdrop gives only 20.
        EXPECT_GT(top.green() + top.red(), 200) << c.name << ": arc start";
        EXPECT_EQ(left.green() + left.red() > 200, c.arcAtLeft) << c.name << ": " << left.name().toStdString();
        // The badge capsule at the trailing end: green on running, solid tint when finished.
        const QColor badge = image.pixelColor(2 * (320 - 16 - 3), 2 * 32);
        if (c.finished) {
            const QColor tint = c.warning ? QColor::fromRgbF(1, 0.624, 0.18) : green;
            // Red and green are enough to tell the tints apart: about (34, 211) for done and (255,
            // 159) for a warning.
            EXPECT_NEAR(badge.red(), tint.red(), 6) << c.name;
            EXPECT_NEAR(badge.green(), tint.green(), 6) << c.name;
        }
    }
}

TEST(IslandViews, PillOpensTheStudioAndNamesItsStatus) {
    int opened = 0;
    IslandActivity activity;
    activity.label = "변환 중";
    IslandCircleProgressPill pill(activity, [&] { ++opened; });
    pill.resize(300, 60);
    EXPECT_EQ(pill.toolTip(), QStringLiteral("변환 중"));
    // Calls the handler directly; the pill is never shown and needs no pointer event.
    pill.click();
    EXPECT_EQ(opened, 1);
    activity.label = "완료";
    // The same pill takes the new activity, so its tooltip has to be refreshed here and not just
    // set on construction.
    pill.setActivity(activity);
    EXPECT_EQ(pill.toolTip(), QStringLiteral("완료"));
}
