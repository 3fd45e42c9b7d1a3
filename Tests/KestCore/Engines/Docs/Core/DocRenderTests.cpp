// test-label: docs
#include "KestCore/Engines/Docs/Core/DocRender.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Leaves the formatting off and the link unset, which is not the same as an empty link: the empty
// one still makes an anchor.
DocInline run(std::string text) { return {.text = std::move(text)}; }
// Wraps the text in a single plain run. Level 0 is the outermost, and an item is a bullet unless
// ordered is passed.
DocListItem item(std::string text, std::int64_t level, bool ordered = false) {
    return {.inlines = {run(std::move(text))}, .level = level, .ordered = ordered};
}

// One document holding every kind of block, rendered against the golden files.
DocDocument everyBlock() {
    // The values are picked to reach the special paths of the three renderers: markup characters
    // in title, code and link, a line feed inside a run, a switch from bullets to numbers at level
    // 0, a pipe and a line feed in cells, a row shorter than the others, one image with data and
    // one with only a source, and a heading level past 6. Changing anything here changes the
    // golden files and the pandoc check as well.
    return {
        .title = "Field notes & <drafts>",
        .language = "en",
        .blocks =
            {
                DocHeading{.level = 1, .runs = {run("Field notes")}},
                DocParagraph{.runs = {run("Plain, "),
                                      {.text = "bold", .bold = true},
                                      run(", "),
                                      {.text = "italic", .italic = true},
                                      run(", "),
                                      {.text = "x<y", .code = true},
                                      run(" and "),
                                      {.text = "a link", .bold = true, .link = "https://example.com/?a=1&b=\"2\""},
                                      run(".")}},
                DocParagraph{.runs = {run("line_one\nline [two]")}},
                DocHeading{.level = 2, .runs = {run("Lists")}},
                DocList{.items = {item("apple", 0), item("green", 1), item("red", 1), item("first", 0, true),
                                  item("sub", 1, true), item("second", 0, true)}},
                DocTable{.rows = {{"Name", "Note"}, {"a|b", "two\nlines"}, {"only"}}, .header = true},
                DocImage{.data = std::string("\x89PNG\r\n\x1A\n"), .ext = "png", .src = "pic.png", .alt = "A \"pic\""},
                DocImage{.ext = "jpg", .src = "img/b.jpg"},
                DocCode{.text = "int a = 1 < 2;\nreturn a;"},
                DocQuote{.runs = {{.text = "Quoted", .italic = true}, run(" words")}},
                DocRule{},
                DocPageBreak{},
                DocHeading{.level = 9, .runs = {run("End")}},
            },
    };
}

// The comparison is byte for byte, so line ends and the final line feed of the stored file count.
std::string golden(const std::string& name) { return KestTest::readText(std::string(KEST_FIXTURES) + "/Docs/" + name); }

// Passes no image source, so images with data are embedded and the others keep their src.
std::string body(const std::vector<DocBlock>& blocks) { return DocRender::htmlBody(blocks); }

// What lies between "<body>\n" and "\n</body>".
std::string pageBody(const std::string& page) {
    // The 7 is the length of "<body>\n". Both marks must be in the page: a missing one would not
    // fail here but yield a wrong slice, as npos + 7 wraps round to 6. For an empty body the two
    // marks meet and the result is empty.
    const auto start = page.find("<body>\n") + 7;
    return page.substr(start, page.rfind("\n</body>") - start);
}

} // namespace

// All three outputs come from one document, so a difference in just one of them points to that
// renderer and not to the input.
TEST(DocRenderGolden, EveryBlockKind) {
    const DocDocument document = everyBlock();
    EXPECT_EQ(DocRender::htmlPage(document), golden("every-block.html"));
    EXPECT_EQ(DocRender::markdown(document), golden("every-block.md"));
    EXPECT_EQ(DocRender::text(document), golden("every-block.txt"));
}

