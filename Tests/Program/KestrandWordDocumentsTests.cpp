// test-label: words
// Word documents through the built program: files made by the office suite,
// pandoc and python-docx read to Markdown with another reader's words and
// counts, our own packages checked by outside readers, and hostile packages.
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

using KestTest::quoted;

// With pandoc installed, docx to md is its edge (the cheaper one), so our
// reader's Markdown of a .docx is made in process; docm, dotx and dotm to md
// and docx to txt take our reader through the program too.
fs::path ourMarkdown(const fs::path& input, const fs::path& folder) {
    // Only the stem is kept, so `notes.docm` and `notes.docx` both become `notes.md`. Callers give
    // each input a folder of its own where that would clash.
    const fs::path out = folder / (input.stem().string() + ".md");
    KestCore::DocIO::write(KestCore::DocIO::read(input, std::nullopt, nullptr), out, KestCore::FormatID("md"), nullptr);
    return out;
}

// Asks the same `/usr/bin/python3` that later runs the scripts; another Python on the search path
// could give a different answer.
bool havePythonDocx() { return runShell("/usr/bin/python3 -c 'import docx' 2>/dev/null").status == 0; }

// Link and picture targets, list markers and table rules carry no words of
// the document; what is left is split into runs of letters and digits.
std::vector<std::string> words(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\]\([^)]*\))"), "]");
    // Only at the start of a line, where `1. prepare` becomes `prepare`. `$1` puts back the
    // newline that the match took in, so lines stay apart.
    text = std::regex_replace(text, std::regex(R"((^|\n)[ \t]*(\d+[.)]|[-*+])[ \t]+)"), "$1");
    std::vector<std::string> out;
    std::string word;
    // The added blank closes a word that ends the text. The loop variable is unsigned because
    // `isalnum` must not be given negative values, and bytes from 0x80 up count as letters so that
    // a Korean word is not cut inside a UTF-8 sequence.
    for (unsigned char c : text + " ") {
        if (std::isalnum(c) || c >= 0x80) {
            word += static_cast<char>(c);
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

std::size_t matches(const std::string& text, const std::string& pattern) {
    // Needs a name: the iterators keep a pointer to the expression, so it has to outlive them.
    const std::regex re(pattern);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

struct Counts {
    std::size_t headings = 0, items = 0, tables = 0;
    // Lets EXPECT_EQ compare all three numbers at once; the stream operator below makes a mismatch
    // readable.
    bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.headings << " headings, " << c.items << " items, " << c.tables << " tables";
}

Counts ourCounts(const std::string& markdown) {
    // Headings need one to six `#` and a blank, items a bullet or a number with a dot. A table is
    // counted by its `| ---` rule, which appears once per table however many rows follow.
    return {matches(markdown, R"((^|\n)#{1,6} )"), matches(markdown, R"((^|\n)[ \t]*([-*+]|\d+\.) )"),
            matches(markdown, R"((^|\n)\| ---)")};
}

Counts pandocCounts(const fs::path& docx) {
    // Without its standalone option pandoc writes only a fragment with no head section, so `<li`
    // below cannot be met by a `<link>` tag.
    const std::string html = runShell("pandoc -f docx -t html " + quoted(docx)).out;
    return {matches(html, "<h[1-6]"), matches(html, "<li"), matches(html, "<table")};
}

// The office suite's own document: headings, nested lists, a merged table,
// a picture, a link and a text box.
const char* const flatDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>
<text:h text:outline-level="1">Field Report</text:h>
<text:p>Opening words with a <text:a xlink:type="simple" xlink:href="https://example.com/site">link here</text:a>.</text:p>
<text:h text:outline-level="2">Plans</text:h>
<text:list><text:list-item><text:p>alpha</text:p><text:list><text:list-item><text:p>beta</text:p></text:list-item>
</text:list></text:list-item><text:list-item><text:p>gamma</text:p></text:list-item></text:list>
<table:table table:name="T"><table:table-column table:number-columns-repeated="3"/>
<table:table-row><table:table-cell table:number-columns-spanned="2"><text:p>wide</text:p></table:table-cell>
<table:covered-table-cell/><table:table-cell><text:p>right</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>one</text:p></table:table-cell><table:table-cell><text:p>two</text:p>
</table:table-cell><table:table-cell><text:p>three</text:p></table:table-cell></table:table-row></table:table>
<text:p>Picture follows<draw:frame draw:name="pic" text:anchor-type="as-char" svg:width="1cm" svg:height="1cm">
<draw:image><office:binary-data>PICTURE</office:binary-data></draw:image><svg:desc>tiny dot</svg:desc></draw:frame></text:p>
<text:p>Box here<draw:frame draw:name="box" text:anchor-type="as-char" svg:width="4cm"><draw:text-box>
<text:p>inside box</text:p></draw:text-box></draw:frame></text:p>
<text:p>Closing words, 한국어 문장.</text:p>
</office:text></office:body></office:document>
)";

// The test of our own packages looks for these headings, list items and the 2 by 2 table by their
// text, so the two change together. `dot.png` is a relative name and is found because pandoc is
// run in the folder that holds it.
const char* const markdownSource = R"(# Release notes

Intro with **bold**, *italic* and a [site](https://example.org) link.

## Steps

1. prepare
    1. sub step
2. build
    - note

| Key | Value |
|-----|-------|
| a   | 1     |

![small dot](dot.png)

> A quoted line.

    code block here
)";

// The first argument is the document to write, the second the picture to put in it. Its lists come
// from paragraph styles alone, with no numbering set by the script, unlike those in the other two
// sources.
const char* const docxScript = R"(import sys, docx
d = docx.Document()
d.core_properties.title = "Made by script"
d.add_heading("Script heading", 1)
d.add_paragraph("First paragraph words.")
d.add_heading("Second level", 2)
d.add_paragraph("bullet one", style="List Bullet")
d.add_paragraph("bullet two", style="List Bullet 2")
d.add_paragraph("number one", style="List Number")
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = "h1"; t.cell(0, 1).text = "h2"; t.cell(1, 0).text = "c1"; t.cell(1, 1).text = "c2"
d.add_picture(sys.argv[2])
d.add_paragraph("Last words.")
d.save(sys.argv[1])
)";

// One Word document per maker, made once for all tests here; a maker that
// is missing leaves its file out.
class WordFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by a plain pointer so that the folder is created and deleted with the suite, and
        // not during the start or end of the whole program.
        folder_ = new TempFolder;
        const fs::path dot = *folder_ / "dot.png";
        // Each source needs the picture, so without it no document is made. Every test of this
        // class requires `convert` for that reason.
        if (runShell("convert -size 8x6 xc:red " + quoted(dot)).status != 0) return;
        if (KestTest::findProgram("soffice")) {
            std::string flat = flatDocument;
            // The marker's seven letters give way to the picture as base64, on one line thanks to
            // `-w0`. The search is case-sensitive, so the words "Picture follows" are left alone.
            flat.replace(flat.find("PICTURE"), 7, runShell("base64 -w0 " + quoted(dot)).out);
            const fs::path source = folder_->write("office.fodt", flat);
            // A profile of its own keeps this run from being handed to an office that is already
            // open. The exit status is not looked at here; a document that was not made is noticed
            // by the tests that open it.
            runShell("soffice -env:UserInstallation=file://" + (*folder_ / "profile").string() +
                     " --headless --convert-to docx --outdir " + quoted(folder_->path()) + " " + quoted(source) +
                     " >/dev/null 2>&1");
        }
        if (KestTest::findProgram("pandoc")) {
            folder_->write("pandoc.md", markdownSource);
            runShell("cd " + quoted(folder_->path()) + " && pandoc pandoc.md -o pandoc.docx");
        }
        if (havePythonDocx()) {
            const fs::path script = folder_->write("make.py", docxScript);
            runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(*folder_ / "script.docx") + " " + quoted(dot));
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Only builds the path, without looking whether the maker produced the file. It may be called
    // only while the suite's folder exists.
    static fs::path file(const std::string& name) { return *folder_ / name; }

    // Our Markdown of the file keeps the other reader's words and its heading,
    // list and table counts; docm and dotx copies read the same.
    static void readsLikePandoc(const fs::path& docx) {
        // Tells a maker that failed apart from a reader that failed, before anything is compared.
        ASSERT_TRUE(fs::exists(docx)) << "the maker made no " << docx.filename();
        KestTest::IsolatedHome home;
        TempFolder out;
        const std::string ours = KestTest::readText(ourMarkdown(docx, out.path()));
        const auto theirs = runShell("pandoc -f docx -t plain " + quoted(docx));
        ASSERT_EQ(theirs.status, 0);
        // The lists are compared in order and with repeats, so a paragraph that is lost, doubled
        // or moved fails here even if the counts agree.
        EXPECT_EQ(words(ours), words(theirs.out)) << ours << "\n----\n" << theirs.out;
        // Words alone would not show a heading that turned into plain text, or a table that was
        // flattened; the counts do.
        EXPECT_EQ(ourCounts(ours), pandocCounts(docx)) << ours;

        // The bytes stay those of the `.docx` and only the name changes, which sends the file
        // through the program to our reader.
        for (const char* ext : {".docm", ".dotx"}) {
            const fs::path copy = out / (docx.stem().string() + "-copy" + ext);
            fs::copy_file(docx, copy);
            TempFolder again;
            const auto copied = runProgram({"convert", copy.string(), "--to", "md", "-o", again.path().string()});
            ASSERT_EQ(copied.exit, 0) << ext << ": " << copied.err;
            // Whole texts are compared here, so the program has to give exactly what the reader
            // gave in this process.
            EXPECT_EQ(KestTest::readText(again / (copy.stem().string() + ".md")), ours) << ext;
        }
    }

    static TempFolder* folder_;
};
// Null outside the suite's lifetime: set in `SetUpTestSuite` and cleared again in
// `TearDownTestSuite`.
TempFolder* WordFiles::folder_ = nullptr;

} // namespace

