// test-label: doc-tools
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <clocale>
#include <cmath>
#include <regex>

using namespace KestCore;
namespace fs = std::filesystem;
using Paper = SheetPrintSettings::Paper;

namespace {

// Read by the soffice test alone; the other tests work on the flat spreadsheet text below.
const fs::path fixtures = fs::path(KEST_FIXTURES) / "Docs" / "Office";

// A flat spreadsheet as soffice writes it, cut down: no master styles, a
// sheet with its own style and print range.
const char* const flatSheets =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">\n"
    " <office:automatic-styles><style:style style:name=\"ta1\" style:family=\"table\"/></office:automatic-styles>\n"
    " <office:body><office:spreadsheet>\n"
    "  <table:table table:name=\"Sales\" table:style-name=\"ta1\" table:print-ranges=\"Sales.A1:Sales.B9\"/>\n"
    "  <table:table table:name=\"Q1's\"/>\n"
    "  <table:table table:name=\"Notes\"/>\n"
    " </office:spreadsheet></office:body>\n"
    "</office:document>\n";

// Parses the text anew on each call, so no case sees another's changes. Each sheet's settings are
// looked up through SheetPrinting::setting, which brings the fallback rules into play, and the set
// of visible names decides which sheets are displayed. The saved XML is returned for text
// searches.
std::string applied(const std::vector<SheetPrintSettings>& settings, const std::set<std::string>& visible) {
    Xml::Document document = Xml::Document::parse(flatSheets, {Xml::Profile::preserving});
    SheetPrinting::apply(
        document, [&](const std::string& sheet) { return SheetPrinting::setting(settings, sheet); }, visible);
    return document.save(Xml::SaveRules::xml);
}

// The page-layout properties written for sheet j.
std::string layoutOf(const std::string& xml, int j) {
    // Sheets are numbered from zero in document order: Sales is 0, Q1's is 1 and Notes is 2.
    const std::string start = "<style:page-layout style:name=\"KDpl" + std::to_string(j) + "\">";
    size_t at = xml.find(start);
    if (at == std::string::npos) return "";
    size_t end = xml.find("/>", at);
    // Cuts off the opening tag with its numbered name, so the layouts of two sheets can be
    // compared directly. The 2 keeps the closing "/>" of the properties element.
    return xml.substr(at + start.size(), end + 2 - at - start.size());
}

// Finds a table by its name as the first attribute and stops at the first "/>", which suits the
// empty tables of the flat spreadsheet. An unknown sheet gives an empty string.
std::string sheetElement(const std::string& xml, const std::string& name) {
    size_t at = xml.find("<table:table table:name=\"" + name + "\"");
    if (at == std::string::npos) return "";
    return xml.substr(at, xml.find("/>", at) + 2 - at);
}

SheetPrintSettings named(const char* sheet) { return SheetPrintSettings::forSheet(std::string(sheet)); }

// Error output is dropped, so a tool's warnings do not mix with the text that is searched or
// compared.
std::string shell(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }

// "595 x 842" from pdfinfo's "Page size: 595.276 x 841.89 pts (A4)".
std::string pageSize(const fs::path& pdf) {
    const std::string info = shell("pdfinfo '" + pdf.string() + "'");
    std::smatch m;
    // Without a match the raw output is returned, so the failing comparison shows what pdfinfo
    // said. Rounding to whole points absorbs small differences: 841.89 becomes 842.
    if (!std::regex_search(info, m, std::regex("Page size: +([0-9.]+) x ([0-9.]+)"))) return info;
    return std::to_string(std::lround(std::stod(m[1]))) + " x " + std::to_string(std::lround(std::stod(m[2])));
}

} // namespace

