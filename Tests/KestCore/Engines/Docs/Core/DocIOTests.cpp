// test-label: docs
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Blocks in a short form: kind, level, then the runs as [text|flags|link].
std::string runsOf(const std::vector<DocInline>& runs) {
    // Flags come in the order b, i, c, and the link field appears only when a link is set. Plain
    // "x" gives "[x|]", and bold "x" linked to "u" gives "[x|b|u]".
    std::string out;
    for (const DocInline& r : runs) {
        out += "[" + r.text + "|" + (r.bold ? "b" : "") + (r.italic ? "i" : "") + (r.code ? "c" : "");
        if (r.link) out += "|" + *r.link;
        out += "]";
    }
    return out;
}

std::vector<std::string> dump(const std::vector<DocBlock>& blocks) {
    // One string for each block, with a whole list on one line, so a list wrongly split in two
    // shows as an extra string. Block kinds without a short form become "other" and are not
    // silently lost.
    std::vector<std::string> lines;
    for (const DocBlock& block : blocks) {
        if (auto* h = std::get_if<DocHeading>(&block))
            lines.push_back("h" + std::to_string(h->level) + runsOf(h->runs));
        else if (auto* p = std::get_if<DocParagraph>(&block)) lines.push_back("p" + runsOf(p->runs));
        else if (auto* l = std::get_if<DocList>(&block)) {
            std::string line = "list";
            for (const DocListItem& item : l->items)
                line += " " + std::to_string(item.level) + (item.ordered ? "o" : "u") + runsOf(item.inlines);
            lines.push_back(line);
        } else if (auto* t = std::get_if<DocTable>(&block)) {
            std::string line = t->header ? "table h" : "table";
            for (const std::vector<std::string>& row : t->rows) {
                line += " [";
                for (std::size_t c = 0; c < row.size(); ++c) line += (c > 0 ? "|" : "") + row[c];
                line += "]";
            }
            lines.push_back(line);
        } else if (std::holds_alternative<DocPageBreak>(block)) lines.push_back("break");
        else lines.push_back("other");
    }
    return lines;
}

// The defaults make body text: 12 points, not bold. Passing nullopt as the size stands for a run
// without a font.
DocAttributedRun run(std::string text, std::optional<double> size = 12, bool bold = false) {
    DocAttributedRun r;
    r.text = std::move(text);
    r.pointSize = size;
    r.bold = bold;
    return r;
}

// No lists value means a normal paragraph; that differs from a DocTextLists with a count of 0,
// which has a case of its own below.
DocAttributedParagraph para(std::vector<DocAttributedRun> runs, std::optional<DocTextLists> lists = std::nullopt) {
    DocAttributedParagraph p;
    p.runs = std::move(runs);
    p.lists = std::move(lists);
    return p;
}

// Builds a list paragraph whose marker stands between two tabs. The count is the nesting depth
// from 1, so 2 comes out as level 1 in the dump.
DocAttributedParagraph item(const std::string& marker, const std::string& text, int count, const std::string& format) {
    return para({run("\t" + marker + "\t" + text)}, DocTextLists{count, format});
}

// A DocError gives its bare message and a FileError gets a prefix, so a test can tell which type
// was thrown. Other exceptions pass through and fail the test.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const DocError& error) {
        return error.message();
    } catch (const FileError& error) {
        return "FileError: " + error.message();
    }
    return "(no failure)";
}

// The white-space separated words that hold a letter or digit; list
// markers and table rules of other programs' text fall away.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        // Digits followed by one final dot, such as "12.": the first non-digit is then the last
        // character. "12.5" has its dot earlier and stays a word.
        const bool listMarker =
            word.size() >= 2 && word.back() == '.' && word.find_first_not_of("0123456789") == word.size() - 1;
        // The c < 0 test accepts the bytes of multi-byte UTF-8 characters, so a Hangul word counts
        // although isalnum may not know it.
        if (!listMarker && std::any_of(word.begin(), word.end(),
                                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c < 0; }))
            out.push_back(word);
    }
    return out;
}

bool inOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    // Walks through whole once and moves on in part at each match. {a, c} lies within {a, b, c},
    // but {c, a} does not. An empty part is within anything, so callers must check that it holds
    // words.
    std::size_t at = 0;
    for (const std::string& word : whole)
        if (at < part.size() && part[at] == word) ++at;
    return at == part.size();
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string unreadableKey(const std::string& key) { return "이 형식(" + key + ")은 문서로 읽을 수 없어요."; }

} // namespace

