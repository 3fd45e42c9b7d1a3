// test-label: palette
// The receipt card's content on the offscreen platform, running and finished, in the
// three languages: one of three per-file jobs fails.
#include "Kestrand/Shell/ReceiptView.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace KestCore;

// Works through the card's two states by hand: the desk gets a ManualMainQueue, which runs its
// work when this test calls runPending, so the checks before the first such call see the card
// while the jobs still count as running.
TEST(ReceiptView, RunningThenFinishedWithOneFailureInEveryLanguage) {
    RecipeSetup::install();
    const Recipe* json = Recipe::find("json-format");
    ASSERT_TRUE(json);
    for (const char* code : KestTest::interfaceLanguages) {
        SCOPED_TRACE(code);
        KestTest::InterfaceLanguage language(code);
        KestTest::IsolatedHome home;
        auto main = std::make_shared<ManualMainQueue>();
        // Stands in for the real conversion and writes nothing: a.json yields the path done-a.json
        // beside it, while bad.json throws, which is how that one job comes to fail.
        Desk::Runner runner = [](const std::vector<Recipe>&, const std::vector<fs::path>& files, const RunOptions&,
                                 const CancelQuery&, const ProgressSink&) -> fs::path {
            if (files.front().filename() == "bad.json") throw std::runtime_error("읽을 수 없는 JSON이에요");
            return files.front().parent_path() / ("done-" + files.front().filename().string());
        };
        Desk desk({main, home.path() / "defaults.json", runner, nullptr});
        desk.submit({home.path() / "a.json", home.path() / "bad.json", home.path() / "c.json"}, *json,
                    desk.options());
        // Three submitted files must have become three separate jobs. The card is given exactly
        // these ids to follow.
        std::set<std::string> ids;
        for (const Job& job : desk.jobs()) ids.insert(job.id);
        ASSERT_EQ(ids.size(), 3u);

        QWidget window;
        window.setPalette(Kestrand::ColorScheme::palette(Kestrand::ColorScheme::Scheme::light));
        window.resize(244, 58);
        auto* view = new Kestrand::ReceiptView(&window, desk, ids);
        view->setGeometry(0, 0, 244, 58);
        window.show();
        QApplication::processEvents();
        EXPECT_FALSE(view->revealButton()->isVisible()) << "no result to show while running";
        window.grab().save(QString::fromStdString(KestTest::artefact("palette", std::string("receipt-running-") + code + ".png").string()));

        // A job that threw counts as finished too, otherwise bad.json would keep this loop
        // waiting.
        ASSERT_TRUE(KestTest::pumpUntil([&] {
            main->runPending();
            return view->summary().allFinished;
        }));
        QApplication::processEvents();
        const ReceiptSummary done = view->summary();
        // Two jobs succeeded and one failed, so the sign is a warning, yet there are results to
        // reveal.
        EXPECT_EQ(done.sign, ReceiptSummary::Sign::warning);
        EXPECT_EQ(done.detail.empty(), false);
        EXPECT_TRUE(view->revealButton()->isVisible());
        window.grab().save(QString::fromStdString(KestTest::artefact("palette", std::string("receipt-done-") + code + ".png").string()));
        // Whatever stopping leaves on the queue runs here, while the desk, the view and the home
        // folder still exist.
        desk.stopAll();
        main->runPending();
    }
}
