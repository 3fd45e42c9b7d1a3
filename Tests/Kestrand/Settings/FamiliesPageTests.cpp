// test-label: settings-families
// The families page offscreen over a real library file.
#include "Kestrand/Settings/FamiliesPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
using KestCore::FormatFamily;

namespace {

// These tests click the tiles of the families page and follow each click through the model into
// the library file. The file holds the families that are off, so an empty set means that all are
// on. storedFamilies() opens a new store on the file, which proves that a click was written and
// not just kept in memory. Other tests cover the grid's columns, what a screen reader is told, and
// a write that fails, after which page, model and store must agree on the last stored set.
std::set<FormatFamily> storedFamilies(const std::filesystem::path& file) {
    return KestCore::LibraryStore(file).library().disabledFamilies; // read back from disk
}

// The position is given in the button's own coordinates, so the click lands on it wherever the
// grid has put it.
void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

} // namespace

TEST(FamiliesPage, TilesTurnFamiliesOffAndAllBackOn) {
    KestTest::TempFolder temp;
    const auto file = temp.path() / "library.json";
    KestCore::LibraryModel model(std::make_shared<KestCore::LibraryStore>(file));
    FamiliesPage page(model);
    page.resize(520, 700);
    page.show();
    QApplication::processEvents();

    // The count and the two ends pin the order of the tiles, image first and folder last.
    ASSERT_EQ(page.tiles().size(), 19u);
    EXPECT_EQ(page.tiles().front()->family(), FormatFamily::image);
    EXPECT_EQ(page.tiles().back()->family(), FormatFamily::folder);
    // Nothing is off in a new library, so there is nothing to turn back on.
    EXPECT_FALSE(page.allOn()->isEnabled());

    auto* video = page.tile(FormatFamily::video);
    auto* audio = page.tile(FormatFamily::audio);
    click(video);
    EXPECT_FALSE(video->isOn());
    EXPECT_TRUE(page.allOn()->isEnabled());
    EXPECT_EQ(storedFamilies(file), std::set<FormatFamily>{FormatFamily::video});
    click(audio);
    EXPECT_EQ(storedFamilies(file), (std::set<FormatFamily>{FormatFamily::video, FormatFamily::audio}));
    // A second click takes audio out again and must leave video in the set.
    click(audio);
    EXPECT_EQ(storedFamilies(file), std::set<FormatFamily>{FormatFamily::video});
    EXPECT_TRUE(audio->isOn());

    click(page.allOn());
    EXPECT_TRUE(storedFamilies(file).empty());
    EXPECT_FALSE(page.allOn()->isEnabled());
    EXPECT_TRUE(video->isOn());

    // Every family may be off at once.
    for (auto* tile : page.tiles()) click(tile);
    // Each click toggles, so this relies on the set being empty after allOn(): 19 clicks then turn
    // 19 families off.
    EXPECT_EQ(storedFamilies(file).size(), 19u);
    for (auto* tile : page.tiles()) EXPECT_FALSE(tile->isOn());
}

TEST(FamiliesPage, ColumnsFollowTheWidth) {
    struct Case {
        int width, columns;
    };
    // The cases fit one column per 200 of width after adding 10, and never fewer than one: 389 +
    // 10 gives 1, 390 + 10 gives 2, 990 + 10 gives 5, and 100 still gives 1.
    for (const Case c : {Case{100, 1}, Case{389, 1}, Case{390, 2}, Case{430, 2}, Case{590, 3}, Case{900, 4}, Case{990, 5}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(FamilyGrid::columns(c.width), c.columns);
    }
    KestTest::TempFolder temp;
    KestCore::LibraryModel model(std::make_shared<KestCore::LibraryStore>(temp.path() / "library.json"));
    FamiliesPage page(model);
    page.resize(600, 700);
    page.show();
    QApplication::processEvents();
    // Measured once and added to each wanted width below, so that the grid itself, not the page,
    // gets 430 or 900.
    const int around = page.width() - page.grid()->width(); // padding, scroll bar
    for (const Case c : {Case{430, 2}, Case{900, 4}}) {
        SCOPED_TRACE(c.width);
        page.resize(c.width + around, 700);
        QApplication::processEvents();
        ASSERT_EQ(page.grid()->width(), c.width);
        // Tiles in one column share a left edge, so the number of different edges is the number of
        // columns.
        std::set<int> lefts;
        for (auto* tile : page.tiles()) {
            lefts.insert(tile->geometry().left());
            EXPECT_GE(tile->width(), FamilyGrid::minimumTile);
            // QRect::right() is left + width - 1, so in a grid 430 wide the last allowed pixel is
            // 429.
            EXPECT_LE(tile->geometry().right(), c.width - 1);
        }
        EXPECT_EQ(static_cast<int>(lefts.size()), c.columns);
        // No two tiles overlap.
        for (std::size_t i = 1; i < page.tiles().size(); ++i)
            EXPECT_FALSE(page.tiles()[i]->geometry().intersects(page.tiles()[i - 1]->geometry()));
    }
}

TEST(FamiliesPage, AccessibilityTellsNameAndState) {
    KestTest::InterfaceLanguage english("en");
    KestTest::TempFolder temp;
    KestCore::LibraryModel model(std::make_shared<KestCore::LibraryStore>(temp.path() / "library.json"));
    FamiliesPage page(model);
    page.show();
    auto* image = page.tile(FormatFamily::image);
    // Qt keeps and owns this interface, so it is not deleted here. The same pointer is asked again
    // after each click and must tell the state of that moment.
    auto* access = QAccessible::queryAccessibleInterface(image);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name).toStdString(), KestCore::L10n::t("family.image"));
    EXPECT_EQ(access->text(QAccessible::Value), "On");
    click(image);
    EXPECT_EQ(access->text(QAccessible::Value), "Off");
    click(image);
    EXPECT_EQ(access->text(QAccessible::Value), "On");
}

