// test-label: settings-look
// The theme page offscreen over a real settings store on a file of the test's own.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/ThemePage.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/FileReplacements.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::AccentPalette;
using KestCore::ThemeSettings;
namespace fs = std::filesystem;

namespace {

// A real press and release at the button's centre, so the click passes through the widget's own
// mouse handling, and a disabled or covered button would not react as an enabled one does.
void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

// One page over one store over one temporary file. The member order matters: each member uses
// those above it while being built, and destruction runs backwards, so the page goes before the
// store it refers to and the folder goes last.
struct Rig {
    KestTest::TempFolder temp;
    fs::path file = temp.path() / "settings.json";
    KestCore::SettingsStore store{file, [] { return KestCore::Json::object(); }};
    // The answer the page gets in place of a colour dialog; empty stands for a cancelled one.
    std::optional<QColor> chosen;
    int asked = 0;
    // The chooser captures this rig's address, so a rig has to stay where it was built.
    ThemePage page{store, [this](QWidget*, const QColor&) {
                       ++asked;
                       return chosen;
                   }};
    // The page has to be shown, since isVisible() on a child is false while its window is hidden,
    // and the tests check the custom mark that way.
    Rig() {
        page.resize(640, 900);
        page.show();
        QApplication::processEvents();
    }
    const ThemeSettings& theme() const { return store.settings().theme; }
    // The store sets the interface language; English through it.
    void english() {
        store.update([](KestCore::AppSettings& settings) { settings.language = KestCore::AppLanguage::en; });
    }
    // The theme as the file holds it.
    KestCore::Json stored() const { return KestCore::JsonText::parse(KestTest::readText(file))["theme"]; }
    // Adds the selected flags of both rows of six swatches. The tests expect 1 with a vivid or
    // pastel accent and 0 with a custom one; a result of 2 would mean that the old ring stayed
    // when the choice moved.
    int ringed() const {
        int count = 0;
        for (int i = 0; i < 6; ++i) count += page.vivid(i)->selected() + page.pastel(i)->selected();
        return count;
    }
};

} // namespace

namespace KestTest {
// A tool window whose kind has no view of its own in this program: the placeholder.
inline Kestrand::ToolWindowController* openPlaceholderTool() {
    return ToolLauncher::open(KestCore::ToolWindowKind::rename, {}, std::nullopt, std::nullopt, {});
}
} // namespace KestTest

// A store over an empty object has to yield the defaults the other tests start from: corner radius
// 12, zoom 100%, the first segments and vivid swatch 0.
TEST(ThemePage, TheDefaultThemeRingsTheFirstVividSwatch) {
    KestTest::InterfaceLanguage kept("en");
    Rig rig;
    rig.english();
    EXPECT_TRUE(rig.page.vivid(0)->selected());
    EXPECT_EQ(rig.ringed(), 1);
    EXPECT_FALSE(rig.page.customMark()->isVisible());
    EXPECT_EQ(rig.page.cornerText()->text().toStdString(), "Corner radius 12 pt");
    EXPECT_EQ(rig.page.zoomText()->text().toStdString(), "Window zoom 100%");
    EXPECT_EQ(rig.page.mode()->current(), 0);
    EXPECT_EQ(rig.page.progress()->current(), 0);
    EXPECT_EQ(rig.page.vivid(3)->accessibleName().toStdString(), "#E9A044");
    EXPECT_EQ(rig.page.pastel(5)->accessibleName().toStdString(), "#B8C0CC");
    // The switch is disabled because following the system's motion setting is on by default;
    // ReduceMotionWaitsWhileFollowingTheSystem turns that off first.
    EXPECT_FALSE(rig.page.reduceMotion()->isEnabled());
}

TEST(ThemePage, EachZoomStepIsStoredExactly) {
    KestTest::InterfaceLanguage kept("en");
    Rig rig;
    rig.english();
    // Compared with exact equality, in memory and in the file. A value built by adding up 0.05
    // could differ from its literal in the last bit and would fail here.
    const double literals[] = {0.9, 0.95, 1.0, 1.05, 1.1, 1.15, 1.2, 1.25, 1.3};
    const int percents[] = {90, 95, 100, 105, 110, 115, 120, 125, 130};
    // Nine slider positions, one for each literal; the position is used directly as the index into
    // both tables, so position 4 means 1.1 and "110%".
    ASSERT_EQ(rig.page.zoom()->maximum() - rig.page.zoom()->minimum() + 1, 9);
    // From the far end, so that every step is a change.
    for (int step = 8; step >= 0; --step) {
        SCOPED_TRACE(step);
        rig.page.zoom()->setValue(step);
        EXPECT_EQ(rig.theme().zoom, literals[step]);
        // Read back with no wait in between, so the rig's store must have written the file by the
        // time setValue returns.
        EXPECT_EQ(rig.stored()["zoom"].get<double>(), literals[step]);
        EXPECT_EQ(rig.page.zoomText()->text().toStdString(),
                  "Window zoom " + std::to_string(percents[step]) + "%");
    }
    struct Case {
        int value;
        const char* text;
    };
    // None of these is the default 12 and no two neighbours are equal, so each setValue is a real
    // change that reaches the store.
    for (const Case c : {Case{4, "Corner radius 4 pt"}, Case{20, "Corner radius 20 pt"}, Case{7, "Corner radius 7 pt"}}) {
        rig.page.corner()->setValue(c.value);
        EXPECT_EQ(rig.stored()["cornerRadius"].get<double>(), c.value);
        EXPECT_EQ(rig.page.cornerText()->text().toStdString(), c.text);
    }
}

