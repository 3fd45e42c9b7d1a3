// test-label: mends
// Data trees and sheets checked against what other readers make of our output:
// namespace-aware XML parsing, the older YAML's typing of plain scalars, and
// the digits of numbers read from workbooks.
#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"
#include "KestCore/Engines/Docs/Data/DocXMLTree.hpp"
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"
#include "KestCore/Recipes/Data/Structured.hpp"
#include "SheetFixtures.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;

namespace {

// Puts the element's tree under the root's qualified name, prefix included, so a document becomes
// an object with one key. DocXMLTree::write takes a tree of that shape, which lets the tests below
// feed the result straight to the writer and compare it with a second reading.
DocValue mapped(std::string_view xml) {
    const Xml::Document document = Xml::Document::parse(xml);
    return DocObject({{document.root().qualifiedName(), DocXMLTree::element(document.root(), 0)}});
}

// What xmllint says about a document, namespace errors included; empty when it is clean.
std::string xmllintSays(const KestTest::TempFolder& folder, const std::string& xml) {
    // Each call overwrites the same file name in the folder, so only the latest document is on
    // disk after a failure. The tests print the text themselves for that reason.
    const fs::path file = folder.write("checked.xml", xml);
    // Errors are merged into the output and the exit status is printed last, so a clean run gives
    // exactly "exit 0" and a line break. Comparing the whole output means that a message is still
    // returned when xmllint prints one but exits with 0.
    const auto result = KestTest::runShell("xmllint --noout " + quoted(file) + " 2>&1; echo \"exit $?\"");
    return result.out == "exit 0\n" ? "" : result.out;
}

TEST(DataTreeMends, NamespaceDeclarationsAreAttributesOfTheTree) {
    // Declarations keep their prefix behind the "@" like other attributes, and xmlns="" stays as
    // an empty string because it undeclares the default namespace for u. An element with
    // attributes moves its text to "#text", and that text stays the string "1" instead of becoming
    // a number.
    EXPECT_EQ(DocJSON::write(mapped("<r xmlns=\"urn:x\" xmlns:d=\"urn:d\" xml:lang=\"ko\" d:k=\"v\">"
                                    "<d:t xmlns:e=\"urn:e\" e:a=\"1\">1</d:t><u xmlns=\"\"/></r>"),
                             false),
              R"({"r":{"@xmlns":"urn:x","@xmlns:d":"urn:d","@xml:lang":"ko","@d:k":"v",)"
              R"("d:t":{"@xmlns:e":"urn:e","@e:a":"1","#text":"1"},"u":{"@xmlns":""}}})");
}

TEST(DataTreeMends, XMLWrittenBackPassesNamespaceChecks) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KestTest::TempFolder folder;
    const std::vector<std::string> documents = {
        "<project xmlns=\"http://maven.apache.org/POM/4.0.0\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd\">"
        "<modelVersion>4.0.0</modelVersion><dependencies><dependency><groupId>junit</groupId></dependency>"
        "<dependency><groupId>x</groupId></dependency></dependencies></project>",
        // Declared below the root, on repeated elements, undeclaring the default.
        "<feed><entry xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title xml:lang=\"ko\">\xED\x95\x9C</dc:title>"
        "</entry><entry xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>b</dc:title></entry>"
        "<plain xmlns=\"urn:p\"><inner xmlns=\"\">t</inner></plain></feed>",
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body s:role=\"x\"/></s:Envelope>",
    };
    for (const std::string& xml : documents) {
        const DocValue tree = mapped(xml);
        const std::string written = DocXMLTree::write(tree);
        // The two checks cover different losses: xmllint finds prefixes used without a
        // declaration, and the second reading finds changed names, values or repeated elements.
        // The writer indents children on lines of their own, so the trees can only be equal if
        // reading ignores that white space.
        EXPECT_EQ(xmllintSays(folder, written), "") << written;
        EXPECT_EQ(mapped(written), tree) << written;
    }
}

// Trees that never came from XML may name prefixes nobody declared, or
// declare what no XML may declare; what is written must still parse.
TEST(DataTreeMends, XMLFromOtherTreesDeclaresWhatItUses) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KestTest::TempFolder folder;
    struct Case {
        std::string json, body;
    };
    // A prefix is kept only when a declaration for it is in scope, otherwise its colon becomes an
    // underscore, so dc:title turns into dc_title. The prefix xml needs no declaration, so
    // xml:lang stays. In the second case p is declared on a and still holds for p:b and p:c
    // further down.
    const std::vector<Case> cases = {
        {R"({"a":{"dc:title":"x","@xsi:type":"t","@xml:lang":"ko"}})",
         "<a xsi_type=\"t\" xml:lang=\"ko\">\n  <dc_title>x</dc_title>\n</a>\n"},
        {R"({"a":{"@xmlns:p":"urn:p","p:b":{"p:c":"1","@p:d":"2"}}})",
         "<a xmlns:p=\"urn:p\">\n  <p:b p:d=\"2\">\n    <p:c>1</p:c>\n  </p:b>\n</a>\n"},
        // A prefix bound to nothing, the reserved ones misused, a name with two colons.
        {R"({"a":{"@xmlns:p":"","@xmlns:xmlns":"urn:x","@xmlns:xml":"urn:x","@xmlns":"http://www.w3.org/2000/xmlns/",)"
         R"("p:b":"1","x:y:z":"2",":c":"3"}})",
         "<a>\n  <p_b>1</p_b>\n  <x_y_z>2</x_y_z>\n  <__c>3</__c>\n</a>\n"},
        {R"({"xml:a":{"@xmlns:q":"urn:q","q:":"1"}})", "<_xml_a xmlns:q=\"urn:q\">\n  <q_>1</q_>\n</_xml_a>\n"},
        {R"({"@xmlns:p":"urn:p","p:x":[1,2]})", "<root xmlns:p=\"urn:p\">\n  <p:x>1</p:x>\n  <p:x>2</p:x>\n</root>\n"},
    };
    for (const Case& c : cases) {
        // The last tree has two top keys, an attribute and an array, so no single key can name the
        // document element. The writer supplies root, puts the declaration there, and writes the
        // array [1,2] as two p:x elements.
        const std::string written = DocXMLTree::write(DocJSON::parse(c.json));
        // The exact text is compared as well as parsed, because xmllint would accept any legal
        // renaming. It also fixes details such as ":c" becoming "__c" and "xml:a" becoming
        // "_xml_a".
        EXPECT_EQ(written, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.body) << c.json;
        EXPECT_EQ(xmllintSays(folder, written), "") << c.json;
    }
}

