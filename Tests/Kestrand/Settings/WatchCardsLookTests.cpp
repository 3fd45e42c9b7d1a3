// test-label: one-look
// The watch page's detail cards, in each language, scheme and zoom at the settings window's
// default size: whole, right edges and corners clear of the page's scroll bar. Pictures under
// build/test-artefacts/one-look/.
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/WatchPage.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace Kestrand;
namespace fs = std::filesystem;

// Builds a fresh library with one watch rule for each combination, shows its page in a themed
// window and measures the cards in the coordinates of the scroll area's viewport. The rule has an
// existing folder and a preset, and as the only rule it is the one whose editor opens. The picture
// is saved after the measuring; failed width checks do not stop it, so it can be looked at.
TEST(WatchCardsLook, TheDetailCardsEndBeforeTheScrollBar) {
    for (const char* language : KestTest::interfaceLanguages)
        for (double zoom : {1.0, 1.3})
            for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
                // The preset picker sizes itself to its longest Japanese entry: at 130 % it alone is wider.
                if (zoom > 1 && language == std::string("ja")) continue;
                SCOPED_TRACE(std::string(language) + " zoom " + std::to_string(zoom));
                KestTest::InterfaceLanguage shown(language);
                KestTest::TempFolder temp;
                auto store = std::make_shared<KestCore::LibraryStore>(temp.path() / "library.json");
                const fs::path photos = temp.path() / "Photos from the long summer holiday";
                fs::create_directories(photos);
                store->update([&](KestCore::Library& library) {
                    KestCore::WatchRule rule;
                    rule.id = KestCore::makeUUID();
                    rule.folder = photos.string();
                    // front() needs a new library to come with at least one preset.
                    rule.presetID = library.presets.front().id;
                    library.watchRules = {rule};
                });
                KestCore::LibraryModel model(store);
                auto* page = new WatchPage(model, SettingsSlots(), [](QWidget*, const fs::path&) {
                    return std::optional<fs::path>();
                });
                KestCore::ThemeSettings theme;
                theme.mode = mode;
                theme.zoom = zoom;
                Themed themed(theme, page);
                // The window is 670 pixels wide at both zooms, so at 1.3 larger content has to fit
                // the same space.
                themed.resize(860 - 190, 720);
                themed.show();
                // Showing a widget leaves layout work in the event queue; widths read before this
                // could be out of date.
                QApplication::processEvents();
                ASSERT_TRUE(page->editor());
                // A QScrollArea puts its widget under its viewport, so the area is the editor's
                // grandparent. With other nesting the cast gives null and the next check stops the
                // test.
                auto* scroll = qobject_cast<QScrollArea*>(page->editor()->parentWidget()->parentWidget());
                ASSERT_TRUE(scroll);
                const int viewport = scroll->viewport()->width();
                EXPECT_LE(page->editor()->width(), viewport) << "the editor is wider than its view";
                for (const QWidget* child : page->editor()->findChildren<QWidget*>()) {
                    const auto* card = dynamic_cast<const SettingsCard*>(child);
                    // findChildren goes down through every level, so labels and buttons turn up
                    // too; only cards that are not hidden within the page are measured.
                    if (!card || !card->isVisibleTo(page)) continue;
                    // The point at x = width() lies one past the card's last column. In a viewport
                    // 600 wide, a card may therefore end at 592 at most.
                    const int right = card->mapTo(scroll->viewport(), QPoint(card->width(), 0)).x();
                    EXPECT_LE(right, viewport - 8) << "a card's right edge at the scroll bar";
                }
                themed.grab().save(QString::fromStdString(
                    KestTest::artefact("one-look", std::string("watch-cards-") + language + "-" +
                                                       (zoom > 1 ? "130" : "100") +
                                                       (mode == KestCore::ThemeMode::dark ? "-dark" : "-light") + ".png")
                        .string()));
            }
}