TEST(ThemePage, SwatchesAndTheColourWellShareTheAccent) {
    Rig rig;
    click(rig.page.pastel(2));
    EXPECT_EQ(rig.theme().palette, AccentPalette::pastel);
    EXPECT_EQ(rig.theme().accentIndex, 2);
    EXPECT_TRUE(rig.page.pastel(2)->selected());
    EXPECT_EQ(rig.ringed(), 1);

    // A cancelled dialog changes nothing.
    click(rig.page.colourWell());
    // Shows that the click did reach the chooser; without this, an unchanged palette could just
    // mean that nothing was pressed.
    EXPECT_EQ(rig.asked, 1);
    EXPECT_EQ(rig.theme().palette, AccentPalette::pastel);

    // A colour that is also a swatch's is still custom: no swatch is ringed.
    rig.chosen = colorFromHex("#18A57B");
    // The chosen colour is the one vivid swatch 2 has, and the stored index is still 2 from the
    // pastel click. The ring therefore has to depend on the palette, not on a matching colour or
    // index alone.
    click(rig.page.colourWell());
    EXPECT_EQ(rig.theme().palette, AccentPalette::custom);
    EXPECT_EQ(rig.theme().customAccent, "#18A57B");
    EXPECT_EQ(rig.theme().accentIndex, 2);
    EXPECT_EQ(rig.ringed(), 0);
    EXPECT_TRUE(rig.page.customMark()->isVisible());
    EXPECT_EQ(hexOf(rig.page.colourWell()->colour()), "#18A57B");
    EXPECT_EQ(rig.stored()["customAccent"].get<std::string>(), "#18A57B");

    // A swatch afterwards keeps the custom colour for later.
    click(rig.page.vivid(4));
    EXPECT_EQ(rig.theme().palette, AccentPalette::vivid);
    EXPECT_EQ(rig.theme().accentIndex, 4);
    // Palette, index and custom colour are separate settings: choosing a swatch changes the first
    // two, and the well goes on showing the third.
    EXPECT_EQ(rig.theme().customAccent, "#18A57B");
    EXPECT_FALSE(rig.page.customMark()->isVisible());
    EXPECT_EQ(hexOf(rig.page.colourWell()->colour()), "#18A57B");
}

TEST(ThemePage, ReduceMotionWaitsWhileFollowingTheSystem) {
    Rig rig;
    click(rig.page.followMotion()->toggle());
    EXPECT_FALSE(rig.theme().followSystemMotion);
    EXPECT_TRUE(rig.page.reduceMotion()->isEnabled());
    click(rig.page.reduceMotion()->toggle());
    EXPECT_TRUE(rig.theme().reduceMotion);
    click(rig.page.followMotion()->toggle());
    EXPECT_TRUE(rig.theme().followSystemMotion);
    EXPECT_FALSE(rig.page.reduceMotion()->isEnabled());
    // Disabling the switch must not clear it: the user's choice stays on in the page, the settings
    // and the file, ready for when following the system is turned off again.
    EXPECT_TRUE(rig.page.reduceMotion()->isOn());
    EXPECT_TRUE(rig.theme().reduceMotion);
    EXPECT_TRUE(rig.stored()["reduceMotion"].get<bool>());
}

TEST(ThemePage, SegmentsWriteModeAndProgressStyle) {
    Rig rig;
    // Segment 2 is dark and segment 1 is light, as the check after the outside change below
    // confirms.
    click(rig.page.mode()->segment(2));
    EXPECT_EQ(rig.theme().mode, KestCore::ThemeMode::dark);
    click(rig.page.progress()->segment(1));
    EXPECT_EQ(rig.theme().progressStyle, KestCore::ProgressStyle::ticks);
    // A change made elsewhere shows without being written back.
    rig.store.update([](KestCore::AppSettings& settings) { settings.theme.mode = KestCore::ThemeMode::light; });
    EXPECT_EQ(rig.page.mode()->current(), 1);
    // The refresh after the outside change must leave the other control at the segment clicked
    // before.
    EXPECT_EQ(rig.page.progress()->current(), 1);
}

