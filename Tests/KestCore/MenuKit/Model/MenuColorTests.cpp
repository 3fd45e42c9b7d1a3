// test-label: menumodel
#include "KestCore/MenuKit/Model/MenuColor.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

std::string bytesOf(const std::optional<MenuColor>& c) {
    if (!c) return "none";
    auto byte = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 255))); };
    return byte(c->r) + "," + byte(c->g) + "," + byte(c->b) + (c->a == 1 ? "" : " alpha");
}

// A colour no other test asks for, so each call is a fresh key.
MenuColor distinct(int i) { return MenuColor::bytes(i % 256, (i / 256) % 256, 77); }

} // namespace

TEST(MenuHex, ReadsOnlySixDigitsBetweenBlanks) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"#7764E8", "119,100,232"},
        {"7764e8", "119,100,232"},
        {" \t#7764E8 ", "119,100,232"},
        {"\u3000\u00A0#7764E8\u2003", "119,100,232"}, // space separators of other widths are blanks too
        {"#7764E8\n", "none"},                        // a line break is not
        {"\n7764E8", "none"},
        {"#7764E8\r", "none"},
        {"+ABCDE", "10,188,222"},
        {"#+abcde", "10,188,222"},
        {"-00000", "0,0,0"},
        {"-00001", "none"}, // a minus sign only before zero
        {"+-0000", "none"},
        {"++ABCD", "none"},
        {"-+0000", "none"},
        {"--0000", "none"},
        {"#FFF", "none"},
        {"#7764E8FF", "none"},
        {"##7764E8", "none"},
        {"# 7764E8", "none"},
        {"", "none"},
        {"#", "none"},
        {"#7764G8", "none"},
        {"0x7764", "none"},
        {"\uFF17\uFF17\uFF16\uFF14\uFF25\uFF18", "none"}, // full-width digits: six characters, no hex
        {"77 4E8", "none"},
        {"#000000", "0,0,0"},
        {"ffffff", "255,255,255"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(MenuColor::fromHex(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(MenuHex, DefaultAccentIsTheDefaultLooksText) {
    EXPECT_EQ(MenuColor::fromHex("#7764E8"), MenuTheme::defaultAccent);
}

TEST(MenuLuminance, EndsAndWeights) {
    EXPECT_DOUBLE_EQ(menuWhite.luminance(), 1);
    EXPECT_DOUBLE_EQ(menuBlack.luminance(), 0);
    // Green weighs most, blue least; a low component takes the straight part of the curve.
    EXPECT_NEAR(MenuColor({0, 1, 0}).luminance(), 0.7152, 1e-12);
    EXPECT_NEAR(MenuColor({0, 0, 1}).luminance(), 0.0722, 1e-12);
    EXPECT_NEAR(MenuColor({0.03, 0, 0}).luminance(), 0.2126 * 0.03 / 12.92, 1e-12);
    EXPECT_NEAR(MenuColor({0.5, 0.5, 0.5}).luminance(), std::pow(0.555 / 1.055, 2.4), 1e-12);
}

TEST(MenuAccentPaint, DarkAndLightAccents) {
    struct Case {
        const char* name;
        MenuColor accent;
        bool darkAccent;
    };
    const Case cases[] = {
        {"default accent", MenuTheme::defaultAccent, true},
        {"yellow", MenuColor::bytes(255, 200, 0), false},
        {"black", menuBlack, true},
        {"white", menuWhite, false},
        {"teal", MenuColor::bytes(14, 165, 151), false},
        {"deep blue", MenuColor::bytes(10, 20, 200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accent.luminance() <= 0.27, c.darkAccent);
        const MenuTheme::Accent paint = MenuTheme::accentPaint(c.accent);
        EXPECT_EQ(paint.glow, c.accent);
        if (c.darkAccent) {
            EXPECT_EQ(paint.ink, menuWhite);
            // Darkened 5 % at a time until its luminance is at most 0.135, and not one step further.
            EXPECT_LE(paint.body.luminance(), 0.135);
            if (paint.body != c.accent) {
                const MenuColor before{paint.body.r / 0.95, paint.body.g / 0.95, paint.body.b / 0.95};
                EXPECT_GT(before.luminance(), 0.135);
            }
            EXPECT_EQ(paint.top, paint.body.blended(0.15, menuWhite));
        } else {
            EXPECT_EQ(paint.body, c.accent);
            EXPECT_EQ(paint.ink, MenuColor::bytes(20, 22, 28));
            EXPECT_EQ(paint.top, c.accent.blended(0.12, menuWhite));
        }
    }
}

TEST(MenuAccentCache, EmptiedWhenPastThirtyTwoBeforeAnInsert) {
    int next = 1000;
    // Whatever earlier tests left, new accents bring the cache to its largest size.
    while (MenuTheme::cachedAccents() != 33) MenuTheme::accentPaint(distinct(next++));
    MenuTheme::accentPaint(distinct(next - 1)); // a hit changes nothing
    EXPECT_EQ(MenuTheme::cachedAccents(), 33u);
    MenuTheme::accentPaint(distinct(next++));
    EXPECT_EQ(MenuTheme::cachedAccents(), 1u);

    // Components equal to three decimals share one entry: the first one asked wins.
    const MenuColor first{0.5001, 0.25, 0.75};
    const MenuColor near{0.5004, 0.2502, 0.7499};
    ASSERT_EQ(MenuTheme::accentKey(first), MenuTheme::accentKey(near));
    const MenuTheme::Accent paint = MenuTheme::accentPaint(first);
    EXPECT_EQ(MenuTheme::cachedAccents(), 2u);
    EXPECT_EQ(MenuTheme::accentPaint(near), paint);
    EXPECT_EQ(MenuTheme::cachedAccents(), 2u);
}

TEST(MenuAccentCache, KeyIgnoresTheNumericLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.3f", 0.5);
    const std::string key = MenuTheme::accentKey(MenuTheme::defaultAccent);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_STREQ(printed, "0,500") << "the locale did not take, so the test shows nothing";
    EXPECT_EQ(key, "0.467|0.392|0.910");
}

// Run under ThreadSanitizer too: lookups, misses and the emptying all race here.
TEST(MenuAccentCache, TwoThreadsGetTheSamePaints) {
    std::vector<MenuColor> accents;
    for (int i = 0; i < 40; ++i) accents.push_back(distinct(5000 + i * 37));
    std::vector<MenuTheme::Accent> expected;
    for (const MenuColor& c : accents) expected.push_back(MenuTheme::accentPaint(c));

    auto work = [&](int offset, int& wrong) {
        for (int round = 0; round < 50; ++round)
            for (std::size_t i = 0; i < accents.size(); ++i) {
                const std::size_t k = (i + offset) % accents.size();
                if (!(MenuTheme::accentPaint(accents[k]) == expected[k])) ++wrong;
            }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(work, 0, std::ref(wrongA));
    std::thread b(work, 17, std::ref(wrongB));
    a.join();
    b.join();
    EXPECT_EQ(wrongA + wrongB, 0);
    EXPECT_LE(MenuTheme::cachedAccents(), 33u);
}

TEST(SystemInks, FollowTheScheme) {
    // Light text on the dark scheme, dark text on the light one, each fainter down the list.
    for (bool dark : {true, false}) {
        const SystemInks& inks = systemInks(dark);
        EXPECT_EQ(inks.label.luminance() > 0.5, dark);
        EXPECT_GT(inks.label.a, inks.secondaryLabel.a);
        EXPECT_GT(inks.secondaryLabel.a, inks.disabledText.a);
        EXPECT_GT(inks.disabledText.a, inks.separator.a);
    }
}