TEST(DocIO, PlainTextBecomesParagraphsAndPageBreaks) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // CR LF must turn into one line feed before a lone CR does, or each Windows line end would
    // look like an empty line. Two line feeds then separate pieces, and form feeds split a piece
    // further. In "a\n\f\nb\f\fc" the pieces are a, b, nothing and c: the empty one makes no
    // paragraph, yet both of its breaks remain. In "p1\n\n\fp2" the form feed opens the second
    // piece and is trimmed, so no break appears.
    const std::vector<Case> cases = {
        {"CR LF lines and an empty line", "a\r\nb\r\n\r\nc", {"p[a\nb|]", "p[c|]"}},
        {"lone CR is a line feed", "a\r\rb", {"p[a|]", "p[b|]"}},
        {"form feed between parts", "p1\fp2", {"p[p1|]", "break", "p[p2|]"}},
        {"form feed at a piece's start is trimmed away", "p1\n\n\fp2", {"p[p1|]", "p[p2|]"}},
        {"form feeds with line breaks around them",
         "a\n\f\nb\f\fc",
         {"p[a|]", "break", "p[b|]", "break", "break", "p[c|]"}},
        {"only empty lines and spaces", "\n\n  \n\n\t\n\n\u3000\n", {}},
        {"blank lines inside one piece stay", "  \n\t", {"p[  \n\t|]"}},
        {"spaces at a piece's ends stay", "  x  \n\n\u2028y\u2029", {"p[  x  |]", "p[y|]"}},
        {"three line feeds leave a line feed on the next piece", "a\n\n\nb", {"p[a|]", "p[b|]"}},
    };
    for (const Case& c : cases) {
        const DocDocument document = DocIO::plain(c.text, "t");
        EXPECT_EQ(document.title, "t") << c.name;
        EXPECT_EQ(dump(document.blocks), c.expected) << c.name;
    }
    // Without a title argument the title is absent, not an empty string.
    EXPECT_EQ(DocIO::plain("x").title, std::nullopt);
}

