// test-label: sheetprint
#include "KestCore/Formats/Sheets/SheetNames.hpp"
#include "KestCore/Platform/Archives/ZipWriter.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// A package of `members` (name, bytes) made by the core's ZIP writer.
fs::path package(const KestTest::TempFolder& folder, const std::string& file,
                 const std::vector<std::pair<std::string, std::string>>& members) {
    // The tree is named after the archive, so several packages can share one folder without mixing
    // their members.
    const fs::path tree = folder / (file + ".tree");
    std::vector<std::string> top;
    for (const auto& [name, bytes] : members) {
        folder.write(file + ".tree/" + name, bytes);
        // The ZIP writer is given top-level names, so members of one folder must yield a single
        // entry: "xl/workbook.xml" and "xl/worksheets/sheet1.xml" both give "xl".
        const std::string first = fs::path(name).begin()->string();
        if (std::find(top.begin(), top.end(), first) == top.end()) top.push_back(first);
    }
    const fs::path archive = folder / file;
    ZipWriter::write(archive, tree, top, nullptr);
    return archive;
}

// The sheets vary what a reader might wrongly rely on: the name comes before or after sheetId, one
// sheet is hidden, and one name holds both a named and a numeric reference.
const std::string workbookXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
    R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet sheetId="2" name="Chart" r:id="rId2"/>)"
    R"(<sheet name="R&amp;D &#39;26" sheetId="3" state="hidden" r:id="rId3"/></sheets></workbook>)";

// The named range carries a table:name too, but its element is not a table, so it must not appear
// among the sheets. The name stands before the style in one table and after it in the other.
const std::string contentXml =
    R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:spreadsheet>)"
    R"(<table:table table:name="매출" table:style-name="ta1"><table:table-column/></table:table>)"
    R"(<table:named-expressions><table:named-range table:name="not a sheet"/></table:named-expressions>)"
    R"(<table:table table:style-name="ta2" table:name="Q&quot;2&quot;"></table:table>)"
    R"(</office:spreadsheet></office:body></office:document-content>)";

} // namespace

