// test-label: docs
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocODT.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"

#include "Support/AttributedDump.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Feeds OpenDocument text to the ODT reader and compares the result as short strings, one for each
// paragraph or table. Cases place styles and a body into a fixed XML frame and read them in
// memory, with a shared styles part where formatting matters. Further tests expect exact messages
// for input that is not document content and for repeat counts that would make too many cells. The
// last two read whole packages from disk, one built here and one converted by the office suite.
std::vector<std::string> dump(const DocAttributed& doc) { return KestTest::attributedLines(doc); }

// The bodies below may use just the prefixes declared here. One that needs another, such as svg,
// must have it added first, or its XML is not valid under the namespace rules.
const char* const contentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\">";

// Styles land among the automatic styles of the content, apart from the named styles in stylesXML,
// which they may name as parents. Both strings are inserted as they are, so they must be
// well-formed XML.
std::string content(const std::string& styles, const std::string& body) {
    std::string out = contentHead;
    out.append("<office:automatic-styles>").append(styles);
    out.append("</office:automatic-styles><office:body><office:text>").append(body);
    out.append("</office:text></office:body></office:document-content>");
    return out;
}

// Supplies the values that the cases inherit. The default size is 10pt and Heading sets 20pt, so
// Heading_20_1 with 120% comes to 24pt, and its weight of 700 reads as bold. Code is a fixed-pitch
// face and Body is not. Loop names itself as parent, which would never end if the reader followed
// parents without a stop.
const char* const stylesXML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\">"
    "<office:font-face-decls><style:font-face style:name=\"Code\" style:font-pitch=\"fixed\"/>"
    "<style:font-face style:name=\"Body\" style:font-pitch=\"variable\"/></office:font-face-decls>"
    "<office:styles>"
    "<style:default-style style:family=\"paragraph\"><style:text-properties fo:font-size=\"10pt\"/>"
    "</style:default-style>"
    "<style:style style:name=\"Heading\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"20pt\"/>"
    "</style:style>"
    "<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\" style:parent-style-name=\"Heading\">"
    "<style:text-properties fo:font-size=\"120%\" fo:font-weight=\"700\"/></style:style>"
    "<style:style style:name=\"Loop\" style:family=\"paragraph\" style:parent-style-name=\"Loop\"/>"
    "</office:styles></office:document-styles>";

// The message a read of the content fails with, or "read".
std::string failure(const std::string& content) {
    // Content that is accepted gives "read", which shows up as a mismatch against the expected
    // message. Exceptions other than DocError pass through and fail the test.
    try {
        DocODT::read(content, "");
        return "read";
    } catch (const DocError& error) {
        return error.message();
    }
}

} // namespace

