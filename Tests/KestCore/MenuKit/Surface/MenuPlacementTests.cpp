// test-label: menupanel
// Where the cursor menu's window lands: the ring centre at the pointer unless the body would
// leave the visible part of the screen, and what counts as the body.
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Surface/MenuPlacement.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;

// A ring of radius 100 drawn in a 300 × 300 envelope; with the 8-point margin the body
// reaches 108 from the pointer on every side.
const Rect body(-100, -100, 200, 200);
const Rect envelope(-150, -150, 300, 300);
const Rect screen(0, 0, 1920, 1080);

TEST(MenuPlacement, KeepsTheBodyOnScreenAndMovesTheRingCentreBySameShift) {
    struct Case {
        const char* name;
        Point pointer;
        std::optional<Rect> visible;
        Point shift;
        Point frameOrigin;
    };
    const std::vector<Case> cases = {
        {"middle", {960, 540}, screen, {0, 0}, {810, 390}},
        {"left edge", {5, 400}, screen, {103, 0}, {-42, 250}},
        {"right edge", {1915, 400}, screen, {-103, 0}, {1662, 250}},
        {"top edge", {500, 3}, screen, {0, 105}, {350, -42}},
        {"bottom edge", {500, 1078}, screen, {0, -106}, {350, 822}},
        {"corner", {2, 1079}, screen, {106, -107}, {-42, 822}},
        // A second screen whose visible part starts below a top bar.
        {"offset screen", {1925, 40}, Rect(1920, 30, 1280, 1024), {103, 98}, {1878, -12}},
        // Wider than the screen: the right edge wins.
        {"too wide", {100, 500}, Rect(0, 0, 150, 1000), {-58, 0}, {-108, 350}},
        // Taller than the screen: the top edge wins.
        {"too tall", {500, 100}, Rect(0, 0, 1000, 150), {0, 8}, {350, -42}},
        {"no screen", {5, 3}, std::nullopt, {0, 0}, {-145, -147}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = placeMenu(body, envelope, c.pointer, c.visible);
        EXPECT_EQ(placed.shift, c.shift);
        EXPECT_EQ(placed.frame, Rect(c.frameOrigin, {300, 300}));
        // The model origin is drawn where the pointer plus the shift is on screen.
        EXPECT_DOUBLE_EQ(placed.frame.minX() + placed.ringCenter.x, c.pointer.x + c.shift.x);
        EXPECT_DOUBLE_EQ(placed.frame.minY() + placed.ringCenter.y, c.pointer.y + c.shift.y);
    }
}

TEST(MenuPlacement, FrameIsWholePointsAndTheRingCentreTakesTheFraction) {
    struct Case {
        Point pointer;
        Rect envelope;
        Rect frame;
        Point ringCenter;
    };
    const std::vector<Case> cases = {
        // Halves go away from zero, on both sides of it.
        {{0.5, 10.5}, envelope, Rect(-150, -140, 300, 300), {150.5, 150.5}},
        {{-0.5, 300}, envelope, Rect(-151, 150, 300, 300), {150.5, 150}},
        {{100.25, 200.75}, Rect(-150.25, -150.5, 300.5, 300.1), Rect(-50, 50, 301, 301), {150.25, 150.75}},
    };
    for (const auto& c : cases) {
        const auto placed = placeMenu(body, c.envelope, c.pointer, std::nullopt);
        EXPECT_EQ(placed.frame, c.frame);
        EXPECT_DOUBLE_EQ(placed.ringCenter.x, c.ringCenter.x);
        EXPECT_DOUBLE_EQ(placed.ringCenter.y, c.ringCenter.y);
    }
}

MenuSlice entry(std::string id) {
    MenuSlice s;
    s.id = id;
    s.label = id;
    return s;
}

std::vector<MenuSlice> entries(int n) {
    std::vector<MenuSlice> out;
    for (int i = 0; i < n; ++i) out.push_back(entry("e" + std::to_string(i)));
    return out;
}

MenuSurfaceState state(CursorLayout layout, MenuFaces faces) {
    return {layout,
            std::move(faces),
            MenuLook{},
            "PNG 1개",
            MenuSurfaceState::Mode::click,
            std::make_shared<KestTest::FakeTextMeasurer>()};
}

bool covers(const Rect& outer, const Rect& inner) {
    return outer.minX() <= inner.minX() && outer.minY() <= inner.minY() && outer.maxX() >= inner.maxX() &&
           outer.maxY() >= inner.maxY();
}

TEST(MenuBodyBounds, CoversTheLargerFaceAtRestButNoOpenGroup) {
    for (const auto layout : {CursorLayout::radial, CursorLayout::fan, CursorLayout::stack, CursorLayout::grid}) {
        SCOPED_TRACE(std::string(caption(layout)));
        auto withGroup = entries(3);
        withGroup[1].children = entries(6);
        const auto s = state(layout, MenuFaces(withGroup, entries(8)));
        const Rect b = bodyBounds(s);
        const double pop = s.ringMetrics().popOut;
        ASSERT_FALSE(b.isNull());

        for (const auto& list : {s.faces().front, s.faces().back}) {
            const auto a = MenuArrangements::make(layout, std::vector<double>(list.size(), 1.0), s.ringMetrics(),
                                                  s.look().tileScale, std::nullopt, 0);
            EXPECT_TRUE(covers(b, a->bounds().inset(-pop, -pop)));
        }
        // The envelope also holds the open group and draws around the body.
        EXPECT_TRUE(covers(s.envelope(), b));
        EXPECT_NE(s.envelope(), b);
    }
}

TEST(MenuBodyBounds, AMenuWithNoEntriesStillHasABodyToPlace) {
    for (const auto layout : {CursorLayout::radial, CursorLayout::grid}) {
        const auto s = state(layout, MenuFaces({}, {}));
        const Rect b = bodyBounds(s);
        const auto placed = placeMenu(b, s.envelope(), {3, 3}, screen);
        EXPECT_GE(placed.frame.width(), 0);
        if (!b.isNull()) EXPECT_GE(3 + placed.shift.x + b.minX(), 0);
    }
}

TEST(MenuBodyBounds, AnEmptyBackFaceAddsNothing) {
    const auto front = state(CursorLayout::stack, MenuFaces(entries(3), {}));
    const auto a = MenuArrangements::make(CursorLayout::stack, {1, 1, 1}, front.ringMetrics(), front.look().tileScale,
                                          std::nullopt, 0);
    const double pop = front.ringMetrics().popOut;
    EXPECT_EQ(bodyBounds(front), a->bounds().inset(-pop, -pop));
}

} // namespace
