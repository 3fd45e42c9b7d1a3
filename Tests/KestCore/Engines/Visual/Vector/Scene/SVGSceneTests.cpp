// test-label: svg
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace KestCore;
using SVG::Colour;

namespace {

// The tag is left open, without its closing bracket, so that callers can add root attributes
// before they close it. The raw strings carry a tilde delimiter because SVG text such as
// transform="scale(2)" holds a parenthesis followed by a quote, which would end a plain raw string
// early.
const char* const head = R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")~";

// Root attributes passed in replace the default size instead of adding to it. A test that passes
// just a viewBox therefore gets its size from that viewBox, not 100 by 100.
SVGScene scene(const std::string& body, const std::string& rootAttributes = R"~(width="100" height="100")~") {
    return SVGScene(std::string(head) + " " + rootAttributes + ">" + body + "</svg>");
}

// Gives the message of the VisualError that loading throws, or an empty string when the scene
// loads, so an empty message in a table means success. An exception of another type is not caught
// here and fails the test.
std::string failure(const std::string& data) {
    try {
        SVGScene s(data);
    } catch (const VisualError& e) {
        return e.message();
    }
    return "";
}

// Gives nullopt both for an item without a fill and for a fill that has no plain colour. A test
// that must tell the two apart has to look at item.fill itself.
std::optional<Colour> fillColour(const SVGScene::Item& item) {
    if (!item.fill) return std::nullopt;
    return item.fill->colour;
}

// Channels run from 0 to 1, with opacity last. The tables compare these values exactly, so an
// expected colour is written as the same fraction the reader computes, such as 105.0 / 255.
constexpr Colour red{1, 0, 0, 1};
constexpr Colour blue{0, 0, 1, 1};
constexpr Colour black{0, 0, 0, 1};

} // namespace

TEST(SVGSceneSize, ComesFromViewBoxWidthAndHeight) {
    struct Case {
        const char* attributes;
        double width, height;
        Rect viewBox;
    };
    // A missing side follows the viewBox ratio: width 200 with a 100 by 50 box gives 200 × 50 /
    // 100 = 100. Without a usable box it falls back to 300 or 150. A box with a zero side or three
    // numbers is dropped, and the scene's box then becomes 0 0 width height. Percentages are taken
    // of the box width, or of 300 without a box. Units count 96 to the inch, so 10mm is 10 × 96 /
    // 25.4, and "12 px" with its space does not read as a length.
    const Case cases[] = {
        {R"~(viewBox="0 0 100 50" width="200")~", 200, 100, {0, 0, 100, 50}},
        {R"~(viewBox="0 0 100 50" height="25")~", 50, 25, {0, 0, 100, 50}},
        {R"~(viewBox="0,0,100,50")~", 100, 50, {0, 0, 100, 50}},
        {R"~(viewBox="5 6 100 50" width="10" height="20")~", 10, 20, {5, 6, 100, 50}},
        {"", 300, 150, {0, 0, 300, 150}},
        {R"~(viewBox="0 0 400 200" width="50%")~", 200, 100, {0, 0, 400, 200}},
        {R"~(width="50%")~", 150, 150, {0, 0, 150, 150}},
        {R"~(viewBox="0 0 0 50" width="40")~", 40, 150, {0, 0, 40, 150}},
        {R"~(viewBox="0 0 100" height="40")~", 300, 40, {0, 0, 300, 40}},
        {R"~(width="1in" height="10mm")~", 96, 37.795275590551185, {0, 0, 96, 37.795275590551185}},
        {R"~(width="12 px")~", 300, 150, {0, 0, 300, 150}},
    };
    for (const auto& c : cases) {
        const SVGScene s(std::string(head) + " " + c.attributes + "/>");
        EXPECT_DOUBLE_EQ(s.width, c.width) << c.attributes;
        EXPECT_DOUBLE_EQ(s.height, c.height) << c.attributes;
        EXPECT_EQ(s.viewBox, c.viewBox) << c.attributes;
    }
}

