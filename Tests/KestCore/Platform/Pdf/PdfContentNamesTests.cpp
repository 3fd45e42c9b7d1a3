// test-label: fixed-start
// A split keeps, of the resources its pages share, exactly what qpdf's own
// pass keeps: the content's names read by the quick walk, or by qpdf where
// the walk stands aside, give each part the same fonts and drawings.
#define POINTERHOLDER_TRANSITION 4
#include "KestCore/Platform/Pdf/PdfPages.hpp"
#include "Support/PdfTrees.hpp"
#include "Support/TestSupport.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace KestTest;
using namespace KestCore;

namespace {

// /Length counts the bytes of data alone, without the line break before endstream: "/F2 1 Tf"
// gives 8, and an empty piece gives 0.
std::string stream(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Two pages sharing one resource dictionary of three fonts, two pictures and
// a graphics state (with `form`, a form drawing too). The first page draws
// `pieces`, one content stream each; the second draws F3 and Im1.
std::string sharedResources(const std::vector<std::string>& pieces, bool form) {
    std::string contents;
    // Nine fixed objects come first, so the pieces are numbered from 10: two pieces give "10 0 R
    // 11 0 R ", and the page reads them in that order as one content.
    for (std::size_t k = 0; k < pieces.size(); ++k) contents += std::to_string(10 + k) + " 0 R ";
    const std::string picture = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream";
    // An object's number is its place in this list, counted from 1, and the references are written
    // out by hand, so inserting or moving an entry breaks them. The form drawing is written as
    // object 9 even when `form` is false; only its /Fm1 entry is left out, which keeps the first
    // piece at 10.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents [" + contents + "] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 6 0 R >>",
        "<< /Font << /F1 7 0 R /F2 7 0 R /F3 7 0 R >> /XObject << /Im1 8 0 R /Im2 8 0 R" +
            std::string(form ? " /Fm1 9 0 R" : "") + " >> /ExtGState << /GS1 << /CA 1 >> >> >>",
        stream("BT /F3 10 Tf (two) Tj ET /Im1 Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        picture,
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 7 >>\nstream\n0 0 m S\nendstream",
    };
    for (const std::string& piece : pieces) objects.push_back(stream(piece));
    return PdfTrees::written(objects);
}

// The resource names one page still has, with their leading slash. They are plain strings, so they
// stay usable after the QPDF they were read from is gone. Graphics states are not compared.
struct Kept {
    std::vector<std::string> fonts, drawings;
    bool operator==(const Kept&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this, so a mismatch shows the names.
std::ostream& operator<<(std::ostream& os, const Kept& k) {
    os << "fonts";
    for (const auto& f : k.fonts) os << " " << f;
    os << ", drawings";
    for (const auto& d : k.drawings) os << " " << d;
    return os;
}

Kept keptBy(QPDFPageObjectHelper page) {
    // The lookup also finds resources inherited from the page tree; false asks qpdf not to make a
    // private copy of a shared dictionary, since this only reads.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    const auto keys = [&](const char* key) {
        // A missing category and an emptied one both come out as an empty list, so the comparison
        // does not tell them apart.
        QPDFObjectHandle d = resources.isDictionary() ? resources.getKey(key) : QPDFObjectHandle::newNull();
        std::vector<std::string> out;
        // getKeys returns a sorted set, so the order of names in the file cannot make two lists
        // differ.
        if (d.isDictionary())
            for (const std::string& k : d.getKeys()) out.push_back(k);
        return out;
    };
    return {keys("/Font"), keys("/XObject")};
}

// What qpdf's own pass leaves each page of the file.
std::vector<Kept> keptByQpdf(const fs::path& file) {
    QPDF q;
    // Several cases hold malformed content on purpose, and their warnings would only clutter the
    // test output.
    q.setSuppressWarnings(true);
    q.processFile(file.c_str());
    // This changes only the document in memory; the source file keeps its full shared dictionary
    // for the split that is tested afterwards.
    QPDFPageDocumentHelper(q).removeUnreferencedResources();
    std::vector<Kept> out;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) out.push_back(keptBy(page));
    return out;
}

// Looks at the first page alone, so a part must hold just the page under test; at() throws if the
// part has no page.
Kept keptInPart(const fs::path& part) {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(part.c_str());
    return keptBy(QPDFPageDocumentHelper(q).getAllPages().at(0));
}

} // namespace

// The table holds no expected names: qpdf works them out from the same source file at run time.
// For "one font", page 1 should keep /F1 and no drawing, while page 2 keeps /F3 and /Im1.
TEST(PdfContentNames, EachPartKeepsTheResourcesQpdfKeeps) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool form = false;
    };
    const std::vector<Case> cases{
        {"one font", {"BT /F1 12 Tf 10 10 Td (Hi) Tj ET"}},
        {"a picture and a graphics state", {"q /GS1 gs 10 0 0 10 0 0 cm /Im2 Do Q"}},
        {"nothing drawn", {""}},
        {"names inside strings and comments", {"BT /F1 12 Tf (/F2 1 Tf) Tj ET % /F3 1 Tf /Im1 Do\n(x) Tj"}},
        {"escapes and nested parentheses", {"BT (a\\) /F2 1 Tf (b) c\\\\) Tj /F1 1 Tf ((x)) Tj ET"}},
        {"a name inside an array", {"BT /F1 1 Tf [(a) -20 /F2 (b)] TJ 12 Tf ET"}},
        {"the operand is the last name before the operator", {"/F2 /F1 12 Tf /Im1 /GS1 3 Do"}},
        {"an operator without a name of its own", {"/F1 12 Tf 14 Tf /Im2 (x) Do"}},
        {"a hexadecimal string", {"BT /F2 1 Tf <48 65 6c> Tj ET"}},
        {"a name split over two streams", {"BT /F2", "1 Tf (x) Tj ET"}},
        {"names with no space between", {"BT/F3 1 Tf[(a)]TJ/Im1 Do ET"}},
        {"a name the resources lack", {"BT /F9 12 Tf ET /F1 1 Tf"}},
        {"a picture the resources lack", {"/Im7 Do /F1 1 Tf"}},
        {"an escaped name", {"BT /F#31 12 Tf (x) Tj ET"}},
        {"an inline image whose bytes read as a name", {"BI /W 3 /H 1 /CS /G /BPC 8 ID /F3 EI 1 Tf"}},
        {"an inline image", {"BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI /F2 1 Tf"}},
        {"a dictionary operand", {"/Span << /MCID 0 >> BDC /F1 1 Tf EMC"}},
        {"marked content by name", {"/OC /Im1 BDC /F2 1 Tf EMC"}},
        {"a stray closing parenthesis", {"BT /F1 12 Tf ) ET"}},
        {"a stray closing bracket", {"BT /F1 12 Tf ] ET"}},
        {"an unclosed string", {"BT /F1 12 Tf (never closed"}},
        {"an unclosed array", {"BT /F1 12 Tf [(a) 3"}},
        {"a bad hexadecimal string", {"BT /F1 12 Tf <4G> Tj ET"}},
        {"a number too long to hold", {"BT /F1 99999999999999999999 Tf ET"}},
        {"a word inside an array", {"/F1 1 Tf [(a) foo] TJ"}},
        {"braces", {"/F1 1 Tf { /F2 1 Tf }"}},
        {"a form drawing among the resources", {"/F1 1 Tf /Fm1 Do"}, true},
        {"a form drawing not drawn", {"/F2 1 Tf"}, true},
    };
    const TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder.write("source.pdf", sharedResources(c.pieces, c.form));
        const std::vector<Kept> expected = keptByQpdf(source);
        // Both results are indexed below, so a wrong page count ends the test here.
        ASSERT_EQ(expected.size(), 2u);
        PdfEdit edit(source);
        // Asked for once per source: the second part matches only if the setting outlasts
        // startOver.
        edit.keepOnlyUsedResources();
        for (int page = 0; page < 2; ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            if (page > 0) edit.startOver();
            edit.append(page);
            const fs::path part = folder / ("part" + std::to_string(page) + ".pdf");
            // All cases share the folder and the part names, so a file left by an earlier case
            // could otherwise be read as this one's result. Removing a file that is not there is
            // no error.
            fs::remove(part);
            edit.write(part);
            EXPECT_EQ(keptInPart(part), expected[std::size_t(page)]);
        }
    }
}