// Styles reach runs through parents, percentages, font faces and the
// default style; inline elements become the characters a text system shows.
TEST(DocODT, ResolvesStylesAndInlineElements) {
    struct Case {
        const char* name;
        // Percentages apply to the size inherited from outside. T1 asks for 50% inside a Heading
        // paragraph of 20pt and gives 10pt in fixed pitch. T2 takes the 50% from T1 but replaces
        // the face with Body, so it is also 10pt and loses the m. The blank between the two spans
        // stays at 20pt.
        std::string styles;
        // Line ends and runs of blanks in the XML collapse to one blank and vanish at the start of
        // a paragraph, while text:s adds exactly its count. The line end after "two" gives one
        // blank and the s element three more, so four stand before "three".
        std::string body;
        // A run reads [text|size|traits|link], with b, i and m for bold, italic and fixed pitch,
        // and @ for an attachment. L1{decimal} gives the list level and marker kind, and the
        // marker itself stands between tabs in the text. Th opens a table, with or without header
        // rows in the source; each bracket after it is a row with its cells split by bars. A
        // paragraph without text is an empty string.
        std::vector<std::string> expected;
    };
    // Some results need a second look. A repeat of 3 followed by an empty cell gives four cells,
    // x|x|x| with the last one empty, and a repeat of 0 still gives one cell. A table without rows
    // gives no line. In a list, an item that holds just a table uses no number, so "b" is 2. A
    // start value of 7 gives "g" in a lettered list. The literal with the line separator is split
    // before "five" because f is a hex digit and would be taken into the escape.
    const std::vector<Case> cases = {
        {"default size from the default style", "", "<text:p>plain</text:p>", {"[plain|10|]"}},
        {"percentage of the parent's size, weight as a number",
         "",
         "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Title</text:h>",
         {"[Title|24|b]"}},
        {"automatic style over a shared parent",
         "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Heading\">"
         "<style:text-properties fo:font-style=\"italic\"/></style:style>",
         "<text:p text:style-name=\"P1\">x</text:p>",
         {"[x|20|i]"}},
        {"text style inside a paragraph style, fixed-pitch face",
         "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties style:font-name=\"Code\" "
         "fo:font-size=\"50%\"/></style:style>"
         "<style:style style:name=\"T2\" style:family=\"text\" style:parent-style-name=\"T1\">"
         "<style:text-properties style:font-name=\"Body\"/></style:style>",
         "<text:p text:style-name=\"Heading\">a <text:span text:style-name=\"T1\">code</text:span> "
         "<text:span text:style-name=\"T2\">body</text:span></text:p>",
         {"[a |20|][code|10|m][ |20|][body|10|]"}},
        {"a loop of parents ends", "", "<text:p text:style-name=\"Loop\">still read</text:p>", {"[still read|10|]"}},
        {"white space collapses; s, tab and line-break stay",
         "",
         "<text:p>\n  one   two\n<text:s text:c=\"3\"/>three<text:tab/>four<text:line-break/>five</text:p>",
         {"[one two    three\tfour\xE2\x80\xA8"
          "five|10|]"}},
        {"links keep targets, frames are attachments, notes are left out",
         "",
         "<text:p>see <text:a xlink:href=\"https://example.org/a\">here</text:a>"
         "<draw:frame><draw:image/></draw:frame><text:note><text:note-body><text:p>note</text:p></text:note-body>"
         "</text:note> end</text:p>",
         {"[see |10|][here|10||https://example.org/a][\xEF\xBF\xBC|10|@][ end|10|]"}},
        {"a table between paragraphs: header rows, covered cells kept empty",
         "",
         "<text:p>before</text:p><table:table><table:table-column table:number-columns-repeated=\"3\"/>"
         "<table:table-header-rows><table:table-row><table:table-cell table:number-columns-spanned=\"2\">"
         "<text:p>h</text:p></table:table-cell><table:covered-table-cell/><table:table-cell><text:p>h3</text:p>"
         "</table:table-cell></table:table-row></table:table-header-rows><table:table-row>"
         "<table:table-cell><text:p>a</text:p></table:table-cell><table:covered-table-cell/>"
         "<table:table-cell><text:p>b</text:p></table:table-cell></table:table-row></table:table>"
         "<text:p>after</text:p>",
         {"[before|10|]", "Th[h||h3][a||b]", "[after|10|]"}},
        {"repeated cells and rows, row groups, an empty row, a table without rows",
         "",
         "<table:table><table:table-row-group><table:table-rows><table:table-row table:number-rows-repeated=\"2\">"
         "<table:table-cell table:number-columns-repeated=\"3\"><text:p>x</text:p></table:table-cell>"
         "<table:table-cell/></table:table-row></table:table-rows></table:table-row-group><table:table-row/>"
         "<table:table-row><text:soft-page-break/><table:table-cell table:number-columns-repeated=\"0\">"
         "<text:p>y</text:p></table:table-cell></table:table-row></table:table>"
         "<table:table><table:table-column/></table:table>",
         {"Th[x|x|x|][x|x|x|][][y]"}},
        {"cell text: paragraphs as lines, list markers and frames left out, nested tables flattened",
         "",
         "<table:table><table:table-row><table:table-cell><text:p>one <text:span>two</text:span></text:p>"
         "<text:p>three<text:line-break/>four<draw:frame/></text:p>"
         "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
         "<table:table><table:table-row><table:table-cell><text:p>i1</text:p></table:table-cell>"
         "<table:table-cell><text:p>i2</text:p></table:table-cell></table:table-row><table:table-row>"
         "<table:table-cell><text:p>i3</text:p></table:table-cell></table:table-row></table:table>"
         "<text:p>  </text:p></table:table-cell></table:table-row></table:table>",
         {"Th[one two\nthree\nfour\nitem\ni1 | i2\ni3]"}},
        {"a list around a table keeps its count",
         "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
         "</text:list-style>",
         "<text:list text:style-name=\"N\"><text:list-item><text:p>a</text:p></text:list-item><text:list-item>"
         "<table:table><table:table-row><table:table-cell><text:list><text:list-item><text:p>in</text:p>"
         "</text:list-item></text:list></table:table-cell></table:table-row></table:table></text:list-item>"
         "<text:list-item><text:p>b</text:p></text:list-item></text:list>",
         {"L1{decimal} [\t1.\ta|10|]", "Th[in]", "L1{decimal} [\t2.\tb|10|]"}},
        {"lists: nesting, level styles, numbering that restarts below",
         "<text:list-style style:name=\"L\"><text:list-level-style-number text:level=\"1\" style:num-format=\"a\"/>"
         "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"\xE2\x97\xA6\"/></text:list-style>",
         "<text:list text:style-name=\"L\"><text:list-item><text:p>one</text:p><text:list><text:list-item>"
         "<text:p>in</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>two</text:p>"
         "</text:list-item><text:list-item text:start-value=\"7\"><text:p>seven</text:p></text:list-item>"
         "</text:list>",
         {"L1{lower-alpha} [\ta.\tone|10|]", "L2{circle} [\t\xE2\x97\xA6\tin|10|]", "L1{lower-alpha} [\tb.\ttwo|10|]",
          "L1{lower-alpha} [\tg.\tseven|10|]"}},
        {"a list style from the paragraph style; empty items carry no marker",
         "<style:style style:name=\"P5\" style:family=\"paragraph\" style:list-style-name=\"N\"/>"
         "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
         "</text:list-style>",
         "<text:list><text:list-item><text:p text:style-name=\"P5\">x</text:p></text:list-item><text:list-item>"
         "<text:p text:style-name=\"P5\"/></text:list-item></text:list>",
         {"L1{decimal} [\t1.\tx|10|]", ""}},
    };
    for (const Case& c : cases) {
        // Caught inside the loop, so a case that is refused is reported under its name and the
        // remaining cases still run.
        try {
            EXPECT_EQ(dump(DocODT::read(content(c.styles, c.body), stylesXML)), c.expected) << c.name;
        } catch (const DocError& error) {
            ADD_FAILURE() << c.name << ": " << error.message();
        }
    }
}

