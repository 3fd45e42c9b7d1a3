// test-label: recipes
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/Resources.hpp"
#include "Kestrand/Kernel/EngineInstaller.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace KestCore;

// Every quick-action program the installer offers has its row in the
// installer script, and the script checks for the program the recipe runs.
TEST(RecipeToolInstall, EveryOfferedToolHasAScriptRow) {
    auto script = Resources::file("install-engine.sh");
    ASSERT_TRUE(script);
    const std::string text = KestTest::readText(*script);
    std::set<std::string> tools;
    for (const auto& recipe : Recipe::catalog())
        if (!recipe.tool.empty()) tools.insert(recipe.tool);
    int offered = 0;
    for (const auto& tool : tools) {
        const std::string key = LegacyEngines::installKey(tool);
        auto installer = Kestrand::EngineInstaller::installerName(key, "x86_64");
        if (!installer) {
            EXPECT_FALSE(InstallGuide::debianPackage(key)) << tool << ": a Debian package but no installer";
            continue;
        }
        ++offered;
        std::smatch row;
        const std::regex pattern("\\n  " + *installer + "\\)[^\\n]*program=([^ ;]+)");
        ASSERT_TRUE(std::regex_search(text, row, pattern)) << tool << " (" << *installer << ")";
        // One package may bring several programs (woff2_compress and woff2_decompress).
        EXPECT_EQ(LegacyEngines::installKey(row[1].str()), key) << tool << " is checked as " << row[1].str();
        EXPECT_NE(InstallGuide::how(key), std::nullopt) << tool;
    }
    EXPECT_GT(offered, 0);
    for (const char* tool : {"qpdf", "woff2_compress", "woff2_decompress", "rsvg-convert", "cwebp", "ogr2ogr"})
        EXPECT_TRUE(Kestrand::EngineInstaller::installerName(LegacyEngines::installKey(tool), "x86_64")) << tool;
}
