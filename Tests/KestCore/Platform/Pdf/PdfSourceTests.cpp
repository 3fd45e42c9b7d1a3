// test-label: pdfpages
#include "KestCore/Platform/Pdf/PdfSource.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace KestCore;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

// Builds small PDFs with command-line tools in a temporary folder and opens them through
// PdfSource. Each test goes from a prepared file to PdfSource::open and then to the state, which
// decides what the other calls may answer. An open file gives pages, rotations and information,
// while a damaged, locked or pageless one still gives a source object, with no pages and a
// rotation of 0. The number handed to open is the caller's, and it ends up in each page reference.
TEST(PdfSource, OpensPagesWithTheirTurnsAndInformation) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const auto three = Pdf::joined(folder, "three.pdf",
                                   {Pdf::page(folder, "a.pdf", "A"), Pdf::page(folder, "b.pdf", "B"),
                                    Pdf::page(folder, "c.pdf", "C")});
    // qpdf counts pages from 1 and rotation() from 0, so the turn on page 2 is read at index 1.
    // The turn of -90 on page 3 comes back as 270, as rotations are told in the range 0 to 270.
    const auto turned = Pdf::changed(folder, "turned.pdf", three, "--rotate=+90:2 --rotate=-90:3");
    const auto source = PdfSource::open(turned, 7);
    ASSERT_EQ(source->state(), PdfSource::State::open);
    EXPECT_EQ(source->pageCount(), 3);
    EXPECT_EQ(source->rotation(0), 0);
    EXPECT_EQ(source->rotation(1), 90);
    EXPECT_EQ(source->rotation(2), 270);
    // An index past the end answers 0 for the rotation and an empty value for the page, so neither
    // call throws.
    EXPECT_EQ(source->rotation(3), 0);
    EXPECT_FALSE(source->page(3));
    EXPECT_FALSE(source->page(-1));
    // The set keeps one copy of equal references, so a size of 3 shows that the pages differ in
    // hash and equality.
    std::unordered_set<PdfPageRef> refs;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(source->page(i));
        EXPECT_EQ(source->page(i)->source, 7);
        refs.insert(*source->page(i));
    }
    EXPECT_EQ(refs.size(), 3u);
    EXPECT_EQ(source->bytes(), KestTest::readText(turned));

    // Two openings of one file are two sources: same objects, told apart by number.
    const auto again = PdfSource::open(turned, 8);
    EXPECT_EQ(again->page(0)->object, source->page(0)->object);
    EXPECT_NE(again->page(0), source->page(0));
}

TEST(PdfSource, ReadsTheInformationDictionary) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const auto page = Pdf::page(folder, "a.pdf", "A");
    const auto out = folder / "info.pdf";
    PdfEdit edit(page);
    edit.appendAll();
    // The Korean word checks that text outside ASCII survives both the writing and the reading.
    edit.setInfo({{"Title", "Plans 계획"}, {"Author", "Mina"}});
    edit.write(out);
    const auto source = PdfSource::open(out, 1);
    ASSERT_EQ(source->state(), PdfSource::State::open);
    PdfInfo info = source->info();
    // The order in which entries come back is not part of the check, so both sides are compared
    // sorted by key.
    std::sort(info.begin(), info.end());
    EXPECT_EQ(info, (PdfInfo{{"Author", "Mina"}, {"Title", "Plans 계획"}}));
}

TEST(PdfSource, BadFilesTellTheirState) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const auto good = Pdf::repeated(folder, "good.pdf", Pdf::page(folder, "a.pdf", "A"), 2);
    const std::string bytes = KestTest::readText(good);
    // This is a well-formed PDF with no pages, which must be told as empty and not as unreadable.
    Pdf::run("qpdf --empty " + KestTest::quoted(folder / "none.pdf"));
    struct Case {
        const char* name;
        fs::path file;
        PdfSource::State state;
        int pages;
    };
    // An owner password limits what may be done with a file but is not needed to read it, so that
    // case opens with both pages. A user password is needed to read, so that one is locked.
    const std::vector<Case> cases{
        {"zero bytes", folder.write("zero.pdf", ""), PdfSource::State::unreadable, 0},
        {"text named pdf", folder.write("text.pdf", "Dear Mina,\nthe plans are attached.\n"), PdfSource::State::unreadable, 0},
        {"cut to its first tenth", folder.write("cut.pdf", bytes.substr(0, bytes.size() / 10)), PdfSource::State::unreadable, 0},
        {"missing", folder / "missing.pdf", PdfSource::State::unreadable, 0},
        {"a folder", folder.path(), PdfSource::State::unreadable, 0},
        {"user password", Pdf::locked(folder, "locked.pdf", good), PdfSource::State::locked, 0},
        {"owner password only", Pdf::copyForbidden(folder, "owner.pdf", good), PdfSource::State::open, 2},
        {"no pages", folder / "none.pdf", PdfSource::State::empty, 0},
    };
    for (const auto& c : cases) {
        const auto source = PdfSource::open(c.file, 1);
        EXPECT_EQ(source->state(), c.state) << c.name;
        EXPECT_EQ(source->pageCount(), c.pages) << c.name;
        // A page is asked for just where none is expected; the owner-password case has two pages
        // and passes by the first half.
        EXPECT_FALSE(c.pages == 0 && source->page(0)) << c.name;
        EXPECT_EQ(source->rotation(0), 0) << c.name;
    }
}

TEST(PdfSource, ALoopingPageTreeIsUnreadable) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const auto good = Pdf::page(folder, "a.pdf", "A");
    // The page tree's root listed as its own kid, written uncompressed so the edit is plain text.
    const auto qdf = Pdf::changed(folder, "a.qdf.pdf", good, "--qdf --object-streams=disable");
    std::string text = KestTest::readText(qdf);
    const auto kids = text.find("/Kids [");
    ASSERT_NE(kids, std::string::npos);
    // The number of the /Pages dictionary's "N 0 obj" line.
    const auto typePages = text.find("/Type /Pages");
    const auto objAt = text.rfind(" 0 obj", typePages);
    const auto lineStart = text.rfind('\n', objAt);
    // For a line "2 0 obj", objAt is the space after the 2 and lineStart the newline before it,
    // which leaves "2".
    const std::string root = text.substr(lineStart + 1, objAt - lineStart - 1);
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(std::all_of(root.begin(), root.end(), [](char c) { return c >= '0' && c <= '9'; })) << root;
    // The expanded file must still open before the edit, or the last check would say nothing.
    ASSERT_EQ(PdfSource::open(qdf, 1)->state(), PdfSource::State::open);
    // "/Kids [" is 7 characters long, so the new reference lands right after the bracket as the
    // first kid.
    text.insert(kids + 7, root + " 0 R ");
    const auto looped = folder.write("looped.pdf", text);
    const auto source = PdfSource::open(looped, 1);
    EXPECT_EQ(source->state(), PdfSource::State::unreadable);
}