TEST(DocIO, RichTextParagraphsBecomeHeadingsParagraphsAndLists) {
    struct Case {
        const char* name;
        std::vector<DocAttributedParagraph> paragraphs;
        std::vector<std::string> expected;
    };
    const std::string hundred(100, 'x');
    // A heading needs all of its visible runs bold and fewer than 200 characters. From 22 points
    // it is level 1, from 18 level 2 and from 15 level 3, so 17.9 gives h3 and 14.9 a paragraph.
    // Headings drop the bold flag because the level implies it, while paragraphs keep it. Length
    // goes by characters: 150 Hangul syllables are 450 bytes and still a heading.
    const std::vector<Case> cases = {
        {"bold 24, 18, 16 and 14 points",
         {para({run("Ten chars!", 24, true)}), para({run("Second", 18, true)}), para({run("Third", 16, true)}),
          para({run("Fourth", 14, true)})},
         {"h1[Ten chars!|]", "h2[Second|]", "h3[Third|]", "p[Fourth|b]"}},
        {"thresholds 22, 18 and 15",
         {para({run("a", 22, true)}), para({run("b", 17.9, true)}), para({run("c", 14.9, true)})},
         {"h1[a|]", "h3[b|]", "p[c|b]"}},
        {"one word not bold", {para({run("Big ", 24, true), run("word", 24, false)})}, {"p[Big |b][word|]"}},
        {"white space runs do not count",
         {para({run("Title", 24, true), run(" \t", 30, false)})},
         {"h1[Title|][ \t|]"}},
        {"199 characters is a heading, 200 not",
         {para({run(hundred + std::string(99, 'y'), 24, true)}), para({run(hundred + hundred, 24, true)})},
         {"h1[" + hundred + std::string(99, 'y') + "|]", "p[" + hundred + hundred + "|b]"}},
        {"Hangul counts characters, not bytes",
         {para({run(repeat("가", 150), 24, true)})},
         {"h1[" + repeat("가", 150) + "|]"}},
        {"runs without font count as 12 points", {para({run("No font", std::nullopt, true)})}, {"p[No font|b]"}},
        {"line separators become line feeds, breaks at run ends go",
         {para({run("\u2028one\u2028two\n"), run(" three")})},
         {"p[one\ntwo three|]"}},
        {"attachments count for size but are dropped",
         {para({[] {
                    // U+FFFC is the character that stands for an attached object in attributed
                    // text. At 30 points it lifts the 12-point caption to h1 before it is dropped.
                    DocAttributedRun r = run("\uFFFC", 30, true);
                    r.attachment = true;
                    return r;
                }(),
                run("Caption", 12, true)}),
          para({[] {
              // Nothing remains of this paragraph once the attachment is dropped, so no block may
              // appear for it.
              DocAttributedRun r = run("\uFFFC", 12);
              r.attachment = true;
              return r;
          }()})},
         {"h1[Caption|]"}},
        {"italic, code and links survive a heading",
         {para({[] {
             // Only bold is absorbed by the heading; italic, code and the link must come through.
             DocAttributedRun r = run("Linked", 24, true);
             r.italic = true;
             r.monospace = true;
             r.link = "https://example.org/";
             return r;
         }()})},
         {"h1[Linked|ic|https://example.org/]"}},
        {"bullets, numbers and nesting",
         {item("\u2022", "first", 1, "{disc}"), item("\u25E6", "inner", 2, "{circle}"),
          item("1.", "number", 1, "{decimal}"), item("iv.", "roman", 2, "{lower-roman}")},
         {"list 0u[first|] 1u[inner|] 0o[number|] 1o[roman|]"}},
        {"an empty paragraph keeps the list, a normal one ends it",
         {item("\u2022", "a", 1, "{disc}"), para({run("  \t")}), item("\u2022", "b", 1, "{disc}"),
          para({run("middle")}), item("1.", "c", 1, "{decimal}")},
         {"list 0u[a|] 0u[b|]", "p[middle|]", "list 0o[c|]"}},
        {"a long marker loses only its first tab", {item("1234567.", "x", 1, "{decimal}")}, {"list 0o[1234567.\tx|]"}},
        {"marker without leading tab, unknown format ordered",
         {para({run("a)\tx")}, DocTextLists{1, "{box2}"})},
         {"list 0o[x|]"}},
        {"a list without lists is no list item",
         {para({run("\t\u2022\tx")}, DocTextLists{0, "{disc}"})},
         {"p[\t\u2022\tx|]"}},
    };
    // The list rows fix these rules: disc and circle formats are bullets and the others here are
    // numbered, even the unknown "{box2}". A blank paragraph doesn't end a list, but one with text
    // does. The marker is removed up to its tab, so "a)\tx" leaves "x"; with the long "1234567."
    // only the leading tab goes and the marker stays as text. A count of 0 leaves the paragraph
    // untouched, tabs included.
    for (const Case& c : cases) EXPECT_EQ(dump(DocIO::blocks(DocAttributed{c.paragraphs})), c.expected) << c.name;
}

