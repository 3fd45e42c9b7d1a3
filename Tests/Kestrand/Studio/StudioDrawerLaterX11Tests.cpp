// test-label: fixed-start-x11
// A studio that starts with its queue drawer closed makes no drawer until the drawer first opens;
// made then, it shows as the drawer of a studio that opened with it. Under a real X server,
// over a real desk whose runs wait until the test lets them end.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioHeader.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    std::atomic<bool> release{false};
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults,
                         [this](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                                const KestCore::RunOptions&, const KestCore::CancelQuery& cancelled,
                                const KestCore::ProgressSink&) {
                             while (!release && !cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             return files.front();
                         },
                         {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    QMainWindow window;
    Studio* studio = nullptr;

    // QueueDrawer has no meta-object of its own: findChildren would count every backdrop.
    std::size_t drawers() const {
        const QList<QWidget*> widgets = studio->findChildren<QWidget*>();
        return std::size_t(std::count_if(widgets.begin(), widgets.end(),
                                         [](QWidget* w) { return dynamic_cast<QueueDrawer*>(w) != nullptr; }));
    }

    Bench() {
        KestCore::RecipeSetup::install();
        KestCore::UserDefaults::write(KestCore::Json{{"appearance", "라이트"}}, defaults);
    }
    ~Bench() {
        release = true;
        desk.stopAll();
    }
    void open() {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.available = [](const KestCore::Recipe&) { return true; };
        parts.queueDrawer = [](QWidget* host) -> QWidget* { return new QueueDrawer(*static_cast<Studio*>(host), host); };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
        window.show();
        QApplication::processEvents();
    }
    void submit(int count) {
        const KestCore::Recipe& recipe = *KestCore::Recipe::find("pack-zip");
        for (int i = 0; i < count; ++i) desk.submit({folder / ("f" + std::to_string(i) + ".txt")}, recipe, desk.options());
        QApplication::processEvents();
    }
    QImage settled() {
        EXPECT_TRUE(KestTest::pumpUntil([&] { return !studio->drawerMoving(); }));
        QApplication::processEvents();
        return studio->grab().toImage();
    }
};

} // namespace

TEST(StudioDrawerLater, AClosedDrawerIsMadeWhenItFirstOpensAndShowsAsOneMadeAtTheStart) {
    // Without motion the drawer opens at its full width at once, so the two pictures can be compared.
    ColorScheme::setMotionPolicy([](bool) { return true; });
    // Opened at the start: two jobs were waiting.
    Bench atStart;
    atStart.submit(2);
    atStart.open();
    ASSERT_NE(atStart.studio->drawer(), nullptr);
    ASSERT_TRUE(atStart.studio->drawer()->isVisible());

    // Closed at the start, opened by the same two jobs.
    Bench later;
    later.open();
    EXPECT_EQ(later.studio->drawer(), nullptr) << "made while closed";
    EXPECT_EQ(later.drawers(), 0u);
    later.submit(2);
    ASSERT_TRUE(later.studio->showQueue());
    ASSERT_NE(later.studio->drawer(), nullptr);
    const QImage shown = later.settled();
    EXPECT_TRUE(later.studio->drawer()->isVisible());
    EXPECT_EQ(later.studio->drawer()->width(), Studio::drawerWidth);
    EXPECT_EQ(shown, atStart.settled()) << "the studio with a drawer made later looks otherwise";

    // Closed and opened again by its button, with motion: still the one drawer.
    ColorScheme::setMotionPolicy([](bool) { return false; });
    QWidget* drawer = later.studio->drawer();
    StudioHeaderButton& queue = *later.studio->header()->queueButton();
    QTest::mouseClick(&queue, Qt::LeftButton, {}, queue.rect().center());
    later.settled();
    EXPECT_FALSE(drawer->isVisible());
    QTest::mouseClick(&queue, Qt::LeftButton, {}, queue.rect().center());
    later.settled();
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(drawer->width(), Studio::drawerWidth);
    EXPECT_EQ(later.studio->drawer(), drawer);
    EXPECT_EQ(later.drawers(), 1u);
    ColorScheme::setMotionPolicy({});
}