// A real project file through the built program: XML to JSON to XML.
TEST(DataTreeMends, ProjectFileThroughJSONStaysWellFormedXML) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KestTest::TempFolder folder;
    fs::path pom;
    // An installed project file is taken only if it uses xsi:schemaLocation, because the check on
    // the xmlns:xsi declaration further down would fail for a file without it. The first one that
    // qualifies wins.
    for (const char* candidate : {"/usr/share/maven-repo/commons-cli/commons-cli/1.5.0/commons-cli-1.5.0.pom",
                                  "/usr/share/maven-repo/commons-io/commons-io/debian/commons-io-debian.pom"})
        if (fs::exists(candidate) && KestTest::readText(candidate).find("xsi:schemaLocation") != std::string::npos) {
            pom = candidate;
            break;
        }
    // An empty path means that no candidate qualified. The substitute has the same features: a
    // default namespace, a prefixed attribute, a comment and a repeated dependency element.
    if (pom.empty())
        pom = folder.write("pom.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<project xmlns=\"http://maven.apache.org/POM/4.0.0\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                           "  xsi:schemaLocation=\"http://maven.apache.org/POM/4.0.0 "
                           "https://maven.apache.org/xsd/maven-4.0.0.xsd\">\n"
                           "  <modelVersion>4.0.0</modelVersion>\n  <groupId>org.example</groupId>\n"
                           "  <artifactId>demo</artifactId>\n  <!-- build -->\n  <dependencies>\n"
                           "    <dependency><groupId>junit</groupId><artifactId>junit</artifactId></dependency>\n"
                           "    <dependency><groupId>a</groupId><artifactId>b</artifactId></dependency>\n"
                           "  </dependencies>\n</project>\n");
    // The copy has a space in its name, so both conversions must carry such a path through, and
    // the expected outputs "my pom.json" and "my pom.xml" take their names from it. Separate
    // output folders keep the final XML from landing on the copy.
    fs::copy_file(pom, folder / "my pom.xml");
    const auto toJSON = KestTest::runProgram(
        {"convert", (folder / "my pom.xml").string(), "--to", "json", "-o", (folder / "json").string()});
    // A failed conversion stops the test here, since the next step reads the JSON file that this
    // one writes.
    ASSERT_EQ(toJSON.exit, 0) << toJSON.err;
    const auto toXML = KestTest::runProgram(
        {"convert", (folder / "json" / "my pom.json").string(), "--to", "xml", "-o", (folder / "xml").string()});
    ASSERT_EQ(toXML.exit, 0) << toXML.err;
    const std::string back = KestTest::readText(folder / "xml" / "my pom.xml");
    EXPECT_NE(back.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos) << back;
    EXPECT_EQ(xmllintSays(folder, back), "") << back;
    // Trees are compared instead of text, so a different layout does not count as a difference
    // while a lost element, attribute or declaration does.
    EXPECT_EQ(mapped(back), mapped(KestTest::readText(pom)));
}

