// test-label: menudraw
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/MenuKit/Model/MenuPaneStyle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace KestCore;
using namespace KestCore::MenuKit;

// Pins the plain values that panes are drawn with: the defaults and equality of a style, the rim
// light tables, the drop shadows and the ink colours for the dark and light schemes. Expected
// numbers are written out here, so a change to a drawing constant must be made on both sides.
// Exact comparison is the rule, and only the blended rim alphas get a tolerance.
TEST(MenuPaneStyle, DefaultsMatchAnUntouchedPane) {
    const MenuPaneStyle s;
    EXPECT_TRUE(s.dark);
    EXPECT_EQ(s.scrim, 0);
    EXPECT_EQ(s.tone, menuBlack);
    EXPECT_EQ(s.solid, menuBlack);
    EXPECT_EQ(s.colour, 0);
    EXPECT_EQ(s.fillTop.a, 0);
    EXPECT_EQ(s.fillBody.a, 0);
    EXPECT_EQ(s.lift, 0);
    EXPECT_EQ(s.shade, 0);
    EXPECT_EQ(s.emphasis, 0);
    EXPECT_FALSE(s.outline);
    EXPECT_EQ(s.rim, 1);
    EXPECT_EQ(s.sheen, 1);
    EXPECT_EQ(s.shadow, 1);
    EXPECT_EQ(s.glow, 0);
    EXPECT_EQ(s.glowColor.a, 0);
    EXPECT_EQ(s.unit, 1);
}

// Changes one field at a time and expects the style to stop being equal to a default one. There is
// one entry for each of the seventeen fields, so a new field needs its own entry to be covered.
TEST(MenuPaneStyle, EveryFieldTakesPartInEquality) {
    EXPECT_EQ(MenuPaneStyle(), MenuPaneStyle());
    // Differs from the black defaults in its channels and from the clear ones in its alpha, so it
    // counts as a change for each colour field.
    const MenuColor red{1, 0, 0, 1};
    // Lambdas that capture red and those that capture nothing have different types; std::function
    // lets them share one array.
    const std::function<void(MenuPaneStyle&)> changes[] = {
        [](MenuPaneStyle& s) { s.dark = false; },    [](MenuPaneStyle& s) { s.scrim = 0.5; },
        [&](MenuPaneStyle& s) { s.tone = red; },     [&](MenuPaneStyle& s) { s.solid = red; },
        [](MenuPaneStyle& s) { s.colour = 1; },      [&](MenuPaneStyle& s) { s.fillTop = red; },
        [&](MenuPaneStyle& s) { s.fillBody = red; }, [](MenuPaneStyle& s) { s.lift = 1; },
        [](MenuPaneStyle& s) { s.shade = 1; },       [](MenuPaneStyle& s) { s.emphasis = 1; },
        [&](MenuPaneStyle& s) { s.outline = red; },  [](MenuPaneStyle& s) { s.rim = 0; },
        [](MenuPaneStyle& s) { s.sheen = 0; },       [](MenuPaneStyle& s) { s.shadow = 0; },
        [](MenuPaneStyle& s) { s.glow = 1; },        [&](MenuPaneStyle& s) { s.glowColor = red; },
        [](MenuPaneStyle& s) { s.unit = 2; },
    };
    int index = 0;
    for (const auto& change : changes) {
        MenuPaneStyle changed;
        change(changed);
        EXPECT_NE(changed, MenuPaneStyle()) << "change " << index++;
    }
    // An outline of black is still an outline.
    MenuPaneStyle outlined;
    outlined.outline = menuBlack;
    EXPECT_NE(outlined, MenuPaneStyle());
}

// Emphasis is a blend from the resting table at 0 to the hot one at 1. Values outside are held to
// the ends, so 2 gives the hot table and -1 the resting one, and NaN counts as 0.
TEST(MenuLight, RimMovesAlphaTowardTheHotTableAndKeepsWhite) {
    struct Case {
        bool dark;
        double emphasis;
        MenuLight::Table expected;
    };
    const Case cases[] = {
        {false, 0.5, {{{0, 1, 1}, {0.34, 1, 0.74}, {0.7, 1, 0.37}, {1, 1, 0.81}}}},
        {false, 2, MenuLight::rimLightHot},
        {false, -1, MenuLight::rimLight},
        {true, 0, MenuLight::rimDark},
        {true, 1, MenuLight::rimDarkHot},
        {true, 0.25, {{{0, 1, 0.71}, {0.3, 1, 0.265}, {0.64, 1, 0.105}, {1, 1, 0.41}}}},
        {true, NAN, MenuLight::rimDark},
    };
    for (const Case& c : cases) {
        const MenuLight::Table got = MenuLight::rim(c.dark, c.emphasis);
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "dark " << c.dark << " emphasis " << c.emphasis << " stop " << i);
            // Stop positions and white are not blended, so they must match exactly.
            EXPECT_EQ(got[i].location, c.expected[i].location);
            EXPECT_EQ(got[i].white, 1);
            // The blended alpha comes from floating-point arithmetic, so a tiny rounding
            // difference is allowed.
            EXPECT_NEAR(got[i].alpha, c.expected[i].alpha, 1e-12);
        }
    }
}

TEST(MenuLight, ShadowsPerScheme) {
    // Each scheme has a pair in a fixed order, the one with the larger numbers first, so swapping
    // the two fails. The outer parentheses protect the commas in the braces from the macro.
    EXPECT_EQ(MenuLight::shadows(true)[0], (MenuDropShadow{13, 10, 0.36}));
    EXPECT_EQ(MenuLight::shadows(true)[1], (MenuDropShadow{2.5, 1.5, 0.3}));
    EXPECT_EQ(MenuLight::shadows(false)[0], (MenuDropShadow{12, 9, 0.17}));
    EXPECT_EQ(MenuLight::shadows(false)[1], (MenuDropShadow{2, 1, 0.13}));
}

TEST(MenuInks, SchemesDifferAndAlphasHold) {
    struct Case {
        MenuInk role;
        bool dark;
        MenuColor expected;
    };
    const Case cases[] = {
        {MenuInk::ink, true, MenuColor::bytes(242, 243, 246)},
        {MenuInk::ink, false, MenuColor::bytes(28, 30, 36)},
        {MenuInk::secondary, false, MenuColor::bytes(57, 64, 77)},
        {MenuInk::symbol, true, MenuColor::bytes(247, 248, 250)},
        {MenuInk::paneTone, false, menuWhite},
        {MenuInk::shadowSilhouette, true, MenuColor::bytes(38, 40, 49)},
    };
    for (const Case& c : cases) EXPECT_EQ(menuInk(c.role, c.dark), c.expected) << int(c.role) << " " << c.dark;
    // Holds the expected alpha for both schemes, because they can differ: the hub fill is 0.97 in
    // dark and 0.98 in light.
    struct Alpha {
        MenuInk role;
        double dark, light;
    };
    const Alpha alphas[] = {
        {MenuInk::sliceTone, 0.97, 0.97},       {MenuInk::hubFill, 0.97, 0.98}, {MenuInk::tileBackdrop, 0.9, 0.92},
        {MenuInk::contrastOutline, 0.55, 0.55}, {MenuInk::ink, 1, 1},
    };
    for (const Alpha& a : alphas) {
        // Compared without tolerance, so the alpha must be the very value written in the table and
        // not one rounded through a byte.
        EXPECT_EQ(menuInk(a.role, true).a, a.dark) << int(a.role);
        EXPECT_EQ(menuInk(a.role, false).a, a.light) << int(a.role);
    }
}
