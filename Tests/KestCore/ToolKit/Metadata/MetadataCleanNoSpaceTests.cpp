// test-label: no-loss
// The metadata window's clean of a PDF with its folders on a nearly full
// disk: the rewrite that follows exiftool fails as a full disk, and no
// cleaned copy appears.
#include "KestCore/ToolKit/Metadata/MetadataEditor.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace KestCore;
using namespace KestTest;

namespace {

// The work folder of the clean on the small disk for the test's length.
struct RuntimeOn {
    std::optional<std::string> saved;
    explicit RuntimeOn(const fs::path& folder) {
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved = value;
        fs::create_directories(folder);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~RuntimeOn() {
        if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
};

} // namespace

TEST(MetadataCleanNoSpace, APdfCleanOnANearlyFullDiskFailsAndPlacesNoCopy) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("exiftool");
    TempFolder folder;
    std::vector<fs::path> pages;
    for (int i = 0; i < 12; ++i)
        pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "page " + std::to_string(i)));
    const fs::path made = Pdf::joined(folder, "paper.pdf", pages);
    ASSERT_EQ(runShell("exiftool -q -m -overwrite_original -Title=Secret -Author=Kim " + quoted(made)).status, 0);
    SmallDisk disk(folder / "disk");
    KEST_REQUIRE_SMALL_DISK(disk);
    const fs::path source = disk.path() / "paper.pdf";
    fs::copy_file(made, source);
    const RuntimeOn runtime(disk.path() / "run");
    // Room for exiftool's copy and half the rewrite.
    const auto size = fs::file_size(source);
    disk.fill(size + size / 2 + 4096);

    try {
        const fs::path cleaned = MetadataFallback::clean(source, true);
        ADD_FAILURE() << "cleaned into " << cleaned;
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
    }
    EXPECT_EQ(fileNames(disk.path()), (std::vector<std::string>{".filler", "paper.pdf", "run"}));
    EXPECT_EQ(fileNames(disk.path() / "run"), std::vector<std::string>{});
}
