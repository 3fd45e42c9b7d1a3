// test-label: gesturespage
// The modifier toggles, offscreen: each press flips one modifier, the look follows the set.
#include "Kestrand/Settings/ModifierToggles.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include <QTest>
#include <gtest/gtest.h>

using namespace Kestrand;
using M = KestCore::GestureModifiers;

TEST(ModifierToggles, EachPressFlipsOneModifier) {
    // The index picks a button in the order given beside it, and the loop below maps the same four
    // positions back to modifiers.
    struct Case {
        M before;
        int pressed; // Ctrl, Alt, Shift, Super
        M after;
    };
    const Case cases[] = {
        {M::option(), 0, M::control() | M::option()},
        {M::control() | M::option(), 1, M::control()},
        {M::none(), 3, M::command()},
        {M::function() | M::shift(), 2, M::function()}, // a stored fn stays
    };
    for (const auto& c : cases) {
        ModifierToggles toggles(c.before);
        std::vector<M> told;
        // Gathers the reported sets, so a click that reports twice fails as surely as one that
        // reports nothing.
        toggles.onChange = [&](M set) { told.push_back(set); };
        toggles.show();
        QTest::mouseClick(toggles.buttons()[static_cast<std::size_t>(c.pressed)], Qt::LeftButton);
        ASSERT_EQ(told.size(), 1u) << c.before.rawValue;
        EXPECT_EQ(told[0], c.after) << c.before.rawValue;
        // Checks the four buttons and not just the pressed one. The fn modifier has no button
        // here, so its survival shows only in the reported set.
        for (std::size_t i = 0; i < 4; ++i) {
            const M bit = i == 0 ? M::control() : i == 1 ? M::option() : i == 2 ? M::shift() : M::command();
            EXPECT_EQ(toggles.buttons()[i]->isChecked(), c.after.contains(bit)) << i;
        }
    }
}

TEST(ModifierToggles, OnIsTheAccentOffIsFaint) {
    KestCore::ThemeSettings theme;
    auto* toggles = new ModifierToggles(M::option());
    Themed themed(theme, toggles);
    themed.show();
    const QColor accent = themeOf(toggles).accent;
    // On a button 44 wide, column 22 is the middle, and row 3 lies near the top edge, clear of the
    // word, so the pixel shows the fill.
    auto fillOf = [](QWidget* button) { return button->grab().toImage().pixelColor(22, 3); };
    const QColor on = fillOf(toggles->buttons()[1]);
    const QColor off = fillOf(toggles->buttons()[0]);
    // The differences of the three channels are added up, and 12 in total is allowed for blending.
    EXPECT_LE(std::abs(on.red() - accent.red()) + std::abs(on.green() - accent.green()) +
                  std::abs(on.blue() - accent.blue()),
              12);
    EXPECT_NE(off, on);
    EXPECT_TRUE(toggles->buttons()[1]->isChecked());
    EXPECT_FALSE(toggles->buttons()[0]->isChecked());
    EXPECT_EQ(toggles->buttons()[0]->size(), QSize(44, 24));
}
