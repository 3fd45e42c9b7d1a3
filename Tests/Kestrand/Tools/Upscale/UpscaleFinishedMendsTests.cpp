// test-label: user-mends
// After an upscale has written every file, its start button no longer offers the same run
// as if nothing was done; another scale offers it again, and a file that failed keeps it.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

#include <vips/vips8>

namespace {

namespace K = KestCore;
using namespace Kestrand;

} // namespace

// Runs the upscale view over two small pictures, once with both readable and once with the second
// one spoiled, and checks whether the start button is enabled afterwards. The cases share one
// folder, and the spoiled file is not restored, so the broken case has to come last.
TEST(UpscaleFinishedMends, AFinishedRunIsNotOfferedAgainAsIfNothingWasDone) {
    // The queue is process-wide, so it is installed only if no earlier test in this program has
    // done so.
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    K::L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    std::vector<K::fs::path> files{folder / "a.png", folder / "b.png"};
    for (const auto& file : files)
        vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)).pngsave(file.c_str());
    struct Case {
        const char* name;
        bool broken; // the second file is no picture
        bool offered;
    };
    const Case cases[] = {{"every file written", false, false}, {"one file failed", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.broken) std::ofstream(files[1]) << "not a picture";
        auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::upscale, files);
        UpscaleToolView view(context);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QPushButton& start = *view.startButton();
        ASSERT_TRUE(start.isEnabled());
        EXPECT_EQ(start.text().toStdString(), "2장 2× 확대");
        start.click();
        // Waits for the button to be showing as well as for the runner to stop, since its state is
        // read next.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return !view.runner()->running() && start.isVisible(); },
                                        std::chrono::seconds(30)));
        // With b.png spoiled only a.png is saved, and the button stays enabled for another try.
        EXPECT_EQ(context->saved.size(), c.broken ? 1u : 2u);
        EXPECT_EQ(start.isEnabled(), c.offered);
        view.resize(700, 540);
        view.grab().save(QString::fromStdString(
            KestTest::artefact("user-mends", std::string("upscale-after-") + (c.broken ? "failure" : "run") + ".png")
                .string()));
        if (c.offered) continue;
        // Another scale is another run.
        view.runner()->setScale(3);
        QApplication::processEvents();
        EXPECT_TRUE(start.isEnabled());
        EXPECT_EQ(start.text().toStdString(), "2장 3× 확대");
        // Going back to 2×, the scale already written, disables the button again: the finished run
        // is still remembered after the detour over 3×.
        view.runner()->setScale(2);
        QApplication::processEvents();
        EXPECT_FALSE(start.isEnabled());
    }
}
