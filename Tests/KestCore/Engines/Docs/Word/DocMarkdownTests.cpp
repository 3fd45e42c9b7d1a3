// test-label: words
#include "KestCore/Engines/Docs/Word/DocMarkdown.hpp"

#include "Support/TestSupport.hpp"
#include "WordDump.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::dump;
using KestTest::runsOf;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Reserves the full length first, so building an input of 200,000 bytes takes one allocation for
// the result.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t k = 0; k < times; ++k) out += piece;
    return out;
}

} // namespace

TEST(DocMarkdown, InlineRuns) {
    // Expected runs are written as [text|flags] or [text|flags|link], with b, i and c for bold,
    // italic and code. An empty string means that no run comes out at all.
    struct Case {
        std::string text, runs;
    };
    // Markers that find no partner stay as text, as in "**a" or "``x", and an underscore between
    // letters is not a marker. A code span loses one space on each side unless it holds only
    // spaces. Neighbouring runs of equal style merge, so `a``b` gives a single run "ab". A link
    // inside a label gives up its own target to the outer one, and an image within text leaves
    // only its alt text, which for an empty alt is nothing.
    const std::vector<Case> cases = {
        {"a_b_c", "[a_b_c|]"},
        {"a*b*c", "[a|][b|i][c|]"},
        {"**bold**", "[bold|b]"},
        {"***x***", "[x|bi]"},
        {"2 * 3 * 4", "[2 * 3 * 4|]"},
        {"**a", "[**a|]"},
        {"****", "[****|]"},
        {"*a* b", "[a|i][ b|]"},
        {"*a", "[*a|]"},
        {"_a_ and __b__", "[a|i][ and |][b|b]"},
        {"snake_case_name", "[snake_case_name|]"},
        {"\\*x\\* \\a", "[*x* \\a|]"},
        {"``x", "[``x|]"},
        {"` a `", "[a|c]"},
        {"` `", "[ |c]"},
        {"a ``b ` c`` d", "[a |][b ` c|c][ d|]"},
        {"`a``b`", "[ab|c]"},
        {"[a](b c)", "[a||b]"},
        {"[a](<b>)", "[a||b]"},
        {"[a]", "[[a]|]"},
        {"[a](b", "[[a](b|]"},
        {"[**a**](u)", "[a|b|u]"},
        {"see [x [y](in) z](out) end", "[see |][x y z||out][ end|]"},
        {"[a\\]b](u)", "[a]b||u]"},
        {"text ![alt](x.png) more", "[text alt more|]"},
        {"![](x.png)", ""},
        {"<https://example.org/a>", "[https://example.org/a||https://example.org/a]"},
        {"<b> and <ftp://x>", "[<b> and <ftp://x>|]"},
        {"~~gone~~ ~", "[gone ~|]"},
        {"*한국어* 텍스트", "[한국어|i][ 텍스트|]"},
        // A combining accent stays with its letter, so the underscore is inside a word.
        {"e\u0301_x_e\u0301", "[e\u0301_x_e\u0301|]"},
    };
    for (const Case& c : cases) EXPECT_EQ(runsOf(DocMarkdown::inlines(c.text)), c.runs) << c.text;
}

TEST(DocMarkdown, PathologicalInlineTextStaysLiteralAndLabelsStopNestingAt32) {
    // Each of these took the square of its length (or the stack) with a
    // rescanning parser; the result is the text itself.
    const std::size_t n = 200000;
    // None of these openers is ever closed. In "*a *a " the second star follows a space, so it
    // cannot end the emphasis, and the whole input has to come back as one plain run.
    for (const std::string& text : {repeat("`", n), repeat("[", n), repeat("*a ", n / 3), repeat("_a ", n / 3),
                                    repeat("<", n), repeat("![", n / 2), repeat("[a](", n / 4)}) {
        const auto runs = DocMarkdown::inlines(text);
        std::string joined;
        for (const DocInline& r : runs) joined += r.text;
        EXPECT_EQ(runs.size(), 1u) << text.substr(0, 4);
        // EXPECT_TRUE on the comparison keeps a failure from printing both texts of up to 200,000
        // bytes; the first four characters are enough to name the input.
        EXPECT_TRUE(joined == text) << text.substr(0, 4);
    }

    // 40 nested labels: the outer 32 are links, the inner ones stay literal.
    std::string nested = "x";
    // Each turn wraps the previous text, so u0 is the innermost target and u39 the outermost.
    for (int k = 0; k < 40; ++k) nested = "[" + nested + "](u" + std::to_string(k) + ")";
    const auto runs = DocMarkdown::inlines(nested);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().link, "u39");
    std::string joined;
    for (const DocInline& r : runs) joined += r.text;
    // Of the 40 labels the outer 32 carry u39 down to u8. That leaves 40 - 32 = 8 literal ones, u7
    // to u0, hence eight brackets before the x.
    EXPECT_EQ(joined.find("[[[[[[[[x](u0)"), 0u) << joined.substr(0, 40);
}

