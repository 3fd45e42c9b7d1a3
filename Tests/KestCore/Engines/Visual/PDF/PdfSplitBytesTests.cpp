// test-label: fixed-start
// Parts of a split weigh what their pages need: a part that qpdf could
// still pack smaller carries bytes it should not.
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Thirty small pages that name one shared, not embedded font; with `info`
// the document information a drawing library leaves.
std::string sharedFontPdf(bool info) {
    constexpr int pages = 30;
    // Slot 0 stays empty so that an index is also the object's number; 1 to 4 are set by hand and
    // the pages follow from 5.
    std::vector<std::string> objects(5);
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string kids;
    // Page i is object 5 + 2i and its content 6 + 2i, so the last page is 63 with content 64. The
    // loop that appends them must keep this order, or these references point to the wrong objects.
    for (int i = 0; i < pages; ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // Written in both variants; only the /Info entry of the trailer makes it part of the document.
    objects[4] = "<< /Producer (cairo 1.16.0 (https://cairographics.org)) /CreationDate (D:20261229020203Z) >>";
    for (int i = 0; i < pages; ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string content = "BT /F1 12 Tf 72 700 Td (Page " + n +
                                    " of thirty, set in the one font) Tj 0 -14 Td "
                                    "(and a second line on page " +
                                    n + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents " +
                          std::to_string(6 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets(objects.size());
    for (std::size_t k = 1; k < objects.size(); ++k) {
        // Taken before the object is appended, because the table must point at the first digit of
        // its "k 0 obj" line.
        offsets[k] = out.size();
        out += std::to_string(k) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
    for (std::size_t k = 1; k < objects.size(); ++k) {
        std::string offset = std::to_string(offsets[k]);
        // A table entry is exactly 20 bytes: ten digits of offset, padded with zeros, and the ten
        // characters that follow, including the blank before the line end.
        out += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    }
    // /Size counts the free entry 0 as well: 5 + 60 = 65 for thirty pages.
    out += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R" + (info ? " /Info 4 0 R" : "") +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

TEST(PdfSplitBytes, NoPartCouldBePackedSmaller) {
    KEST_REQUIRE_PROGRAM("qpdf");
    const TempFolder folder;
    for (const bool info : {false, true}) {
        SCOPED_TRACE(info ? "with document information" : "without");
        // Each variant has its own folder, so the work files and parts of one round do not meet
        // those of the other.
        const fs::path source = folder.write(info ? "info/thirty.pdf" : "plain/thirty.pdf", sharedFontPdf(info));
        PDFOptions options;
        options.split = PDFSplit::everyPage;
        const fs::path work = source.parent_path() / "work";
        fs::create_directories(work);
        fs::create_directories(source.parent_path() / "out");
        CancelToken cancel;
        const std::vector<fs::path> made =
            PdfOps::process(source, source.parent_path() / "out" / "thirty.pdf", options, work, nullptr, cancel);
        // One part a page, whichever variant is split.
        ASSERT_EQ(made.size(), 30u);
        for (const fs::path& part : made) {
            SCOPED_TRACE(part.filename().string());
            const fs::path packed = folder / "packed.pdf";
            // Packing objects into compressed streams is the measure here. The same packed.pdf is
            // written again for each part.
            ASSERT_EQ(
                KestTest::runShell("qpdf --object-streams=generate " + quoted(part) + " " + quoted(packed)).status, 0);
            // A few bytes either way are the two writers' identifiers.
            EXPECT_LE(fs::file_size(part), fs::file_size(packed) + 8);
            // Small is not enough: a part must also pass qpdf's own syntax check.
            EXPECT_EQ(KestTest::runShell("qpdf --check " + quoted(part) + " >/dev/null").status, 0);
            const std::string producer =
                KestTest::runShell("qpdf --show-object=trailer " + quoted(part) + " && qpdf --json " + quoted(part))
                    .out;
            // Goes both ways: the information must survive when the trailer named it, and the
            // unreferenced object 4 must not be carried into a part when it did not.
            EXPECT_EQ(producer.find("cairographics") != std::string::npos, info) << "the document information";
        }
    }
}