TEST(ThemePage, ThePreviewStaysAndFollowsTheAccent) {
    Rig rig;
    ToastCard* card = rig.page.preview();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->item().title(), KestCore::L10n::t("theme.preview.title"));
    ASSERT_TRUE(card->barFraction());
    EXPECT_DOUBLE_EQ(*card->barFraction(), 0.62);
    // Its clock was never started, so it never runs out.
    EXPECT_FALSE(card->item().clock.started());
    // At time 7, a clock of length 6 started at 0 would have run out; this one still reports the
    // full 6.
    EXPECT_FALSE(card->item().clock.expired(7));
    EXPECT_DOUBLE_EQ(card->item().clock.remaining(7), 6);
    EXPECT_FALSE(card->copied());

    struct Case {
        int swatch;
        const char* hex;
    };
    // Neither the default swatch 0 nor a repeat is in the list, so each click really changes the
    // accent the bar must take up.
    for (const Case c : {Case{1, "#2F7CF6"}, Case{4, "#E5485F"}, Case{2, "#18A57B"}}) {
        SCOPED_TRACE(c.hex);
        click(rig.page.vivid(c.swatch));
        QApplication::processEvents();
        // Fetched again after each click rather than reusing the earlier pointer, so the check
        // holds even if the page has put a new card in place.
        card = rig.page.preview();
        ASSERT_NE(card, nullptr);
        EXPECT_DOUBLE_EQ(*card->barFraction(), 0.62);
        const QImage picture = card->grab().toImage();
        const QRectF bar = card->barRect();
        ASSERT_FALSE(bar.isEmpty());
        // Inside the filled part of the bar: a tenth of the way along.
        const QPointF probe(bar.left() + bar.width() * 0.1, bar.center().y());
        // The bar's rectangle is in logical units but the grabbed image is in device pixels: at a
        // ratio of 2, point (20, 10) is pixel (40, 20).
        const QColor seen =
            picture.pixelColor((probe * picture.devicePixelRatio()).toPoint());
        const QColor wanted = *colorFromHex(c.hex);
        // The tolerance of 40 leaves room for blending and still tells the three accents apart:
        // each pair differs by more than 80 in at least one channel, such as blue 246 against 123
        // for swatches 1 and 2.
        EXPECT_NEAR(seen.red(), wanted.red(), 40);
        EXPECT_NEAR(seen.green(), wanted.green(), 40);
        EXPECT_NEAR(seen.blue(), wanted.blue(), 40);
    }
}

TEST(ThemePage, ABurstOfSliderMovesWritesTheFileOnce) {
    KestTest::TempFolder temp;
    const fs::path file = temp.path() / "settings.json";
    // The store's delayed saving runs on this clock, so time moves only where the test advances it
    // and the count of writes does not depend on the machine's speed.
    auto clock = std::make_shared<KestCore::ManualClock>();
    KestCore::SettingsStore store(file, [] { return KestCore::Json::object(); }, true, clock);
    // Puts the file in place before the watch begins, so that this first write is not counted.
    store.saveNow();
    KestTest::FileReplacements writes(temp.path(), "settings.json");
    ASSERT_TRUE(writes.watching());
    ThemePage page(store, [](QWidget*, const QColor&) { return std::optional<QColor>(); });
    page.show();
    // Each key press moves the slider up by one from the default 12. The settings change at once,
    // while the file waits.
    for (int value : {13, 14, 15, 16, 17}) {
        QTest::keyClick(page.corner(), Qt::Key_Right);
        EXPECT_EQ(store.settings().theme.cornerRadius, value);
        clock->advance(KestCore::Seconds(0.1));
    }
    // By now 0.5 seconds have passed since the burst began, but only 0.1 since the last move. The
    // further 0.3 below must bring exactly one write, holding the final 17 and none of the steps
    // between.
    EXPECT_EQ(writes.count(), 0);
    clock->advance(KestCore::Seconds(0.3));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(KestCore::JsonText::parse(KestTest::readText(file))["theme"]["cornerRadius"].get<double>(), 17);
}