TEST(DocMarkdown, Blocks) {
    // Blocks use the dump notation: in a list, "1u" is an unordered item at level 1 and "0o" an
    // ordered one at level 0. A case that gives no title expects the document to have none.
    struct Case {
        std::string name, text;
        std::vector<std::string> blocks;
        std::optional<std::string> title{};
    };
    // Several cases sit on a boundary. One dash under a paragraph is text while two make a
    // heading; a marker of ten digits is no list number while four digits are; a table cannot
    // start in the middle of a paragraph. In "levels" the items are indented by 0, 2, 4, 1 and 0
    // spaces, and the indent of 1 counts as level 1 because it is deeper than the first item. A
    // blank quote line splits the quote in two, and a second ">" stays literal.
    const std::vector<Case> cases = {
        {"front matter without end", "---\nText", {"rule", "p[Text|]"}},
        {"front matter", "---\ntitle: \"My Notes\"\nauthor: x\n---\nBody", {"p[Body|]"}, "My Notes"},
        {"atx", "# Issue#\n#Title\n####### x\n## Two ##", {"h1[Issue|]", "p[#Title ####### x|]", "h2[Two|]"}},
        {"setext =", "Title\n=", {"h1[Title|]"}},
        {"setext single dash", "Title\n-", {"p[Title -|]"}},
        {"setext --", "Title\n--", {"h2[Title|]"}},
        {"setext ---", "Title\n---", {"h2[Title|]"}},
        {"spaced dashes", "Title\n- - -", {"p[Title|]", "rule"}},
        {"levels", "- a\n  - b\n    - c\n - d\n- e", {"list 0u[a|] 1u[b|] 2u[c|] 1u[d|] 0u[e|]"}},
        {"lazy item", "- a\ncontinued", {"list 0u[a continued|]"}},
        {"blank then text", "- a\n\ncontinued", {"list 0u[a|]", "p[continued|]"}},
        {"blank then indented", "- a\n\n  more", {"list 0u[a more|]"}},
        {"tasks", "- [ ] task\n- [X] done", {"list 0u[\u2610 task|] 0u[\u2611 done|]"}},
        {"numbers", "1234567890. no\n\n2024. A year\n\n1.x", {"p[1234567890. no|]", "list 0o[A year|]", "p[1.x|]"}},
        {"bullet rules", "- - -\n* * *", {"rule", "rule"}},
        {"mixed list", "1. a\n- b\n2) c", {"list 0o[a|] 0u[b|] 0o[c|]"}},
        {"table", "a | b\n--- | ---\n1 | **2**", {"table+h (a,b) (1,2)"}},
        {"table after paragraph", "text\na | b\n--- | ---", {"p[text a | b --- | ---|]"}},
        {"escaped pipe", "| a \\| b |\n|---|", {"table+h (a | b)"}},
        {"quotes", "> one\n>\n> two\n> > three", {"q[one|]", "q[two > three|]"}},
        {"no lazy quote", "> one\nlazy", {"q[one|]", "p[lazy|]"}},
        {"fence", "```cpp\nint a;\n  b\n```\nafter", {"code{int a;\n  b}", "p[after|]"}},
        {"indented fence", "  ~~~\n  x\n    y\n ~~~", {"code{x\n  y}"}},
        {"open fence", "```\nx", {"code{x}"}},
        {"indented code", "    a\n\n    b\n\n", {"code{a\n\nb}"}},
        {"indent after paragraph", "p\n    q", {"p[p q|]"}},
        {"hard breaks", "line one  \nline two\\\nthree\nfour", {"p[line one\nline two\nthree four|]"}},
        {"tabs and CR", "a\r\n\tb\rc", {"p[a b c|]"}},
        {"two images", "![a](x.png) ![b](y.png)", {"p[a b|]"}},
        {"open list at end", "para\n\n* x", {"p[para|]", "list 0u[x|]"}},
    };
    for (const Case& c : cases) {
        const DocDocument document = DocMarkdown::parse(c.text);
        EXPECT_EQ(dump(document.blocks), c.blocks) << c.name;
        EXPECT_EQ(document.title, c.title) << c.name;
        // This covers the front matter case too: its author line is read past, and only the title
        // reaches the document.
        EXPECT_FALSE(document.author || document.language) << c.name;
    }
}

