// test-label: tiles
// The island tiles' sizes, symbols and colours, and the progress pill's ring and badge.
#include "KestCore/Desk/IslandFigures.hpp"
#include "Support/TestSupport.hpp"

#include <cmath>
#include <limits>

using namespace KestCore;
namespace IF = KestCore::IslandFigures;

namespace {

// Checks the island tile and progress pill figures against fixed tables, with nothing drawn.
// action() builds a DropAction from a recipe id and, when given a profile name, attaches a Profile
// whose action is that same id, so one helper serves both plain and preset tiles. The tests hand
// sizes, ids, actions or a filled IslandActivity to the IslandFigures functions and compare what
// comes back, and they share no state.
DropAction action(std::string id, std::optional<std::string> profileName = std::nullopt) {
    DropAction made;
    made.recipe.id = std::move(id);
    made.recipe.name = made.recipe.id + " 이름";
    if (profileName) {
        Profile profile;
        profile.id = "A1";
        profile.name = *profileName;
        profile.action = made.recipe.id;
        made.profile = profile;
    }
    return made;
}

} // namespace

TEST(IslandFigures, TileSizesStepAt54) {
    struct Case {
        double size, radius, symbol;
    };
    // The step includes 54 itself: 53.9 still gives radius 14 and symbol 16, 54 gives 15 and 17,
    // and 80 gives no more than 54 does.
    for (const Case& c : {Case{53.9, 14, 16}, Case{54, 15, 17}, Case{80, 15, 17}, Case{0, 14, 16}}) {
        EXPECT_EQ(IF::tileCornerRadius(c.size), c.radius) << c.size;
        EXPECT_EQ(IF::tileSymbolSize(c.size), c.symbol) << c.size;
    }
}

TEST(IslandFigures, SymbolLabelAndColourFollowTheRecipe) {
    const IF::Colour green{0.29, 0.871, 0.502}, plain{0.973, 0.98, 0.988};
    EXPECT_EQ(IF::tileSymbol(action("image-tiff")), "square.stack.3d.up.fill");
    EXPECT_EQ(IF::tileSymbol(action("webp")), QuickMenu::symbol(action("webp")));
    // The whole action goes to QuickMenu::symbol here, profile included, because a profile can
    // change the symbol even when the recipe id is the same.
    EXPECT_EQ(IF::tileSymbol(action("webp", "내 프리셋")), QuickMenu::symbol(action("webp", "내 프리셋")));
    EXPECT_EQ(IF::tileLabel(action("webp", "내 프리셋")), "내 프리셋");
    EXPECT_EQ(IF::tileLabel(action("webp")), QuickMenu::label(action("webp").recipe));

    struct Case {
        const char* id;
        IF::Colour colour;
    };
    // An id without a colour of its own, the empty one included, falls back to plain instead of
    // failing.
    const Case cases[] = {
        {"image-tiff", green},
        {"pdf-merge", green},
        {"mp3-small", {0.647, 0.706, 0.988}},
        {"video-720", {0.49, 0.827, 0.988}},
        {"rhwp-export-pdf", {0.992, 0.643, 0.686}},
        {"ocr", {0.988, 0.827, 0.302}},
        {"video-muted", {0.973, 0.443, 0.443}},
        {"video-mute", plain}, // exact ids, no prefixes
        {"WEBP", plain},
        {"", plain},
    };
    for (const Case& c : cases) EXPECT_EQ(IF::iconColor(c.id), c.colour) << c.id;
}

TEST(IslandFigures, RingAndBadgeOfAnActivity) {
    struct Case {
        double progress;
        bool finished, warning;
        double ring;
        int badge;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Progress is held between 0.04 and 1, and NaN lands on 0.04. Finishing without a warning
    // fills the ring, but the badge still follows the progress: 0.5 finished gives ring 1 and
    // badge 50. The badge is the held value times 100, rounded with halves going up, so 0 shows 4,
    // 0.125 shows 13 and 0.996 shows 100 before the activity has finished.
    const Case cases[] = {
        {0, false, false, 0.04, 4},       {0.994, false, false, 0.994, 99}, {0.996, false, false, 0.996, 100},
        {1.0, false, false, 1, 100},      {1.7, false, false, 1, 100},      {-0.5, false, false, 0.04, 4},
        {0.125, false, false, 0.125, 13}, {0.5, true, false, 1, 50},        {0.3, true, true, 0.3, 30},
        {0.01, true, true, 0.04, 4},      {nan, false, false, 0.04, 4},
    };
    for (const Case& c : cases) {
        IslandActivity activity;
        activity.progress = c.progress;
        activity.finished = c.finished;
        activity.warning = c.warning;
        EXPECT_DOUBLE_EQ(IF::ringProgress(activity), c.ring) << c.progress << " " << c.finished << c.warning;
        EXPECT_EQ(IF::badgePercent(activity), c.badge) << c.progress;
    }
    EXPECT_EQ(IF::pillTint(true), (IF::Colour{1, 0.624, 0.18}));
    EXPECT_EQ(IF::pillTint(false), (IF::Colour{0.133, 0.827, 0.431}));
    EXPECT_EQ(IF::ringGradient(true).to, (IF::Colour{1, 0.42, 0.18}));
    EXPECT_EQ(IF::ringGradient(false).from, (IF::Colour{0.29, 0.922, 0.565}));
}
