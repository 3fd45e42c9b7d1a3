// test-label: docs
// Document conversions through the built program, on files the office suite
// writes from our own flat documents.
#include "KestCore/Engines/Media/MediaEngines.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;

const fs::path fixtures = fs::path(KEST_FIXTURES) / "Docs";

using KestTest::quoted;

// report.fodt as RTF and ODT, made once for all tests here.
class OfficeReport : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since starting the office suite is slow. gtest
    // builds a new fixture object for each test, so the folder has to be static to be shared.
    // Without soffice, folder_ stays null and SetUp has to deal with that.
    static void SetUpTestSuite() {
        if (!KestTest::findProgram("soffice")) return;
        folder_ = new TempFolder;
        for (const char* format : {"rtf", "odt"}) {
            // A profile of its own inside the temporary folder keeps this run apart from an office
            // suite the user has open and from that user's settings.
            const std::string command = "soffice -env:UserInstallation=file://" + (*folder_ / "profile").string() +
                                        " --headless --convert-to " + format + " --outdir " + quoted(folder_->path()) +
                                        " " + quoted(fixtures / "report.fodt") + " >/dev/null 2>&1";
            // The exit status is not looked at here; SetUp checks for the two files instead.
            KestTest::runShell(command);
        }
    }
    // Also runs when soffice was not found; deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // The program check has to come first: without soffice folder_ is null, and the next statement
    // dereferences it.
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("soffice");
        ASSERT_TRUE(fs::exists(*folder_ / "report.rtf") && fs::exists(*folder_ / "report.odt"))
            << "the office suite made no report";
    }
    static fs::path report(const std::string& ext) { return *folder_ / ("report." + ext); }

    static TempFolder* folder_;
};
TempFolder* OfficeReport::folder_ = nullptr;

// Words in order; runs of white space and marks without letters or digits
// (bullets, table rules) do not count.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so Hangul and accented letters
        // count as word characters without decoding. The cast matters because isalnum is undefined
        // for a negative char.
        const bool hasWord = std::any_of(word.begin(), word.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
        });
        // The bullet itself consists of such high bytes and would pass the test above, so it is
        // dropped by name. For example, "• first -- bullet" gives "first" and "bullet".
        if (hasWord && word != "•") out.push_back(word);
    }
    return out;
}

// The one file in a folder, or an empty path.
fs::path onlyFile(const fs::path& folder) {
    const auto names = KestTest::fileNames(folder);
    return names.size() == 1 ? folder / names[0] : fs::path();
}

// The markup with line feeds removed, so that nesting reads on one line.
std::string flat(std::string text) {
    std::erase(text, '\n');
    return text;
}

} // namespace