TEST(FamiliesPage, AFailedWriteShowsTheStoredSet) {
    KestTest::TempFolder temp;
    const auto folder = temp.path() / "store";
    std::filesystem::create_directories(folder);
    auto store = std::make_shared<KestCore::LibraryStore>(folder / "library.json");
    KestCore::LibraryModel model(store);
    FamiliesPage page(model);
    page.show();
    // Turned off while the folder can still be written, so pdf is the stored state that later
    // failures must fall back to.
    click(page.tile(FormatFamily::pdf));
    ASSERT_FALSE(page.tile(FormatFamily::pdf)->isOn());

    // The library's folder becomes a regular file: nothing can be written any more.
    std::filesystem::remove_all(folder);
    // The temporary stream closes at the end of the statement. With a file in the folder's place
    // no path below it can be created, whatever the user's rights.
    std::ofstream(folder) << "not a folder";
    // Both directions are tried: font would go off and pdf would come on. Neither can be stored,
    // so both tiles return to where they were.
    click(page.tile(FormatFamily::font));
    click(page.tile(FormatFamily::pdf));
    EXPECT_TRUE(page.tile(FormatFamily::font)->isOn());
    EXPECT_FALSE(page.tile(FormatFamily::pdf)->isOn());
    EXPECT_EQ(store->library().disabledFamilies, std::set<FormatFamily>{FormatFamily::pdf});
    EXPECT_EQ(model.disabledFamilies(), std::set<FormatFamily>{FormatFamily::pdf});
    EXPECT_TRUE(model.persistenceError().has_value());
    // Pdf is still off after the failures, so there is still something to turn on.
    EXPECT_TRUE(page.allOn()->isEnabled());
}

TEST(FamiliesPage, PicturesInEachLanguageAndScheme) {
    for (const char* language : KestTest::interfaceLanguages) {
        for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            KestTest::InterfaceLanguage shown(language);
            KestTest::TempFolder temp;
            auto store = std::make_shared<KestCore::LibraryStore>(temp.path() / "library.json");
            // Stored before the model is made, so the model starts with two families off and the
            // picture shows both kinds of tile.
            store->update([](KestCore::Library& library) {
                library.disabledFamilies = {FormatFamily::video, FormatFamily::audio};
            });
            KestCore::ThemeSettings theme;
            theme.mode = mode;
            KestCore::LibraryModel model(store);
            auto* page = new FamiliesPage(model);
            Themed themed(theme, page);
            themed.resize(640, 560);
            themed.show();
            QApplication::processEvents();
            const std::string name = std::string("families-") + language +
                                     (mode == KestCore::ThemeMode::dark ? "-dark" : "-light") + ".png";
            const QImage picture = themed.grab().toImage();
            ASSERT_TRUE(picture.save(QString::fromStdString(KestTest::artefact("settings-families", name).string())));
            // An off tile is drawn differently from an on tile: its state mark is not the accent.
            EXPECT_FALSE(page->tile(FormatFamily::video)->isOn());
        }
    }
}
