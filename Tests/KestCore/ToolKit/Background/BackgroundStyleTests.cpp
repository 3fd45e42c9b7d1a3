// test-label: background
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/ToolKit/Background/BackgroundStyle.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

// Parsing and decoding share one try block, so a JsonError from either step comes back as its
// message. An exception of another type is not caught here and fails the calling test.
std::string decodeFailure(const std::string& text) {
    try {
        BackgroundStyle::fromJson(JsonText::parse(text));
    } catch (const JsonError& error) {
        return error.what();
    }
    // A marker instead of an empty string, because the table below uses an empty string for "any
    // failure will do".
    return "(decoded)";
}

// The fields besides the fill, without braces, so a case can put its own fill object in front and
// close the object itself.
const std::string base = R"("padding": 0.08, "radius": 0.03, "shadow": 0.5, "shape": "auto")";

} // namespace

TEST(BackgroundStyle, DefaultsShapesAndPresets) {
    const BackgroundStyle style;
    EXPECT_EQ(style, (BackgroundStyle{BackgroundFill::gradient(0), 0.08, 0.03, 0.5, BackgroundShape::auto_}));
    EXPECT_FALSE(backgroundShapeAspect(BackgroundShape::auto_));
    EXPECT_EQ(*backgroundShapeAspect(BackgroundShape::landscape), 16.0 / 9.0);
    EXPECT_EQ(*backgroundShapeAspect(BackgroundShape::portrait), 0.8);
    EXPECT_EQ(BackgroundStyle::gradients().size(), 8u);
    // Neither index lies in 0 to 7, the positions of the eight presets, yet both must yield an
    // entry, so the lookup may not index the list with the raw number.
    EXPECT_STREQ(BackgroundStyle::gradient(-3).key, "tool.background.gradient.lavender");
    EXPECT_STREQ(BackgroundStyle::gradient(12).key, "tool.background.gradient.paper");
    // Equality is exact: blues that differ by 1e-7 make two different fills, with no tolerance.
    EXPECT_NE(BackgroundFill::solid({0.5, 0.5, 0.5}), BackgroundFill::solid({0.5, 0.5, 0.5000001}));
}