TEST_F(WordFiles, TheOfficeSuitesDocumentReadsLikePandocReadsIt) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("convert");
    readsLikePandoc(file("office.docx"));
}

TEST_F(WordFiles, PandocsDocumentReadsLikePandocReadsIt) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("convert");
    readsLikePandoc(file("pandoc.docx"));
}

TEST_F(WordFiles, PythonDocxsDocumentReadsLikePandocReadsIt) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("convert");
    // A Python module is not a program that can be looked up by name, so this test asks Python
    // itself and skips on its own.
    if (!havePythonDocx()) GTEST_SKIP() << "needs python-docx (scripts/setup installs python3-docx)";
    readsLikePandoc(file("script.docx"));
}

// A package we write is well-formed part by part, the office suite finds
// its words, python-docx its styles, and our reader the model it came from.
TEST_F(WordFiles, OurPackagesSatisfyOtherReaders) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("xmllint");
    KEST_REQUIRE_PROGRAM("unzip");
    ASSERT_TRUE(fs::exists(file("pandoc.docx")));
    KestTest::IsolatedHome home;
    TempFolder out;
    const fs::path source = out / "notes.docm";
    // Renamed to `.docm` so that the program, too, uses our reader when it turns this source into
    // Markdown further down.
    fs::copy_file(file("pandoc.docx"), source);
    TempFolder made;
    // docm to docx is the package engine's swap, so our reader and writer
    // make the package in process.
    const fs::path docx = made / "notes.docx";
    // Goes through the document model and is written anew, so what the outside readers see below
    // is our own writer's work and not a copy of pandoc's package.
    KestCore::DocIO::write(KestCore::DocIO::read(source, std::nullopt, nullptr), docx, KestCore::FormatID("docx"),
                           nullptr);

    const std::string parts = runShell("unzip -Z1 " + quoted(docx)).out;
    std::istringstream names(parts);
    std::size_t checked = 0;
    for (std::string name; std::getline(names, name);) {
        // Pictures are not XML, so they are neither parsed nor counted.
        if (name.starts_with("word/media/")) continue;
        // unzip reads member names as patterns.
        const std::string pattern = std::regex_replace(name, std::regex(R"(([\[\]*?]))"), "\\$1");
        // `[Content_Types].xml` would be read as a set of letters, so its brackets are escaped.
        // The status is that of xmllint, the last command in the pipe, which also fails on empty
        // input.
        EXPECT_EQ(runShell("unzip -p " + quoted(docx) + " '" + pattern + "' | xmllint --noout - 2>&1").status, 0)
            << name;
        ++checked;
    }
    // Fixes the number of XML parts for this source. It also catches an empty listing, with which
    // the loop would have checked nothing, and it has to change when the writer gains or loses a
    // part.
    EXPECT_EQ(checked, 9u) << parts;

    // Read back: the same Markdown as the source gives.
    TempFolder first, second;
    // Two folders are needed, as both conversions write a file named `notes.md`.
    ASSERT_EQ(runProgram({"convert", source.string(), "--to", "md", "-o", first.path().string()}).exit, 0);
    ourMarkdown(docx, second.path());
    std::string before = KestTest::readText(first / "notes.md"), after = KestTest::readText(second / "notes.md");
    // Pictures are renamed in the package.
    before = std::regex_replace(before, std::regex(R"(\]\([^)]*\.png\))"), "](picture)");
    // Both texts get the same target, so the number of pictures, their places and their
    // descriptions are still compared.
    after = std::regex_replace(after, std::regex(R"(\]\([^)]*\.png\))"), "](picture)");
    EXPECT_EQ(after, before);

    if (havePythonDocx()) {
        const fs::path script =
            out.write("look.py", "import sys, docx\n"
                                 "d = docx.Document(sys.argv[1])\n"
                                 "for p in d.paragraphs:\n"
                                 "    num = p._p.pPr is not None and p._p.pPr.numPr is not None\n"
                                 "    print(p.style.name + ('#' if num else '') + '|' + p.text)\n"
                                 "for t in d.tables: print('table', len(t.rows), len(t.columns))\n");
        // Each paragraph is printed as its style and its text, with a `#` between when the
        // paragraph carries numbering of its own. `List Paragraph#|prepare` therefore proves a
        // real list item and not just a style name.
        const auto seen = runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(docx));
        ASSERT_EQ(seen.status, 0);
        for (const char* line : {"Heading 1|Release notes\n", "Heading 2|Steps\n", "List Paragraph#|prepare\n",
                                 "List Paragraph#|sub step\n", "table 2 2\n"})
            EXPECT_NE(seen.out.find(line), std::string::npos) << line << "\n" << seen.out;
    }
    if (KestTest::findProgram("soffice")) {
        runShell("soffice -env:UserInstallation=file://" + (out / "profile").string() +
                 " --headless --convert-to txt --outdir " + quoted(out / "txt") + " " + quoted(docx) +
                 " >/dev/null 2>&1");
        const std::string text = KestTest::readText(out / "txt" / "notes.txt");
        // Each word of the source has to occur somewhere in the office suite's text; order and
        // number are not compared here, since the two tools lay out lists and tables differently.
        for (const std::string& word : words(runShell("pandoc -f docx -t plain " + quoted(source)).out))
            EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    }
}

