// test-label: studio-convert
// The studio's recent results on the offscreen platform, over a real desk whose runs write
// a real result beside their input: newest first, open and reveal, and a result deleted on
// disk dimmed and disabled at the next build. Pictures under build/test-artefacts/studio-convert/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/RecentResults.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMainWindow>
#include <QTest>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

// The run lambda captures nothing, so runs share no state of the Bench. The window is declared
// after the desk and settings and is therefore destroyed first, taking the Studio with it.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults,
                         [](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                            const KestCore::RunOptions&, const KestCore::CancelQuery&, const KestCore::ProgressSink&) {
                             fs::path output = fs::path(files.front()).replace_extension(".webp");
                             // The stream is a temporary, so the file is written and closed before
                             // the path is returned. It has to exist on disk, because the cards
                             // check for it.
                             std::ofstream(output) << "RIFF";
                             return output;
                         },
                         {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    std::vector<fs::path> opened, revealed;
    QMainWindow window;
    Studio* studio = nullptr;

    Bench() { KestCore::RecipeSetup::install(); }
    ~Bench() { desk.stopAll(); }

    // Leaves the window showing the recent section with its callbacks recording paths. The theme
    // is written before the Studio is built, so it is in place from the start.
    void open(const char* theme) {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.onAppearanceChange = [this](const std::string& value) {
            window.setPalette(ColorScheme::palette(ColorScheme::resolve(value)));
        };
        KestCore::UserDefaults::write(KestCore::Json{{"appearance", theme}}, defaults);
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
        window.show();
        // The section must be switched before recent() is called, as the view it casts to belongs
        // to this section.
        desk.setSection(std::string(KestCore::DeskSections::recent));
        QApplication::processEvents();
        recent().open = [this](const fs::path& item) { opened.push_back(item); };
        recent().reveal = [this](const fs::path& item) { revealed.push_back(item); };
    }
    // Valid only while the recent section is shown; with another view the cast gives null. The
    // view is looked up on each call and not kept, since a change of section can replace it.
    RecentResults& recent() { return *dynamic_cast<RecentResults*>(studio->sectionView()); }
    void run(const std::vector<std::string>& names) {
        // One after another: two run at once and may end in either order.
        for (const std::string& name : names) {
            folder.write(name, "x");
            desk.submit({folder / name}, *KestCore::Recipe::find("webp"), desk.options());
            // Waits for the job just submitted before the next is added, which fixes the order of
            // the history.
            ASSERT_TRUE(KestTest::pumpUntil([&] {
                for (const auto& job : desk.jobs())
                    if (!job.done) return false;
                return true;
            }));
        }
        QApplication::processEvents();
    }
    // Reads the paths from the cards in the order the view lists them, to compare with the desk's
    // history.
    std::vector<fs::path> shown() {
        std::vector<fs::path> out;
        for (auto* card : recent().cards()) out.push_back(card->output());
        return out;
    }
    void save(const std::string& name) {
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(KestTest::artefact("studio-convert", name + ".png").string()));
    }
};

void click(QAbstractButton* button) {
    // Checks visibility but not whether the button is enabled.
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QApplication::processEvents();
}

} // namespace

// Existence on disk is read when a card is built, so the test changes the disk first and then
// forces a new build, once through a setting and once by changing section.
TEST(RecentResults, ListResultsNewestFirstAndDimOnesDeletedOnDisk) {
    for (const char* theme : {"라이트", "다크"}) {
        SCOPED_TRACE(theme);
        const std::string scheme = theme == std::string("다크") ? "dark" : "light";
        Bench bench;
        bench.open(theme);
        EXPECT_TRUE(bench.recent().cards().empty());
        EXPECT_TRUE(bench.recent().emptyState()->isVisible());
        bench.save("recent-empty-" + scheme);

        bench.run({"first.png", "second.png", "third.png"});
        const fs::path first = bench.folder / "first.webp", second = bench.folder / "second.webp",
                       third = bench.folder / "third.webp";
        // Checked first as a condition: if the desk's own order were wrong, the card indices used
        // below would point at other files.
        ASSERT_EQ(bench.desk.history(), (std::vector<fs::path>{third, second, first}));
        EXPECT_EQ(bench.shown(), (std::vector<fs::path>{third, second, first}));
        EXPECT_FALSE(bench.recent().emptyState()->isVisible());

        // With third, second, first on show, index 1 is second and index 2 is first.
        click(bench.recent().cards()[1]->openButton());
        click(bench.recent().cards()[2]->revealButton());
        EXPECT_EQ(bench.opened, (std::vector<fs::path>{second}));
        EXPECT_EQ(bench.revealed, (std::vector<fs::path>{first}));

        // Deleted on disk: the card keeps its place until the next build, then is dimmed and does nothing.
        fs::remove(second);
        EXPECT_TRUE(bench.recent().cards()[1]->exists()) << "read when the card was built";
        // One less than the present value is sure to be a real change, and a change of the desk
        // makes the view build its cards again.
        bench.desk.setQuality(bench.desk.quality() - 1);
        QApplication::processEvents();
        // Fetched again because the rebuild may have replaced the card read above.
        auto* gone = bench.recent().cards()[1];
        EXPECT_FALSE(gone->exists());
        EXPECT_FALSE(gone->openButton()->isEnabled());
        EXPECT_FALSE(gone->revealButton()->isEnabled());
        // Qt makes a graphics effect the child of the widget it is set on, so it can be found
        // through the card.
        auto* dim = gone->findChild<QGraphicsOpacityEffect*>();
        ASSERT_TRUE(dim);
        EXPECT_DOUBLE_EQ(dim->opacity(), 0.5);
        QTest::mouseClick(gone->openButton(), Qt::LeftButton, {}, gone->openButton()->rect().center());
        // The one entry is from the earlier click on the same result, so the count must not grow.
        EXPECT_EQ(bench.opened.size(), 1u) << "a missing result opens nothing";
        EXPECT_TRUE(bench.recent().cards()[0]->exists());
        EXPECT_EQ(bench.shown().size(), 3u) << "a missing result stays listed";
        bench.save("recent-results-" + scheme);

        // Put back, it is whole again at the next build (the section shown again).
        std::ofstream(second) << "RIFF";
        // Leaving and coming back builds the cards anew. Between the two switches recent() must
        // not be called, as another section is on show.
        bench.desk.setSection(std::string(KestCore::DeskSections::convert));
        QApplication::processEvents();
        bench.desk.setSection(std::string(KestCore::DeskSections::recent));
        QApplication::processEvents();
        EXPECT_TRUE(bench.recent().cards()[1]->exists());
        EXPECT_TRUE(bench.recent().cards()[1]->openButton()->isEnabled());
    }
}