TEST(DocMarkdown, HelpersForLineByLineUse) {
    // A rule needs at least three marks of the same kind, with spaces allowed around and between
    // them. Two marks or a mixture are not enough.
    EXPECT_TRUE(DocMarkdown::isRule(" _ _ _ "));
    EXPECT_FALSE(DocMarkdown::isRule("--"));
    EXPECT_FALSE(DocMarkdown::isRule("-*-"));
    // The outer pipes are borders and give no cells, and the content is trimmed. Only an escaped
    // pipe loses its backslash here; "\x" keeps it.
    EXPECT_EQ(DocMarkdown::cells("| a | b\\|c | d\\x |"), (std::vector<std::string>{"a", "b|c", "d\\x"}));
    EXPECT_EQ(DocMarkdown::cells(""), (std::vector<std::string>{""}));
    // The last pipe is escaped, so it belongs to the cell and must not be taken for the closing
    // border.
    EXPECT_EQ(DocMarkdown::cells("a | b \\|"), (std::vector<std::string>{"a", "b |"}));
    EXPECT_TRUE(DocMarkdown::isDelimiterRow("|:--|--:|"));
    EXPECT_FALSE(DocMarkdown::isDelimiterRow("| a | b |"));
    // Colons alone do not make a delimiter cell; it needs a dash.
    EXPECT_FALSE(DocMarkdown::isDelimiterRow("|:|"));
}

TEST(DocMarkdown, ImagesLoadOnlyFromInsideTheBase) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder top;
    // The base is a folder below the temporary one, so that outside.png can be a real, readable
    // image that lies just beyond it.
    const fs::path base = top.path() / "notes";
    fs::create_directories(base / "img");
    // The two images differ in size, 7x5 inside and 3x2 outside, so the dimensions in the result
    // tell which file was read.
    ASSERT_EQ(KestTest::runShell("convert -size 7x5 xc:red '" + (base / "img/logo.png").string() + "'").status, 0);
    ASSERT_EQ(KestTest::runShell("convert -size 3x2 xc:blue '" + (top.path() / "outside.png").string() + "'").status,
              0);
    fs::copy_file(base / "img/logo.png", base / "a b.png");
    fs::copy_file(base / "img/logo.png", base / "a.txt");
    // Both links lie inside the base, but only in.png also ends there. A check on the path as
    // written would accept out.png, so the link has to be resolved before the decision.
    fs::create_symlink(top.path() / "outside.png", base / "out.png");
    fs::create_symlink(base / "img/logo.png", base / "in.png");
    // Opening a FIFO for reading blocks until a writer appears. The loader has to reject anything
    // but a regular file before opening it, or this test hangs.
    ASSERT_EQ(::mkfifo((base / "fifo.png").c_str(), 0600), 0);

    struct Case {
        std::string markdown, block;
    };
    // A refused image still gives a block with its source and alt text, only without bytes and
    // size. The source stays as written, so "a%20b.png" is decoded just for finding the file. The
    // .txt case holds valid PNG bytes and is refused all the same.
    const std::vector<Case> cases = {
        {"![logo](img/logo.png \"The logo\")", "img img/logo.png alt=logo ext=png bytes=*w=7 h=5"},
        {"![x](a%20b.png)", "img a%20b.png alt=x ext=png bytes=*w=7 h=5"},
        {"![x](<./img/../in.png>)", "img ./img/../in.png alt=x ext=png bytes=*w=7 h=5"},
        {"![x](../outside.png)", "img ../outside.png alt=x ext=png"},
        {"![x](" + (top.path() / "outside.png").string() + ")",
         "img " + (top.path() / "outside.png").string() + " alt=x ext=png"},
        {"![x](file:///etc/passwd.png)", "img file:///etc/passwd.png alt=x ext=png"},
        {"![x](out.png)", "img out.png alt=x ext=png"},
        {"![x](fifo.png)", "img fifo.png alt=x ext=png"},
        {"![x](a.txt)", "img a.txt alt=x ext=txt"},
        {"![x](missing.png)", "img missing.png alt=x ext=png"},
        // A GIF whatever the stated type; a bad data URI is a path, and there is none.
        {"![g](data:image/png;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7)",
         "img image.gif alt=g ext=gif bytes=*w=1 h=1"},
        {"![g](data:image/png;base64,R0lG$$)", "img data:image/png;base64,R0lG$$ alt=g ext="},
    };
    for (const Case& c : cases) {
        const auto blocks = DocMarkdown::parse(c.markdown, base).blocks;
        ASSERT_EQ(blocks.size(), 1u) << c.markdown;
        std::string line = KestTest::blockOf(blocks[0]);
        // Byte counts depend on the encoder; only their presence matters.
        if (const auto at = line.find("bytes="); at != std::string::npos)
            line.replace(at, line.find(' ', at) - at + 1, "bytes=*");
        EXPECT_EQ(line, c.block) << c.markdown;
    }
    // Without a base only data URIs give bytes.
    EXPECT_EQ(KestTest::blockOf(DocMarkdown::parse("![logo](img/logo.png)").blocks.at(0)),
              "img img/logo.png alt=logo ext=png");
}

