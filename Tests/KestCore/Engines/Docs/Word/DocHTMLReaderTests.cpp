// test-label: words
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"

#include "WordDump.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::dump;

namespace {

// Runs the two steps the reader needs, parsing the HTML into an XML tree and then reading blocks
// from that tree. The resolver defaults to an empty function, so in most tests an image carries
// its source, alt text and extension but no bytes.
DocDocument readPage(const std::string& html, const DocHTMLReader::Resolver& resolve = {}) {
    const Xml::Document page = DocXML::parseHTML(html);
    return DocHTMLReader::read(page, resolve);
}

} // namespace

TEST(DocHTMLReader, Blocks) {
    struct Case {
        std::string html;
        std::vector<std::string> blocks;
    };
    // Expected strings use the notation of dump(): a run is text, then marks, then link target, so
    // [x|b|u] is bold x linking to u. List items start with their depth and u or o, and +h marks a
    // table with a header row. Only page.html becomes a link here; the '#top' and JAVASCRIPT:
    // targets leave plain text.
    const std::vector<Case> cases = {
        {"<p>One<br>two</p>", {"p[One\ntwo|]"}},
        {"<p><b>a</b><i>b</i></p>", {"p[a|b][b|i]"}},
        {"<p><span style='font-weight: 700'>x</span> <em style='FONT-STYLE:italic'>y</em></p>", {"p[x|b][ |][y|i]"}},
        {"<a href='#top'>x</a> <a href='JAVASCRIPT:go()'>y</a>", {"p[x y|]"}},
        {"<body><a href='page.html'>x</a></body>", {"p[x||page.html]"}},
        {"<div><a href='page.html'>x</a></div><div><b>x</b></div>", {"p[x||page.html]", "p[x|b]"}},
        {"<div style='display: none'>x</div><script>s</script><style>p{}</style><nav>n</nav><form>f</form><svg>"
         "<text>t</text></svg><p>kept</p>",
         {"p[kept|]"}},
        {"<h2></h2><blockquote> </blockquote><h3> Title <code>x</code></h3>", {"h3[Title |][x|c]"}},
        {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", {"list 0u[a|] 1u[b|] 0u[c|]"}},
        {"<ol><li></li></ol>", {"list 0o"}},
        {"<ul>stray<li>a</li></ul>", {"list 0u[a|]"}},
        {"<table><tr><th>h</th><td colspan='3'>x</td></tr></table>", {"table+h (h,x,,)"}},
        {"<table><tr><td><table><tr><th>in</th></tr></table></td></tr></table>", {"table+h (in)"}},
        {"<table><caption>c</caption><thead><tr><td>a <b>b</b></td></tr></thead><tbody><tr></tr></tbody></table>",
         {"table (a b) ()"}},
        {"<pre>  a\n    b</pre>", {"code{  a\n    b}"}},
        {"<blockquote><p>one</p><p>two</p></blockquote>", {"q[onetwo|]"}},
        {"<hr><p>x</p>", {"rule", "p[x|]"}},
        // Spaces between inline runs survive, at most one at each boundary.
        {"<p><b>Hello</b> world</p>", {"p[Hello|b][ world|]"}},
        {"<p>a\n  <i>b</i>\n <b> c </b> d</p>", {"p[a |][b|i][ |][c |b][d|]"}},
        {"<p>x<br>\n y</p>", {"p[x\ny|]"}},
        {"<div>\n  <span>a</span>\n  <span>b</span>\n</div>", {"p[a b|]"}},
    };
    // The HTML is streamed into the message because all rows share this one assertion.
    for (const Case& c : cases) EXPECT_EQ(dump(readPage(c.html).blocks), c.blocks) << c.html;
}

TEST(DocHTMLReader, ImagesKeepDocumentOrderAndFallBackToTheirAltText) {
    struct Case {
        std::string html;
        std::vector<std::string> blocks;
    };
    // An image in a paragraph splits it in two, and the spaces at the cut are trimmed, while the
    // runs on both sides keep their marks and link. Headings, list items, cells and quotes can't
    // be split, so the alt text stands in. Sizes that aren't plain numbers, such as 'x' and '50%',
    // are dropped, and an image without any source gives no block.
    const std::vector<Case> cases = {
        {"<p>text <img src='a.png' alt='A'> more</p>", {"p[text|]", "img a.png alt=A ext=png", "p[more|]"}},
        {"<p><b>before <a href='u'>x <img src='a.PNG'> y</a></b> after</p>",
         {"p[before |b][x|b|u]", "img a.PNG alt= ext=png", "p[y|b|u][ after|]"}},
        {"<h1>t <img src='a.png' alt='A'></h1><ul><li><img src='a.png' alt='A'></li></ul>",
         {"h1[t A|]", "list 0u[A|]"}},
        {"<table><tr><td><img src='a.png' alt='A'></td></tr></table><blockquote><img alt='A' src='a.png'>"
         "</blockquote>",
         {"table (A)", "q[A|]"}},
        {"<img src='a.png' width='120' height='x'><img src='b.gif' width='50%' height='9'><img alt='A'>",
         {"img a.png alt= ext=png w=120", "img b.gif alt= ext=gif"}},
        {"<img href='c.jpg'>", {"img c.jpg alt= ext=jpg"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dump(readPage(c.html).blocks), c.blocks) << c.html;

    // A size the resolver found wins over the attributes.
    const auto sized =
        readPage("<img src='s.png' width='5' height='6'>", [](const std::string& src, const std::string&) {
            // One byte of data and a size of 2 by 3 differ from the 5 by 6 in the attributes, so
            // the dump shows which source was used.
            return DocImage{.data = std::string("x"), .ext = "png", .src = src, .width = 2, .height = 3};
        });
    EXPECT_EQ(dump(sized.blocks), std::vector<std::string>{"img s.png alt= ext=png bytes=1 w=2 h=3"});
}

TEST(DocHTMLReader, TitleLanguageAndStart) {
    const DocDocument page =
        readPage("<html lang='ko'><head><title>\n 제목 </title></head><body><p>x</p></body></html>");
    EXPECT_EQ(page.title, "제목");
    EXPECT_EQ(page.language, "ko");
    EXPECT_EQ(dump(page.blocks), std::vector<std::string>{"p[x|]"});

    const DocDocument bare = readPage("<p>only</p>");
    // Missing values must be nullopt, not empty strings, so that callers can tell them apart.
    EXPECT_EQ(bare.title, std::nullopt);
    EXPECT_EQ(bare.language, std::nullopt);
    EXPECT_EQ(dump(bare.blocks), std::vector<std::string>{"p[only|]"});
}

TEST(DocHTMLReader, DeepAndWidePagesStayBounded) {
    // The tidy parser caps nesting, so the recursive walk stays shallow.
    std::string deep;
    // This opens 200,000 elements and closes none. The check below accepts zero or one block,
    // since the nesting cap decides whether the innermost text is kept.
    for (int k = 0; k < 100000; ++k) deep += "<span><div>";
    deep += "core";
    EXPECT_LE(readPage(deep).blocks.size(), 1u);

    std::string wide = "<table><tr>";
    // Each colspan is cut to 64, so the row has 2000 * 64 = 128,000 columns. Taken literally, the
    // spans would ask for 200 million.
    for (int k = 0; k < 2000; ++k) wide += "<td colspan='100000'>c</td>";
    wide += "</tr></table>";
    const auto tables = readPage(wide).tables();
    // Must stop the test on failure, because the next line indexes the first table.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].at(0).size(), 2000u * 64u);
}
