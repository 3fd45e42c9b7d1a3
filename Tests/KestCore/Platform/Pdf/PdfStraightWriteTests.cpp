// test-label: fixed-start
// A split's parts are written straight under their names in the job's work
// folder, with no temporary: what a failed write leaves there, and what it
// leaves of a file already under the name.
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// Copies the source's pages in order, one append each, then its info, and lets whatever the write
// throws reach the caller, since the tests judge the error itself.
void writeStraight(const fs::path& source, const fs::path& to) {
    PdfEdit edit(source);
    for (int i = 0; i < edit.sourcePages(); ++i) edit.append(i);
    edit.carryInfo();
    edit.write(to, FileIO::Durability::whenPlaced, PdfOutput::Arrival::straight);
}

// The same one-page file is listed twenty times, so only one page has to be made to get a longer
// document.
fs::path twentyPages(const TempFolder& folder) {
    const fs::path page = Pdf::page(folder, "page.pdf", "the words of a page");
    return Pdf::joined(folder, "twenty.pdf", std::vector<fs::path>(20, page));
}

} // namespace

TEST(PdfStraightWrite, AFailedWriteLeavesNothingUnderTheName) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path source = twentyPages(folder);
    KestTest::SmallDisk disk(folder / "disk");
    KEST_REQUIRE_SMALL_DISK(disk);
    struct Case {
        const char* disk;
        std::uint64_t left; // bytes still free
    };
    // With 0 bytes left there is no room at all. With 2048 there is some, but less than the twenty
    // pages need, so the write can run out after it has begun.
    for (const Case c : {Case{"full", 0}, Case{"nearly full", 2048}}) {
        SCOPED_TRACE(c.disk);
        // The second round asks for more room than the first left, so the fill has to set the free
        // space anew each time.
        disk.fill(c.left);
        try {
            writeStraight(source, disk.path() / "part-0");
            // Reached only if the write did not throw. It records a failure without throwing, so
            // the catch below can't swallow it.
            ADD_FAILURE() << "written on a " << c.disk << " disk";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, ENOSPC) << error.what();
        }
        // The disk's own filler is the one name allowed, so a partial part-0 or a temporary under
        // another name would show up here.
        EXPECT_EQ(KestTest::fileNames(disk.path()), std::vector<std::string>{".filler"});
    }
}

TEST(PdfStraightWrite, ATakenNameFailsAndKeepsWhatIsThere) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path source = twentyPages(folder);
    const fs::path to = folder / "work" / "part-0";
    fs::create_directories(to.parent_path());
    FileIO::writeAtomically(to, "already here");
    try {
        writeStraight(source, to);
        ADD_FAILURE() << "written over a taken name";
    } catch (const FileError& error) {
        // The refusal has to come from the name being taken; another error code would mean the
        // write failed for a different reason.
        EXPECT_EQ(error.code, EEXIST) << error.what();
    }
    EXPECT_EQ(KestTest::readText(to), "already here");
    EXPECT_EQ(KestTest::fileNames(to.parent_path()), std::vector<std::string>{"part-0"});
}

TEST(PdfStraightWrite, APartIsWholeUnderItsNameAndNothingBesideIt) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path source = twentyPages(folder);
    const fs::path to = folder / "work" / "part-0";
    fs::create_directories(to.parent_path());
    writeStraight(source, to);
    // qpdf exits with 0 only when it finds neither errors nor warnings, so a part cut short would
    // be noticed here.
    const auto check = KestTest::runShell("qpdf --check " + KestTest::quoted(to));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(KestTest::fileNames(to.parent_path()), std::vector<std::string>{"part-0"});
}