TEST(DataTreeMends, YAMLKeepsEveryStringThroughTheOlderYAMLReader) {
    KEST_REQUIRE_PYTHON(python, "yaml json");
    // Most of these would change type or fail if written as plain scalars. Under YAML 1.1 rules
    // yes is a boolean, 012 is octal 10 and 1:20 is base 60, so 80. 2002-13-45 looks like a date
    // but has no valid month, and 0x_ looks like a number without digits, so PyYAML raises an
    // error on them instead of returning text. U+2028, U+2029 and U+0085 count as line breaks
    // there, and U+FFFE and U+FFFF are not printable. Ordinary words are included as controls.
    const std::vector<std::string> strings = {
        "yes",
        "Yes",
        "YES",
        "no",
        "No",
        "NO",
        "on",
        "On",
        "ON",
        "off",
        "Off",
        "OFF",
        "y",
        "Y",
        "n",
        "N",
        "true",
        "True",
        "TRUE",
        "false",
        "FALSE",
        "~",
        "null",
        "Null",
        "NULL",
        ".inf",
        "-.inf",
        "+.INF",
        ".Inf",
        ".nan",
        ".NaN",
        ".NAN",
        "2024-01-01",
        "2002-13-45",
        "2001-12-14t21:59:43.10-05:00",
        "2001-12-14 21:59:43.10 -5",
        "2001-12-14 21:59:43",
        "1_000",
        "1:20",
        "190:20:30",
        "1:20.5",
        "-1:20",
        "0x1F",
        "-0x1f",
        "0x_",
        "0o17",
        "0b101",
        "0b_",
        "012",
        "0_7",
        "08",
        "09.5",
        "+1",
        "-1",
        "+0",
        "1e3",
        "1.0e+3",
        "1.",
        "1.5",
        ".5",
        "1_0.5",
        "._5",
        "<<",
        "=",
        "...",
        "--- x",
        "plain text",
        "a:b",
        "x\xE2\x80\xA8y",
        "\xE2\x80\xA9",
        "a\xEF\xBF\xBE",
        "\xEF\xBF\xBF",
        "tab\there",
        "\xC2\x85",
        "\xED\x95\x9C\xEA\xB8\x80",
        "1.5.3",
        "v1",
        "0.0.0.0",
    };
    DocArray values;
    DocObject keyed;
    for (const std::string& s : strings) {
        values.push_back(s);
        // Keys go through the same typing as values, and mistakes there lose data: unquoted yes,
        // Yes and YES would all become the key True and collapse into one entry, and a plain <<
        // would be taken as a merge.
        keyed.set(s, s);
    }
    // The block string ends in a line break and the lines string does not, so the writer has to
    // keep that difference. The numbers include 1e300, which PyYAML loads as text when it is
    // written without a decimal point. The big value has 30 digits, more than a 64-bit integer
    // holds, so it is built by parsing JSON.
    const DocValue tree(
        DocObject({{"values", values},
                   {"keys", keyed},
                   {"block", "first\nx\xE2\x80\xA8y\n"},
                   {"lines", "one\ntwo"},
                   {"numbers", DocArray{DocValue(std::int64_t(7)), DocValue(3.0), DocValue(-0.0), DocValue(1e300),
                                        DocValue(2.5e-7), DocValue(0.1), DocValue(true), DocValue(nullptr)}},
                   {"big", DocJSON::parse("123456789012345678901234567890")}}));
    const std::string yaml = DocYAML::write(tree);
    // Our own reader must agree first, which separates a fault in the round trip from a
    // disagreement with the other reader.
    EXPECT_EQ(DocYAML::parse(yaml), tree) << yaml;
    KestTest::TempFolder folder;
    const fs::path file = folder.write("tree.yaml", yaml);
    // A value JSON cannot express, such as a date, is turned into its repr by default=repr. A
    // string mistaken for a date therefore shows up as a difference under its key instead of
    // ending the script with an error.
    const fs::path script =
        folder.write("load.py", "import json, sys, yaml\n"
                                "v = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                                "sys.stdout.write(json.dumps(v, ensure_ascii=False, default=repr))\n");
    // Errors are merged into the output so that a traceback appears in the failure message. The
    // output is then parsed as JSON, so on success nothing but the document may be printed.
    const auto loaded = KestTest::runShell(python + " " + quoted(script) + " " + quoted(file) + " 2>&1");
    ASSERT_EQ(loaded.status, 0) << loaded.out << "\n" << yaml;
    const DocValue back = DocJSON::parse(loaded.out);
    const DocObject& object = *tree.object();
    // Comparing entry by entry names the part that differs. The lookup allows for a result that is
    // not an object, where got stays null and the assertion stops the test before it is
    // dereferenced.
    for (const auto& [key, value] : object.pairs()) {
        const DocValue* got = back.object() ? back.object()->find(key) : nullptr;
        ASSERT_TRUE(got) << key << "\n" << loaded.out;
        EXPECT_EQ(*got, value) << key << "\n" << yaml;
    }
}

TEST(DataTreeMends, OnlyAPlainDoubleLessThanKeyMerges) {
    struct Case {
        std::string yaml, json;
    };
    // In the first case the plain key copies x from the anchored mapping into b, next to y.
    // Quoted, the same characters are an ordinary key: the second case has it twice and the later
    // value "y" wins, and the third keeps its mapping nested instead of spreading x into the
    // parent.
    const std::vector<Case> cases = {
        {"a: &a {x: 1}\nb:\n  <<: *a\n  y: 2\n", R"({"a":{"x":1},"b":{"x":1,"y":2}})"},
        {"b:\n  \"<<\": x\n  '<<': y\n", R"({"b":{"<<":"y"}})"},
        {"\"<<\": {x: 1}\n", R"({"<<":{"x":1}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocYAML::parse(c.yaml), DocJSON::parse(c.json)) << c.yaml;
}

TEST(DataTreeMends, SingleQuotedStringsRunOnOverTheirLines) {
    struct Case {
        std::string yaml, json;
    };
    // A line break inside the quotes folds to one space and the next line's indentation is
    // dropped. With a blank line between, the result is one line break, and spaces before the
    // break go too: "one", three spaces, an empty line and "two" give "one\ntwo". A doubled quote
    // is one quote even at the start of a continued line, and a comment may follow the closing
    // quote.
    const std::vector<Case> cases = {
        {"k: 'one two\n  three four'\nn: 1\n", R"({"k":"one two three four","n":1})"},
        {"k: 'one   \n\n  two'\n", R"({"k":"one\ntwo"})"},
        {"k: 'it''s\n  ''quoted'''\n", R"({"k":"it's 'quoted'"})"},
        {"- 'a\n  b' # note\n- c\n", R"(["a b","c"])"},
        {"k: 'one'\n", R"({"k":"one"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocYAML::parse(c.yaml), DocJSON::parse(c.json)) << c.yaml;
    // The input ends while the string is still open, so the reader must throw instead of returning
    // what it has gathered.
    EXPECT_THROW(DocYAML::parse("k: 'never closed\n  on and on\n"), DocError);

    // The older reader's own writer folds long strings inside single quotes.
    KEST_REQUIRE_PYTHON(python, "yaml");
    KestTest::TempFolder folder;
    // A width of 40 forces folding, since the long value has 203 characters. The other two end in
    // a space, which a plain scalar could not keep, and the last also holds blank lines.
    const fs::path script =
        folder.write("dump.py", "import sys, yaml\n"
                                "v = {'long': 'word ' * 40 + 'end', 'quote': \"it's \" * 30, 'lines': 'a\\n\\nb ' * 20}\n"
                                "sys.stdout.write(yaml.dump(v, default_flow_style=False, width=40))\n");
    const auto dumped = KestTest::runShell(python + " " + quoted(script) + " 2>&1");
    ASSERT_EQ(dumped.status, 0) << dumped.out;
    std::string words, quotes, lines;
    for (int i = 0; i < 40; ++i) words += "word ";
    for (int i = 0; i < 30; ++i) quotes += "it's ";
    for (int i = 0; i < 20; ++i) lines += "a\n\nb ";
    // yaml.dump sorts its keys, so the expected object lists lines, long and quote in that order.
    // The values are rebuilt here with the same repeat counts as in the script.
    const DocValue expected = DocObject({{"lines", DocValue(lines)}, {"long", DocValue(words + "end")},
                                         {"quote", DocValue(quotes)}});
    EXPECT_EQ(DocYAML::parse(dumped.out), expected) << dumped.out;
}

// --- Workbooks

TEST(SheetMends, DoublesAsTextArePlainWhereTablesExpectDigits) {
    struct Case {
        double value;
        std::string text, dataText;
    };
    // The text form is for tables and the data form keeps a mark that the value is a double, so
    // 100000 becomes 100000.0 there. Whole numbers stay plain in the text form below 2^53:
    // 1234567890123456 is written out, while 9007199254740992, which is 2^53, gets an exponent.
    const std::vector<Case> cases = {
        {100000, "100000", "100000.0"},
        {9375.19, "9375.19", "9375.19"},
        {1234567890123456, "1234567890123456", "1.234567890123456e+15"},
        {9007199254740992.0, "9.007199254740992e+15", "9.007199254740992e+15"},
        {1e16, "1e+16", "1e+16"},
        {1.2345678901234568e17, "1.2345678901234568e+17", "1.2345678901234568e+17"},
        {-0.0, "-0", "-0.0"},
        {0.00001, "1e-05", "1e-05"},
        {5e-324, "5e-324", "5e-324"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Numbers::text(c.value), c.text) << c.text;
        EXPECT_EQ(Numbers::dataText(c.value), c.dataText) << c.text;
        // The text must read back as the same double. Since -0.0 equals 0.0 in this comparison,
        // the sign of zero is checked only by the text above.
        EXPECT_EQ(Numbers::parseDouble(Numbers::text(c.value)), c.value) << c.text;
    }
}

// A workbook whose sheet part has the name both readers look for.
fs::path workbookOf(const KestTest::TempFolder& folder, const std::string& name, const std::string& rows,
                    const std::string& shared) {
    // The dimension is fixed at 20 columns and 2000 rows whatever rows holds. It fits
    // namingRows(2000), but the number test passes rows of one cell and expects no padding, so
    // readers must go by the cells present and not by the declared size.
    const std::string ns = KestTest::spreadsheetNS;
    return KestTest::package(
        folder, name,
        {{"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\"><sheets><sheet name=\"One\"/></sheets></workbook>"},
         {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + ns + "\"><dimension ref=\"A1:T2000\"/><sheetData>" +
                                          rows + "</sheetData></worksheet>"},
         {"xl/sharedStrings.xml", "<sst xmlns=\"" + ns + "\">" + shared + "</sst>"}});
}

// Rows of 20 cells each naming shared string 0.
std::string namingRows(int count) {
    std::string rows;
    // Row numbers start at 1. The cells carry no reference of their own, so their column follows
    // from their position in the row.
    for (int r = 1; r <= count; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 20; ++c) rows += "<c t=\"s\"><v>0</v></c>";
        rows += "</row>";
    }
    return rows;
}

// One 32 KB shared string in 40,000 cells: a few kilobytes packed, more
// than a gigabyte as cells.
TEST(SheetMends, OneSharedStringInManyCellsIsRefused) {
    KestTest::TempFolder folder;
    const fs::path file =
        workbookOf(folder, "many.xlsx", namingRows(2000), "<si><t>" + std::string(32 * 1024, 'x') + "</t></si>");
    // Makes sure the packed file really is small, so that the refusal below must come from the
    // size of the expanded cells and not from the size of the file.
    ASSERT_LT(fs::file_size(file), 64 * 1024);
    EXPECT_EQ(KestTest::errorMessage([&] { DocSheetIO::read(file, FormatID("xlsx")); }), tableTooLargeText);

    KestTest::TempFolder work;
    // The same refusal must come through the CSV recipe, and it must not leave a partly written
    // output file behind.
    EXPECT_EQ(KestTest::errorMessage([&] { Structured::run("sheet-csv", file, work / "out.csv", work.path(), {}); }),
              tableTooLargeText);
    EXPECT_FALSE(fs::exists(work / "out.csv"));
}

// Sheets that repeat their labels everywhere stay well inside the budget.
TEST(SheetMends, SharedStringsRepeatedByOrdinarySheetsAreRead) {
    KestTest::TempFolder folder;
    const fs::path file =
        workbookOf(folder, "labels.xlsx", namingRows(2000), "<si><t>" + std::string(1000, 'x') + "</t></si>");
    const auto sheets = DocSheetIO::read(file, FormatID("xlsx"));
    // The cell count is the same as in the refused workbook, only the string is shorter: 40,000
    // cells of 1000 characters make 40 million, against about 1.3 billion. The limit therefore
    // follows the text the cells hold, not their number.
    ASSERT_EQ(sheets.front().rows.size(), 2000u);
    EXPECT_EQ(sheets.front().rows[1999][19].text, std::string(1000, 'x'));
    KestTest::TempFolder work;
    // An empty message means that nothing was thrown.
    EXPECT_EQ(KestTest::errorMessage([&] { Structured::run("sheet-csv", file, work / "out.csv", work.path(), {}); }),
              "");
}

// Pairs the text as stored in the file with the text expected from it. Stored digits are read as a
// double and written in their shortest form, so 3.0 gives 3 and 1.2345678901234E+14 gives
// 123456789012340. 0.30000000000000004 stays long because it is a different double from 0.3. 1e999
// is too large for a double and keeps its stored text.
struct NumberCase {
    std::string stored, csv;
};

// Spellings writers store for doubles, and the shortest text that reads back.
const std::vector<NumberCase> numberCases = {
    {"9375.190000000001", "9375.19"},
    {"9375.1900000000005", "9375.19"},
    {"0.30000000000000004", "0.30000000000000004"},
    {"1E+21", "1e+21"},
    {"1234567890123456", "1234567890123456"},
    {"1.5E+300", "1.5e+300"},
    {"-0", "-0"},
    {"4.9406564584124654E-324", "5e-324"},
    {"5e-324", "5e-324"},
    {"3.0", "3"},
    {"100000", "100000"},
    {"1.2345678901234E+14", "123456789012340"},
    {"2.5E-7", "2.5e-07"},
    {"0.000123", "0.000123"},
    {"-12.50", "-12.5"},
    {"1e999", "1e999"},
};

TEST(SheetMends, WorkbookNumbersBecomeTheirShortestText) {
    KestTest::TempFolder folder;
    std::string rows, table;
    // The same stored spellings go into both formats, as cell text for xlsx and as the
    // office:value attribute for ods, so one list of expectations serves both readers. The list
    // index is also the row index when the results are checked.
    for (std::size_t i = 0; i < numberCases.size(); ++i) {
        rows += "<row><c><v>" + numberCases[i].stored + "</v></c></row>";
        table += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
                 numberCases[i].stored + "\"/></table:table-row>";
    }
    const std::vector<std::pair<fs::path, FormatID>> books = {
        {KestTest::workbook(folder, "n.xlsx", rows), FormatID("xlsx")},
        {KestTest::spreadsheet(folder, "n.ods", "<table:table table:name=\"n\">" + table + "</table:table>"),
         FormatID("ods")},
    };
    for (const auto& [book, format] : books) {
        const auto sheets = DocSheetIO::read(book, format);
        ASSERT_EQ(sheets.front().rows.size(), numberCases.size());
        for (std::size_t i = 0; i < numberCases.size(); ++i)
            EXPECT_EQ(sheets.front().rows[i][0].text, numberCases[i].csv) << book << " " << numberCases[i].stored;
    }
    KestTest::TempFolder work;
    Structured::run("sheet-csv", workbookOf(folder, "p.xlsx", rows, ""), work / "out.csv", work.path(), {});
    // Line breaks are put before each row but the first, so the expected file ends with the last
    // closing quote and no line break after it.
    std::string csv;
    // This writer quotes every cell.
    for (const NumberCase& c : numberCases) csv += (csv.empty() ? "\"" : "\r\n\"") + c.csv + "\"";
    EXPECT_EQ(KestTest::readText(work / "out.csv"), csv);
}

// A workbook saved by a python spreadsheet library; what it should read as
// is the shortest text of each double the file stores.
TEST(SheetMends, WorkbookFromOpenpyxlToCSVKeepsEveryDouble) {
    KEST_REQUIRE_PYTHON(python, "openpyxl");
    KestTest::TempFolder folder;
    // The expected texts come from the saved file and not from the values list, because the
    // library decides how many digits it stores. Python's repr gives the shortest text of a
    // double, and dropping ".0" matches our form. Python switches to an exponent only at 1e16 and
    // Numbers::text already at 2^53, so a whole number between the two added to the list would
    // fail.
    const fs::path script = folder.write("book.py", R"(import re, sys, zipfile, openpyxl
book = openpyxl.Workbook()
sheet = book.active
values = [9375.19, 9375.190000000001, 0.1 + 0.2, 1e21, -0.0, 5e-324, 3.0, 100000.0, 123456789012345.0, 2.5e-7,
          1 / 3, 1e-5, 1e300]
for i, v in enumerate(values, 1):
    sheet.cell(row=i, column=1, value=v)
book.save(sys.argv[1])
stored = re.findall(r"<v>([^<]*)</v>", zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode())
for v in stored:
    text = repr(float(v))
    print(text[:-2] if text.endswith(".0") else text)
)");
    // Errors are left out of the captured output here, since every line of it is taken as an
    // expected cell.
    const auto made = KestTest::runShell(python + " " + quoted(script) + " " + quoted(folder / "book.xlsx"));
    ASSERT_EQ(made.status, 0);
    const std::vector<std::string> want = KestTest::lines(made.out);
    const auto sheets = DocSheetIO::read(folder / "book.xlsx", FormatID("xlsx"));
    ASSERT_EQ(sheets.front().rows.size(), want.size());
    std::string csv;
    for (const std::string& text : want) csv += text + "\r\n";
    // Without the byte order mark the text is just the rows, one unquoted number each, and every
    // row ends in CR LF, the last included.
    EXPECT_EQ(DocCSV::write(sheets.front(), ',', false), csv);
    // The other expectations are computed by the script, so this one is tied to a literal to show
    // that the script printed what was intended.
    EXPECT_EQ(want[0], "9375.19");
}

} // namespace
