// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace {

// The libraries the dynamic loader opened for one run of the built Kestrand.
std::string loadedBy(const std::vector<std::string>& arguments, const fs::path& folder) {
    const auto result = KestTest::runProgram(arguments, folder, {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(result.exit, 0) << result.err;
    return result.err + result.out;
}

// The library files by name: the engine list itself says "libvips".
bool loadsImageLayer(const std::string& log) {
    return log.find("libvips.so") != std::string::npos || log.find("libvips-cpp.so") != std::string::npos ||
           log.find("kestrand-image.so") != std::string::npos;
}

} // namespace

// The commands that only list, and a still PNG to WebP, start no image layer;
// a conversion that needs it opens the module beside the executable.
TEST(ImageModuleLoader, OpensTheImageLayerOnlyForAFileThatNeedsIt) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder folder;
    for (const auto& command :
         std::vector<std::vector<std::string>>{{"--version"}, {"help"}, {"formats"}, {"presets"}, {"engines"}}) {
        SCOPED_TRACE(command.front());
        EXPECT_FALSE(loadsImageLayer(loadedBy(command, folder.path())));
    }
    ASSERT_EQ(KestTest::runShell("convert -size 16x16 xc:red " + KestTest::quoted(folder / "tiny.png")).status, 0);
    EXPECT_FALSE(loadsImageLayer(loadedBy({"convert", "tiny.png", "--to", "webp"}, folder.path())));
    EXPECT_TRUE(fs::exists(folder / "tiny.webp"));
    EXPECT_TRUE(loadsImageLayer(loadedBy({"convert", "tiny.png", "--to", "jpg"}, folder.path())));
    EXPECT_TRUE(fs::exists(folder / "tiny.jpg"));
}