// Both formats are held to one table of expected markup, so a difference between the RTF and the
// ODT reader shows up as a failure for one extension.
TEST_F(OfficeReport, RTFAndODTBecomeHTMLWithHeadingsListsAndLinks) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KestTest::IsolatedHome home;
    for (const std::string ext : {"rtf", "odt"}) {
        // A new folder for each format; otherwise the report.html made from RTF could pass for the
        // one from ODT.
        TempFolder out;
        const auto result = runProgram({"convert", report(ext).string(), "--to", "html", "-o", out.path().string()});
        ASSERT_EQ(result.exit, 0) << ext << ": " << result.err;
        const fs::path page = out / "report.html";
        ASSERT_TRUE(fs::exists(page)) << ext;
        EXPECT_EQ(KestTest::runShell("xmllint --html --noout " + quoted(page) + " 2>&1").status, 0) << ext;
        // The parser check above reads the page as written; only the copy searched below loses its
        // line feeds.
        const std::string html = flat(KestTest::readText(page));
        struct Case {
            std::string what, markup;
            bool present;
        };
        // Headings follow from size and weight together: bold at 24, 18 and 16 points gives h1, h2
        // and h3, while bold at 14 stays a paragraph. An entry with present set to false turns the
        // check around, so the picture must leave no img tag at all.
        const std::vector<Case> cases{
            {"24 pt bold", "<h1>Quarterly report</h1>", true},
            {"18 pt bold", "<h2>Second level</h2>", true},
            {"16 pt bold", "<h3>Third level</h3>", true},
            {"14 pt bold stays a paragraph", "<p><strong>Bold at fourteen</strong></p>", true},
            {"link", "href=\"https://example.org/page\">link text</a>", true},
            {"inner bullet nests",
             "<li>first bullet<ul><li>inner bullet</li></ul></li><li>second "
             "bullet</li>",
             true},
            {"numbered", "<ol><li>step one</li><li>step two</li></ol>", true},
            {"picture gone", "<img", false},
            {"Hangul", "한글 문장과 café", true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(html.find(c.markup) != std::string::npos, c.present) << ext << ", " << c.what << "\n" << html;
        // Rules out that the 14 point line, or other small bold text, turns into a lower heading
        // level.
        EXPECT_EQ(html.find("<h4"), std::string::npos) << ext;

        const auto md = runProgram({"convert", report(ext).string(), "--to", "md", "-o", out.path().string()});
        ASSERT_EQ(md.exit, 0) << ext << ": " << md.err;
        // With pandoc installed the planner hands rtf and odt to md to it (the
        // cheaper edge), so only the words are the same whichever engine ran.
        const std::string markdown = KestTest::readText(out / "report.md");
        // Inside this loop words is the phrase looked for and hides the helper function of that
        // name.
        for (const char* words : {"Quarterly report", "Second level", "Third level"})
            EXPECT_NE(markdown.find(words), std::string::npos) << ext << ", " << words << "\n" << markdown;
    }
}

// ODT and RTF the office suite writes from a page with a table reach every
// table target with the table's rows, a merged cell as an empty one in ODT
// (its RTF writes the merged cell as one).
TEST(KestrandDocs, RichTextTablesReachSheetsAndPages) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("unzip");
    KestTest::IsolatedHome home;
    TempFolder folder;
    // The last cell of the 사과 row has a comma and quotation marks to exercise CSV quoting, and the
    // last row has a cell spanning two columns. The paragraphs around the table show whether text
    // outside it is kept.
    const fs::path page = folder.write(
        "stock.html", "<html><body><p>Before the table.</p><table border=\"1\"><tr><th>이름</th><th>수량</th>"
                      "<th>비고</th></tr><tr><td>사과</td><td>3</td><td>red, \"fresh\"</td></tr><tr>"
                      "<td colspan=\"2\">merged</td><td>end</td></tr></table><p>After.</p></body></html>");
    struct Case {
        std::string ext, filter, lastRow, lastCells;
    };
    // In filter, the part before the colon is the extension and the rest names the office suite's
    // export filter. The RTF filter name contains spaces, so the command below puts it in single
    // quotes. The expected last row has three fields for ODT but two for RTF.
    const std::vector<Case> cases = {
        {"odt", "odt:writer8", "merged,,end", "<tr><td>merged</td><td></td><td>end</td></tr>"},
        {"rtf", "rtf:Rich Text Format", "merged,end", "<tr><td>merged</td><td>end</td></tr>"},
    };
    for (const Case& c : cases) {
        const std::string command = "soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                                    " --headless --convert-to '" + c.filter + "' --outdir " + quoted(folder.path()) +
                                    " " + quoted(page) + " >/dev/null 2>&1";
        ASSERT_EQ(KestTest::runShell(command).status, 0) << c.ext;
        const fs::path source = folder / ("stock." + c.ext);
        ASSERT_TRUE(fs::exists(source)) << "the office suite made no " << c.ext;

        // The three targets share one folder, as their extensions differ, but each source format
        // gets a new one so that no earlier result is read by mistake.
        TempFolder out;
        for (const char* target : {"csv", "xlsx", "html"}) {
            const auto result = runProgram({"convert", source.string(), "--to", target, "-o", out.path().string()});
            ASSERT_EQ(result.exit, 0) << c.ext << " to " << target << ": " << result.err;
        }
        std::string csv = KestTest::readText(out / "stock.csv");
        // With the carriage returns gone, the comparison holds for either kind of line end.
        std::erase(csv, '\r');
        // The file must open with the UTF-8 byte order mark. A field with a comma or quotation
        // marks is wrapped in quotes and its inner quotes are doubled, so red, "fresh" becomes
        // "red, ""fresh""".
        EXPECT_EQ(csv, "\xEF\xBB\xBF이름,수량,비고\n사과,3,\"red, \"\"fresh\"\"\"\n" + c.lastRow + "\n") << c.ext;
        const fs::path xlsx = out / "stock.xlsx";
        // unzip -p prints a package member to standard output, so nothing has to be unpacked.
        EXPECT_NE(KestTest::runShell("unzip -p " + quoted(xlsx) + " xl/workbook.xml").out.find("name=\"표 1\""),
                  std::string::npos)
            << c.ext;
        // Texts stand in the shared-string table, numbers in the sheet.
        const std::string sheet =
            KestTest::runShell("unzip -p " + quoted(xlsx) + " xl/worksheets/sheet1.xml xl/sharedStrings.xml").out;
        // B2 must have no type attribute, which makes its value the number 3. A text cell would
        // carry t="s" and an index into the shared strings instead.
        for (const char* cell : {"사과", "<c r=\"B2\"><v>3</v></c>", "merged"})
            EXPECT_NE(sheet.find(cell), std::string::npos) << c.ext << ", " << cell << "\n" << sheet;
        const std::string html = flat(KestTest::readText(out / "stock.html"));
        // Searching for the row, the table's end and the next paragraph as one piece shows that no
        // row follows the merged one and that the text after the table stays in place.
        EXPECT_NE(html.find(c.lastCells + "</table><p>After.</p>"), std::string::npos) << c.ext << "\n" << html;
    }
}

