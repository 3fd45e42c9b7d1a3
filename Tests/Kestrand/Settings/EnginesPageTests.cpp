// test-label: settings-look
// The engines page offscreen over a real kernel and the engines of this machine.
#include "Kestrand/Settings/EnginesPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::EngineStatusRow;

namespace {

// These tests check that the engines page mirrors the kernel's snapshot, with time and delivery
// under the test's control. The kernel's refresh waits on a manual main queue until
// snapshotArrives() runs it, and the recheck pause runs on a manual clock. That lets a test look
// at the page before a snapshot, after it and in the middle of a pause. A page borrows the rig's
// kernel, so each test makes the rig first and the page goes away before it.
struct Rig {
    KestTest::TempFolder temp;
    std::shared_ptr<KestCore::ManualMainQueue> main = std::make_shared<KestCore::ManualMainQueue>();
    std::shared_ptr<AppKernel> kernel = KestTest::kernelIn(temp.path(), main);
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    // The body runs before the members are destroyed, so the kernel shuts down while its queue and
    // its folder still exist.
    ~Rig() { kernel->shutdown(); }
    // The refresh the kernel started arrives on the main queue.
    bool snapshotArrives() {
        // Gives up after 60 seconds with false, so the caller's ASSERT fails instead of the test
        // hanging.
        if (!main->waitForPending(1, KestCore::Seconds(60))) return false;
        main->runPending();
        return !kernel->snapshot().conversion.empty();
    }
};

} // namespace

TEST(EnginesPage, ShowsOnlyTheIndicatorUntilTheFirstSnapshot) {
    Rig rig;
    EnginesPage page(*rig.kernel, rig.clock);
    page.resize(600, 700);
    page.show();
    QApplication::processEvents();
    // Handling Qt's events does not deliver the refresh; it stays on the manual queue until the
    // test runs it.
    ASSERT_TRUE(rig.kernel->snapshot().conversion.empty());
    EXPECT_TRUE(page.entries().empty());
    EXPECT_TRUE(page.busy()->isVisible());

    ASSERT_TRUE(rig.snapshotArrives());
    QApplication::processEvents();
    EXPECT_FALSE(page.busy()->isVisible());
    // The expected rows come from the same snapshot, so the test holds whichever engines this
    // machine has.
    const auto rows = EngineStatusRow::rows(rig.kernel->snapshot());
    ASSERT_EQ(page.entries().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(page.entries()[i]->row(), rows[i]);
        EXPECT_EQ(page.entries()[i]->name()->text().toStdString(), rows[i].name);
        EXPECT_EQ(page.entries()[i]->reason()->text().toStdString(), rows[i].reason.value_or("사용 가능"));
        // Commands in a reason can be selected and copied.
        EXPECT_TRUE(page.entries()[i]->reason()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

TEST(EnginesPage, RecheckPausesItsButtonForOneAndAHalfSeconds) {
    KestTest::InterfaceLanguage english("en");
    Rig rig;
    // The snapshot is in before the page is built, so the entry count taken below is that of a
    // filled page.
    ASSERT_TRUE(rig.snapshotArrives());
    EnginesPage page(*rig.kernel, rig.clock);
    page.show();
    // Fixed Korean in every language.
    EXPECT_EQ(page.recheck()->text().toStdString(), "다시 확인");
    EXPECT_EQ(page.caption()->text().toStdString(),
              "설치한 도구는 1분 안에 자동으로 다시 확인돼요. 명령은 선택해서 복사할 수 있어요.");
    const std::size_t shown = page.entries().size();

    QTest::mouseClick(page.recheck(), Qt::LeftButton);
    EXPECT_TRUE(page.checking());
    EXPECT_FALSE(page.recheck()->isEnabled());
    EXPECT_EQ(page.recheck()->text().toStdString(), "확인 중…");
    rig.clock->advance(KestCore::Seconds(1.4));
    EXPECT_FALSE(page.recheck()->isEnabled());
    // 1.4 + 0.1 reaches exactly 1.5 seconds. The button comes back by the clock alone: the
    // kernel's answer has not been run yet.
    rig.clock->advance(KestCore::Seconds(0.1));
    EXPECT_TRUE(page.recheck()->isEnabled());
    EXPECT_EQ(page.recheck()->text().toStdString(), "다시 확인");
    // The check itself went to the kernel, and an equal snapshot leaves the entries as they are.
    const EnginesPage* before = &page;
    // The address is kept, not the text, because rebuilt entries could read the same and still
    // lose a selection.
    const auto* first = page.entries().empty() ? nullptr : page.entries().front();
    ASSERT_TRUE(rig.main->waitForPending(1, KestCore::Seconds(60)));
    rig.main->runPending();
    EXPECT_EQ(page.entries().size(), shown);
    EXPECT_EQ(page.entries().empty() ? nullptr : page.entries().front(), first);
    EXPECT_EQ(before, &page);
}

TEST(EnginesPage, PicturesInEachLanguageAndScheme) {
    Rig rig;
    ASSERT_TRUE(rig.snapshotArrives());
    for (const char* language : {"ko", "en"}) {
        for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            // The language is set before the page is built, so its first texts are already in that
            // language.
            KestTest::InterfaceLanguage shown(language);
            KestCore::ThemeSettings theme;
            theme.mode = mode;
            auto* page = new EnginesPage(*rig.kernel, rig.clock);
            Themed themed(theme, page);
            themed.resize(640, 820);
            themed.show();
            QApplication::processEvents();
            const std::string name = std::string("engines-") + language +
                                     (mode == KestCore::ThemeMode::dark ? "-dark" : "-light") + ".png";
            ASSERT_TRUE(themed.grab().toImage().save(
                QString::fromStdString(KestTest::artefact("settings-look", name).string())));
            EXPECT_FALSE(page->entries().empty());
        }
    }
}
