// test-label: pdf-office
#include "KestCore/Engines/Visual/OOXMLWriter.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"

#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// The vector keeps the archive's own entry order, which the map loses by sorting; the map gives
// the contents by name.
struct Package {
    std::vector<std::string> names;
    std::map<std::string, std::string> parts;
};

// Reads the ZIP entries back into a Package. The layout check is not fatal, so after an error the
// caller goes on with the entries that were read. If a name came twice, names would show both and
// parts the later one.
Package unpacked(const std::string& bytes) {
    Package p;
    const auto layout = KestTest::readZipLayout(bytes);
    EXPECT_EQ(layout.error, "");
    for (const auto& e : layout.entries) {
        p.names.push_back(e.name);
        // ZIP method 8 is deflate without a zlib header, hence the raw codec. A payload of another
        // method is taken as it stands.
        p.parts[e.name] = e.method == 8 ? Deflate::decompress(Deflate::Codec::rawDeflate, e.payload, e.usize).bytes
                                        : e.payload;
    }
    return p;
}

// Builds a workbook with one sheet of one row and returns that sheet's XML. The [] lookup gives an
// empty string for an absent part, so the caller's comparison fails instead of an exception being
// thrown.
std::string sheetXML(const std::vector<std::string>& row) {
    return unpacked(OOXMLWriter::xlsx({{"S", {row}}})).parts["xl/worksheets/sheet1.xml"];
}

// Returns the text after the first open mark up to the next close mark. A missing open mark gives
// a message that shows up in the failed comparison; a missing close mark gives the rest of the
// text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t a = text.find(open);
    if (a == std::string::npos) return "(missing " + open + ")";
    const std::size_t b = text.find(close, a + open.size());
    return text.substr(a + open.size(), b - a - open.size());
}

// Every XML part of a package well formed by xmllint's reading.
void expectWellFormed(const TempFolder& t, const Package& p) {
    for (const auto& [name, text] : p.parts) {
        // Pictures are in the package too and are not XML, so they are passed over by name.
        if (name.find(".xml") == std::string::npos && name.find(".rels") == std::string::npos) continue;
        // One file name serves all parts, so a part has to be checked before the next one is
        // written.
        const fs::path file = t.write("part.xml", text);
        const auto lint = runShell("xmllint --noout " + quoted(file) + " 2>&1");
        EXPECT_EQ(lint.status, 0) << name << ": " << lint.out;
    }
}

const std::string python = "/usr/bin/python3";

// The import is tried with the same interpreter that later runs the reading script, so a yes here
// holds there.
bool hasOpenpyxl() { return runShell(python + " -c 'import openpyxl' 2>/dev/null").status == 0; }

} // namespace

TEST(OOXMLWriter, WorkbookPartsComeInTheirOrderAndNoSheetsGiveSheet1) {
    // A workbook needs at least one sheet to open, so an empty list still has to give one.
    const Package p = unpacked(OOXMLWriter::xlsx({}));
    EXPECT_EQ(p.names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                                 "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                                 "xl/worksheets/sheet1.xml"}));
    EXPECT_NE(p.parts.at("xl/workbook.xml").find("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"),
              std::string::npos);
    EXPECT_NE(p.parts.at("xl/worksheets/sheet1.xml").find("<sheetData></sheetData>"), std::string::npos);
    // rfind with position 0 tests the start of the text: XML allows nothing, not even a space,
    // before its declaration.
    EXPECT_EQ(p.parts.at("_rels/.rels").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<", 0),
              0u);
    // The last workbook relation is the style sheet's, after every sheet's.
    const Package two = unpacked(OOXMLWriter::xlsx({{"a", {}}, {"b", {}}}));
    // Sheets "a" and "b" take rId1 and rId2, so the styles come third. The sheet ids have to match
    // the r:id values in workbook.xml.
    EXPECT_NE(two.parts.at("xl/_rels/workbook.xml.rels").find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
                                                              "officeDocument/2006/relationships/styles\""),
              std::string::npos);
}