TEST(DocODT, RefusesWhatIsNotDocumentContent) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The entity case needs its DOCTYPE after the XML declaration and before the root. It
    // therefore writes its own declaration and cuts the one that content() puts in front, by
    // length. That literal must stay as long as the start of contentHead. The rest is an ordinary
    // document, so it is the declared entity that gets it refused.
    const std::vector<Case> cases = {
        {"not XML", "plain words"},
        {"entities declared", "<?xml version=\"1.0\"?><!DOCTYPE office:document-content [<!ENTITY a \"aaaa\">]>" +
                                  content("", "<text:p>&a;</text:p>")
                                      .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size())},
        {"another root", "<?xml version=\"1.0\"?><html/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.content), docUnreadableText) << c.name;
}

// A few bytes of repeat counts ask for more cells, or more copied text, than
// the budget allows: the reader refuses before it makes them.
TEST(DocODT, RepeatsStayWithinTheCellBudget) {
    // Makes a table of one row and one cell, with room for a repeat count on either or both, so a
    // case shows just the attributes that matter.
    auto cells = [](const std::string& rowAttributes, const std::string& cellAttributes, const std::string& text) {
        return content("", "<table:table><table:table-row " + rowAttributes + "><table:table-cell " + cellAttributes +
                               "><text:p>" + text + "</text:p></table:table-cell></table:table-row></table:table>");
    };
    struct Case {
        const char* name;
        std::string content;
    };
    // The counts have to be judged together: 100000 rows of 100000 columns make 10,000,000,000
    // cells. Rows without cells count too, and so does text, where 1000 letters copied a million
    // times make 1,000,000,000. A number too long for 64 bits must end in the same refusal and not
    // fall back to a single cell. The case one past docCellBudget follows the constant if it
    // changes.
    const std::vector<Case> cases = {
        {"a trillion columns", cells("", "table:number-columns-repeated=\"1000000000000\"", "x")},
        {"a trillion rows", cells("table:number-rows-repeated=\"1000000000000\"", "", "x")},
        {"a trillion empty rows", content("", "<table:table><table:table-row table:number-rows-repeated="
                                              "\"1000000000000\"/></table:table>")},
        {"rows times columns",
         cells("table:number-rows-repeated=\"100000\"", "table:number-columns-repeated=\"100000\"", "")},
        {"one past the budget",
         cells("", "table:number-columns-repeated=\"" + std::to_string(docCellBudget + 1) + "\"", "")},
        {"a count beyond 64 bits", cells("", "table:number-columns-repeated=\"99999999999999999999999\"", "x")},
        {"long text copied a million times",
         cells("", "table:number-columns-repeated=\"1000000\"", std::string(1000, 'w'))},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.content), docTableTooLargeText) << c.name;
}

