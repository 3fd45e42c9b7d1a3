// test-label: speed2
// Text recognition of a TIFF goes to an engine that reads every page, not
// to the older recipe that takes one still image and refuses the rest.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
using KestTest::quoted;

// Planned as if every engine were installed, so that it holds without the
// recognition data too.
TEST(OcrPages, ATiffIsPlannedToARecognitionEngine) {
    KestTest::IsolatedHome home;
    auto registry = EngineCatalog::standard();
    std::set<std::string> everyEngine;
    for (const auto& engine : registry->all()) everyEngine.insert(engine->id());
    const auto route = registry->planner().plan(FormatID("tiff"), FormatID("txt"), EdgeMode::ocr, everyEngine);
    ASSERT_TRUE(route);
    ASSERT_EQ(route->engineIDs().size(), 1u);
    EXPECT_TRUE(route->engineIDs().front().starts_with("visual.ocr.")) << route->engineIDs().front();
}

TEST(OcrPages, ATwoPageTiffGivesTheTextOfBothPages) {
    KEST_REQUIRE_PROGRAM("convert");
    if (!VisionOCREngine::engineStatus().available) GTEST_SKIP() << "needs the recognition library and its data";
    KestTest::TempFolder t;
    for (const auto& [name, words] : {std::pair{"p1.png", "Harbour lights"}, std::pair{"p2.png", "Winter garden"}})
        ASSERT_EQ(KestTest::runShell("convert -size 700x220 xc:white -font DejaVu-Sans -pointsize 48 -draw "
                                     "\"text 30,130 '" +
                                     std::string(words) + "'\" " + quoted(t / name))
                      .status,
                  0);
    const fs::path tiff = t / "two pages.tif";
    ASSERT_EQ(
        KestTest::runShell("convert " + quoted(t / "p1.png") + " " + quoted(t / "p2.png") + " " + quoted(tiff)).status,
        0);

    const auto run = KestTest::runProgram({"convert", tiff.string(), "--to", "txt", "-o", (t / "out").string()});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string text = KestTest::readText(t / "out" / "two pages.txt");
    EXPECT_NE(text.find("Harbour"), std::string::npos) << text;
    EXPECT_NE(text.find("Winter"), std::string::npos) << text;
    EXPECT_LT(text.find("Harbour"), text.find("Winter")) << text;
}