TEST(DocRenderGolden, PagesPassXmllint) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KestTest::TempFolder folder;
    const auto html = folder.write("page.html", DocRender::htmlPage(everyBlock()));
    // The empty braces stand for no image source; true asks for the XHTML form, which is checked
    // below as strict XML.
    const auto xhtml = folder.write("page.xhtml", DocRender::htmlPage(everyBlock(), {}, true));
    // With --noout and the error stream joined in, any output is a complaint from the HTML parser,
    // so the text must be empty.
    EXPECT_EQ(KestTest::runShell("xmllint --html --noout '" + html.string() + "' 2>&1").out, "");
    const auto checked = KestTest::runShell("xmllint --noout '" + xhtml.string() + "' 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, "");
}

TEST(DocRenderGolden, MarkdownReadsBackWithTheSameStructure) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KestTest::TempFolder folder;
    const auto md = folder.write("page.md", DocRender::markdown(everyBlock()));
    // Without --wrap=none pandoc could break long lines in the middle of a piece searched for
    // below.
    const auto result = KestTest::runShell("pandoc -f markdown -t html --wrap=none '" + md.string() + "'");
    ASSERT_EQ(result.status, 0);
    // Several pieces leave their tag open because pandoc may add attributes, such as an id on
    // headings. The plain "line_one", "line [two]" and "a|b" show that the escapes are undone on
    // reading, the list piece that the deeper items sit inside "apple", and "<h6" that level 9 was
    // clamped.
    for (const char* piece : {"<h1", "<strong>bold</strong>", "<em>italic</em>", "<code>x&lt;y</code>",
                              "<a href=\"https://example.com/?a=1&amp;b=", "<strong>a link</strong></a>", "line_one",
                              "line [two]", "<ul>\n<li>apple\n<ul>", "<ol", "<th>Name</th>", "<td>a|b</td>",
                              "<img src=\"pic.png\"", "int a = 1 &lt; 2;", "<blockquote>", "<h6"})
        EXPECT_NE(result.out.find(piece), std::string::npos) << piece << "\n" << result.out;
}

TEST(DocRenderHTML, Runs) {
    struct Case {
        const char* name;
        std::vector<DocInline> runs;
        std::string html;
    };
    // The nesting order is fixed as link, bold, italic, code from outside in. Quotes are escaped
    // in attributes only, and a line feed becomes a break tag even in inline code. U+0001, U+001F
    // and U+FFFE cannot stand in XML 1.0, so they are dropped and not escaped. Neighbouring runs
    // of equal formatting keep their own tags.
    const std::vector<Case> cases = {
        {"all four, anchor outermost",
         {{.text = "x", .bold = true, .italic = true, .code = true, .link = "u"}},
         "<a href=\"u\"><strong><em><code>x</code></em></strong></a>"},
        {"escapes and breaks", {run("a<b\nc & 'd' \"e\"")}, "a&lt;b<br/>c &amp; 'd' \"e\""},
        {"link attribute escaped", {{.text = "t", .link = "a\"b'c<"}}, "<a href=\"a&quot;b&apos;c&lt;\">t</a>"},
        {"code keeps the break as a tag", {{.text = "a\nb", .code = true}}, "<code>a<br/>b</code>"},
        {"forbidden characters dropped",
         {run("a\x01\x1F"
              "b\xEF\xBF\xBE")},
         "ab"},
        {"runs not merged",
         {{.text = "a", .bold = true}, {.text = "b", .bold = true}},
         "<strong>a</strong><strong>b</strong>"},
        {"empty link kept", {{.text = "t", .link = ""}}, "<a href=\"\">t</a>"},
    };
    // The case is wrapped in one paragraph, so the table holds only what the runs themselves
    // produce.
    for (const auto& c : cases) EXPECT_EQ(body({DocParagraph{.runs = c.runs}}), "<p>" + c.html + "</p>") << c.name;
}

