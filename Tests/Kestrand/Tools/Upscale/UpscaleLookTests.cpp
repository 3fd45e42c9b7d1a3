// test-label: one-look
// The upscale window's model list with the AI model not installed, in each language: its name
// and install hint are the interface language's and wrap between words rather than being cut.
// Pictures under build/test-artefacts/one-look/, to be looked at.
#include "Kestrand/Kernel/ToolBridge.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace K = KestCore;
using namespace Kestrand;

TEST(UpscaleLook, TheModelRowsInEachLanguage) {
    KEST_REQUIRE_PROGRAM("convert");
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::TempFolder folder;
    const K::fs::path file = folder / "a.png";
    KestTest::runShell("convert -size 600x400 xc:gray " + KestTest::quoted(file));
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        K::L10n::setLanguage(language);
        ToolBridge::Services services;
        services.upscalerStatus = [] { return K::EngineStatus::missing("upscayl", "설치 필요"); };
        auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::upscale, std::vector<K::fs::path>{file},
                                                        std::nullopt, ToolBridge::environment(services));
        UpscaleToolView view(context);
        view.resize(760, 560);
        view.show();
        QApplication::processEvents();
        ASSERT_EQ(view.modelRows().size(), 2u);
        QPushButton* ai = view.modelRows()[1];
        EXPECT_EQ(ai->text().toStdString(), K::L10n::t("tool.upscale.esrgan.name"));
        EXPECT_FALSE(ai->isEnabled()) << "not installed";
        // Two lines of name where one does not fit beside the badge, and the hint under them.
        EXPECT_GE(ai->height(), 3 * ai->fontMetrics().lineSpacing());
        view.grab().save(
            QString::fromStdString(KestTest::artefact("one-look", std::string("upscale-models-") + language + ".png").string()));
    }
    K::L10n::setLanguage("ko");
}
