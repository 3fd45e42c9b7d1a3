// test-label: hide
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Redact/HideGeometry.hpp"
#include "KestCore/ToolKit/Redact/HideRegion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KestCore;

// Compares the text byte for byte, so the key order and the spacing are pinned along with the
// values. The numbers are binary fractions such as 0.125 and -0.375, which print exactly, and the
// negative height must come back as given, not turned into its standard form.
TEST(HideRegion, WritesItsKeysInOrderAndReadsBack) {
    const HideRegion region{"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", Rect(0.125, 0.25, 0.5, -0.375), HideStyle::blur, 0.75};
    const std::string text = region.json();
    EXPECT_EQ(text, R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","rect":[[0.125,0.25],[0.5,-0.375]],)"
                    R"("style":"blur","strength":0.75})");
    EXPECT_EQ(HideRegion::parse(text), region);
    for (HideStyle style : hideStyles) {
        const HideRegion made = HideRegion::make(Rect(0, 0, 1, 1), style, 0.5);
        EXPECT_TRUE(isUUID(made.id));
        // Upper-casing a copy leaves it equal only when the id holds no lower-case letter, so this
        // pins the case in which make writes its ids.
        EXPECT_EQ(made.id, [&] { std::string up = made.id; for (char& c : up) c = char(std::toupper(c)); return up; }());
        EXPECT_EQ(HideRegion::parse(made.json()), made);
    }
    // Equal arguments must still give two different ids, so an id cannot be derived from the rect,
    // style and strength.
    EXPECT_NE(HideRegion::make({}, HideStyle::black, 0).id, HideRegion::make({}, HideStyle::black, 0).id);
}

// Apart from the last text, which is no object at all, each one spoils a single member and keeps
// the others acceptable. A missing key has to be refused; it may not fall back to a default.
TEST(HideRegion, RefusesIncompleteOrMalformedObjects) {
    const std::string id = R"("id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9")";
    const std::string rect = R"("rect":[[0.1,0.2],[0.3,0.4]])";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no id", "{" + rect + R"(,"style":"blur","strength":0.5})"},
        {"no rect", "{" + id + R"(,"style":"blur","strength":0.5})"},
        {"no style", "{" + id + "," + rect + R"(,"strength":0.5})"},
        {"no strength", "{" + id + "," + rect + R"(,"style":"blur"})"},
        {"style in another case", "{" + id + "," + rect + R"(,"style":"Pixelate","strength":0.5})"},
        {"short uuid", R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F","rect":[[0,0],[1,1]],"style":"black","strength":0})"},
        {"uuid without dashes", R"({"id":"0F1E2D3C4B5A49788695A4B3C2D1E0F9AB","rect":[[0,0],[1,1]],"style":"black","strength":0})"},
        {"flat rect", "{" + id + R"(,"rect":[0.1,0.2,0.3,0.4],"style":"blur","strength":0.5})"},
        {"rect with text", "{" + id + R"(,"rect":[["0",0],[1,1]],"style":"blur","strength":0.5})"},
        {"null strength", "{" + id + "," + rect + R"(,"style":"blur","strength":null})"},
        {"not an object", "[1,2]"},
    };
    for (const Case& c : cases) EXPECT_THROW(HideRegion::parse(c.text), JsonError) << c.what;

    // Not-a-number and infinity are written as null, which reads back as a refusal.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const HideRegion odd[] = {
        {makeUUID(), Rect(nan, 0, 1, 1), HideStyle::blur, 0.5},
        {makeUUID(), Rect(0, 0, inf, 1), HideStyle::blur, 0.5},
        {makeUUID(), Rect(0, 0, 1, 1), HideStyle::pixelate, nan},
    };
    for (const HideRegion& region : odd) {
        // Writing such a region must not throw: the bad number appears as null in the text, and
        // only the parse below refuses it.
        EXPECT_NE(region.json().find("null"), std::string::npos) << region.json();
        EXPECT_THROW(HideRegion::parse(region.json()), JsonError) << region.json();
    }
}