// The key is the given format, else the extension, lower-cased; routes
// whose readers are still missing refuse their key.
TEST(DocIO, KeysChooseTheRoute) {
    TempFolder folder;
    // The upper-case extension must reach the plain text reader as well, and the title is the file
    // name without it.
    const fs::path text = folder.write("notes.TXT", "one\n\ntwo");
    EXPECT_EQ(dump(DocIO::read(text).blocks), (std::vector<std::string>{"p[one|]", "p[two|]"}));
    EXPECT_EQ(DocIO::read(text).title, "notes");
    // The extension says txt but the given format wins, itself in upper case. \fs counts half
    // points, so \fs48 is 24 points, which together with bold makes an h1.
    const fs::path rtf = folder.write("x.txt", "{\\rtf1 {\\b\\fs48 Head}\\par body}");
    EXPECT_EQ(dump(DocIO::read(rtf, FormatID("RTF")).blocks), (std::vector<std::string>{"h1[Head|]", "p[body|]"}));
    EXPECT_EQ(DocIO::read(rtf, FormatID("RTF")).title, "x");
    EXPECT_EQ(dump(DocIO::read(folder.write("log.log", "l")).blocks), (std::vector<std::string>{"p[l|]"}));
    // Markdown and web pages keep their own titles, else take the file's name.
    const fs::path markdown = folder.write("REPORT.MD", "# *x*");
    EXPECT_EQ(dump(DocIO::read(markdown).blocks), (std::vector<std::string>{"h1[x|i]"}));
    // The heading "x" doesn't become the title; in the next check the front matter does.
    EXPECT_EQ(DocIO::read(markdown).title, "REPORT");
    EXPECT_EQ(DocIO::read(folder.write("front.md", "---\ntitle: T\n---\nx")).title, "T");
    const fs::path page = folder.write("page.HTM", "<title>Page</title><p>x</p>");
    // The page's title element must not show up as a paragraph.
    EXPECT_EQ(dump(DocIO::read(page).blocks), (std::vector<std::string>{"p[x|]"}));
    EXPECT_EQ(DocIO::read(page).title, "Page");
    EXPECT_EQ(DocIO::read(folder.write("bare.xhtml", "<p>x</p>")).title, "bare");

    struct Case {
        std::string name;
        std::optional<FormatID> format;
        std::string expected;
    };
    // Each message tells which route was taken. "notes" has no extension, so its key is empty;
    // "a.txt" is refused as pdf because the given format outranks the extension; and the docx row
    // fails only inside the ZIP reader, which shows that its key was accepted.
    const std::vector<Case> cases = {
        {"notes", std::nullopt, unreadableKey("")},
        {"a.pages", std::nullopt, unreadableKey("pages")},
        {"a.txt", FormatID("pdf"), unreadableKey("pdf")},
        {"letter.docx", std::nullopt, "ZIP 형식 문서를 열 수 없어요."},
        {"saved.webarchive", std::nullopt, "문서를 읽지 못했어요. 손상됐거나 지원하지 않는 버전이에요."},
        {"missing.txt", std::nullopt, "FileError"},
    };
    for (const Case& c : cases) {
        // The other files hold a single "x", so their failures come from the key or the content
        // and not from a missing file.
        const fs::path file = c.name == "missing.txt" ? folder / c.name : folder.write(c.name, "x");
        const std::string message = failure([&] { DocIO::read(file, c.format); });
        // Compares only as many characters as expected has, because the FileError row knows just
        // the prefix.
        EXPECT_EQ(message.substr(0, c.expected.size()), c.expected) << c.name;
    }
}