TEST(SVGSceneLoad, FailsWithTheReadOrTheSizeMessage) {
    struct Case {
        std::string data;
        const char* message;
    };
    const std::string svg = std::string(head);
    // Text that is not well-formed XML, or whose root is not svg, gives the first message. Sides
    // that are zero, negative, too large or overflow a double, as 1e400 does, give the second. The
    // upper bound excludes 1000000 itself, while 999999.5 still loads. The last two rows show that
    // neither a size nor a namespace is required.
    const Case cases[] = {
        {"", SVGScene::unreadableText},
        {"<html/>", SVGScene::unreadableText},
        {"<svg><rect></svg>", SVGScene::unreadableText},
        {"just text", SVGScene::unreadableText},
        {svg + R"~( width="0"/>)~", SVGScene::badSizeText},
        {svg + R"~( width="-5"/>)~", SVGScene::badSizeText},
        {svg + R"~( height="2000000"/>)~", SVGScene::badSizeText},
        {svg + R"~( width="1000000"/>)~", SVGScene::badSizeText},
        {svg + R"~( viewBox="0 0 1e400 10"/>)~", SVGScene::badSizeText},
        {svg + R"~( width="999999.5" height="1"/>)~", ""},
        {R"~(<svg xmlns="http://www.w3.org/2000/svg"/>)~", ""},
        {R"~(<svg/>)~", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.data), c.message) << c.data;
}

TEST(SVGSceneWalk, WhatEachElementAdds) {
    struct Case {
        const char* body;
        std::size_t items;
    };
    // The counts pin down the less obvious rules. Both children of a switch are drawn, a shape
    // with fill none is still an item, and display none on a group cannot be undone by a child. A
    // reference still finds its target with stray # signs around the id, and a use that points at
    // itself or at a parent ends without items. Text of blanks alone, a zero radius and a polyline
    // with one complete point add nothing.
    const Case cases[] = {
        {R"~(<defs><rect id="r" width="5" height="5"/></defs>)~", 0},
        {R"~(<defs><rect id="r" width="5" height="5"/></defs><use href="#r"/>)~", 1},
        {R"~(<switch><rect width="5" height="5"/><circle r="2"/></switch>)~", 2},
        {R"~(<rect width="5" height="5" fill="none"/>)~", 1},
        {R"~(<g display="none"><rect width="5" height="5" display="inline"/><g visibility="visible"><circle r="3"/></g></g>)~",
         0},
        {R"~(<g visibility="hidden"><rect width="5" height="5"/></g><rect width="1" height="1"/>)~", 1},
        {R"~(<g id="self"><use xlink:href="#self"/></g>)~", 0},
        {R"~(<use id="u" href="#u"/>)~", 0},
        {R"~(<use href="#"/><use href="#missing"/><use/>)~", 0},
        {R"~(<symbol id="s"><rect width="1" height="1"/><rect width="2" height="2"/></symbol><use href="##s#"/>)~", 2},
        {R"~(<symbol><rect width="1" height="1"/></symbol><clipPath><rect width="1" height="1"/></clipPath>)~", 0},
        {R"~(<a><g><svg><rect width="1" height="1"/></svg></g></a>)~", 1},
        {R"~(<foreignObject><rect width="1" height="1"/></foreignObject><unknown><rect width="1" height="1"/></unknown>)~",
         0},
        {R"~(<text>  </text><text>a</text>)~", 1},
        {R"~(<circle r="0"/><path/><polyline points="1 2 3"/>)~", 0},
        {R"~(<svg:rect xmlns:svg="http://www.w3.org/2000/svg" width="1" height="1"/>)~", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(scene(c.body).items.size(), c.items) << c.body;
}

TEST(SVGSceneWalk, ARootThatIsHiddenOrEmptyHasNoItems) {
    // Display none has to work on the root element as well as on groups, so its rect must not
    // appear.
    EXPECT_TRUE(SVGScene(std::string(head) + R"~( display="none"><rect width="5" height="5"/></svg>)~").items.empty());
    EXPECT_TRUE(scene("<title>t</title><desc>d</desc>").items.empty());
}

TEST(SVGSceneWalk, TransformsApplyTheElementsOwnFirst) {
    const auto s =
        scene(R"~(<g transform="translate(10 0)"><rect transform="scale(2)" x="1" y="1" width="1" height="1"/>)~"
              R"~(<svg x="5" y="6"><rect width="1" height="1"/></svg></g>)~"
              R"~(<defs><rect id="r" width="1" height="1"/></defs><use href="#r" x="3" y="4" transform="scale(2)"/>)~");
    ASSERT_EQ(s.items.size(), 3u);
    // The rect's own scale turns 1 1 1 1 into 2 2 2 2, and the group's shift then moves it to x
    // 12. In the opposite order x would be (1 + 10) × 2 = 22.
    EXPECT_EQ(s.items[0].path.bounds(), (Rect{12, 2, 2, 2}));
    // The x and y of a nested svg act as a shift inside the group: 10 + 5 = 15 across and 6 down.
    EXPECT_EQ(s.items[1].path.bounds(), (Rect{15, 6, 1, 1}));
    // The use element's own transform, then its x and y inside it.
    EXPECT_EQ(s.items[2].path.bounds(), (Rect{6, 8, 2, 2}));
}

TEST(SVGSceneWalk, MutualReferencesEndAtTheDepthLimit) {
    const auto s = scene(R"~(<defs><g id="a"><rect width="1" height="1"/><use href="#b"/></g>)~"
                         R"~(<g id="b"><use href="#a"/></g></defs><use href="#a"/>)~");
    // Root 1, the first use 2, then a, b's use, b, a's use … each a adds one rect.
    EXPECT_GT(s.items.size(), 10u);
    // The bounds are loose on purpose, so the exact depth limit may change a little. With four
    // levels to a round, 11 to 39 rects stand for a limit of very roughly 44 to 160 levels.
    // Reaching it is a normal end and must not set cutShort.
    EXPECT_LT(s.items.size(), 40u);
    EXPECT_FALSE(s.cutShort);
}

TEST(SVGSceneWalk, TextGathersItsCharacterData) {
    const auto s =
        scene(R"~(<text x="10mm 20" y="5" font-size="150%" text-anchor="middle">A  <tspan x="99">b</tspan> </text>)~"
              R"~(<text x="-3" y="px"><![CDATA[ c ]]>&amp;<!-- no -->d</text>)~");
    ASSERT_EQ(s.items.size(), 2u);
    const auto& t = *s.items[0].text;
    // Runs of blanks shrink to one and the ends are trimmed. The tspan adds its characters to the
    // parent's string, and its own x is not used.
    EXPECT_EQ(t.string, "A b");
    // The first number in the list counts, and its unit is not applied: "10mm 20" gives 10, not
    // 37.8. A y without a number, as in the second text, becomes 0.
    EXPECT_EQ(t.position, (Point{10, 5}));
    // 150% of the default font size of 16.
    EXPECT_DOUBLE_EQ(t.fontSize, 24);
    EXPECT_EQ(t.anchor, "middle");
    EXPECT_TRUE(s.items[0].path.empty());
    EXPECT_FALSE(s.items[0].stroke);
    // CDATA and entities count as text and the comment is left out. The blank before c goes with
    // the trimming, and the one after it stays.
    EXPECT_EQ(s.items[1].text->string, "c &d");
    EXPECT_EQ(s.items[1].text->position, (Point{-3, 0}));
}

TEST(SVGSceneWalk, ShapeItemsScaleStrokesAndDashes) {
    const auto s = scene(R"~(<g transform="scale(2 8)" stroke="red" stroke-width="1.5" stroke-dasharray="1,2 3">)~"
                         R"~(<line x2="5" stroke-linecap="round" stroke-linejoin="bevel"/>)~"
                         R"~(<line x2="5" stroke-linecap="Round" stroke-dasharray="none" transform="scale(0)"/></g>)~");
    ASSERT_EQ(s.items.size(), 2u);
    const auto& a = s.items[0];
    // The factor is the square root of the scale's area, √(2 × 8) = 4, so 1.5 becomes 6. The
    // dashes 1, 2 and 3 use the same factor and become 4, 8 and 12.
    EXPECT_DOUBLE_EQ(a.strokeWidth, 6);
    EXPECT_EQ(a.cap, SVGScene::Cap::round);
    EXPECT_EQ(a.join, SVGScene::Join::bevel);
    EXPECT_EQ(a.dash, (std::vector<double>{4, 8, 12}));
    const auto& b = s.items[1];
    // A singular transform keeps the factor 1.
    EXPECT_DOUBLE_EQ(b.strokeWidth, 1.5);
    // Cap names are case-sensitive, so "Round" is not recognised and the default stays. The
    // dasharray none on the same line clears the dashes it would inherit from the group.
    EXPECT_EQ(b.cap, SVGScene::Cap::butt);
    EXPECT_TRUE(b.dash.empty());
}

TEST(SVGStyles, AttributesStyleDeclarationsAndInheritance) {
    struct Case {
        const char* body;
        std::optional<Colour> fill;
        std::optional<Colour> stroke;
        // This is the product of the element's own opacity and that of its ancestors, kept apart
        // from the alpha in the fill and stroke colours.
        double opacity;
    };
    // A style declaration beats the attribute, the last of several wins, and an empty one leaves
    // the attribute in force. Opacity multiplies down the tree, 0.5 × 0.5 = 0.25, whereas
    // fill-opacity is inherited and replaced, so 0.5 under 0.5 stays 0.5. An unreadable opacity
    // counts as 1. A url without a matching gradient paints nothing unless a colour follows it.
    const Case cases[] = {
        {R"~(<rect width="1" height="1" fill="green" style="fill: red !important; stroke:blue"/>)~", red, blue, 1},
        {R"~(<rect width="1" height="1" fill="red" style="fill:;stroke : ; ;:blue"/>)~", red, {}, 1},
        {R"~(<rect width="1" height="1" style="fill:blue;fill:red"/>)~", red, {}, 1},
        {R"~(<g opacity="0.5" fill-opacity="0.5"><rect width="1" height="1" opacity="0.5" fill="red"/></g>)~",
         Colour{1, 0, 0, 0.5},
         {},
         0.25},
        {R"~(<g fill-opacity="0.5"><rect width="1" height="1" fill-opacity="50%"/></g>)~", Colour{0, 0, 0, 0.5}, {}, 1},
        {R"~(<g fill="red" opacity="0.5"><g opacity="x"><rect width="1" height="1"/></g></g>)~", red, {}, 0.5},
        {R"~(<rect width="1" height="1" fill="inherit"/>)~", {}, {}, 1},
        {R"~(<rect width="1" height="1" fill="RED"/>)~", red, {}, 1},
        {R"~(<g color="#00f"><rect width="1" height="1" fill="currentColor" stroke="CURRENTCOLOR"/></g>)~", blue, blue,
         1},
        {R"~(<rect width="1" height="1" fill="url(#g)"/>)~", {}, {}, 1},
        {R"~(<rect width="1" height="1" fill="url(#g) red"/>)~", red, {}, 1},
        {R"~(<rect width="1" height="1" fill=" url( '#g' ) blue "/>)~", blue, {}, 1},
        {R"~(<rect width="1" height="1" fill="transparent" stroke="none"/>)~", {}, {}, 1},
        {R"~(<rect width="1" height="1" stroke="red" stroke-opacity="0.25"/>)~", black, Colour{1, 0, 0, 0.25}, 1},
    };
    for (const auto& c : cases) {
        const auto s = scene(c.body);
        // This has to stop the test, because items[0] below would be out of range for an empty
        // scene.
        ASSERT_EQ(s.items.size(), 1u) << c.body;
        const auto& item = s.items[0];
        EXPECT_EQ(fillColour(item), c.fill) << c.body;
        EXPECT_EQ(item.stroke ? item.stroke->colour : std::nullopt, c.stroke) << c.body;
        EXPECT_DOUBLE_EQ(item.opacity, c.opacity) << c.body;
    }
}

TEST(SVGStyles, LengthsInStyles) {
    const auto s = scene(R"~(<g stroke="red" stroke-width="50%" font-size="2em"><line x2="1"/><text>t</text>)~"
                         R"~(<text font-size="150%">u</text><line x2="1" stroke-width="x"/></g>)~");
    ASSERT_EQ(s.items.size(), 4u);
    // A percentage stroke width is read as a plain fraction, 50 / 100, and is not measured against
    // the picture size.
    EXPECT_DOUBLE_EQ(s.items[0].strokeWidth, 0.5);
    EXPECT_DOUBLE_EQ(s.items[1].text->fontSize, 32);
    // Relative sizes build on the inherited one: the group's 2em is 2 × 16 = 32, and 150% of that
    // is 48.
    EXPECT_DOUBLE_EQ(s.items[2].text->fontSize, 48);
    // An unreadable width falls back to the inherited 0.5.
    EXPECT_DOUBLE_EQ(s.items[3].strokeWidth, 0.5);
    EXPECT_TRUE(s.items[1].fill->colour);
}

TEST(SVGColours, TextsThatReadAndThatDoNot) {
    struct Case {
        const char* text;
        double opacity;
        std::optional<Colour> expected;
    };
    // Short hex digits are doubled, so the 8 in #FFF8 is 0x88, or 136. The opacity argument
    // multiplies the colour's own alpha: 80 in hex at 0.5 gives 0.5 × 128 / 255. Unreadable
    // channels count as 0 and an unreadable alpha as 1, and channels are not clamped, so 510
    // becomes 2. Not every CSS name is known, as lightgoldenrodyellow shows.
    const Case cases[] = {
        {"#fff", 1, Colour{1, 1, 1, 1}},
        {"#FFF8", 1, Colour{1, 1, 1, 136.0 / 255}},
        {"#ff000080", 0.5, Colour{1, 0, 0, 0.5 * 128.0 / 255}},
        {"#fffff", 1, {}},
        {"#ggg", 1, {}},
        {"#", 1, {}},
        {" #00F\t", 1, blue},
        {"rgb(255, 0, 0)~", 1, red},
        {"rgb(100%, 0%, 0%)~", 1, red},
        {"rgba(0,0,255,0.5)~", 1, Colour{0, 0, 1, 0.5}},
        {"rgb(0 0 255 / 50%)~", 0.5, Colour{0, 0, 1, 0.25}},
        {"rgb(1,2)~", 1, {}},
        {"rgb(x, 510, 0, y)~", 1, Colour{0, 2, 0, 1}},
        {"hsl(0,100%,50%)~", 1, {}},
        {"RED", 1, red},
        {"hotpink", 1, Colour{1, 105.0 / 255, 180.0 / 255, 1}},
        {"lightgoldenrodyellow", 1, {}},
        {"none", 1, {}},
        {"transparent", 1, {}},
        {"", 1, {}},
        {"inherit", 1, {}},
        {"currentColor", 0.5, Colour{0, 0, 1, 0.5}},
    };
    // "Blue" is the value that currentColor stands for, and its capital letter shows that this
    // argument ignores case too.
    for (const auto& c : cases) EXPECT_EQ(SVG::color(c.text, "Blue", c.opacity), c.expected) << c.text;
}

TEST(SVGGradients, ChainsStopsUnitsAndDefaults) {
    const auto s = scene(R"~(<defs>
        <linearGradient id="base" x1="0.9" x2="0.5" gradientUnits="userSpaceOnUse" gradientTransform="scale(2)">
          <stop offset="0.7" stop-color="red"/><stop offset="0.3" style="stop-color:blue;stop-opacity:0.5"/>
          <stop offset="150%"/><stop offset="-5" stop-color="nonsense"/><stop offset="-5" stop-color="lime"/>
        </linearGradient>
        <linearGradient id="child" href="#base" x1="0.1"/>
        <linearGradient id="loop1" xlink:href="#loop2"><stop offset="1"/></linearGradient>
        <linearGradient id="loop2" href="#loop1" x1="7"/>
        <radialGradient id="radial" gradientUnits="userSpaceOnUse"><stop/></radialGradient>
        <radialGradient id="box"><stop stop-color="#f00"/></radialGradient>
        <linearGradient id="pct" x2="50%" y1="10%" gradientUnits="userSpaceOnUse"><stop/></linearGradient>
        <linearGradient id="empty"><stop stop-color="bad"/></linearGradient>
        <rect id="notgradient" width="1" height="1"/>
      </defs>
      <rect width="1" height="1" fill="url(#child)"/>
      <rect width="1" height="1" fill="url(#loop1)"/>
      <rect width="1" height="1" fill="url(#radial)"/>
      <rect width="1" height="1" fill="url(#box)"/>
      <rect width="1" height="1" fill="url(#pct)"/>
      <rect width="1" height="1" fill="url(#empty) red"/>
      <rect width="1" height="1" fill="url(#notgradient)"/>)~",
                         R"~(viewBox="10 20 200 100")~");
    ASSERT_EQ(s.items.size(), 7u);
    // Gives null both for a missing fill and for a fill without a gradient, so each result needs
    // its ASSERT_TRUE before it is dereferenced.
    auto gradient = [&](std::size_t i) { return s.items[i].fill ? s.items[i].fill->gradient : nullptr; };

    const auto child = gradient(0);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->linear);
    EXPECT_TRUE(child->userSpace);
    // The child's own x1 wins, while x2, the units, the transform and the stops come from base
    // through its href. The y values are set nowhere and fall back to 0.
    EXPECT_EQ(child->p1, (Point{0.1, 0}));
    EXPECT_EQ(child->p2, (Point{0.5, 0}));
    EXPECT_EQ(child->transform, (Affine{2, 0, 0, 2, 0, 0}));
    // Of the five stops, the one with an unreadable colour is dropped. The rest keep their
    // document order, so 0.7 stays ahead of 0.3. Offsets are clamped to the range 0 to 1, which
    // turns 150% into 1 and -5 into 0, and a stop without a colour is black.
    ASSERT_EQ(child->stops.size(), 4u);
    EXPECT_EQ(child->stops[0], (std::pair{0.7, red}));
    EXPECT_EQ(child->stops[1], (std::pair{0.3, Colour{0, 0, 1, 0.5}}));
    EXPECT_EQ(child->stops[2], (std::pair{1.0, black}));
    EXPECT_EQ(child->stops[3], (std::pair{0.0, Colour{0, 1, 0, 1}}));

    const auto loop = gradient(1);
    ASSERT_TRUE(loop);
    // The two gradients refer to each other, yet the lookup ends. It still takes x1 from loop2,
    // while x2 is found nowhere and gets its default of 1.
    EXPECT_EQ(loop->p1.x, 7);
    EXPECT_EQ(loop->p2, (Point{1, 0}));

    const auto radial = gradient(2);
    ASSERT_TRUE(radial);
    EXPECT_FALSE(radial->linear);
    // The defaults are the middle of the viewBox with its origin included: 10 + 200 / 2 = 110 and
    // 20 + 100 / 2 = 70. The 100 below is half the box width.
    EXPECT_EQ(radial->p1, (Point{110, 70}));
    EXPECT_EQ(radial->p2, radial->p1);
    EXPECT_EQ(radial->r, 100);

    const auto box = gradient(3);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->userSpace);
    EXPECT_EQ(box->p1, (Point{0.5, 0.5}));
    EXPECT_EQ(box->r, 0.5);

    const auto pct = gradient(4);
    ASSERT_TRUE(pct);
    // Percentages are of the viewBox width, vertical ones too.
    EXPECT_EQ(pct->p1, (Point{0, 20}));
    // 50% of 200 is 100. The viewBox origin is not added to a written percentage, unlike the
    // radial defaults above.
    EXPECT_EQ(pct->p2, (Point{100, 0}));

    // The one stop is unreadable, which leaves the gradient without stops, so the colour after the
    // url is used.
    EXPECT_EQ(fillColour(s.items[5]), red);
    // An id that belongs to something other than a gradient leaves no fill at all, not even a
    // black one.
    EXPECT_FALSE(s.items[6].fill);
}

TEST(SVGGradients, AChainHoldsAtMostEightElements) {
    std::string defs = "<defs>";
    // Each gradient points at the next, and just g11 has a stop. Its own href names g12, which
    // does not exist, so a chain that gets that far ends there.
    for (int i = 0; i < 12; ++i) {
        defs += "<linearGradient id=\"g" + std::to_string(i) + "\" href=\"#g" + std::to_string(i + 1) + "\"";
        if (i == 7) defs += " x1=\"0.25\"";
        if (i == 8) defs += " x2=\"0.75\"";
        defs += i == 11 ? "><stop/></linearGradient>" : "/>";
    }
    defs += "</defs>";
    const auto s =
        scene(defs + R"~(<rect width="1" height="1" fill="url(#g0)"/><rect width="1" height="1" fill="url(#g4)"/>)~");
    ASSERT_EQ(s.items.size(), 2u);
    // g0's chain ends at g7: the stops of g11 are out of its reach.
    EXPECT_FALSE(s.items[0].fill);
    ASSERT_TRUE(s.items[1].fill && s.items[1].fill->gradient);
    // From g4 the chain is g4 to g11, exactly eight elements. It therefore reaches the stop and
    // picks up x1 from g7 and x2 from g8 on the way.
    EXPECT_EQ(s.items[1].fill->gradient->p1.x, 0.25);
    EXPECT_EQ(s.items[1].fill->gradient->p2.x, 0.75);
}