TEST(OOXMLWriter, SheetNamesAreSafeDistinctAndWithinThirtyOneCharacters) {
    // Names are compared without regard to case but keep their own: "DATA" clashes with "Data" and
    // becomes "DATA (3)". Forbidden characters are removed, and a name with nothing left becomes
    // "Sheet". A suffix takes its room from the base: 27 letters and the 4 characters of " (2)"
    // make 31. The apostrophes go before the comparison, so "'Q1'" and "Q1" clash.
    struct Case {
        std::vector<std::string> wanted, names;
    } cases[] = {
        {{"Data", "data", "DATA"}, {"Data", "data (2)", "DATA (3)"}},
        {{"a/b:c", "[]:*?/\\", ""}, {"abc", "Sheet", "Sheet (2)"}},
        {{std::string(40, 'n'), std::string(40, 'n')}, {std::string(31, 'n'), std::string(27, 'n') + " (2)"}},
        // Spreadsheet programs refuse a name that begins or ends with an apostrophe.
        {{"'Q1'", "Q1"}, {"Q1", "Q1 (2)"}},
        {{"1쪽", "2쪽"}, {"1쪽", "2쪽"}},
    };
    for (const Case& c : cases) {
        // The set carries the names given so far from one call to the next, so the order of the
        // wanted names decides which one stays plain. A new set per case keeps the cases apart.
        std::set<std::string> used;
        std::vector<std::string> names;
        for (const std::string& w : c.wanted) names.push_back(OOXMLWriter::sheetName(w, used));
        EXPECT_EQ(names, c.names) << c.wanted.front();
    }
    // From the tenth name on, " (k)" takes more room from the base, never past 31 characters.
    std::set<std::string> used;
    std::vector<std::string> names;
    // The first call gives the plain name and call k gives " (k)", so names[8] ends in " (9)" with
    // 27 letters before it and names[9] in " (10)" with 26.
    for (int k = 1; k <= 12; ++k) names.push_back(OOXMLWriter::sheetName(std::string(31, 'x'), used));
    EXPECT_EQ(names[8], std::string(27, 'x') + " (9)");
    EXPECT_EQ(names[9], std::string(26, 'x') + " (10)");
    EXPECT_EQ(names[11], std::string(26, 'x') + " (12)");
    // size() counts bytes, which equals characters here because the names are plain ASCII.
    for (const std::string& n : names) EXPECT_LE(n.size(), 31u) << n;
    // The cut never splits a character: 30 Hangul syllables and " (10)" are 35 units.
    std::set<std::string> korean;
    std::string base;
    // A syllable takes three bytes in UTF-8, so 31 of them are 93 bytes. A limit counted in bytes
    // would cut this name far too early.
    for (int i = 0; i < 31; ++i) base += "가";
    std::string last;
    for (int k = 1; k <= 10; ++k) last = OOXMLWriter::sheetName(base, korean);
    std::string want;
    // 26 syllables and the 5 characters of " (10)" make 31.
    for (int i = 0; i < 26; ++i) want += "가";
    EXPECT_EQ(last, want + " (10)");
}