TEST(DocRenderHTML, Blocks) {
    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        std::string html;
    };
    // Levels are clamped to 1 to 6, so 0 and -5 give h1 and 9 gives h6. Blocks are joined by a
    // line feed with none at the end; an empty list renders as nothing but still gets its
    // separator, hence "<p></p>\n". Rows are not padded to equal width, and a row without cells
    // stays as an empty tr. A code block keeps real line feeds, unlike inline code.
    const std::vector<Case> cases = {
        {"heading levels clamped",
         {DocHeading{.level = 0, .runs = {run("a")}}, DocHeading{.level = -5},
          DocHeading{.level = 9, .runs = {run("b")}}, DocHeading{.level = 3, .runs = {run("c")}}},
         "<h1>a</h1>\n<h1></h1>\n<h6>b</h6>\n<h3>c</h3>"},
        {"table without header",
         {DocTable{.rows = {{"<a>", "b\nc"}, {}}}},
         "<table><tr><td>&lt;a&gt;</td><td>b<br/>c</td></tr><tr></tr></table>"},
        {"header only on the first row",
         {DocTable{.rows = {{"h"}, {"d"}}, .header = true}},
         "<table><tr><th>h</th></tr><tr><td>d</td></tr></table>"},
        {"table without rows", {DocTable{.header = true}}, "<table></table>"},
        {"code keeps its line feeds", {DocCode{.text = "a<b\n\n  c&"}}, "<pre><code>a&lt;b\n\n  c&amp;</code></pre>"},
        {"quote", {DocQuote{.runs = {run("q")}}}, "<blockquote><p>q</p></blockquote>"},
        {"empty paragraph and empty list", {DocParagraph{}, DocList{}}, "<p></p>\n"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.blocks), c.html) << c.name;
}

TEST(DocRenderHTML, ImageSources) {
    // Data wins over src when both are set, and the extension is matched without regard to case.
    // The six bytes of "GIF89a" make exactly eight base64 characters, so there is no padding.
    // Width and height are set to show that they add no attributes.
    const DocImage embedded{
        .data = std::string("GIF89a"), .ext = "GIF", .src = "x.gif", .alt = "a<\"b\">", .width = 3, .height = 4};
    // The length is given because a C string would end at the zero byte and leave the data empty,
    // and the image would then be rendered by its src. An extension with no known type falls back
    // to application/octet-stream.
    const DocImage unknownType{.data = std::string("\0", 1), .ext = "heic", .src = "y"};
    const DocImage referenced{.ext = "png", .src = "img/a b&c.png"};
    EXPECT_EQ(body({embedded}), "<p><img src=\"data:image/gif;base64,R0lGODlh\" alt=\"a&lt;&quot;b&quot;&gt;\"/></p>");
    EXPECT_EQ(body({unknownType}), "<p><img src=\"data:application/octet-stream;base64,AA==\" alt=\"\"/></p>");
    EXPECT_EQ(body({referenced}), "<p><img src=\"img/a b&amp;c.png\" alt=\"\"/></p>");
    std::vector<std::string> seen;
    // When given, the mapper decides the source for embedded images too. It returns raw text: the
    // quote it adds is escaped by the renderer.
    const DocRender::ImageSource mapper = [&](const DocImage& image) {
        seen.push_back(image.src);
        return "pkg/\"" + image.src;
    };
    EXPECT_EQ(DocRender::htmlBody({embedded, referenced}, mapper),
              "<p><img src=\"pkg/&quot;x.gif\" alt=\"a&lt;&quot;b&quot;&gt;\"/></p>\n"
              "<p><img src=\"pkg/&quot;img/a b&amp;c.png\" alt=\"\"/></p>");
    // The mapper runs once per image, in document order, so one that copies files or counts may
    // rely on that.
    EXPECT_EQ(seen, (std::vector<std::string>{"x.gif", "img/a b&c.png"}));
}

