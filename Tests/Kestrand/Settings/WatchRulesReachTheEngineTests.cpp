// test-label: settings-families
// The watch page's edits reach the watch engine through the application's library-change
// handler: once per changed list of rules, never for a library change that leaves them alone,
// and a burst ends in one rebuild after the engine's own delay.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Settings/WatchPage.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"

#include "KestCore/Kernel/Watch/WatchEngine.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kestrand;
namespace fs = std::filesystem;

TEST(WatchRulesReachTheEngine, OneUpdatePerChangedListAndOneRebuildPerBurst) {
    KestTest::IsolatedHome home;
    if (!KestCore::MainQueue::main()) KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    auto kernel = KestTest::kernelIn(home.path() / "app", KestCore::MainQueue::main());
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    KestCore::WatchRule rule;
    rule.id = KestCore::makeUUID();
    rule.folder = photos.string();
    kernel->library()->update([&](KestCore::Library& library) { library.watchRules = {rule}; });

    AppDelegate::Slots slots;
    slots.exitApplication = [] {};
    auto delegate = std::make_unique<AppDelegate>(kernel, SessionKind::x11, std::move(slots));
    delegate->launch();
    KestCore::WatchEngine& engine = delegate->watchEngine();
    // The launch hands the stored rules over once; its rebuild follows the delay.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return engine.counts().rebuilds == 1; }));
    EXPECT_EQ(engine.counts().updates, 1u);
    EXPECT_EQ(engine.activeRules(), std::vector<KestCore::WatchRule>{rule});

    KestCore::LibraryModel model(kernel->library());
    WatchPage page(model, SettingsSlots(), [](QWidget*, const fs::path&) { return std::optional<fs::path>(); });
    page.show();
    QApplication::processEvents();
    ASSERT_NE(page.editor(), nullptr);
    // Each keystroke changes the rules: one update each, as the handler hears them.
    std::size_t expected = 1;
    for (const char key : std::string("-web")) {
        QTest::keyClicks(page.editor()->output(), QString(QChar(key)));
        ++expected;
        ASSERT_TRUE(KestTest::pumpUntil([&] { return engine.counts().updates == expected; }))
            << engine.counts().updates;
    }

    // A library change that leaves the rules alone does not reach the engine.
    model.setDisabledFamilies({KestCore::FormatFamily::video});
    QApplication::processEvents();
    QApplication::processEvents();

    // The burst ends in one rebuild, with the last rules.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return engine.counts().rebuilds >= 2; }));
    ASSERT_EQ(engine.activeRules().size(), 1u);
    EXPECT_EQ(engine.activeRules()[0].outputFolder, "converted-web");
    const auto counts = engine.counts();
    EXPECT_EQ(counts.updates, 5u);
    EXPECT_EQ(counts.rebuilds, 2u);
    delegate.reset();
    kernel->shutdown();
}