TEST(HideRegion, StylesKeepTheirOrderTextsAndKeys) {
    // The expected titles are Korean, so the language has to be set before the first title is
    // asked for.
    L10n::setLanguage("ko");
    struct Case {
        HideStyle style;
        const char *raw, *title, *symbol, *key;
    } cases[] = {
        {HideStyle::pixelate, "pixelate", "모자이크", "squareshape.split.3x3", "1"},
        {HideStyle::blur, "blur", "흐림", "drop.halffull", "2"},
        {HideStyle::black, "black", "검정", "rectangle.fill", "3"},
    };
    // The shared index pins the order of hideStyles too: swapping two entries there fails here
    // even if every lookup still answers correctly.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(hideStyles[i], c.style);
        EXPECT_EQ(hideStyleRaw(c.style), c.raw);
        EXPECT_EQ(hideStyleFromRaw(c.raw), c.style);
        EXPECT_EQ(hideStyleTitle(c.style), c.title);
        EXPECT_EQ(hideStyleSymbol(c.style), c.symbol);
        EXPECT_EQ(hideStyleKey(c.style), c.key);
    }
    // The lookup minds case and answers an unknown text with nullopt, whereas HideRegion::parse
    // turns an unknown style into a JsonError.
    EXPECT_EQ(hideStyleFromRaw("Blur"), std::nullopt);
    EXPECT_EQ(hideStyleFromRaw(""), std::nullopt);
}

TEST(HideGeometry, SizesFollowTheLongSideWithFloors) {
    struct Case {
        double longSide, strength, cell, sigma;
    } cases[] = {{1600, 0.5, 55.2, 32.8}, {1000, 0, 12, 8}, {400, 0, 8, 6}, {6000, 1, 342, 198}};
    for (const Case& c : cases) {
        EXPECT_NEAR(HideGeometry::cellSize(c.longSide, c.strength), c.cell, 1e-9) << c.longSide;
        EXPECT_NEAR(HideGeometry::blurSigma(c.longSide, c.strength), c.sigma, 1e-9) << c.longSide;
    }
}

// Edges are scaled to pixels, widened outwards and clipped. In the first case x runs from 20.5 to
// 60.5 and becomes 20 to 61, so the width is 41, not 40. In the negative case x starts at (0.375 -
// 0.25) × 200 = 25. A region whose right edge only touches 0 has no piece.
TEST(HideGeometry, ClipsWidensAndSkips) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Rect rect;
        double strength;
        std::optional<std::array<int, 4>> area; // x, y, width, height in a 200 × 100 picture
    } cases[] = {
        {"inside, widened outwards", Rect(0.1025, 0.105, 0.2, 0.2), 0.5, std::array{20, 10, 41, 21}},
        {"past the right and lower edges", Rect(0.9, 0.9, 0.5, 0.5), 0.5, std::array{180, 90, 20, 10}},
        {"negative sizes", Rect(0.375, 0.5, -0.25, -0.25), 0.5, std::array{25, 25, 50, 25}},
        {"wholly outside", Rect(1.2, 0.1, 0.1, 0.1), 0.5, std::nullopt},
        {"left of the picture", Rect(-0.5, 0.1, 0.5, 0.1), 0.5, std::nullopt},
        {"no width", Rect(0.1, 0.1, 0, 0.5), 0.5, std::nullopt},
        {"no height", Rect(0.1, 0.1, 0.5, 0), 0.5, std::nullopt},
        {"not a number", Rect(nan, 0.1, 0.5, 0.5), 0.5, std::nullopt},
        {"strength not a number", Rect(0.1, 0.1, 0.5, 0.5), nan, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto piece = HideGeometry::piece(HideRegion{makeUUID(), c.rect, HideStyle::pixelate, c.strength}, 200, 100);
        // Stops at a mismatch, because the comparison below dereferences both optionals. Cases
        // that rightly have no piece leave through the continue.
        ASSERT_EQ(piece.has_value(), c.area.has_value()) << c.what;
        if (!piece) continue;
        EXPECT_EQ((std::array{piece->x, piece->y, piece->width, piece->height}), *c.area) << c.what;
        // The cells start at the lower-left corner of the area.
        EXPECT_EQ(piece->anchor.x, piece->x) << c.what;
        // Rows count downwards, so the lower edge is y + height: the first case has its anchor at
        // (20, 31).
        EXPECT_EQ(piece->anchor.y, piece->y + piece->height) << c.what;
    }
    // Strengths beyond 0…1 give the sizes of 1 (no unbounded work).
    const auto huge = HideGeometry::piece(HideRegion{makeUUID(), Rect(0, 0, 1, 1), HideStyle::blur, 1e12}, 200, 100);
    ASSERT_TRUE(huge);
    EXPECT_DOUBLE_EQ(huge->sigma, HideGeometry::blurSigma(200, 1));
}