TEST(DocRenderHTML, ListNesting) {
    struct Case {
        const char* name;
        std::vector<DocListItem> items;
        std::string html;
    };
    // An inner list is placed inside the item before it, so that item is closed only after the
    // inner list ends. With levels 0, 3, 0 the second item opens one list, and the third closes it
    // and follows A as a sibling. Changing kind at the same depth closes the list and opens
    // another one beside it. A first item has no parent, so level 2 is rendered as outermost, and
    // a negative level counts as 0.
    const std::vector<Case> cases = {
        {"nested and back",
         {item("A", 0), item("B", 1), item("C", 1), item("D", 0)},
         "<ul><li>A<ul><li>B</li><li>C</li></ul></li><li>D</li></ul>"},
        {"a jump opens one level",
         {item("A", 0), item("B", 3), item("C", 0)},
         "<ul><li>A<ul><li>B</li></ul></li><li>C</li></ul>"},
        // Each item climbs at most one level, so a second deep item goes one further.
        {"a jump climbs one level per item",
         {item("A", 0), item("B", 3), item("C", 3)},
         "<ul><li>A<ul><li>B<ul><li>C</li></ul></li></ul></li></ul>"},
        {"kind switch at one depth",
         {item("A", 0), item("B", 0, true), item("C", 0)},
         "<ul><li>A</li></ul><ol><li>B</li></ol><ul><li>C</li></ul>"},
        {"kind switch when nested",
         {item("A", 0, true), item("B", 1), item("C", 1, true), item("D", 0, true)},
         "<ol><li>A<ul><li>B</li></ul><ol><li>C</li></ol></li><li>D</li></ol>"},
        {"deep close at the end",
         {item("A", 0), item("B", 1, true), item("C", 2)},
         "<ul><li>A<ol><li>B<ul><li>C</li></ul></li></ol></li></ul>"},
        {"first item deep", {item("A", 2), item("B", 0)}, "<ul><li>A</li><li>B</li></ul>"},
        {"negative level counts as outermost",
         {item("A", 0), item("B", 1), item("C", -3)},
         "<ul><li>A<ul><li>B</li></ul></li><li>C</li></ul>"},
        {"item runs rendered",
         {{.inlines = {{.text = "<x>", .bold = true}}}},
         "<ul><li><strong>&lt;x&gt;</strong></li></ul>"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DocRender::htmlList(c.items), c.html) << c.name;
}

TEST(DocRenderHTML, Pages) {
    // A document without title or language gets the Korean defaults. Its empty body still leaves
    // the two line feeds around it.
    const std::string empty = DocRender::htmlPage({});
    EXPECT_TRUE(
        empty.starts_with("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"/><title>문서</title>"))
        << empty;
    EXPECT_TRUE(empty.ends_with("</style></head><body>\n\n</body></html>\n")) << empty;

    // The XHTML form differs in its head only: an XML declaration, the namespace and xml:lang
    // beside lang.
    const std::string xhtml = DocRender::htmlPage({.title = "a'b", .language = "de-CH"}, {}, true);
    EXPECT_TRUE(xhtml.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                                  "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"de-CH\" xml:lang=\"de-CH\">"
                                  "<head><meta charset=\"utf-8\"/><title>a&apos;b</title><style>"))
        << xhtml;
    // The style sheet and the body are the same in both forms.
    const std::string html = DocRender::htmlPage({.title = "a'b", .language = "de-CH"});
    EXPECT_EQ(xhtml.substr(xhtml.find("<style>")), html.substr(html.find("<style>")));

    DocDocument withBody = everyBlock();
    const DocRender::ImageSource mapper = [](const DocImage& image) { return "images/" + image.src; };
    // The page must pass the mapper on to its body; if it were lost, the image with data would
    // come out embedded and the two sides would differ.
    EXPECT_EQ(pageBody(DocRender::htmlPage(withBody, mapper)), DocRender::htmlBody(withBody.blocks, mapper));
}

TEST(DocRenderHTML, PageLanguageIsAPlainTag) {
    struct Case {
        std::optional<std::string> language;
        std::string lang;
    };
    // The longest accepted tag has 35 characters: "x-" with 33 letters passes and one more falls
    // back. A refused value is replaced as a whole by "ko", neither escaped nor shortened, whether
    // it has an underscore, a space, letters outside ASCII or markup.
    const std::vector<Case> cases = {
        {std::nullopt, "ko"},
        {"en", "en"},
        {"zh-Hant-TW", "zh-Hant-TW"},
        {"x-" + std::string(33, 'a'), "x-" + std::string(33, 'a')}, // 35 characters
        {"x-" + std::string(34, 'a'), "ko"},
        {"", "ko"},
        {"ko\"><script>alert(1)</script>", "ko"},
        {"en_US", "ko"},
        {"en US", "ko"},
        {"한국어", "ko"},
    };
    for (const auto& c : cases) {
        const DocDocument document{.language = c.language};
        const std::string html = DocRender::htmlPage(document);
        // The search takes in the closing quote and the start of the head, so a longer value or an
        // additional attribute would not match. The message is cut to the start of the page to
        // stay readable.
        EXPECT_NE(html.find("<html lang=\"" + c.lang + "\"><head>"), std::string::npos) << html.substr(0, 80);
        const std::string xhtml = DocRender::htmlPage(document, {}, true);
        EXPECT_NE(xhtml.find(" lang=\"" + c.lang + "\" xml:lang=\"" + c.lang + "\"><head>"), std::string::npos)
            << xhtml.substr(0, 160);
    }
}

TEST(DocRenderMarkdown, Runs) {
    struct Case {
        const char* name;
        std::vector<DocInline> runs;
        std::string markdown;
    };
    // The backslash is handled first: \*` becomes \\\*\`, whereas escaping it last would double
    // the backslashes just added for the marks. Characters such as # or | are left alone in runs.
    // Code drops bold and link and leaves its text unescaped, unlike the HTML form, which nests
    // all of them.
    const std::vector<Case> cases = {
        {"marks escaped", {run("a*b_c[d]")}, "a\\*b\\_c\\[d\\]"},
        {"backslash doubled before the marks", {run("\\*`")}, "\\\\\\*\\`"},
        {"other characters kept", {run("# <x> | - 1.")}, "# <x> | - 1."},
        {"bold italic link", {{.text = "x", .bold = true, .italic = true, .link = "u"}}, "[***x***](u)"},
        {"bold", {{.text = "x_", .bold = true}}, "**x\\_**"},
        {"italic", {{.text = "x", .italic = true}}, "*x*"},
        {"link unchanged", {{.text = "t", .link = "a_(b)*"}}, "[t](a_(b)*)"},
        {"code ignores the rest", {{.text = "a*_", .bold = true, .code = true, .link = "u"}}, "`a*_`"},
        {"runs joined", {run("a"), {.text = "b", .bold = true}}, "a**b**"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocRender::markdownInline(c.runs), c.markdown) << c.name;
}

TEST(DocRenderMarkdown, Blocks) {
    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        std::string markdown;
    };
    // Stands on both sides of an empty block to make the separators countable.
    const DocParagraph p{.runs = {run("p")}};
    // Chunks are joined by a blank line and the output ends with one line feed. An empty list is
    // still a chunk, giving four line feeds between the paragraphs; an empty table is left out,
    // giving two. The first row stands above the separator line even without the header flag, and
    // rows are filled up to the widest one, three columns in the padded case. Nested items are
    // indented by four spaces per level and count from 1.
    const std::vector<Case> cases = {
        {"empty document", {}, "\n"},
        {"headings clamped", {DocHeading{.level = 0, .runs = {run("a")}}, DocHeading{.level = 9}}, "# a\n\n###### \n"},
        {"nested ordered", {DocList{.items = {item("A", 0, true), item("B", 1, true)}}}, "1. A\n    1. B\n"},
        {"empty list leaves an empty chunk", {p, DocList{}, p}, "p\n\n\n\np\n"},
        {"empty table leaves nothing", {p, DocTable{}, p}, "p\n\np\n"},
        {"table padded to its widest row",
         {DocTable{.rows = {{"a"}, {"b", "c", "d"}}}},
         "| a |  |  |\n| --- | --- | --- |\n| b | c | d |\n"},
        {"cell escapes", {DocTable{.rows = {{"a|b\nc"}}, .header = true}}, "| a\\|b<br>c |\n| --- |\n"},
        {"row without cells", {DocTable{.rows = {{}}}}, "|  |\n|\n"},
        {"code verbatim", {DocCode{.text = "a*b\n"}}, "```\na*b\n\n```\n"},
        {"quote, rule, page break",
         {DocQuote{.runs = {run("q_")}}, DocRule{}, DocPageBreak{}},
         "> q\\_\n\n---\n\n---\n"},
        {"image text unchanged", {DocImage{.src = "a b.png", .alt = "[x]"}}, "![[x]](a b.png)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocRender::markdown({.blocks = c.blocks}), c.markdown) << c.name;
}

TEST(DocRenderMarkdown, ImagePathsCountImageBlocks) {
    const DocDocument document{
        .blocks = {DocImage{.src = "a"}, DocParagraph{.runs = {run("p")}}, DocImage{.src = "b"}, DocImage{.src = "c"}}};
    std::vector<std::int64_t> numbers;
    // The return type is written out because the two branches return different types, which a
    // lambda cannot deduce.
    const DocRender::ImagePath mapper = [&](const DocImage& image, std::int64_t n) -> std::optional<std::string> {
        numbers.push_back(n);
        // Returning nothing keeps the image's own src, but its number is used up: "a" takes 1, so
        // "b" becomes media/2.png.
        if (image.src == "a") return std::nullopt;
        return "media/" + std::to_string(n) + ".png";
    };
    EXPECT_EQ(DocRender::markdown(document, mapper), "![](a)\n\np\n\n![](media/2.png)\n\n![](media/3.png)\n");
    // Paragraphs do not count: "b" follows one and still gets 2.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(DocRenderText, Blocks) {
    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        std::string text;
    };
    const DocParagraph p{.runs = {run("p")}};
    // There is one counter per level, kept for the whole list: e on level 1 gets 3 because b and c
    // took 1 and 2, although d came between. The indent is two spaces per level as given, so level
    // 2 straight after level 0 is indented by four, without the one-step climb of the HTML lists.
    // An image without alt text adds no chunk, while an empty table or list does: two of them
    // between paragraphs make six line feeds.
    const std::vector<Case> cases = {
        {"empty document", {}, "\n"},
        {"counters never reset",
         {DocList{.items = {item("a", 0, true), item("b", 1, true), item("c", 1, true), item("d", 0, true),
                            item("e", 1, true)}}},
         "1. a\n  1. b\n  2. c\n2. d\n  3. e\n"},
        {"bullets leave the counters alone",
         {DocList{.items = {item("a", 0, true), item("b", 0), item("c", 2, true), item("d", 0, true)}}},
         "1. a\n• b\n    1. c\n2. d\n"},
        {"each list counts afresh",
         {DocList{.items = {item("a", 0, true)}}, DocList{.items = {item("b", 0, true)}}},
         "1. a\n\n1. b\n"},
        {"runs flattened without markers",
         {DocHeading{.level = 2, .runs = {run("H*")}}, DocQuote{.runs = {{.text = "q", .bold = true}, run("!")}}},
         "H*\n\nq!\n"},
        {"image without alt leaves no trace", {p, DocImage{.src = "x.png"}, p}, "p\n\np\n"},
        {"image with alt", {DocImage{.src = "x.png", .alt = "cat"}}, "[cat]\n"},
        {"page break on a line of its own", {p, DocPageBreak{}, p}, "p\n\n\f\n\np\n"},
        {"rule", {DocRule{}}, "----\n"},
        {"table cells by tabs", {DocTable{.rows = {{"a", "b"}, {}, {"c"}}}}, "a\tb\n\nc\n"},
        {"empty table and list leave empty chunks", {p, DocTable{}, DocList{}, p}, "p\n\n\n\n\n\np\n"},
        {"code verbatim", {DocCode{.text = "  x\n"}}, "  x\n\n"},
    };
    // The text form also ends in one added line feed, so code that already ends in one shows two.
    for (const auto& c : cases) EXPECT_EQ(DocRender::text({.blocks = c.blocks}), c.text) << c.name;
}