TEST(OOXMLWriter, CellsAreNumbersOnlyInThePlainDecimalShape) {
    // Spaces and tabs around a number are dropped, a line feed is not, so "3\n" stays text.
    // Leading zeros, a plus sign, an exponent or a bare trailing point also make it text. Fifteen
    // digits still count as a number; sixteen do not, because spreadsheets hold about fifteen
    // significant digits and would change the rest. Text keeps its outer spaces through
    // xml:space="preserve".
    struct Case {
        std::string text, cell;
    } cases[] = {
        {" 42 ", "<c r=\"A1\"><v>42</v></c>"},
        {"\t-0.5", "<c r=\"A1\"><v>-0.5</v></c>"},
        {"0", "<c r=\"A1\"><v>0</v></c>"},
        {"123456789012345", "<c r=\"A1\"><v>123456789012345</v></c>"},
        {"007", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">007</t></is></c>"},
        {"1e5", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1e5</t></is></c>"},
        {"1.", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1.</t></is></c>"},
        {"+3", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">+3</t></is></c>"},
        {"1234567890123456", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1234567890123456</t></is></c>"},
        {"3\n", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">3\n</t></is></c>"},
        {"TRUE", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">TRUE</t></is></c>"},
        {"  a & b ", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  a &amp; b </t></is></c>"},
        // Control characters XML cannot hold are dropped.
        {"a\x01" "b\x1F", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">ab</t></is></c>"},
    };
    // In the control character case the literal is split after \x01, since a hex escape would take
    // the following b as one more digit.
    for (const Case& c : cases)
        EXPECT_EQ(between(sheetXML({c.text}), "<row r=\"1\">", "</row>"), c.cell) << c.text;
}

TEST(OOXMLWriter, EmptyCellsLeaveGapsAndOversizeIsCut) {
    // The second row holds empty cells alone, the third is shorter than the first: neither may
    // shift what comes after it.
    const std::string gaps = unpacked(OOXMLWriter::xlsx({{"S", {{"a", "", "c"}, {"", ""}, {"x"}}}}))
                                 .parts["xl/worksheets/sheet1.xml"];
    // The empty B1 is left out altogether, so C1 follows A1 directly and the r attribute alone
    // says where the value belongs.
    EXPECT_NE(gaps.find("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a</t></is></c>"
                        "<c r=\"C1\" t=\"inlineStr\">"),
              std::string::npos);
    // A row without values still gets its element, and the next row keeps number 3.
    EXPECT_NE(gaps.find("<row r=\"2\"></row><row r=\"3\">"), std::string::npos);

    // One more than the 16,384 columns a sheet can have. The row closing right after XFD1 shows
    // that the last value was dropped.
    std::vector<std::string> wide(16'385, "1");
    const std::string cut = sheetXML(wide);
    EXPECT_NE(cut.find("<c r=\"XFD1\"><v>1</v></c></row>"), std::string::npos);
    // Column indexes start at 0: 26 one-letter and 676 two-letter names make 702, so index 701 is
    // ZZ and index 702 would be the first with three letters.
    EXPECT_EQ(OOXMLWriter::columnName(16'383), "XFD");
    EXPECT_EQ(OOXMLWriter::columnName(701), "ZZ");

    // A cell holds at most 32,767 characters, so 40,000 are cut to that length.
    const std::string longText = sheetXML({std::string(40'000, 'w')});
    EXPECT_EQ(between(longText, "preserve\">", "</t>"), std::string(32'767, 'w'));
}

TEST(OOXMLWriter, OpenpyxlAndTheOfficeSuiteReadTheWorkbook) {
    KEST_REQUIRE_PROGRAM("xmllint");
    if (!hasOpenpyxl()) GTEST_SKIP() << "needs python3-openpyxl";
    TempFolder t;
    // The sheet names differ in case alone, so the second must come back as "prices (2)". The
    // cells mix numbers, padded numbers, a comma, markup characters and a gap, to be read back by
    // two other programs.
    const std::string bytes =
        OOXMLWriter::xlsx({{"Prices", {{"Name", "Qty", "Price"}, {"Apple", "3", "1.50"}, {"Cherry, red", " 7 ", "10"}}},
                           {"prices", {{"x & <y>", "", "-2"}}}});
    expectWellFormed(t, unpacked(bytes));
    const fs::path book = t.write("book.xlsx", bytes);
    // repr shows a number as 3 and text as '3', so the output tells whether a cell was stored with
    // the right type.
    const fs::path script = t.write("read.py", R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        print(repr(row))
)");
    // The error stream is joined in, so a Python traceback appears in the failed comparison.
    const auto read = runShell(python + " " + quoted(script) + " " + quoted(book) + " 2>&1");
    EXPECT_EQ(read.out, "['Prices', 'prices (2)']\n"
                        "('Name', 'Qty', 'Price')\n"
                        "('Apple', 3, 1.5)\n"
                        "('Cherry, red', 7, 10)\n"
                        "('x & <y>', None, -2)\n");

    // Asked for here and not at the top, so the openpyxl checks run even where the office suite is
    // absent.
    KEST_REQUIRE_PROGRAM("soffice");
    // A profile of its own inside the temporary folder keeps this run apart from the user's
    // settings and from an office suite already open. The cd matters because the converted file is
    // written to the current folder.
    const auto office = runShell("cd " + quoted(t.path()) + " && soffice -env:UserInstallation=file://" +
                                 (t / "profile").string() + " --headless --convert-to csv book.xlsx >/dev/null 2>&1");
    ASSERT_EQ(office.status, 0);
    // A CSV holds one sheet, here the first. The comma inside a value forces quotes around it, and
    // 1.50 comes back as 1.5 because it was stored as a number.
    EXPECT_EQ(KestTest::readText(t / "book.csv"), "Name,Qty,Price\nApple,3,1.5\n\"Cherry, red\",7,10\n");
}

TEST(OOXMLWriter, SlideSidesAreEMUHeldToOneToFiftySixInches) {
    // An inch is 72 points or 914,400 EMU, so a point is 12,700: 612 points give 7,772,400. 50
    // points are raised to one inch, and 5,000 are lowered to 56 inches, 51,206,400. 100.00001
    // points round to 1,270,000. NaN takes the lower bound, since turning NaN into an integer is
    // undefined.
    struct Case {
        double points;
        std::int64_t emu;
    } cases[] = {{612, 7'772'400}, {792, 10'058'400}, {50, 914'400},       {5000, 51'206'400},
                 {72, 914'400},    {4032, 51'206'400}, {100.00001, 1'270'000}, {std::nan(""), 914'400}};
    for (const Case& c : cases) EXPECT_EQ(OOXMLWriter::emu(c.points), c.emu) << c.points;
}

TEST(OOXMLWriter, DeckPartsFollowTheSlidesInOrder) {
    // The picture bytes are short marks and not real images, which shows that the writer copies
    // them without decoding. 612 × 792 points is a letter page.
    const Package p = unpacked(OOXMLWriter::pptx({{"J1", "jpeg"}, {"P2", "png"}, {"J3", "jpeg"}}, 612, 792));
    std::vector<std::string> expected = {"[Content_Types].xml",
                                         "_rels/.rels",
                                         "ppt/presentation.xml",
                                         "ppt/_rels/presentation.xml.rels",
                                         "ppt/slideMasters/slideMaster1.xml",
                                         "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                         "ppt/slideLayouts/slideLayout1.xml",
                                         "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                                         "ppt/theme/theme1.xml"};
    // The first character is the slide number, which works while the numbers have one digit. A
    // slide's picture, its page and its relations follow one another before the next slide begins.
    for (const char* s : {"1.jpeg", "2.png", "3.jpeg"}) {
        const std::string i(1, s[0]);
        expected.push_back(std::string("ppt/media/image") + s);
        expected.push_back("ppt/slides/slide" + i + ".xml");
        expected.push_back("ppt/slides/_rels/slide" + i + ".xml.rels");
    }
    EXPECT_EQ(p.names, expected);
    EXPECT_EQ(p.parts.at("ppt/media/image2.png"), "P2");

    const std::string& presentation = p.parts.at("ppt/presentation.xml");
    EXPECT_NE(presentation.find("<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                                "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                                "saveSubsetFonts=\"1\">"),
              std::string::npos);
    // Slide ids start at 256, the smallest value the format allows. Slide n has id 255 + n and
    // relation rId(2 + n), so the third is 258 with rId5.
    EXPECT_EQ(between(presentation, "<p:sldIdLst>", "</p:sldIdLst>"),
              "<p:sldId id=\"256\" r:id=\"rId3\"/><p:sldId id=\"257\" r:id=\"rId4\"/>"
              "<p:sldId id=\"258\" r:id=\"rId5\"/>");
    EXPECT_NE(presentation.find("<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"), std::string::npos);
    // The other end of the same link: rId5 has to lead to slide3.xml, or the deck would show its
    // pages in the wrong order or not open.
    EXPECT_NE(p.parts.at("ppt/_rels/presentation.xml.rels")
                  .find("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/slide\" Target=\"slides/slide3.xml\"/>"),
              std::string::npos);
    // One Default a distinct extension, in text order; only "png" is PNG.
    const std::string& types = p.parts.at("[Content_Types].xml");
    // Two JPEG slides share one entry. Ending the expected text with <Override proves that no
    // other Default follows.
    EXPECT_NE(types.find("<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                         "<Default Extension=\"png\" ContentType=\"image/png\"/><Override"),
              std::string::npos);
    const std::string gif = unpacked(OOXMLWriter::pptx({{"G", "gif"}}, 612, 792)).parts["[Content_Types].xml"];
    EXPECT_NE(gif.find("<Default Extension=\"gif\" ContentType=\"image/jpeg\"/>"), std::string::npos);

    const std::string& second = p.parts.at("ppt/slides/slide2.xml");
    EXPECT_NE(second.find("<p:cNvPr id=\"2\" name=\"Page 2\"/>"), std::string::npos);
    // The picture has the same width and height as the slide size in presentation.xml, so it fills
    // the slide.
    EXPECT_NE(second.find("<a:ext cx=\"7772400\" cy=\"10058400\"/></a:xfrm><a:prstGeom"), std::string::npos);
    // The target is relative to ppt/slides, hence the step up before media.
    EXPECT_NE(p.parts.at("ppt/slides/_rels/slide2.xml.rels").find("Target=\"../media/image2.png\""), std::string::npos);
}

TEST(OOXMLWriter, TheThemeHoldsItsTenColoursAndCalibri) {
    const std::string& theme = OOXMLWriter::theme();
    EXPECT_EQ(theme.rfind("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                          "name=\"Kestrand\"><a:themeElements>",
                          0),
              0u);
    std::size_t colours = 0;
    // Starting one character after the last hit moves the search on; starting at the hit itself
    // would find it again without end.
    for (std::size_t at = theme.find("<a:srgbClr"); at != std::string::npos; at = theme.find("<a:srgbClr", at + 1))
        ++colours;
    EXPECT_EQ(colours, 10u);
    EXPECT_NE(theme.find("<a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"), std::string::npos);
    EXPECT_NE(theme.find("<a:majorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"),
              std::string::npos);
    // phClr stands for the colour of whichever shape uses the style. A width of 9,525 EMU is three
    // quarters of a point.
    EXPECT_NE(theme.find("<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"),
              std::string::npos);
    // Same address, not just equal text: repeated calls hand out one shared string, so the
    // reference taken at the top stays good.
    EXPECT_EQ(&theme, &OOXMLWriter::theme());
}

TEST(OOXMLWriter, NoSlidesFail) {
    // Written out instead of EXPECT_THROW because the message is compared too. The ADD_FAILURE
    // line is reached when nothing is thrown; an exception of another type fails the test by
    // escaping.
    try {
        OOXMLWriter::pptx({}, 612, 792);
        ADD_FAILURE() << "no failure";
    } catch (const VisualError& error) {
        EXPECT_EQ(error.message(), OOXMLWriter::noSlidesText);
    }
}

TEST(OOXMLWriter, TheDeckIsWellFormedAndTheOfficeSuiteOpensIt) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    // Real pictures this time, one of each type, because the office suite has to decode them.
    ASSERT_EQ(runShell("convert -size 40x30 xc:'#3366cc' " + quoted(t / "a.jpg")).status, 0);
    ASSERT_EQ(runShell("convert -size 40x30 xc:'#cc3366' " + quoted(t / "b.png")).status, 0);
    // 842 × 595 points is A4 on its side, so a swap of width and height would show in the page
    // size below.
    const std::string deck = OOXMLWriter::pptx(
        {{KestTest::readText(t / "a.jpg"), "jpeg"}, {KestTest::readText(t / "b.png"), "png"}}, 842, 595);
    expectWellFormed(t, unpacked(deck));
    // The well-formed check above has run by now, so it counts even where these two programs are
    // absent.
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    t.write("deck.pptx", deck);
    ASSERT_EQ(runShell("cd " + quoted(t.path()) + " && soffice -env:UserInstallation=file://" +
                       (t / "profile").string() + " --headless --convert-to pdf deck.pptx >/dev/null 2>&1")
                  .status,
              0);
    // With a page range pdfinfo prints one size line for each page, which is what the search for
    // "Page    2 size:" relies on.
    const std::string info = runShell("pdfinfo -f 1 -l 2 " + quoted(t / "deck.pdf")).out;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    // The office suite keeps sizes in hundredths of a millimetre.
    double w = 0, h = 0;
    const std::size_t at = info.find("Page    2 size:");
    ASSERT_NE(at, std::string::npos) << info;
    // Both numbers must be read; otherwise w or h would keep its 0 and the comparisons below would
    // mislead.
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page    2 size: %lf x %lf", &w, &h), 2) << info;
    // A hundredth of a millimetre is about 0.03 points, so half a point covers that rounding and
    // still catches a wrong size.
    EXPECT_NEAR(w, 842, 0.5);
    EXPECT_NEAR(h, 595, 0.5);
}