// A crafted package read by file type, as a conversion reads it.
TEST(DocODT, HostilePackageFailsWithItsMessage) {
    TempFolder folder;
    const fs::path file = folder / "bomb.odt";
    {
        // The mimetype entry goes in first, as the OpenDocument package format asks. The package
        // has no styles part, so the content alone has to lead to the failure.
        DocZipWriter zip(file);
        zip.add("mimetype", "application/vnd.oasis.opendocument.text", false);
        // Both counts are 1048576, or 2 to the power of 20, so a few hundred bytes ask for 2 to
        // the power of 40 cells, about 1.1 trillion.
        zip.add("content.xml",
                content("", "<table:table><table:table-row table:number-rows-repeated=\"1048576\">"
                            "<table:table-cell table:number-columns-repeated=\"1048576\"><text:p>x</text:p>"
                            "</table:table-cell></table:table-row></table:table>"),
                true);
        // A zip file keeps its directory at the end, so the package has to be closed before it is
        // read back.
        zip.close();
    }
    try {
        DocIO::read(file);
        // Reached only if the read returned; without this line an accepted package would pass the
        // test unnoticed.
        ADD_FAILURE() << "read";
    } catch (const DocError& error) {
        // Compared with the literal text and not with docTableTooLargeText, so a change of the
        // wording has to be made here as well.
        EXPECT_EQ(error.message(), "표가 너무 커요.");
    }
}

// The same flat document the RTF reader is checked with, packed by the
// office suite: both readers deliver the same paragraphs, but this one keeps
// the table.
TEST(DocODT, ReadsOfficeSuitePackage) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path source = fs::path(KEST_FIXTURES) / "Docs" / "report.fodt";
    // A profile inside the temporary folder keeps this run apart from the user's own settings and
    // from an office instance that is already open. The suite names its output after the source,
    // so report.fodt becomes report.odt in the same folder, where the last line looks for it.
    const std::string command = "soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                                " --headless --convert-to odt --outdir '" + folder.path().string() + "' '" +
                                source.string() + "' >/dev/null 2>&1";
    // Ends the test if the conversion fails, since there would be no package to read.
    ASSERT_EQ(KestTest::runShell(command).status, 0);
    // Bullets appear as the characters U+2022 and U+25E6, and the picture as the placeholder
    // U+FFFC. After the inner bullet the list returns to level 1, and the numbered list that
    // follows the paragraph starts at 1. The line break in "Line one" is U+2028, so both lines
    // stay in one paragraph.
    const std::vector<std::string> expected = {
        "[Quarterly report|24|b]",
        "[Second level|18|b]",
        "[Third level|16|b]",
        "[Bold at fourteen|14|b]",
        "[Plain words with |12|][bold|12|b][, |12|][italic|12|i][ and |12|][mono|12|m][ parts and a |12|]"
        "[link text|12||https://example.org/page][.|12|]",
        "L1{disc} [\t\xE2\x80\xA2\tfirst bullet|12|]",
        "L2{circle} [\t\xE2\x97\xA6\tinner bullet|12|]",
        "L1{disc} [\t\xE2\x80\xA2\tsecond bullet|12|]",
        "[Between lists.|12|]",
        "L1{decimal} [\t1.\tstep one|12|]",
        "L1{decimal} [\t2.\tstep two|12|]",
        "[Picture here |12|][\xEF\xBF\xBC|12|@][ after it.|12|]",
        "[Line one\xE2\x80\xA8line two\ttabbed|12|]",
        "Th[cell a|cell b]",
        "[한글 문장과 café|12|]",
    };
    // This form of read takes the path of a package and finds the content and styles inside it,
    // whereas the cases above pass both as strings.
    EXPECT_EQ(dump(DocODT::read(folder / "report.odt")), expected);
}
