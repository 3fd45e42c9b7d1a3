// test-label: no-loss
// The page editor on a full disk: its edits are not reported saved, the
// window is told why, and no file is left beside the source.
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using namespace KestTest;

// Edits an eight-page document on a small disk that is filled first completely and then up to the
// last 8192 bytes. Each round builds a new editor, turns every page, then tries a saved copy and
// an extract. Both have to fail with the same message and leave the folder as it was. Work runs
// inline, while the save's answer is collected by running the queue.
TEST(PDFPagesEditorNoSpace, SaveAndExtractOnAFullDiskSayNoSpaceAndPlaceNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    std::vector<fs::path> pages;
    for (int i = 0; i < 8; ++i)
        pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "page " + std::to_string(i)));
    const fs::path made = Pdf::joined(folder, "report.pdf", pages);
    SmallDisk disk(folder / "disk");
    KEST_REQUIRE_SMALL_DISK(disk);
    const fs::path source = disk.path() / "report.pdf";
    // Copied before fill() takes the space, or the source itself would not fit.
    fs::copy_file(made, source);

    struct Case {
        const char* disk;
        std::uint64_t left;
    };
    for (const Case c : {Case{"full", 0}, Case{"nearly full", 8192}}) {
        SCOPED_TRACE(c.disk);
        disk.fill(c.left);
        auto queue = std::make_shared<ManualMainQueue>();
        PDFPagesEditor::Services services;
        services.background = [](std::function<void()> work) { work(); };
        const auto editor = PDFPagesEditor::make(services, queue);
        editor->load(source);
        ASSERT_EQ(editor->model().pages.size(), 8u);
        editor->selectAll();
        editor->rotateSelection(90);

        // The outer optional tells whether the callback ran at all, the inner one whether a file
        // was written.
        std::optional<std::optional<fs::path>> answered;
        editor->saveCopy([&](std::optional<fs::path> written) { answered = std::move(written); });
        queue->runPending();
        ASSERT_TRUE(answered);
        EXPECT_EQ(*answered, std::nullopt) << "reported saved";
        EXPECT_EQ(editor->error(), "저장 공간이 부족해요.");

        EXPECT_EQ(editor->extract(), std::nullopt);
        EXPECT_EQ(editor->error(), "저장 공간이 부족해요.");
        // The listing would also show a half-written or temporary file, so both failed writes must
        // have cleaned up after themselves.
        EXPECT_EQ(fileNames(disk.path()), (std::vector<std::string>{".filler", "report.pdf"}));
    }
}
