// test-label: hwpx
#include "KestCore/Engines/Docs/Word/DocHWPXEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include "Support/ArchiveFixtures.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/TestSupport.hpp"
#include "WordDump.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Builds a request for a single conversion step, so the original format is the same as the edge's
// source.
ConvertRequest request(const fs::path& input, const fs::path& output, const FormatID& from, const FormatID& to,
                       const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = from;
    r.edge.to = to;
    r.edge.cost = 12;
    r.original = from;
    r.work = work;
    return r;
}

// Converts one file and returns the output path, which lets a test feed the result straight into
// the next conversion. The source format is taken from the input's extension, so input files must
// be named for what they contain.
fs::path convert(const fs::path& input, const fs::path& output, const FormatID& to, const TempFolder& folder) {
    CancelToken cancel;
    const FormatID from(input.extension().string());
    DocHWPXEngine().convert(request(input, output, from, to, folder / "work"), {}, cancel);
    return output;
}

// Counts non-overlapping matches by walking the regex iterator to its end. The line patterns
// passed in consume the newline before a marker but not the one after the line, so adjacent lines
// are each counted.
std::size_t matches(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// Headings, list items (the writer keeps ordered markers as text), table rows
// and the words, which must survive the trip through HWPX.
struct Shape {
    // The defaulted comparison covers all four fields, so one equality check compares both
    // structure and words.
    std::size_t headings = 0, items = 0, tableRows = 0;
    std::string words;
    bool operator==(const Shape&) const = default;
};
// GoogleTest uses this operator to print both shapes when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << s.headings << " headings, " << s.items << " items, " << s.tableRows << " rows: " << s.words;
}

// Markdown numbers every ordered item "1.", while HWPX keeps the numbers as
// text, so list markers carry no words here.
Shape shape(const std::string& markdown) {
    // Strips the marker but puts back the newline captured in $1, so "1. 하나" and "- 하나" both
    // reduce to the same word.
    const std::string text = std::regex_replace(markdown, std::regex(R"((^|\n)[ \t]*(\d+[.)]|[-*+])[ \t]+)"), "$1");
    std::string words;
    // The loop variable is unsigned because std::isalnum is undefined for negative values. Bytes
    // from 0x80 up are kept so UTF-8 Hangul survives, and any other run of characters becomes one
    // space: "**굵게** 글" gives "굵게 글", so emphasis and punctuation don't affect the comparison.
    for (unsigned char c : text)
        if (std::isalnum(c) || c >= 0x80) words += static_cast<char>(c);
        else if (!words.empty() && words.back() != ' ') words += ' ';
    // The counts use the untouched Markdown, since the stripped text has already lost its list
    // markers.
    return {matches(markdown, R"((^|\n)#{1,6} )"), matches(markdown, R"((^|\n)[ \t]*([-*+]|\d+\.) )"),
            matches(markdown, R"((^|\n)\| )"), words};
}

// Tests below depend on the counts in this page: three headings and a table of three rows.
// Changing it means updating those numbers.
const char* const reportHTML = R"(<html><head><meta charset="utf-8"><title>보고서</title></head><body>
<h1>보고서 제목</h1>
<p>첫 문단은 <b>굵게</b> 그리고 <i>기울임</i> 글자.</p>
<h2>목록</h2>
<ul><li>사과</li><li>배</li></ul>
<ol><li>하나</li><li>둘</li></ol>
<table><tr><th>이름</th><th>값</th></tr><tr><td>가</td><td>1</td></tr><tr><td>나</td><td>2</td></tr></table>
<h3>끝</h3>
<p>마지막 문단.</p>
</body></html>
)";

} // namespace

TEST(DocHWPXEngine, EveryEdgeNamesKnownFormats) {
    const auto edges = DocHWPXEngine().edges();
    // Pins the number of edges, so adding or removing a conversion must be matched here.
    EXPECT_EQ(edges.size(), 9u);
    for (const ConversionEdge& edge : edges) {
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.to)) << edge.to.raw;
    }
}