TEST(SheetNames, DecodesReferencesInOnePass) {
    struct Case {
        std::string stored, decoded;
    };
    // What can't be decoded stays as written. 0x110000 and 1114112 are the same number, one past
    // the last code point U+10FFFF, so both spellings stay. The search for ";" does not stop at a
    // second "&": in the Korean case it takes everything up to the ";" as one name, so the "&amp;"
    // inside is not decoded either.
    const Case cases[] = {
        {"R&amp;D", "R&D"},
        {"Q1&#39;s", "Q1's"},
        {"Q1&#x27;s", "Q1's"},
        {"Q1&#X27;s", "Q1's"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&AMP;", "&AMP;"},                       // names are matched exactly
        {"&#xD800;", "&#xD800;"},                 // a surrogate is no character
        {"&#x110000;&#1114112;", "&#x110000;&#1114112;"},
        {"&#x1F600;", "\U0001F600"},
        {"&#xFFFFFFFFF;", "&#xFFFFFFFFF;"},        // past 32 bits
        {"&#;&#x;&nbsp;&;", "&#;&#x;&nbsp;&;"},
        {"&#x4G;", "&#x4G;"},
        {"&amp;lt;", "&lt;"},                      // never rescanned
        {"A & B", "A & B"},                        // no ";" later
        {"&abcdefghij;&amp;", "&abcdefghij;&"},    // ";" 11 characters on: the "&" stays, the walk goes on
        {"&abcdefghi;", "&abcdefghi;"},            // 10 on: a name, unknown, kept whole
        {"&가나&amp;", "&가나&amp;"},                 // 7 characters (more bytes): one unknown name
        {"no reference", "no reference"},
    };
    for (const Case& c : cases) EXPECT_EQ(SheetNames::decodeEntities(c.stored), c.decoded) << c.stored;
}

TEST(SheetNames, NamesOfMatchesDecodedInOrder) {
    // Absent text and an invalid pattern both give an empty list instead of an exception, so a
    // caller needs no check of its own.
    EXPECT_EQ(SheetNames::names(std::nullopt, "(x)"), Names{});
    EXPECT_EQ(SheetNames::names(std::string_view("xx"), "(x"), Names{}) << "a pattern that does not compile";
    // The word boundary keeps the "ab" element out, since no boundary lies between "a" and "b".
    // The first capture group is the name, and it is decoded before it is returned.
    EXPECT_EQ(SheetNames::names(std::string_view("<a n=\"1&amp;\"/><a n=\"2\"/><ab n=\"3\"/>"), R"re(<a\b[^>]*n="([^"]+)")re"),
              (Names{"1&", "2"}));
}

TEST(SheetNames, LookingAtTagsAloneFindsWhatTheWholeTextSearchFinds) {
    // The patterns contain a parenthesis followed by a quote, which would end a plain raw string,
    // hence the "re" delimiter.
    const std::string workbook = R"re(<sheet\b[^>]*\bname="([^"]+)")re";
    const std::string table = R"re(<table:table\b[^>]*\btable:name="([^"]+)")re";
    // The whole-text search sets the standard, quirks included. In the fourth text its greedy
    // match runs over the second "<sheet" to "inner", takes "last" rather than "x" from the tag
    // with two names, and finds nothing in the final tag, whose closing quote is absent. A ">"
    // inside a quoted name does not end that name, but one before the attribute ends the tag.
    const std::string texts[] = {
        R"(<sheets><sheet name="A"/><sheet r:id="2" name="B&amp;C"/><sheetx name="no"/></sheets>)",
        R"(<sheet sheetname="x" name="Y"/><sheet xname="no"/><sheet name=""/><sheet name='single'/>)",
        R"(<sheet name="a>b" state="hidden"/><sheet>name="outside"</sheet><sheet/ name="slash">)",
        R"(<sheet <sheet name="inner"/><sheet a="1" name="x" name="last"/><sheet name="no end)",
        R"(<table:table-row table:name="row"/><table:table table:name="T1"><table:table-cell/>)",
        R"(<table:table table:style-name="s" table:name="T&quot;2"/><table:tables table:name="no"/>)",
        R"(<table:table foo:table:name="prefixed"/><table:table xtable:name="no"/><table:table table:name="끝">)",
        R"(<table:table >table:name="after"<table:table table:name=")",
    };
    for (const std::string& text : texts) {
        // Each text is tried with both patterns, so a text made for one format also checks that
        // the other way of searching agrees when it finds little or nothing.
        EXPECT_EQ(SheetNames::namesInTags(text, workbook, "<sheet", "name=\""), SheetNames::names(text, workbook))
            << text;
        EXPECT_EQ(SheetNames::namesInTags(text, table, "<table:table", "table:name=\""),
                  SheetNames::names(text, table))
            << text;
    }
    // Agreement alone would also hold if both searches found nothing, so one result is pinned to
    // its actual names.
    EXPECT_EQ(SheetNames::namesInTags(texts[0], workbook, "<sheet", "name=\""), (Names{"A", "B&C"}));
}

TEST(SheetNames, ReadsWorkbooksMadeByTheZipWriter) {
    KestTest::TempFolder folder;
    // The package has no relationships part and its worksheet is a stub: the names come from
    // workbook.xml alone.
    const std::vector<std::pair<std::string, std::string>> xlsx = {
        {"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", workbookXml}, {"xl/worksheets/sheet1.xml", "<x/>"}};
    // Names come in document order, and the hidden sheet is listed like the others.
    const Names books{"Data", "Chart", "R&D '26"};
    EXPECT_EQ(SheetNames::read(package(folder, "Book.xlsx", xlsx)), books);
    EXPECT_EQ(SheetNames::read(package(folder, "BOOK.XLSX", xlsx)), books) << "extensions in any case";
    EXPECT_EQ(SheetNames::read(package(folder, "Macros.xlsm", xlsx)), books);
    EXPECT_EQ(SheetNames::read(package(folder, "Book[1].xltx", xlsx)), books) << "no wildcards in the file's name";
    EXPECT_EQ(SheetNames::read(package(folder, "Calc.ods", {{"mimetype", "x"}, {"content.xml", contentXml}})),
              (Names{"매출", "Q\"2\""}));
    // The mimetype member is left out here, and the names are still found.
    EXPECT_EQ(SheetNames::read(package(folder, "Calc.OTS", {{"content.xml", contentXml}})), (Names{"매출", "Q\"2\""}));

    struct Case {
        std::string what;
        fs::path file;
        Names names;
    };
    // The text is a valid workbook part, but not inside a ZIP; the extension makes it a package,
    // so the names in it must not be found.
    const fs::path notZip = folder.write("Plain.xlsx", workbookXml);
    // Two outcomes are kept apart. A file of another kind stands for one sheet named after its
    // stem, even when it doesn't exist, as "gone.numbers" shows. A workbook whose member can't be
    // read gives no names and does not fall back to the stem. The lone byte 0xE9 is not valid
    // UTF-8, and it costs the whole member.
    const Case cases[] = {
        {"csv", folder.write("report.csv", "a,b\n"), {"report"}},
        {"xls", folder.write("report.xls", "\xd0\xcf\x11\xe0"), {"report"}},
        {"no extension", folder.write("report", ""), {"report"}},
        {"a missing file of another kind", folder / "gone.numbers", {"gone"}},
        {"not a ZIP", notZip, {}},
        {"no workbook.xml", package(folder, "Empty.xlsx", {{"xl/other.xml", workbookXml}}), {}},
        {"a missing workbook", folder / "gone.xlsx", {}},
        {"content.xml not UTF-8",
         package(folder, "Latin.ods", {{"content.xml", "<table:table table:name=\"caf\xe9\"/>"}}), {}},
        {"an ODS member under the workbook's name", package(folder, "Swapped.ods", {{"xl/workbook.xml", workbookXml}}),
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SheetNames::read(c.file), c.names) << c.what;
}

TEST(SheetNames, AMemberPastTheCapIsUnreadable) {
    KestTest::TempFolder folder;
    // A sheet element, then zeros to past the cap: a small package that
    // would unpack to far more than any workbook's content.
    const fs::path tree = folder / "tree";
    fs::create_directories(tree);
    const fs::path content = tree / "content.xml";
    {
        std::FILE* out = std::fopen(content.c_str(), "wb");
        const std::string head = "<table:table table:name=\"Big\">";
        std::fwrite(head.data(), 1, head.size(), out);
        // The file must be closed first, so that the buffered head is on disk before truncate
        // extends it.
        std::fclose(out);
    }
    // Growing a file this way fills it with zeros, here to 1 MiB past the cap. If it failed, the
    // member would stay small and "Big" would be a proper result, so the test stops.
    ASSERT_EQ(::truncate(content.c_str(), off_t(SheetNames::memberCap + (1 << 20))), 0);
    ZipWriter::write(folder / "Bomb.ods", tree, {"content.xml"}, nullptr);
    // The package itself is under a hundredth of the cap, so its own size gives no warning of what
    // it unpacks to.
    EXPECT_LT(fs::file_size(folder / "Bomb.ods"), SheetNames::memberCap / 100);
    // The table element lies in the first bytes, yet it is not reported: a member past the cap
    // gives nothing rather than its beginning.
    EXPECT_EQ(SheetNames::read(folder / "Bomb.ods"), Names{});
    EXPECT_EQ(SheetNames::member(folder / "Bomb.ods", "content.xml"), std::nullopt);
}

TEST(SheetNames, ReadsOddNamesOfWorkbooksTheOfficeSuiteSaved) {
    KEST_REQUIRE_PROGRAM("soffice");
    KestTest::TempFolder folder;
    // Both long names have 31 characters, the most Excel allows in a sheet name. The Korean one
    // takes 93 bytes in UTF-8, so a limit counted in bytes would cut it.
    const std::string thirtyOne = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    const std::string korean31 = "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다";
    // The name goes into the XML as it is, so callers pass it already escaped.
    auto table = [](const std::string& name, const std::string& style) {
        return "<table:table table:name=\"" + name + "\" table:style-name=\"" + style +
               "\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>x</text:p>"
               "</table:table-cell></table:table-row></table:table>";
    };
    // The second style hides its table, so the conversion also covers a hidden sheet, which is
    // still expected in the list.
    folder.write(
        "Odd.fods",
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document )"
        R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.2" )"
        R"(office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:automatic-styles>)"
        R"(<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>)"
        R"(<style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>)"
        R"(</office:automatic-styles><office:body><office:spreadsheet>)" +
            table("매출 2026", "ta1") + table("Q1's &quot;best&quot; &amp; co", "ta1") + table(thirtyOne, "ta1") +
            table("숨김", "ta2") + table(korean31, "ta1") + "</office:spreadsheet></office:body></office:document>");
    const Names expected{"매출 2026", "Q1's \"best\" & co", thirtyOne, "숨김", korean31};
    for (const std::string& kind : {"xlsx", "ods"}) {
        // The command runs inside the folder because the converted file is written to the current
        // directory.
        const auto made = KestTest::runShell("cd " + KestTest::quoted(folder.path()) + " && " +
                                             KestTest::officeCommand(folder) + " --convert-to " + kind +
                                             " Odd.fods >/dev/null 2>&1");
        ASSERT_EQ(made.status, 0) << kind;
        const fs::path file = folder / ("Odd." + kind);
        // A zero status is not taken as proof that a file was made; without one, read would report
        // an empty list and hide the cause.
        ASSERT_TRUE(fs::exists(file)) << kind;
        EXPECT_EQ(SheetNames::read(file), expected) << kind;
    }
}