// Pins the defaults, the exact spelling of the raw values and which JSON is accepted. Raw values
// match character by character, so "A4" and a trailing space give no paper.
TEST(SheetPrintSettings, DefaultsRawValuesAndStrictJson) {
    const SheetPrintSettings data = named("Data");
    EXPECT_TRUE(data.include);
    EXPECT_EQ(data.paper, Paper::a4);
    EXPECT_FALSE(data.landscape);
    EXPECT_EQ(data.pageOrder, SheetPrintSettings::PageOrder::topToBottom);
    EXPECT_FALSE(data.gridlines || data.centerHorizontally);
    EXPECT_FALSE(data.range || data.scalePercent || data.fitWidth || data.fitHeight || data.marginTop ||
                 data.marginBottom || data.marginLeft || data.marginRight);

    EXPECT_EQ(fromRawValue<Paper>("tabloid"), Paper::tabloid);
    EXPECT_EQ(fromRawValue<Paper>("A4"), std::nullopt);
    EXPECT_EQ(fromRawValue<Paper>("letter "), std::nullopt);
    EXPECT_EQ(SheetPrintSettings::size(Paper::b4).shortSide, 257); // JIS, not ISO

    SheetPrintSettings ranged = named("Sales");
    ranged.range = "B2:F40";
    const Json written = ranged.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // Optional settings are written only when set: of the range, scale, fit and margin fields only
    // the range shows up here, while the plain fields are present even at their defaults.
    EXPECT_EQ(keys, (std::vector<std::string>{"centerHorizontally", "gridlines", "include", "landscape", "pageOrder",
                                              "paper", "range", "sheet"}));
    EXPECT_EQ(written["paper"], "a4");
    EXPECT_EQ(written["pageOrder"], "topToBottom");
    EXPECT_EQ(SheetPrintSettings::fromJson(written, "s"), ranged);

    struct Case {
        const char* what;
        const char* key;
        Json value; // null Json with `remove`: the key is taken out
        bool remove;
        bool reads;
    };
    // Each row changes one key of a record that reads well. A null optional counts as unset, a
    // missing sheet name is allowed and unknown keys are ignored, but a missing plain field or a
    // value of the wrong type is refused: the number 1 does not pass for true, nor "50" for a
    // scale.
    const Case cases[] = {
        {"no gridlines", "gridlines", nullptr, true, false},
        {"a null top margin", "marginTop", nullptr, false, true},
        {"no sheet", "sheet", nullptr, true, true},
        {"paper in capitals", "paper", "A4", false, false},
        {"an unknown page order", "pageOrder", "zigzag", false, false},
        {"a scale as text", "scalePercent", "50", false, false},
        {"a margin as text", "marginLeft", "10", false, false},
        {"a whole-number margin", "marginLeft", 10, false, true},
        {"include as a number", "include", 1, false, false},
        {"an unknown key", "colour", "red", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json changed = written;
        // Taking a key out and setting it to null are different cases, so the null value alone
        // cannot stand for removal.
        if (c.remove) changed.erase(c.key);
        else changed[c.key] = c.value;
        if (c.reads) EXPECT_NO_THROW(SheetPrintSettings::fromJson(changed, "s"));
        else EXPECT_THROW(SheetPrintSettings::fromJson(changed, "s"), JsonError);
    }
}

// No settings at all must still give every sheet a layout, a master page and a table style of its
// own, tied together by the sheet's number: KDta1 names KDmp1, and KDmp2 names KDpl2.
TEST(SheetPrinting, DefaultsGiveA4PortraitPagesAndReplaceOldStylesAndRanges) {
    const std::string xml = applied({}, {"Sales", "Q1's", "Notes"});
    EXPECT_EQ(layoutOf(xml, 0), "<style:page-layout-properties fo:margin-bottom=\"15.0mm\" fo:margin-left=\"15.0mm\" "
                                "fo:margin-right=\"15.0mm\" fo:margin-top=\"15.0mm\" fo:page-height=\"297.0mm\" "
                                "fo:page-width=\"210.0mm\" style:print=\"charts drawings objects zero-values\" "
                                "style:print-orientation=\"portrait\" style:print-page-order=\"ttb\"/>");
    // Both sheets use the defaults, so apart from the stripped name their layouts must be
    // identical.
    EXPECT_EQ(layoutOf(xml, 2), layoutOf(xml, 0));
    EXPECT_NE(xml.find("<style:style style:family=\"table\" style:master-page-name=\"KDmp1\" "
                       "style:name=\"KDta1\"><style:table-properties table:display=\"true\"/></style:style>"),
              std::string::npos);
    EXPECT_NE(xml.find("<style:master-page style:name=\"KDmp2\" style:page-layout-name=\"KDpl2\"/>"),
              std::string::npos);
    // The style ta1 and the range A1 to B9 from the source are both gone, so settings saved in the
    // workbook cannot leak into the print.
    EXPECT_EQ(sheetElement(xml, "Sales"), "<table:table table:name=\"Sales\" table:style-name=\"KDta0\"/>");

    // soffice would print a hidden sheet that has a print range.
    SheetPrintSettings sales = named("Sales");
    sales.range = "A1:B2";
    EXPECT_EQ(sheetElement(applied({sales}, {"Notes"}), "Sales"),
              "<table:table table:name=\"Sales\" table:style-name=\"KDta0\"/>");
    // On a visible sheet the same range is written, with the quoted sheet name in front of both
    // corners.
    EXPECT_NE(sheetElement(applied({sales}, {"Sales"}), "Sales").find("table:print-ranges=\"'Sales'.A1:'Sales'.B2\""),
              std::string::npos);

    // The missing master styles come in as the root's second element.
    Xml::Document reread = Xml::Document::parse(xml);
    auto children = DocXML::children(reread.root());
    ASSERT_GE(children.size(), 3u);
    EXPECT_EQ(DocXML::local(children[0]), "automatic-styles");
    EXPECT_EQ(DocXML::local(children[1]), "master-styles");
    EXPECT_EQ(DocXML::local(children[2]), "body");
}

// Each row changes the settings of Q1's and names the text that must or must not appear in its
// table element or page layout. Bad or extreme values are not errors: a range that is not two
// valid corners is dropped, and scales are pulled into 10 to 400 percent, so 5 gives 10% and 1000
// gives 400%.
TEST(SheetPrinting, SettingsIntoPageLayoutsAndPrintRanges) {
    struct Case {
        const char* what;
        SheetPrintSettings settings; // for the sheet Q1's
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Starts from the defaults for Q1's, so a row states only what differs. The apostrophe in that
    // name is deliberate work for the quoting: it appears doubled in the print range.
    auto with = [](auto change) {
        SheetPrintSettings s = named("Q1's");
        change(s);
        return s;
    };
    const Case cases[] = {
        {"a range with dollars and lower case",
         with([](auto& s) { s.range = "$a$1:$c$10"; }),
         {"table:print-ranges=\"'Q1''s'.A1:'Q1''s'.C10\""},
         {}},
        {"one cell", with([](auto& s) { s.range = "A1"; }), {}, {"print-ranges"}},
        {"three cells", with([](auto& s) { s.range = "A1:B2:C3"; }), {}, {"print-ranges"}},
        {"four letters", with([](auto& s) { s.range = "AAAA1:B2"; }), {}, {"print-ranges"}},
        {"scale below the floor", with([](auto& s) { s.scalePercent = 5; }), {"style:scale-to=\"10%\""}, {}},
        {"scale above the ceiling", with([](auto& s) { s.scalePercent = 1000; }), {"style:scale-to=\"400%\""}, {}},
        {"fit width wins over scale",
         with([](auto& s) {
             // With both set, the fit is written and the scale is left out. The 0 for the height
             // leaves the number of pages down open. The forbidden text includes the equals sign
             // and quote so that it does not match scale-to-X.
             s.fitWidth = 1;
             s.scalePercent = 50;
         }),
         {"style:scale-to-X=\"1\" style:scale-to-Y=\"0\""},
         {"style:scale-to=\""}},
        {"negative fit height",
         with([](auto& s) { s.fitHeight = -3; }),
         {"style:scale-to-X=\"0\" style:scale-to-Y=\"0\""},
         {}},
        {"letter landscape",
         with([](auto& s) {
             // Landscape swaps the sides: letter paper of 215.9 by 279.4 mm gets the short side as
             // its height.
             s.paper = Paper::letter;
             s.landscape = true;
         }),
         {"fo:page-height=\"215.9mm\" fo:page-width=\"279.4mm\"", "style:print-orientation=\"landscape\""},
         {}},
        {"grid, centring, order and margins",
         with([](auto& s) {
             s.gridlines = true;
             s.centerHorizontally = true;
             s.pageOrder = SheetPrintSettings::PageOrder::leftToRight;
             // Lengths are written with one decimal. 7.25 lies exactly between two of them and
             // comes out as 7.2, the even digit. The left margin of 0 below must stay 0.0mm and
             // not fall back to the default of 15.
             s.marginTop = 7.25;
             s.marginLeft = 0;
         }),
         {"fo:margin-left=\"0.0mm\"", "fo:margin-top=\"7.2mm\"",
          "style:print=\"grid charts drawings objects zero-values\"", "style:print-page-order=\"ltr\"",
          "style:table-centering=\"horizontal\""},
         {}},
    };
    // Numbers in the file never take the process locale's decimal comma.
    const bool comma = std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = applied({c.settings}, {"Q1's"});
        // Table element and page layout are searched as one string, so a row need not say which of
        // the two holds its text.
        const std::string q1 = sheetElement(xml, "Q1's") + layoutOf(xml, 1);
        for (const auto& text : c.present) EXPECT_NE(q1.find(text), std::string::npos) << text << "\n" << q1;
        for (const auto& text : c.absent) EXPECT_EQ(q1.find(text), std::string::npos) << text << "\n" << q1;
        // The other sheets keep the defaults and stay hidden.
        EXPECT_NE(layoutOf(xml, 0).find("fo:page-width=\"210.0mm\""), std::string::npos);
        EXPECT_NE(xml.find("style:name=\"KDta0\"><style:table-properties table:display=\"false\"/>"),
                  std::string::npos);
    }
    // The locale belongs to the whole process, so it is set back before other tests run.
    if (comma) std::setlocale(LC_ALL, "C");

    // An entry without a sheet name serves every sheet without its own.
    SheetPrintSettings hidden = named("Q1's");
    hidden.include = false;
    SheetPrintSettings wide = SheetPrintSettings::forSheet(std::nullopt);
    wide.landscape = true;
    // Notes has no entry of its own and takes the nameless one; Q1's keeps its own entry although
    // a nameless one exists. With neither, the plain defaults apply.
    EXPECT_TRUE(SheetPrinting::setting({hidden, wide}, "Notes").landscape);
    EXPECT_FALSE(SheetPrinting::setting({hidden, wide}, "Q1's").include);
    EXPECT_EQ(SheetPrinting::setting({hidden}, "Notes"), SheetPrintSettings::forSheet(std::nullopt));
    // The index counts from zero. The first result keeps the requested name, and index 2 becomes
    // _p3.
    EXPECT_EQ(SheetPrinting::resultName("/out/Book.pdf", 0), fs::path("/out/Book.pdf"));
    EXPECT_EQ(SheetPrinting::resultName("/out/Book.pdf", 2), fs::path("/out/Book_p3.pdf"));
}

// Runs the whole path with the real programs: build a workbook, print it sheet by sheet and as one
// file, then read the PDFs back for page size and text.
TEST(SheetPrinting, OnePDFPerSheetThroughSoffice) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("pdftotext");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path book = temp / "book.xlsx";
    // Changing into the temporary folder decides where the converted workbook lands. The separate
    // profile and home keep this soffice run apart from one the user may have open.
    KestTest::runShell("cd " + temp.path().string() + " && HOME=" + temp.path().string() +
                       " soffice -env:UserInstallation=file://" + temp.path().string() +
                       "/maker --headless --norestore --convert-to xlsx " + (fixtures / "book.fods").string() +
                       " >/dev/null 2>&1");
    // Everything below needs this workbook, and the conversion's own output was thrown away, so a
    // failure has to stop the test here.
    ASSERT_TRUE(fs::exists(book));

    SheetPrintSettings alpha = named("Alpha");
    alpha.range = "a1:b2";
    SheetPrintSettings beta = named("Beta");
    beta.landscape = true;
    const fs::path output = temp / "out" / "Book.pdf";
    fs::create_directories(output.parent_path());
    CancelToken cancel;
    std::vector<double> reports;
    // Gamma has no entry and must therefore come out with the default portrait A4 layout. The
    // results follow the order of the sheets: the first keeps the name Book.pdf and the next two
    // get _p2 and _p3.
    const auto made = SheetPrinting::exportSheetsPDF(book, output, {alpha, beta}, true, false, temp / "work", cancel,
                                                     [&](double f) { reports.push_back(f); });
    ASSERT_EQ(made, (std::vector<fs::path>{output, temp / "out" / "Book_p2.pdf", temp / "out" / "Book_p3.pdf"}));
    EXPECT_TRUE(fs::exists(temp / "work" / "print-2.fods"));
    // Three sheets give four reports, starting at 0.3 and ending at 1.0.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_DOUBLE_EQ(reports[0], 0.3);
    EXPECT_DOUBLE_EQ(reports[3], 1.0);

    struct Page {
        fs::path pdf;
        const char* size;
        std::vector<std::string> shown, hidden;
    };
    // The hidden words matter as much as the shown ones. AlphaC1 and AlphaA3 lie just outside the
    // range a1:b2, and the names of the other sheets prove that each PDF holds one sheet only.
    // Beta's landscape setting swaps the page sides.
    const Page pages[] = {
        {made[0], "595 x 842", {"AlphaA1", "AlphaB2"}, {"AlphaC1", "AlphaA3", "Beta", "Gamma"}},
        {made[1], "842 x 595", {"BetaA1", "BetaB2"}, {"Alpha", "Gamma"}},
        {made[2], "595 x 842", {"GammaA1", "GammaB2"}, {"Alpha", "Beta"}},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.pdf.filename().string());
        EXPECT_EQ(pageSize(p.pdf), p.size);
        const std::string text = shell("pdftotext '" + p.pdf.string() + "' -");
        for (const auto& t : p.shown) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
        for (const auto& t : p.hidden) EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
    }

    // All printed sheets in one file, one of them left out.
    SheetPrintSettings skip = named("Beta");
    skip.include = false;
    const fs::path together = temp / "out" / "Together.pdf";
    // With only Beta left out, one file holds the rest. Alpha has no range this time, so AlphaC3,
    // which the earlier range cut off, must be there.
    EXPECT_EQ(SheetPrinting::exportPDF(book, together, {skip}, false, temp / "work2", cancel),
              std::vector<fs::path>{together});
    const std::string text = shell("pdftotext '" + together.string() + "' -");
    EXPECT_NE(text.find("AlphaC3"), std::string::npos);
    EXPECT_NE(text.find("GammaB2"), std::string::npos);
    EXPECT_EQ(text.find("Beta"), std::string::npos);

    // Nothing to print, and a cancel between two PDFs.
    SheetPrintSettings none = SheetPrintSettings::forSheet(std::nullopt);
    // A nameless entry serves every sheet without its own, so switching it off leaves nothing to
    // print.
    none.include = false;
    try {
        SheetPrinting::exportPDF(book, temp / "out" / "None.pdf", {none}, false, temp / "work3", cancel);
        // Reached only when nothing was thrown, which would otherwise let the test pass silently.
        ADD_FAILURE() << "printed without a sheet";
    } catch (const UserError& error) {
        EXPECT_EQ(error.message(), "인쇄할 시트를 하나 이상 선택하세요.");
    }
    CancelToken stop;
    const fs::path partial = temp / "partial" / "Part.pdf";
    fs::create_directories(partial.parent_path());
    EXPECT_THROW(SheetPrinting::exportSheetsPDF(book, partial, {}, true, false, temp / "work4", stop,
                                                [&](double f) {
                                                    // The first report is 0.3 and does not count as
                                                    // above 0.3, so the cancel comes with a later one,
                                                    // when a PDF has already been made.
                                                    if (f > 0.3) stop.cancel();
                                                }),
                 CancelledError);
    // The PDF finished before the cancel stays, and there is no second one and no leftover
    // temporary file beside it.
    EXPECT_EQ(KestTest::fileNames(partial.parent_path()), std::vector<std::string>{"Part.pdf"});
}
