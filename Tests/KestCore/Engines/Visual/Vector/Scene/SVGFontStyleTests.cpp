// test-label: speed3
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

// Quotes protect a comma, so 'a, b' stays one family, while a run of spaces and tabs inside an
// unquoted name shrinks to one space. Blanks around names and the quotes themselves are dropped.
TEST(SVGFontStyle, FamilyListsAsCssReadsThem) {
    struct Case {
        std::string text;
        std::vector<std::string> families;
    };
    const std::vector<Case> cases = {
        {"Times,serif", {"Times", "serif"}},
        {"  'DejaVu Serif' , \"Nimbus Roman\",monospace ", {"DejaVu Serif", "Nimbus Roman", "monospace"}},
        {"DejaVu   \t Serif, sans-serif", {"DejaVu Serif", "sans-serif"}},
        {"'a, b', serif", {"a, b", "serif"}},
        // Malformed lists are dropped whole, so the inherited family stays.
        {"Times,", {}},
        {",serif", {}},
        {"'unclosed, serif", {}},
        {"Times 'quoted'", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SVG::fontFamilies(c.text), c.families) << c.text;
}

TEST(SVGFontStyle, WeightsAndSlantsInheritAndRelate) {
    struct Case {
        std::string text;
        // The inherited weight matters just for the relative words: bolder turns 300 into 400, 400
        // into 700 and 700 into 900, and lighter turns 900 into 700, 700 into 400 and 400 into
        // 100.
        int parent;
        // Empty when the text is no weight: an unknown word, or a number outside the range, such
        // as 0 or 1001.
        std::optional<int> weight;
    };
    const std::vector<Case> cases = {
        {"bold", 400, 700}, {"normal", 700, 400}, {"600", 400, 600},    {"bolder", 400, 700},
        {"bolder", 700, 900}, {"bolder", 300, 400}, {"lighter", 700, 400}, {"lighter", 400, 100},
        {"lighter", 900, 700}, {"0", 400, {}},       {"1001", 400, {}},     {"heavy", 400, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SVG::fontWeight(c.text, c.parent), c.weight) << c.text << " " << c.parent;

    // The first text inherits all three properties from the group, the second overrides them, and
    // the third stands outside the group and shows the defaults.
    const SVGScene scene(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                         R"(<g font-family="'DejaVu Serif', serif" font-weight="bold" font-style="italic">)"
                         R"(<text>a</text><text font-weight="bolder" font-family="Times," style="font-style:normal">b</text>)"
                         R"(</g><text>c</text></svg>)");
    // Stops here on a wrong count, because the lines below index the items and dereference their
    // text.
    ASSERT_EQ(scene.items.size(), 3u);
    const auto& a = *scene.items[0].text;
    EXPECT_EQ(a.families, (std::vector<std::string>{"DejaVu Serif", "serif"}));
    EXPECT_EQ(a.weight, 700);
    EXPECT_EQ(a.slant, SVG::FontSlant::italic);
    const auto& b = *scene.items[1].text;
    // "Times," ends in a comma and is refused, so the group's list remains.
    EXPECT_EQ(b.families, (std::vector<std::string>{"DejaVu Serif", "serif"}));
    // The group's bold is 700, and bolder from 700 gives 900.
    EXPECT_EQ(b.weight, 900);
    EXPECT_EQ(b.slant, SVG::FontSlant::normal);
    const auto& c = *scene.items[2].text;
    EXPECT_EQ(c.families, (std::vector<std::string>{"Times New Roman"}));
    EXPECT_EQ(c.weight, 400);
}
