// test-label: no-loss
// Every way the PDF layer writes a file, on a full and a nearly full disk:
// the no-space failure, and nothing left where the file was to go.
#include "KestCore/Platform/Pdf/PdfArrangement.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"
#include "KestCore/Platform/Pdf/PdfSource.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace KestCore;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// Forty pages of four kinds, about 30 KB.
fs::path forty(const TempFolder& folder) {
    // Only four files are made, and the forty entries repeat their paths: page 5 is kind 1, as 5 %
    // 4 = 1.
    std::vector<fs::path> kinds, pages;
    for (int i = 0; i < 4; ++i)
        kinds.push_back(Pdf::page(folder, "k" + std::to_string(i) + ".pdf", "page " + std::to_string(i) + " words"));
    for (int i = 0; i < 40; ++i) pages.push_back(kinds[std::size_t(i % 4)]);
    return Pdf::joined(folder, "forty.pdf", pages);
}

// The name labels failures and also becomes an output file name, so it must be valid as one. A
// road reports failure by throwing.
struct Road {
    const char* name;
    std::function<void(const fs::path& source, const fs::path& to)> write;
};

// Built on the first call and shared by both tests. The functions capture nothing and create their
// writers afresh, so no state passes from one run to the next.
const std::vector<Road>& roads() {
    static const std::vector<Road> list{
        {"pages chosen",
         [](const fs::path& source, const fs::path& to) {
             PdfEdit edit(source);
             // The value append returns is what setRotation takes to find the page just added.
             for (int i = 0; i < edit.sourcePages(); ++i) edit.setRotation(edit.append(i), 90);
             edit.write(to);
         }},
        {"every page in place",
         [](const fs::path& source, const fs::path& to) {
             PdfEdit edit(source);
             edit.appendAll();
             edit.carryInfo();
             edit.write(to, FileIO::Durability::whenPlaced);
         }},
        {"sheets",
         [](const fs::path& source, const fs::path& to) {
             PdfSheets sheets;
             const int from = sheets.addSource(source);
             for (int i = 0; i < sheets.pageCount(from); ++i) {
                 // A new sheet is begun before each page is placed, giving one sheet per source
                 // page.
                 sheets.beginSheet(612, 792);
                 sheets.place(from, i, {0, 0, 612, 792}, true);
             }
             sheets.write(to);
         }},
        {"assembly",
         [](const fs::path& source, const fs::path& to) {
             PdfAssembly merged;
             const int from = merged.addSource(source);
             for (int i = 0; i < merged.pageCount(from); ++i) merged.append(from, i);
             merged.write(to);
         }},
        {"rewrite", [](const fs::path& source, const fs::path& to) { PdfRewrite::rewrite(source, to); }},
        {"compact", [](const fs::path& source, const fs::path& to) { PdfRewrite::compact(source, to); }},
        {"protect", [](const fs::path& source, const fs::path& to) { PdfRewrite::protect(source, to, "pw"); }},
        {"arrangement placed",
         [](const fs::path& source, const fs::path& to) {
             const auto opened = PdfSource::open(source, 1);
             std::vector<PdfChosenPage> chosen;
             // The chosen pages hold plain pointers to the opened source, so it has to outlive
             // their use. They run backwards, from index 39 to 0 for the forty-page file.
             for (int i = opened->pageCount() - 1; i >= 0; --i) chosen.push_back({opened.get(), i, 0});
             auto built = PdfArrangement::build(*opened, chosen, std::nullopt);
             // If build gave its other alternative, std::get would throw, and the tests would
             // report that as a failure.
             std::get<PdfBuilt>(built).place(to);
         }},
    };
    return list;
}

} // namespace

TEST(PdfOutput, EveryRoadFailsWithNoSpaceOnAFullDiskAndLeavesNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    // The source lies outside the small disk, so filling that disk leaves it readable.
    const fs::path source = forty(folder);
    KestTest::SmallDisk disk(folder / "disk");
    KEST_REQUIRE_SMALL_DISK(disk);
    // The source must be well above the 8192 bytes left free in the second case, or an output
    // might fit.
    ASSERT_GT(fs::file_size(source), 20000u);
    struct Case {
        const char* disk;
        std::uint64_t left; // bytes still free
    };
    for (const Case c : {Case{"full", 0}, Case{"nearly full", 8192}}) {
        // With 0 bytes left there is no room from the start; with 8192 a road can begin writing
        // and run out partway. The disk is filled once per case, so the roads share the same free
        // space.
        disk.fill(c.left);
        for (const Road& road : roads()) {
            SCOPED_TRACE(std::string(c.disk) + ", " + road.name);
            const fs::path to = disk.path() / "out.pdf";
            try {
                road.write(source, to);
                ADD_FAILURE() << "written on a " << c.disk << " disk";
            } catch (const FileError& error) {
                // The error code must survive up to the caller; a file error with another code
                // fails the check.
                EXPECT_EQ(error.code, ENOSPC) << error.what();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "not told as a full disk: " << error.what();
            }
            // Listing the whole folder also catches temporary files left under other names. Only
            // the disk's own filler may remain.
            EXPECT_EQ(KestTest::fileNames(disk.path()), std::vector<std::string>{".filler"});
            std::error_code ignored;
            // Clears a leftover so that one failing road does not spoil the next. Taking an error
            // code keeps the removal from throwing.
            fs::remove(to, ignored);
        }
    }
}

TEST(PdfOutput, EveryRoadWritesACheckedFileWhereThereIsRoom) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path source = forty(folder);
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        const fs::path to = folder / "out" / (std::string(road.name) + ".pdf");
        fs::create_directories(to.parent_path());
        road.write(source, to);
        // Only the protect road sets this password; qpdf accepts it for unencrypted files too, so
        // one command serves every road.
        const auto check = KestTest::runShell("qpdf --password=pw --check " + KestTest::quoted(to));
        EXPECT_EQ(check.status, 0) << check.out;
        // After success the folder holds the output alone, with no working file beside it. The
        // removal below keeps this true for the next road.
        EXPECT_EQ(KestTest::fileNames(to.parent_path()), std::vector<std::string>{to.filename().string()});
        fs::remove(to);
    }
}