// Each bad package fails alone with a sentence, exit 1, nothing in out/,
// in bounded time.
TEST(KestrandWords, BadPackagesFailWithAMessageAndLeaveNothing) {
    KEST_REQUIRE_PROGRAM("zip");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    // Wraps content in a sound document, so that a row built with it can fail only through the
    // content itself.
    auto body = [&](const std::string& content) {
        return "<?xml version=\"1.0\"?><w:document " + ns + "><w:body>" + content + "</w:body></w:document>";
    };
    std::string laughs = "<!ENTITY a \"aaaaaaaaaa\">";
    // `a` stands for 10 characters and each later entity for ten of the one before: `b` is 100,
    // `c` is 1,000, and `j`, nine steps on, would be 10,000,000,000 characters.
    for (char e = 'b'; e <= 'j'; ++e) {
        laughs += "<!ENTITY " + std::string(1, e) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&" + std::string(1, char(e - 1)) + ";";
        laughs += "\">";
    }
    std::string deep;
    // As many closing tags as opening ones, so the XML is well-formed and only its depth, two
    // elements for each round, is out of the ordinary.
    for (int i = 0; i < 10'000; ++i) deep += "<w:sdt><w:sdtContent>";
    for (int i = 0; i < 10'000; ++i) deep += "</w:sdtContent></w:sdt>";
    // 159 cells spanning 63 columns each over 5,001 rows: tiny to read,
    // 50 million cells once every row is padded.
    std::string wide = "<w:tbl><w:tr>";
    // By the spans as written, this row covers 159 * 64 = 10,176 columns, while each of the rows
    // added below holds a single cell. The padding of those short rows is what makes the table
    // large.
    for (int i = 0; i < 159; ++i) wide += "<w:tc><w:tcPr><w:gridSpan w:val=\"64\"/></w:tcPr></w:tc>";
    wide += "</w:tr>";
    for (int i = 0; i < 5'000; ++i) wide += "<w:tr><w:tc/></w:tr>";
    wide += "</w:tbl>";

    // A row has members to be zipped, or a text to be written as it is, or neither when the file
    // is already in place. An empty `message` asks only that something is said.
    struct Case {
        std::string name, file;
        std::vector<std::pair<std::string, std::string>> members; // none: `text` is the file
        std::string text, to, message;
    };
    const std::vector<Case> cases{
        {"a text file named docx", "text.docx", {}, "just some words, not a package\n", "md", ""},
        {"no main part", "empty.docx", {{"word/other.xml", "<a/>"}}, "", "md", "Word 문서 본문을 찾지 못했어요."},
        {"malformed styles",
         "styles.docx",
         {{"word/document.xml", body("<w:p/>")}, {"word/styles.xml", "<w:styles><w:style></w:styles>"}},
         "",
         "md",
         "XML 구조를 읽지 못했어요."},
        {"billion laughs",
         "laughs.docx",
         {{"word/document.xml", "<?xml version=\"1.0\"?><!DOCTYPE w:document [" + laughs + "]><w:document " + ns +
                                    "><w:body><w:p><w:r><w:t>&j;</w:t></w:r></w:p></w:body></w:document>"}},
         "",
         "md",
         "XML 구조를 읽지 못했어요."},
        {"an entity naming a local file",
         "local.docx",
         {{"word/document.xml", "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY h SYSTEM "
                                "\"file:///etc/passwd\">]><w:document " +
                                    ns + "><w:body><w:p><w:r><w:t>&h;</w:t></w:r></w:p></w:body></w:document>"}},
         "",
         "md",
         "XML 구조를 읽지 못했어요."},
        {"10,000 nested content controls",
         "deep.docx",
         {{"word/document.xml", body(deep)}},
         "",
         "md",
         "XML 구조를 읽지 못했어요."},
        // docm to docx is the package engine's swap; HWPX output pads tables
        // under the same budget.
        {"a table too large once padded",
         "wide.docx",
         {{"word/document.xml", body(wide)}},
         "",
         "hwpx",
         "표가 너무 커요."},
    };
    // The fixed rows are const, so the zip bomb, which has to be built first, is added to a copy.
    std::vector<Case> all = cases;
    // 300 MB of blanks in a main part of a few hundred kilobytes.
    const fs::path bomb = folder / "bomb.docx";
    // Written in 300 pieces of 1,000,000 blanks, so Python never holds the whole part in memory.
    if (runShell("/usr/bin/python3 -c \"import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    with z.open('word/document.xml', 'w') as f:\n"
                 "        for _ in range(300): f.write(b' ' * 1000000)\n\" " +
                 quoted(bomb))
            .status == 0) {
        // Neither members nor text: the loop then writes nothing and uses the file that was just
        // made.
        all.push_back({"a zip bomb", "bomb.docx", {}, "", "md", ""});
    } else {
        // Recorded as a failure and not a skip, and without ending the test, so the other rows are
        // still tried.
        ADD_FAILURE() << "python3 made no zip bomb";
    }
    for (const Case& c : all) {
        const fs::path input = folder / c.file;
        if (!c.members.empty()) {
            TempFolder pack;
            for (const auto& [name, bytes] : c.members) pack.write(name, bytes);
            // Zipped from inside the folder so that member names start at `word/`. The archive
            // itself lies outside it and cannot be packed into itself.
            ASSERT_EQ(runShell("cd " + quoted(pack.path()) + " && zip -q -X -r " + quoted(input) + " .").status, 0);
        } else if (!c.text.empty()) {
            folder.write(c.file, c.text);
        }
        // New for each row, so a file left by one bad package is not blamed on the next.
        TempFolder out;
        const auto start = std::chrono::steady_clock::now();
        // docx to md would be pandoc's; to txt the reader is ours.
        const std::string to = c.to == "md" ? "txt" : c.to;
        const auto result = runProgram({"convert", input.string(), "--to", to, "-o", out.path().string()});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
        EXPECT_EQ(result.exit, 1) << c.name << ": " << result.err;
        // Holds for the rows without a fixed message too: a failure must not be silent.
        EXPECT_FALSE(result.err.empty()) << c.name;
        if (!c.message.empty()) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        }
        EXPECT_EQ(result.err.find("Kestrand:"), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(KestTest::fileNames(out.path()), std::vector<std::string>{}) << c.name;
    }
}
