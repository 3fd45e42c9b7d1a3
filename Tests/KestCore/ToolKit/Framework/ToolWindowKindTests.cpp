// test-label: tool-frame
// The tools' and their windows' stored names: presets and window frames written by earlier
// versions name them so, and each tool opens the window of its own name.
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/ToolKit/Framework/ToolWindowKind.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace KestCore;

namespace {

// Each row is checked from name to kind and from kind to name, so changing a stored name on one
// side only fails here.
TEST(ToolWindowKinds, EachToolAndWindowKeepsItsStoredNameAndEachToolOpensItsOwnWindow) {
    struct Case {
        const char* stored;
        std::optional<ToolKind> tool; // none for the option dialogs
        ToolWindowKind window;
    } cases[] = {
        {"crop", ToolKind::crop, ToolWindowKind::crop},
        {"clip", ToolKind::clip, ToolWindowKind::clip},
        {"imageEdit", ToolKind::imageEdit, ToolWindowKind::imageEdit},
        {"hide", ToolKind::hide, ToolWindowKind::hide},
        {"annotate", ToolKind::annotate, ToolWindowKind::annotate},
        {"background", ToolKind::background, ToolWindowKind::background},
        {"metadata", ToolKind::metadata, ToolWindowKind::metadata},
        {"upscale", ToolKind::upscale, ToolWindowKind::upscale},
        {"pdfPages", ToolKind::pdfPages, ToolWindowKind::pdfPages},
        {"sheetPrint", ToolKind::sheetPrint, ToolWindowKind::sheetPrint},
        {"rename", ToolKind::rename, ToolWindowKind::rename},
        {"mergeOrder", std::nullopt, ToolWindowKind::mergeOrder},
        {"askPages", std::nullopt, ToolWindowKind::askPages},
        {"askCompression", std::nullopt, ToolWindowKind::askCompression},
    };
    // A window kind added without a row changes the count and ends the test before the loop; the
    // table has 14 rows now.
    ASSERT_EQ(std::size(cases), allCases<ToolWindowKind>().size());
    std::size_t tools = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.window), c.stored);
        EXPECT_EQ(toolWindowKind(c.stored), c.window) << c.stored;
        // Stands before the skip below on purpose: for a dialog such as "mergeOrder" the expected
        // value is nullopt, so its name must not parse as a tool.
        EXPECT_EQ(fromRawValue<ToolKind>(c.stored), c.tool) << c.stored;
        if (!c.tool) continue;
        ++tools;
        EXPECT_EQ(rawValue(*c.tool), c.stored);
        EXPECT_EQ(toolWindowKind(*c.tool), c.window) << c.stored;
    }
    // Only rows with a tool were counted, 11 of the 14, so a new tool needs a row too.
    EXPECT_EQ(tools, allCases<ToolKind>().size());
}

TEST(ToolWindowKinds, EveryBuiltInToolPresetIsStoredWithTheNameOfTheWindowItOpens) {
    std::size_t seen = 0;
    for (const Preset& preset : BuiltInPresets::all()) {
        if (!preset.tool) continue;
        ++seen;
        const Json stored = preset.toJson();
        // Ends the test here, as the lookup below needs the key to be present.
        ASSERT_TRUE(stored.contains("tool")) << preset.id;
        EXPECT_EQ(stored["tool"].get<std::string>(), rawValue(toolWindowKind(*preset.tool))) << preset.id;
        // Reading the stored form back must give the same tool, or a saved preset would open
        // another window.
        const Preset back = Preset::fromJson(stored, preset.id);
        EXPECT_EQ(back.tool, preset.tool) << preset.id;
    }
    // At least, not exactly, since several presets may share a tool; it also fails if the loop
    // skipped every preset.
    EXPECT_GE(seen, allCases<ToolKind>().size()) << "a built-in preset for every tool";
}

} // namespace