// Saves six pictures, three languages by two schemes, for a person to look at. Their pixels are
// not compared; a test failure here means that a picture could not be saved or the stored swatch
// was not ringed.
TEST(ThemePage, PicturesInEachLanguageAndScheme) {
    for (const char* language : {"ko", "en", "ja"}) {
        for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            KestTest::InterfaceLanguage shown(language);
            KestTest::TempFolder temp;
            KestCore::SettingsStore store(temp.path() / "settings.json", [] { return KestCore::Json::object(); });
            // Set before the page is built, so the page has to take its language, scheme and
            // swatch from the store at construction, with no later change to prompt it.
            store.update([&](KestCore::AppSettings& settings) {
                settings.language = KestCore::fromRawValue<KestCore::AppLanguage>(language).value();
                settings.theme.mode = mode;
                settings.theme.palette = AccentPalette::pastel;
                settings.theme.accentIndex = 1;
            });
            auto* page = new ThemePage(store, [](QWidget*, const QColor&) { return std::optional<QColor>(); });
            Themed themed(store.settings().theme, page);
            store.subscribe([&] { themed.setTheme(store.settings().theme); });
            themed.resize(640, 1100);
            themed.show();
            QApplication::processEvents();
            const std::string name = std::string("theme-") + language +
                                     (mode == KestCore::ThemeMode::dark ? "-dark" : "-light") + ".png";
            ASSERT_TRUE(themed.grab().toImage().save(
                QString::fromStdString(KestTest::artefact("settings-look", name).string())));
            EXPECT_TRUE(page->pastel(1)->selected());
        }
    }
}

TEST(ThemePage, ToolWindowsFollowTheChosenAppearance) {
    // Segment 0 follows the desktop and is expected to give light below, which holds only on a
    // light desktop.
    if (ColorScheme::system() != ColorScheme::Scheme::light) GTEST_SKIP() << "needs a light desktop";
    Rig rig;
    // As the application's hub sets it: the settings' fixed appearance, else the desktop's.
    ColorScheme::setSchemePolicy([&rig]() -> std::optional<ColorScheme::Scheme> {
        const auto fixed = rig.theme().colorScheme();
        // No fixed appearance means that the policy has no say and the desktop's scheme applies.
        if (!fixed) return std::nullopt;
        return *fixed == KestCore::ThemeScheme::dark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light;
    });
    const auto subscription = rig.store.subscribe([] { ColorScheme::schemePolicyChanged(); });
    // The policy reads this test's store: it goes with the test, whichever way the test ends.
    struct PolicyReset {
        // Declared after the rig and so destroyed before it, even when a failed ASSERT returns
        // early; otherwise the policy would be left reading a rig that is gone.
        ~PolicyReset() { ColorScheme::setSchemePolicy(nullptr); }
    } policyReset;
    int told = 0;
    const auto listening = ColorScheme::listen([&told] { ++told; });

    ToolWindowController* window = KestTest::openPlaceholderTool();
    ASSERT_NE(window, nullptr);
    // An empty name matches any child, so this takes a widget directly under the controller, whose
    // palette is then followed through the changes.
    QWidget* view = window->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    const QColor lightWindow = ColorScheme::palette(ColorScheme::Scheme::light).color(QPalette::Window);
    const QColor darkWindow = ColorScheme::palette(ColorScheme::Scheme::dark).color(QPalette::Window);
    EXPECT_EQ(view->palette().color(QPalette::Window), lightWindow);
    EXPECT_EQ(toolStage(), toolStage(ColorScheme::Scheme::light));

    struct Case {
        int segment;
        ColorScheme::Scheme scheme;
    };
    int before = told;
    // The order makes each row flip the scheme: dark, light from the desktop, dark, fixed light.
    // Going straight from segment 0 to segment 1 would stay light and bring no notice, so the
    // check for exactly one would fail.
    for (const Case c : {Case{2, ColorScheme::Scheme::dark}, Case{0, ColorScheme::Scheme::light},
                         Case{2, ColorScheme::Scheme::dark}, Case{1, ColorScheme::Scheme::light}}) {
        SCOPED_TRACE(c.segment);
        click(rig.page.mode()->segment(c.segment));
        EXPECT_EQ(ColorScheme::app(), c.scheme);
        EXPECT_EQ(toolStage(), toolStage(c.scheme));
        EXPECT_EQ(toolCard(), toolCard(c.scheme));
        EXPECT_EQ(view->palette().color(QPalette::Window),
                  c.scheme == ColorScheme::Scheme::dark ? darkWindow : lightWindow);
        // The tools' accent stays on top of either scheme.
        EXPECT_EQ(view->palette().color(QPalette::Highlight), toolAccent());
        EXPECT_EQ(told, before + 1);
        before = told;
    }
    // A theme change that keeps the scheme tells nobody.
    click(rig.page.vivid(3));
    // The store's subscription still reports the new accent to ColorScheme, which has to notice
    // that the scheme is the same and keep quiet.
    EXPECT_EQ(told, before);

    // The window is closed and its events are handled while the store and the policy still exist.
    window->close();
    QApplication::processEvents();
    rig.store.unsubscribe(subscription);
}