namespace {

// Headings, list items, tables and code blocks.
struct Counts {
    // The defaulted comparison checks the four numbers together, and the stream operator below
    // lets a failed EXPECT_EQ print them by name instead of as raw bytes.
    std::size_t headings = 0, items = 0, tables = 0, code = 0;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.headings << " headings, " << c.items << " items, " << c.tables << " tables, " << c.code << " code";
}

// The pieces passed here start with "<" and hold no second one, so matches cannot overlap and
// moving on by one character counts each tag once.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

} // namespace

TEST(DocMarkdown, PackageReadmesHaveTheStructureAReferenceParserFinds) {
    KEST_REQUIRE_PROGRAM("cmark-gfm");
    TempFolder folder;
    std::vector<fs::path> files;
    // Which readmes exist depends on the installed packages, possibly none. The file written below
    // makes sure that each counted kind is compared at least once: it has 1 heading, 5 items, 2
    // tables and 1 code block.
    for (const auto& entry : fs::directory_iterator("/usr/share/doc"))
        if (fs::is_regular_file(entry.path() / "README.md")) files.push_back(entry.path() / "README.md");
    files.push_back(folder.write("tables.md", "# Sizes\n\n| name | size |\n|:-----|-----:|\n| a | 1 |\n| b | 2 |\n\n"
                                              "Text\n\n- one\n  - two\n- three\n\n1. x\n2. y\n\n```sh\nmake\n```\n"
                                              "\nName | Kind\n--- | ---\nc | d\n"));
    for (const fs::path& file : files) {
        const DocDocument document = DocMarkdown::parse(KestTest::readText(file), file.parent_path());
        Counts ours;
        for (const DocBlock& block : document.blocks) {
            ours.headings += std::holds_alternative<DocHeading>(block);
            ours.tables += std::holds_alternative<DocTable>(block);
            ours.code += std::holds_alternative<DocCode>(block);
            // A DocList is flat and keeps nesting as a level on each item, so its size already
            // includes nested items, as the count of item tags in the XML does.
            if (auto* list = std::get_if<DocList>(&block)) ours.items += list->items.size();
        }
        // Tables are an extension to CommonMark, and without the option the reference would report
        // them as paragraphs.
        const std::string xml = KestTest::runShell("cmark-gfm -e table -t xml '" + file.string() + "'").out;
        // The closing bracket in "<table>" keeps rows and cells, whose tags also begin with
        // "<table", out of the count. The other tags can carry attributes, so they are matched
        // without it. A "<" in the readme's own text is escaped in the XML and cannot match.
        const Counts reference{occurrences(xml, "<heading"), occurrences(xml, "<item"), occurrences(xml, "<table>"),
                               occurrences(xml, "<code_block")};
        EXPECT_EQ(ours, reference) << file;
    }
}