TEST_F(OfficeReport, PlainTextHasTheWordsOfAnotherReader) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KestTest::IsolatedHome home;
    TempFolder out;
    const auto result = runProgram({"convert", report("rtf").string(), "--to", "txt", "-o", out.path().string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::vector<std::string> ours = words(KestTest::readText(out / "report.txt"));
    const auto theirs = KestTest::runShell("pandoc -f rtf -t plain " + quoted(report("rtf")));
    ASSERT_EQ(theirs.status, 0);
    // The other reader drops a link's text; every word it keeps is ours too,
    // in the same order.
    std::size_t at = 0;
    // This checks for an ordered subsequence: each search starts just past the previous match.
    // Ours as "a link b" accepts theirs as "a b" but not "b a", and a word they have twice must
    // occur twice in ours. Extra words of ours are allowed.
    for (const std::string& word : words(theirs.out)) {
        const auto found = std::find(ours.begin() + static_cast<std::ptrdiff_t>(at), ours.end(), word);
        ASSERT_NE(found, ours.end()) << "missing or out of order: " << word;
        at = static_cast<std::size_t>(found - ours.begin()) + 1;
    }
    // The loop cannot notice that this word is missing, because the other reader does not print
    // it.
    EXPECT_NE(std::find(ours.begin(), ours.end(), "link"), ours.end());
}

TEST(KestrandDocs, KoreanCodePageRTFReadsAsHangul) {
    KestTest::IsolatedHome home;
    TempFolder out;
    const auto result =
        runProgram({"convert", (fixtures / "korean-949.rtf").string(), "--to", "txt", "-o", out.path().string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    // onlyFile takes the result whatever its name, provided the run left exactly one file. Going
    // through words makes the check independent of line breaks and spacing, so only the decoded
    // text and its order count.
    EXPECT_EQ(words(KestTest::readText(onlyFile(out.path()))),
              (std::vector<std::string>{"한글", "보고서입니다", "목차", "table"}));
}

TEST(KestrandDocs, WindowsTextWithFormFeedsKeepsItsPageBreaks) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    // Three pages with two form feeds between them, each form feed at the start of a line after a
    // CRLF.
    const fs::path notes = folder.write("notes.txt", "First page line\r\nsecond line\r\n\fSecond page\r\n\fThird\r\n");
    TempFolder out;
    const auto result = runProgram({"convert", notes.string(), "--to", "html", "-o", out.path().string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string html = KestTest::readText(out / "notes.html");
    // Neither control character may survive into the page: line ends are normalised and form feeds
    // become markup.
    EXPECT_EQ(html.find('\r'), std::string::npos);
    EXPECT_EQ(html.find('\f'), std::string::npos);
    std::size_t breaks = 0;
    // Counts the text anywhere in the page, so a style rule of that name would count as well. Two
    // form feeds must give two breaks, with none before the first page or after the last.
    for (std::size_t at = html.find("page-break"); at != std::string::npos; at = html.find("page-break", at + 1))
        ++breaks;
    EXPECT_EQ(breaks, 2u) << html;
    const auto first = html.find("First page line"), second = html.find("Second page"), third = html.find("Third");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, html.find("page-break"));
    EXPECT_LT(html.find("page-break"), second);
    EXPECT_LT(second, third);
}

TEST(KestrandDocs, BadInputsFailWithAMessageAndLeaveNothing) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    // The braces balance, so depth alone is the difficulty. A reader that recursed once per group
    // could run out of stack here; the test wants an ordinary failure with exit status 1.
    std::string deep(100000, '{');
    deep = "{\\rtf1 " + deep + "x" + std::string(100000, '}') + "}";
    struct Case {
        std::string name, file, bytes;
        std::string message; // a part of the error; empty: any clear message
    };
    std::vector<Case> cases{
        {"empty RTF", "empty.rtf", "", ""},
        {"truncated RTF", "cut.rtf", "{\\rtf1\\ansi {\\b Title}\\par Hello wor", ""},
        {"100,000 nested groups", "deep.rtf", deep, ""},
        {"text named as ODT", "plain.odt", "just some words, not a package\n", ""},
    };
    if (KestTest::findProgram("zip")) {
        // A package whose content declares entities of its own.
        const fs::path pack = folder / "pack";
        fs::create_directories(pack / "META-INF");
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete on disk before zip runs.
        std::ofstream(pack / "mimetype") << "application/vnd.oasis.opendocument.text";
        std::ofstream(pack / "content.xml") << "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a "
                                               "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                               "<office:document-content "
                                               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><"
                                               "office:body><office:text>"
                                               "<text:p>&b;</text:p></office:text></office:body></"
                                               "office:document-content>";
        // The OpenDocument format wants mimetype as the first entry, stored without compression.
        // Hence two calls: the first creates the archive with -0, the second adds the content to
        // it. The entity b expands to four times ten characters, only 40, so the size of the
        // expansion is not what makes this input bad.
        KestTest::runShell("cd " + quoted(pack) + " && zip -q -X -0 ../entities.odt mimetype && zip -q -X -r " +
                           "../entities.odt content.xml");
        // The bytes stay empty because the file already exists, and the loop below writes only
        // files that do not.
        cases.push_back({"ODT declaring entities", "entities.odt", "", ""});
    } else {
        ADD_FAILURE() << "needs the program zip for the entity case";
    }
    for (const Case& c : cases) {
        const fs::path input = folder / c.file;
        if (!fs::exists(input)) folder.write(c.file, c.bytes);
        TempFolder out;
        const auto result = runProgram({"convert", input.string(), "--to", "html", "-o", out.path().string()});
        EXPECT_EQ(result.exit, 1) << c.name;
        EXPECT_FALSE(result.err.empty()) << c.name;
        // Besides being there, the message must not contain the program's name followed by a
        // colon.
        EXPECT_EQ(result.err.find("Kestrand:"), std::string::npos) << c.name << ": " << result.err;
        // A new output folder for each case means that one leftover file, even a partial one,
        // fails the check.
        EXPECT_EQ(KestTest::fileNames(out.path()), std::vector<std::string>{}) << c.name;
    }

    // Sparse, so that it takes no room on disk.
    const fs::path big = folder / "big.rtf";
    // The file has to exist before it can be resized, and growing it keeps this RTF opening and
    // fills the rest with zeros. At 300,000,000 bytes it is over 256MB whether that is counted as
    // 256,000,000 or 268,435,456.
    folder.write("big.rtf", "{\\rtf1 ");
    fs::resize_file(big, 300ull * 1000 * 1000);
    TempFolder out;
    const auto result = runProgram({"convert", big.string(), "--to", "txt", "-o", out.path().string()});
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("256MB"), std::string::npos) << result.err;
    EXPECT_EQ(KestTest::fileNames(out.path()), std::vector<std::string>{});
}

TEST(KestrandDocs, EngineListShowsTheDocumentEnginesAfterTheOthers) {
    KestTest::IsolatedHome home;
    const auto result = runProgram({"engines"});
    ASSERT_EQ(result.exit, 0) << result.err;
    std::vector<std::string> ids;
    std::istringstream in(result.out);
    // The id is the text before the first tab. A line without a tab is taken whole, since find
    // then returns npos.
    for (std::string line; std::getline(in, line);) ids.push_back(line.substr(0, line.find('\t')));
    const auto markdown = std::find(ids.begin(), ids.end(), "doc.markdown");
    ASSERT_NE(markdown, ids.end()) << result.out;
    // Guards the look at markdown[1] below, which would otherwise read past the end if
    // doc.markdown were last.
    ASSERT_NE(markdown + 1, ids.end());
    EXPECT_EQ(markdown[1], "doc.native");
    std::set<std::string> media;
    // Media engine ids are taken from the library itself, so a newly added one needs no change
    // here. Ahead of doc.markdown the loop accepts just these and ids that start with "visual.".
    for (const auto& engine : KestCore::MediaEngines::all()) media.insert(engine->id());
    for (auto at = ids.begin(); at != markdown; ++at)
        EXPECT_TRUE(at->starts_with("visual.") || media.count(*at)) << *at;
    // The quick-action engines come after every other engine.
    const auto legacy =
        std::find_if(markdown, ids.end(), [](const std::string& id) { return id.starts_with("legacy."); });
    // Together the two loops cover the rest of the list, so no other kind of engine may stand
    // between or after. With no legacy engine listed, legacy equals the end: this loop then checks
    // everything from doc.markdown on, and the next one does nothing.
    for (auto at = markdown; at != legacy; ++at) EXPECT_TRUE(at->starts_with("doc.")) << *at;
    for (auto at = legacy; at != ids.end(); ++at) EXPECT_TRUE(at->starts_with("legacy.")) << *at;
}
