// test-label: user-mends
// The page dialog over several PDFs: a page the shortest file lacks is named with that file,
// which the header (the first file's name) need not be.
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Dialogs/PageAsker.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace KestCore;

TEST(PageRangeFilesMends, APageMissingFromAnotherFileNamesThatFile) {
    KEST_REQUIRE_PDF_TOOLS();
    L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    const fs::path page = KestTest::Pdf::page(folder, "page.pdf");
    const fs::path four = KestTest::Pdf::repeated(folder, "report.pdf", page, 4);
    const fs::path one = KestTest::Pdf::repeated(folder, "cover.pdf", page, 1);
    const fs::path two = KestTest::Pdf::repeated(folder, "notes.pdf", page, 2);
    struct Case {
        std::vector<fs::path> files;
        std::string text, status;
    };
    const Case cases[] = {
        {{four, one}, "1-3", "cover.pdf에는 3쪽이 없어요."},
        {{one, four}, "2", "cover.pdf에는 2쪽이 없어요."},
        {{four, two, one}, "4", "cover.pdf에는 4쪽이 없어요."},
        {{four, two}, "1, 3", "notes.pdf에는 3쪽이 없어요."},
        // No file has page 0; one file alone is the header's own.
        {{four, one}, "0", "0쪽은 없어요."},
        {{four}, "5", "5쪽은 없어요."},
        {{four, one}, "1", "1쪽 선택 · 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " over " + std::to_string(c.files.size()) + " files");
        auto queue = std::make_shared<ManualMainQueue>();
        auto asker = PageAsker::make(queue);
        std::vector<fs::path> others(c.files.begin() + 1, c.files.end());
        asker->load(c.files.front(), others, std::nullopt);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (asker->pageCount() == 0 && std::chrono::steady_clock::now() < until) {
            queue->waitForPending(1, Seconds(0.05));
            queue->runPending();
        }
        ASSERT_GT(asker->pageCount(), 0);
        asker->setText(c.text);
        EXPECT_EQ(asker->status().text, c.status);
        asker->stop();
    }
}