TEST(BackgroundStyle, CodesEveryFieldAndRefusesWhatIsNotAStyle) {
    // The samples cover the three kinds of fill and the ends of the ranges: shadow 0 and 1,
    // padding and radius 0. The picture path holds a space and Korean letters, which must survive
    // being written as a file URL.
    for (const BackgroundStyle& style :
         {BackgroundStyle{}, BackgroundStyle{BackgroundFill::gradient(12), 0.3, 0.25, 0, BackgroundShape::landscape},
          BackgroundStyle{BackgroundFill::solid({0.96, 0.96, 0.97}), 0, 0, 1, BackgroundShape::portrait},
          BackgroundStyle{BackgroundFill::picture("/tmp/배경 사진.jpg"), 0.1, 0.1, 0.1, BackgroundShape::square}}) {
        const Json coded = style.toJson();
        // Going through dump and parse checks the written text, not just the Json value in memory.
        EXPECT_EQ(BackgroundStyle::fromJson(JsonText::parse(coded.dump())), style) << coded.dump();
    }
    // Blues 1e-7 apart stay two styles through the coding.
    const BackgroundStyle blue{BackgroundFill::solid({0.2, 0.4, 0.8}), 0.08, 0.03, 0.5, BackgroundShape::auto_};
    BackgroundStyle nearBlue = blue;
    // This blue is 0.8000001. Six significant digits would write it as 0.8, the same as the other
    // one, so the text must carry more digits than that.
    nearBlue.fill = BackgroundFill::solid({0.2, 0.4, 0.8 + 1e-7});
    const BackgroundStyle blueBack = BackgroundStyle::fromJson(JsonText::parse(blue.toJson().dump()));
    const BackgroundStyle nearBlueBack = BackgroundStyle::fromJson(JsonText::parse(nearBlue.toJson().dump()));
    EXPECT_EQ(blueBack, blue);
    EXPECT_EQ(nearBlueBack, nearBlue);
    EXPECT_NE(blueBack, nearBlueBack) << nearBlue.toJson().dump();
    // The index is written as given: 12 stays 12 in the JSON although there are eight presets.
    // Bringing it into range is left to the lookup.
    EXPECT_EQ(backgroundFillJson(BackgroundFill::gradient(12)).dump(), R"({"gradient":{"_0":12}})");
    EXPECT_EQ(backgroundFillJson(BackgroundFill::picture("/tmp/a b.png")).dump(),
              R"({"picture":{"_0":"file:///tmp/a%20b.png"}})");

    const std::string invalid = "Invalid number of keys found, expected one.";
    struct Case {
        std::string json;
        std::string failure; // empty: any failure
    } cases[] = {
        {R"({"fill": {"gradient": {"_0": 1}, "solid": {"_0": {"r": 0, "g": 0, "b": 0}}}, )" + base + "}", invalid},
        {R"({"fill": {}, )" + base + "}", invalid},
        {R"({"fill": {"gradient": {"_0": 1}}, "padding": 0.08, "radius": 0.03, "shape": "auto"})", ""},
        {R"({"fill": {"gradient": {"_0": 1}}, "padding": 0.08, "radius": 0.03, "shadow": 0.5, "shape": "Landscape"})", ""},
        {R"({"fill": {"solid": {"_0": {"r": 1, "g": 1}}}, )" + base + "}", ""},
        {R"({"fill": {"gradient": {"_0": "3"}}, )" + base + "}", ""},
        {R"({"fill": {"gradient": {}}, )" + base + "}", ""},
        {R"({"fill": {"gradient": {"_0": 1}}, "padding": "0.08", "radius": 0.03, "shadow": 0.5, "shape": "auto"})", ""},
    };
    for (const Case& c : cases) {
        const std::string failure = decodeFailure(c.json);
        EXPECT_NE(failure, "(decoded)") << c.json;
        // The first two cases, with two fill keys and with none, must give the exact message. The
        // rest, such as a missing shadow or "Landscape" with a capital, need only fail.
        if (!c.failure.empty()) EXPECT_EQ(failure, c.failure) << c.json;
    }
}

TEST(BackgroundLayout, PadsWidensAndCentres) {
    // Sets just the two fields that these layouts vary; fill, radius and shadow keep their
    // defaults.
    const auto style = [](double padding, BackgroundShape shape) {
        BackgroundStyle s;
        s.padding = padding;
        s.shape = shape;
        return s;
    };
    // A margin of 0.08 on 1000×500 is 80 on all four sides, giving 1160×660. A shape then widens
    // or heightens that canvas without shrinking it: landscape needs 660 × 16/9 = 1173.3, so 1173
    // wide, and the image starts at 86.5 or so, rounded to 87. Portrait around 1160×1160 needs
    // 1160 / 0.8 = 1450 in height, and (1450 − 1000) / 2 = 225 above the image.
    struct Case {
        Size image;
        BackgroundStyle style;
        BackgroundPlacement expected;
    } cases[] = {
        {{640, 427}, style(0, BackgroundShape::auto_), {{640, 427}, Rect(0, 0, 640, 427)}},
        {{1000, 500}, style(0.08, BackgroundShape::square), {{1160, 1160}, Rect(80, 330, 1000, 500)}},
        {{1000, 500}, style(0.08, BackgroundShape::auto_), {{1160, 660}, Rect(80, 80, 1000, 500)}},
        {{1000, 500}, style(0.08, BackgroundShape::landscape), {{1173, 660}, Rect(87, 80, 1000, 500)}},
        {{1000, 1000}, style(0.08, BackgroundShape::landscape), {{2062, 1160}, Rect(531, 80, 1000, 1000)}},
        {{1000, 1000}, style(0.08, BackgroundShape::portrait), {{1160, 1450}, Rect(80, 225, 1000, 1000)}},
        // An odd margin: 25.5 rounds away from zero, so 26 above and 25 below.
        {{50, 50}, style(0.51, BackgroundShape::auto_), {{101, 101}, Rect(26, 26, 50, 50)}},
    };
    for (const Case& c : cases) {
        const auto got = backgroundLayout(c.image, c.style);
        EXPECT_EQ(got.canvas, c.expected.canvas) << c.image.width << "×" << c.image.height;
        EXPECT_EQ(got.rect.origin, c.expected.rect.origin) << c.image.width << "×" << c.image.height;
        EXPECT_EQ(got.rect.size, c.expected.rect.size) << c.image.width << "×" << c.image.height;
    }
}