TEST(DocIO, WritesTheTextOutputsAndRefusesTheRest) {
    TempFolder folder;
    // Gives two paragraphs, a page break and a third paragraph, so each output has to render a
    // break too.
    const DocDocument document = DocIO::plain("Hello\n\nworld\fagain", "T");
    struct Case {
        std::string name;
        std::optional<FormatID> format;
        std::string expected; // empty: refused
    };
    // The expected texts come from DocRender itself, so this table checks only which renderer a
    // key selects. The xhtml row passes true as the last argument, unlike the html rows. The given
    // format counts before the extension in both directions: "x.out" is written as md, and "x.md"
    // is refused as odt.
    const std::vector<Case> cases = {
        {"x.html", std::nullopt, DocRender::htmlPage(document)},
        {"x.HTM", std::nullopt, DocRender::htmlPage(document)},
        {"x.xhtml", std::nullopt, DocRender::htmlPage(document, {}, true)},
        {"x.MD", std::nullopt, DocRender::markdown(document)},
        {"x.markdown", std::nullopt, DocRender::markdown(document)},
        {"x.txt", std::nullopt, DocRender::text(document)},
        {"x.out", FormatID("md"), DocRender::markdown(document)},
        {"x.mkd", std::nullopt, ""},
        {"x.text", std::nullopt, ""},
        {"x.rtf", std::nullopt, ""},
        {"x.md", FormatID("odt"), ""},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / c.name;
        if (c.expected.empty()) {
            // Rebuilds the key that the message should name; substr(1) removes the dot that
            // extension() includes.
            const std::string key = c.format ? c.format->raw : fs::path(c.name).extension().string().substr(1);
            EXPECT_EQ(failure([&] { DocIO::write(document, file, c.format); }),
                      "이 형식(" + key + ")으로는 문서를 저장할 수 없어요.")
                << c.name;
            // The refusal must come before the file is opened, so no empty file is left behind.
            EXPECT_FALSE(fs::exists(file)) << c.name;
        } else {
            // The old content is far longer than the new, so a write that didn't truncate would
            // leave a tail of z's.
            folder.write(c.name, std::string(100'000, 'z')); // replaced, not appended to
            DocIO::write(document, file, c.format);
            EXPECT_EQ(KestTest::readText(file), c.expected) << c.name;
        }
    }
    // write doesn't create missing parent folders. Only the nine letters of "FileError" are
    // compared, as the rest is the system's text.
    EXPECT_EQ(failure([&] { DocIO::write(document, folder / "no" / "x.txt"); }).substr(0, 9), "FileError");
}

// Every one a DocError with a message for the user, before any parse runs away.
TEST(DocIO, BadInputsFailClearly) {
    TempFolder folder;
    const std::string unreadable = "문서를 읽지 못했어요. 손상됐거나 지원하지 않는 버전이에요.";
    const fs::path sparse = folder / "huge.rtf";
    // The file has to exist before resize_file can grow it. It starts as valid RTF, so the refusal
    // further down comes from its size and not from its content.
    folder.write("huge.rtf", "{\\rtf1 x}");
    // 300 << 20 is 314,572,800 bytes, above the cap of 256 MB that the message names.
    fs::resize_file(sparse, 300LL << 20); // sparse: no disk used
    fs::create_directory(folder / "package.rtfd");
    // The folder holds a readable RTF, yet DocIO must refuse it for being a folder. A plain file
    // with the same extension is read as RTF at the end of this test.
    folder.write("package.rtfd/TXT.rtf", "{\\rtf1 x}");
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    // The braces in "deep.rtf" are balanced, so it is the 100,000 levels of nesting that must be
    // refused, while "cut.rtf" leaves its groups open. An empty odt gets the general message, and
    // one with other content gets the ZIP message. "words.doc.rtf" goes by its last extension and
    // fails because its text has no RTF header.
    const std::vector<Case> cases = {
        {"empty.rtf", "", unreadable},
        {"cut.rtf", "{\\rtf1\\ansi {\\b bold", unreadable},
        {"deep.rtf", "{\\rtf1 " + std::string(100'000, '{') + "x" + std::string(100'000, '}') + "}", unreadable},
        {"text.odt", "just some words, not a package\n", "ZIP 형식 문서를 열 수 없어요."},
        {"empty.odt", "", unreadable},
        {"words.doc.rtf", "plain", unreadable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { DocIO::read(folder.write(c.name, c.bytes)); }), c.expected) << c.name;
    EXPECT_EQ(failure([&] { DocIO::read(sparse); }), "파일이 너무 커요 (최대 256MB).");
    EXPECT_EQ(failure([&] { DocIO::read(folder / "package.rtfd"); }), "일반 파일을 선택하세요.");
    EXPECT_EQ(dump(DocIO::read(folder.write("single.rtfd", "{\\rtf1 one file}")).blocks),
              (std::vector<std::string>{"p[one file|]"}));
}

TEST(DocIO, PackagedXMLWithDeclarationsIsRefused) {
    KEST_REQUIRE_PROGRAM("zip");
    TempFolder folder;
    folder.write("pkg/mimetype", "application/vnd.oasis.opendocument.text");
    // Entity b expands to four times ten letters, just 40 characters, so the refusal must come
    // from the declarations themselves and not from a limit on size.
    folder.write("pkg/content.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                 "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                 "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
                 "<text:p>&b;</text:p></office:text></office:body></office:document-content>");
    // This package is a sound ZIP that lacks content.xml, the part that holds the text.
    folder.write("nocontent/mimetype", "application/vnd.oasis.opendocument.text");
    // Running zip inside the folder keeps folder names out of the entries. OpenDocument wants
    // mimetype as the first entry and without extra fields, hence the order and -X.
    ASSERT_EQ(
        KestTest::runShell("cd '" + folder.path().string() + "/pkg' && zip -q -X ../entities.odt mimetype content.xml")
            .status,
        0);
    ASSERT_EQ(
        KestTest::runShell("cd '" + folder.path().string() + "/nocontent' && zip -q -X ../bare.odt mimetype").status,
        0);
    const std::string unreadable = "문서를 읽지 못했어요. 손상됐거나 지원하지 않는 버전이에요.";
    EXPECT_EQ(failure([&] { DocIO::read(folder / "entities.odt"); }), unreadable);
    EXPECT_EQ(failure([&] { DocIO::read(folder / "bare.odt"); }), unreadable);
}

// A text file with Windows line ends and form feeds shows its page breaks.
TEST(DocIO, TextFileToHTMLShowsPageBreaks) {
    TempFolder folder;
    // Once the line ends are converted there is no empty line, so the text is one piece that its
    // two form feeds split in three. The line feeds beside them are trimmed, and only the one
    // between "Page one" and "line two" remains, as a <br/>.
    const fs::path notes = folder.write("notes.txt", "Page one\r\nline two\r\n\f\r\nPage two\fPage three\r\n");
    DocIO::write(DocIO::read(notes), folder / "notes.html");
    const std::string html = KestTest::readText(folder / "notes.html");
    const std::string pageBreak = "<hr style=\"page-break-after:always\"/>";
    EXPECT_NE(html.find("<p>Page one<br/>line two</p>"), std::string::npos) << html;
    EXPECT_NE(html.find(pageBreak + "\n<p>Page two</p>\n" + pageBreak + "\n<p>Page three</p>"), std::string::npos)
        << html;
    // The text has no title of its own, so the page takes the file name without its extension.
    EXPECT_NE(html.find("<title>notes</title>"), std::string::npos) << html;
}

// Files the office suite writes from one committed flat document, read by
// every rich-text route and written as one page.
TEST(DocIO, OfficeSuiteDocumentsBecomeTheSamePage) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path source = fs::path(KEST_FIXTURES) / "Docs" / "report.fodt";
    std::map<std::string, std::string> pages;
    for (const std::string ext : {"rtf", "odt", "doc"}) {
        // A profile of its own in the temporary folder keeps the run apart from the user's
        // settings and from an instance that is already open.
        const std::string command = "soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                                    " --headless --convert-to " + ext + " --outdir '" + folder.path().string() + "' '" +
                                    source.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(KestTest::runShell(command).status, 0) << ext;
        const DocDocument document = DocIO::read(folder / ("report." + ext));
        EXPECT_EQ(document.title, "report");
        // One list serves all three formats. The 14-point bold line stays a paragraph, as 14 is
        // below the heading threshold of 15. The two spaces in "Picture here  after it." are those
        // on either side of the dropped picture.
        const std::vector<std::string> expected = {
            "h1[Quarterly report|]",
            "h2[Second level|]",
            "h3[Third level|]",
            "p[Bold at fourteen|b]",
            "p[Plain words with |][bold|b][, |][italic|i][ and |][mono|c][ parts and a |][link "
            "text||https://example.org/page][.|]",
            "list 0u[first bullet|] 1u[inner bullet|] 0u[second bullet|]",
            "p[Between lists.|]",
            "list 0o[step one|] 0o[step two|]",
            "p[Picture here  after it.|]",
            "p[Line one\nline two\ttabbed|]",
            "table h [cell a|cell b]",
            "p[한글 문장과 café|]",
        };
        EXPECT_EQ(dump(document.blocks), expected) << ext;
        const fs::path page = folder / (ext + ".html");
        DocIO::write(document, page);
        pages[ext] = KestTest::readText(page);
        // Runs only where xmllint is installed. It reports problems on stderr, so 2>&1 brings them
        // into the output, which must be empty.
        if (KestTest::findProgram("xmllint")) {
            EXPECT_EQ(KestTest::runShell("xmllint --html --noout '" + page.string() + "' 2>&1").out, "") << ext;
        }
    }
    if (KestTest::findProgram("pandoc")) {
        const fs::path text = folder / "rtf.txt";
        DocIO::write(DocIO::read(folder / "report.rtf"), text);
        // A second reader's view of the same RTF. Layout differs between the two texts, so only
        // words are compared, without list numbers and table rules.
        const std::vector<std::string> theirs =
            words(KestTest::runShell("pandoc -f rtf -t plain '" + (folder / "report.rtf").string() + "'").out);
        // An empty list would pass the next check, so pandoc must first have produced a fair
        // number of words.
        EXPECT_GT(theirs.size(), 20u);
        // Goes one way only: each word pandoc found must appear in our text in the same order,
        // while ours may hold more.
        EXPECT_TRUE(inOrderWithin(theirs, words(KestTest::readText(text)))) << KestTest::readText(text);
    }
    // Both pages are compared with the odt one, so all three are equal byte for byte, and the
    // image check below needs only one of them.
    EXPECT_EQ(pages["rtf"], pages["odt"]);
    EXPECT_EQ(pages["doc"], pages["odt"]);
    EXPECT_EQ(pages["odt"].find("<img"), std::string::npos);
}