TEST(DocHWPXEngine, AnOfficeSuiteDocumentKeepsItsShapeThroughHWPX) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    folder.write("report.html", reportHTML);
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(folder.path()) + " && " + KestTest::officeCommand(folder) +
                                 " --convert-to 'docx:MS Word 2007 XML' report.html >/dev/null 2>&1")
                  .status,
              0);
    const fs::path docx = folder / "report.docx";
    // A zero exit status alone doesn't prove that the file was written.
    ASSERT_TRUE(fs::exists(docx));
    const fs::path direct = folder / "direct.md";
    // The baseline is the same Word file turned into Markdown without passing through HWPX.
    // Comparing with it, not with the HTML, keeps changes made by the office suite out of the
    // result.
    DocIO::write(DocIO::read(docx, std::nullopt, nullptr), direct, FormatID("md"), nullptr);

    const fs::path hwpx = convert(docx, folder / "out" / "report.hwpx", "hwpx", folder);
    const fs::path back = convert(hwpx, folder / "back" / "report.md", "md", folder);
    const Shape expected = shape(KestTest::readText(direct));
    // Fixed numbers guard against both sides being equally empty, which the shape comparison alone
    // would accept.
    EXPECT_EQ(expected.headings, 3u);
    // Three table rows plus the Markdown delimiter row, which also starts with "| ".
    EXPECT_EQ(expected.tableRows, 4u);
    EXPECT_EQ(shape(KestTest::readText(back)), expected) << KestTest::readText(back);

    // And back to a Word document through our own writer.
    const fs::path again = convert(hwpx, folder / "again" / "report.docx", "docx", folder);
    const fs::path againMD = folder / "again.md";
    DocIO::write(DocIO::read(again, std::nullopt, nullptr), againMD, FormatID("md"), nullptr);
    EXPECT_EQ(shape(KestTest::readText(againMD)), expected);
}

TEST(DocHWPXEngine, MarkdownToHWPXToWordKeepsHeadingsListsTablesAndText) {
    TempFolder folder;
    const fs::path md = folder.write("notes.md", "# 제목\n\n본문 **굵게** 글.\n\n- 하나\n- 둘\n\n"
                                                 "| a | b |\n|---|---|\n| 1 | 2 |\n\n## 둘째\n\n끝.\n");
    const fs::path hwpx = convert(md, folder / "o" / "notes.hwpx", "hwpx", folder);
    const fs::path docx = convert(hwpx, folder / "o" / "notes.docx", "docx", folder);
    // Compares exact blocks, so order, the bold run and the header row are all checked after two
    // conversions. The extra parentheses keep the preprocessor from splitting the braced list at
    // its commas.
    EXPECT_EQ(KestTest::dump(DocIO::read(docx, std::nullopt, nullptr).blocks),
              (std::vector<std::string>{"h1[제목|]", "p[본문 |][굵게|b][ 글.|]", "list 0u[하나|] 0u[둘|]",
                                        "table+h (a,b) (1,2)", "h2[둘째|]", "p[끝.|]"}));
}

TEST(DocHWPXEngine, AnEPUBFromPandocBecomesHWPXWithItsChapters) {
    KEST_REQUIRE_PROGRAM("pandoc");
    TempFolder folder;
    folder.write("report.html", reportHTML);
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(folder.path()) +
                                 " && pandoc -f html -t epub3 -o report.epub report.html 2>/dev/null")
                  .status,
              0);
    const fs::path hwpx = convert(folder / "report.epub", folder / "o" / "report.hwpx", "hwpx", folder);
    const std::string back = KestTest::readText(convert(hwpx, folder / "o" / "report.md", "md", folder));
    // Checks only selected phrases and the table rows, not the whole shape, because pandoc adds
    // material of its own to an EPUB, such as a title page.
    for (const char* words : {"보고서 제목", "굵게", "사과", "마지막 문단."})
        EXPECT_NE(back.find(words), std::string::npos) << words << " in\n" << back;
    EXPECT_EQ(shape(back).tableRows, 4u) << back; // the delimiter row counts
}

TEST(DocHWPXEngine, ACancelBeforeWritingLeavesNoOutput) {
    TempFolder folder;
    const fs::path md = folder.write("a.md", "# x\n");
    CancelToken cancel;
    // The token is cancelled before convert() is called, so the outcome doesn't depend on timing.
    cancel.cancel();
    const fs::path out = folder / "o" / "a.hwpx";
    EXPECT_THROW(DocHWPXEngine().convert(request(md, out, "md", "hwpx", folder / "work"), {}, cancel), CancelledError);
    // Throwing is not enough: a file left at the output path could be mistaken for a finished
    // conversion.
    EXPECT_FALSE(fs::exists(out));
}
