// test-label: one-look
// The modifier toggles at every zoom the theme page offers: each word is drawn whole inside its
// toggle, with room on both sides.
#include "Kestrand/Settings/ModifierToggles.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <gtest/gtest.h>

using namespace Kestrand;

TEST(ModifierZoom, EveryWordFitsItsToggleAtEachZoom) {
    for (const double zoom : {0.9, 1.0, 1.3}) {
        SCOPED_TRACE(zoom);
        KestCore::ThemeSettings theme;
        theme.mode = KestCore::ThemeMode::light;
        theme.zoom = zoom;
        auto* toggles = new ModifierToggles(KestCore::GestureModifiers::none());
        Themed window(theme, toggles);
        window.show();
        QApplication::processEvents();
        for (PressableButton* button : toggles->buttons()) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            const QImage picture = button->grab().toImage();
            const QColor fill = picture.pixelColor(picture.width() / 2, 2);
            // The columns where the word leaves ink, in the middle rows.
            int first = -1, last = -1;
            for (int x = 0; x < picture.width(); ++x)
                for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y)
                    if (std::abs(picture.pixelColor(x, y).lightness() - fill.lightness()) > 80) {
                        if (first < 0) first = x;
                        last = x;
                        break;
                    }
            ASSERT_GE(first, 0) << "no word drawn";
            EXPECT_GE(first, 3);
            EXPECT_LE(last, picture.width() - 4);
        }
    }
}
