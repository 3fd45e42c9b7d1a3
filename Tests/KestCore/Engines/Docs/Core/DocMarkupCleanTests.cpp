// test-label: mends
// The cleaned copy of pages, drawings and Markdown that outside programs read.
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;
using DocMarkupClean::Kind;

namespace {

// Stands for the folder: pic.png and sub/pic.png lie in it, nothing else;
// what it hands back ("R-...") is a reference of the copy's own.
std::optional<std::string> fakeFolder(const std::string& path) {
    // A reference that already carries the R- mark resolves to itself. Without this line a second
    // look at R-pic.png would fall through to the refusal below.
    if (path.starts_with("R-")) return path;
    // The comparison is exact, so the cleaner must have decoded and normalised the path before it
    // calls here: sub/../pic.png or my%20pic.png passed on as written would be refused. The name
    // with a space serves the my%20pic.png case.
    if (path == "pic.png" || path == "sub/pic.png" || path == "my pic.png") return "R-" + path;
    // An empty result is the refusal. How it shows in the output depends on the place: a markup
    // attribute is dropped, a CSS url() becomes none and a Markdown target becomes #.
    return std::nullopt;
}

// Runs the cleaner with the fake resolver, so the table tests touch no files and their expected
// text depends on the rewriting rules alone.
std::string cleaned(const std::string& text, Kind kind = Kind::html) {
    return DocMarkupClean::clean(text, kind, fakeFolder);
}

} // namespace

// Each row is compared byte for byte. A refused attribute goes together with its name and quotes,
// but the blank before it stays, hence <img > and the two blanks in <img  alt=x>. A rewritten
// attribute keeps the quoting it came with: double, single or none.
TEST(DocMarkupClean, ReferencesInPagesAndDrawings) {
    struct Case {
        const char* input;
        // The exact text expected back, leftover blanks included. A change in how much is cut
        // around an attribute fails many rows at once.
        const char* output;
    };
    // Several rows hide a plain reference behind an encoding that has to be undone before the path
    // is judged. p%69c.png#part decodes to pic.png, is resolved without its fragment and gets
    // #part back. %2e%2e/x.png is ../x.png, &#47;etc/x.png is /etc/x.png, and a backslash
    // separates folders like a slash. In CSS, u\72l and &#117;rl both spell url. One refused
    // srcset candidate drops the whole attribute. A base element or xml:base goes because it would
    // shift the meaning of the relative references that were already checked.
    const Case cases[] = {
        // within the folder: handed to the resolver, normalised
        {R"~(<img src="pic.png">)~", R"~(<img src="R-pic.png">)~"},
        {R"~(<img src='sub/../pic.png'>)~", R"~(<img src='R-pic.png'>)~"},
        {R"~(<img src=./sub/pic.png>)~", R"~(<img src=R-sub/pic.png>)~"},
        {R"~(<img src="p%69c.png#part">)~", R"~(<img src="R-pic.png#part">)~"},
        {R"~(<img src=" pic.png ">)~", R"~(<img src="R-pic.png">)~"},
        {R"~(<img src="my%20pic.png">)~", R"~(<img src="R-my pic.png">)~"},
        {R"~(<img src="missing.png" alt=x>)~", R"~(<img  alt=x>)~"},
        // out of the folder
        {R"~(<img src="/etc/x.png">)~", R"~(<img >)~"},
        {R"~(<img src="file:///etc/x.png">)~", R"~(<img >)~"},
        {R"~(<img src="../x.png">)~", R"~(<img >)~"},
        {R"~(<img src="sub/../../x.png">)~", R"~(<img >)~"},
        {R"~(<img src="%2e%2e/x.png">)~", R"~(<img >)~"},
        {R"~(<img src="sub\..\..\x.png">)~", R"~(<img >)~"},
        {R"~(<img src="~/x.png">)~", R"~(<img >)~"},
        {R"~(<img src="&#47;etc/x.png">)~", R"~(<img >)~"},
        // off the machine, and other schemes
        {R"~(<img src="http://127.0.0.1/a.png">)~", R"~(<img >)~"},
        {R"~(<img src="HTTPS://h/a.png">)~", R"~(<img >)~"},
        {R"~(<img src="//h/a.png">)~", R"~(<img >)~"},
        {R"~(<img src="ftp://h/a.png">)~", R"~(<img >)~"},
        {R"~(<img src=" jav&#x61;script:x">)~", R"~(<img >)~"},
        {R"~(<a href="https://example.com/">link</a><img src="/etc/x.png">)~",
         R"~(<a href="https://example.com/">link</a><img >)~"},
        {R"~(<link rel=stylesheet href=http://h/x.css>)~", R"~(<link rel=stylesheet >)~"},
        {R"~(<video poster="http://h/p.png"></video>)~", R"~(<video ></video>)~"},
        {R"~(<object data="data:image/svg+xml,x"></object>)~", R"~(<object ></object>)~"},
        // kept as they are
        {R"~(<a href="#top">up</a>)~", R"~(<a href="#top">up</a>)~"},
        {R"~(<img src="data:image/png;base64,AAAA">)~", R"~(<img src="data:image/png;base64,AAAA">)~"},
        {R"~(<p data-src="x">curl(1)</p>)~", R"~(<p data-src="x">curl(1)</p>)~"},
        // srcset: every candidate must pass
        {R"~(<img srcset="pic.png 1x, sub/pic.png 2x">)~", R"~(<img srcset="R-pic.png 1x, R-sub/pic.png 2x">)~"},
        {R"~(<img srcset="pic.png 1x, http://h/a.png 2x">)~", R"~(<img >)~"},
        {R"~(<img srcset="http://127.0.0.1/a.png 2x">)~", R"~(<img >)~"},
        // style sheets, in elements and attributes, however spelt
        {R"~(<style>body{background:url(/etc/x.png)}</style>)~", R"~(<style>body{background:none}</style>)~"},
        {R"~(<style>@import url(http://h/i.css);</style>)~", R"~(<style>@import none;</style>)~"},
        {R"~(<style>@import "http://h/i.css";</style>)~", R"~(<style>@import none;</style>)~"},
        {R"~(<style>@import 'pic.png';</style>)~", R"~(<style>@import url(R-pic.png);</style>)~"},
        {R"~(<p style="background:url('pic.png')">)~", R"~(<p style="background:url(R-pic.png)">)~"},
        {R"~(<p style="background:u\72l(/etc/x)">)~", R"~(<p style="background:none">)~"},
        {R"~(<p style="background:url(&quot;/etc/x&quot;)">)~", R"~(<p style="background:none">)~"},
        {R"~(<p style="background:&#117;rl(/etc/x)">)~", R"~(<p style="background:none">)~"},
        {R"~(<p style="background:URL /**/ ( http://h/a.png )">)~", R"~(<p style="background:none">)~"},
        {R"~(<p style="background:image-set('http://h/a.png' 1x)">)~", R"~(<p style="background:none">)~"},
        {R"~(<rect fill="url(/etc/g.svg#g)"/>)~", R"~(<rect fill="none"/>)~"},
        // SVG, with any prefix on href
        {R"~(<svg><image xlink:href="/etc/x.png"/></svg>)~", R"~(<svg><image /></svg>)~"},
        {R"~(<svg xmlns:q="http://www.w3.org/1999/xlink"><image q:href="/etc/x.png"/></svg>)~",
         R"~(<svg xmlns:q="http://www.w3.org/1999/xlink"><image /></svg>)~"},
        {R"~(<use href="http://h/s.svg#a"/>)~", R"~(<use />)~"},
        {R"~(<g xml:base="/etc/"><image href="pic.png"/></g>)~", R"~(<g ><image href="R-pic.png"/></g>)~"},
        // what would move or load references unseen
        {R"~(<head><base href="http://h/"><title>t</title>)~", R"~(<head><title>t</title>)~"},
        {R"~(<!DOCTYPE svg [<!ENTITY e SYSTEM "file:///etc/passwd">]><svg>&e;</svg>)~",
         R"~(<!DOCTYPE svg []><svg>&e;</svg>)~"},
        {R"~(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1.dtd"><html>)~",
         R"~(<!DOCTYPE html><html>)~"},
        // wherever a reader might see a tag
        {R"~(<!-- <img src="/etc/x.png"> -->)~", R"~(<!-- <img > -->)~"},
        {R"~(<textarea><img src=/etc/x.png></textarea>)~", R"~(<textarea><img ></textarea>)~"},
        {R"~(<img alt='<a' src="http://h/a.png">)~", R"~(<img alt='<a' >)~"},
    };
    // A failed EXPECT_EQ does not stop the loop, so one run reports the broken rows together. The
    // input is printed because the line number is the same for the whole table.
    for (const Case& c : cases) EXPECT_EQ(cleaned(c.input), c.output) << c.input;
}

// In Markdown a refused target is replaced by # instead of being cut, so the surrounding brackets
// still parse as a link, picture or definition and the title stays in place.
TEST(DocMarkupClean, ReferencesInMarkdown) {
    struct Case {
        const char* input;
        const char* output;
    };
    // The target is found in its different positions: inline, in angle brackets (which are dropped
    // on rewriting), in a definition inside a quote or list, and on the line after the label, as
    // in "- [s]:\n  ../x.png". An inline link keeps its http target, while raw HTML in the text
    // follows the attribute rules, giving <img > and not #.
    const Case cases[] = {
        {"![a](/etc/x.png)", "![a](#)"},
        {"![a](../x.png \"title\")", "![a](# \"title\")"},
        {"![a](pic.png \"title\")", "![a](R-pic.png \"title\")"},
        {"![a](<sub/pic.png>)", "![a](R-sub/pic.png)"},
        {"[l](http://127.0.0.1/)", "[l](http://127.0.0.1/)"},
        {"[s]: /etc/x.png\n\n![s][s]", "[s]: #\n\n![s][s]"},
        {"> [s]: <file:///etc/x.png> \"t\"", "> [s]: # \"t\""},
        {"- [s]:\n  ../x.png", "- [s]:\n  #"},
        {"[s]: pic.png", "[s]: R-pic.png"},
        {"text <img src=\"/etc/x.png\"> more", "text <img > more"},
        {"a [bracket] and (paren) stay", "a [bracket] and (paren) stay"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleaned(c.input, Kind::markdown), c.output) << c.input;
}

// Remote targets of links stay when every reader sees the same link; a
// loading reference dressed as one goes.
TEST(DocMarkupClean, LinksKeepRemoteTargets) {
    // Both fields are C strings and end at the first zero byte, so an input that contains one
    // cannot be a row here and is checked after the loop.
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        // plain pages: navigation targets of a and area stay
        {R"~(<!DOCTYPE html><html><head><title>t</title></head><body><a href="https://example.org/">x</a></body></html>)~",
         R"~(<!DOCTYPE html><html><head><title>t</title></head><body><a href="https://example.org/">x</a></body></html>)~"},
        {R"~(<A HREF=http://example.org/a?b=c&amp;d=e#f class=x>y</A>)~",
         R"~(<A HREF=http://example.org/a?b=c&amp;d=e#f class=x>y</A>)~"},
        {R"~(<p><a title='a b' href='HTTPS://example.org/'>x</a> <a href="mailto:a@example.org">m</a></p>)~",
         R"~(<p><a title='a b' href='HTTPS://example.org/'>x</a> <a href="mailto:a@example.org">m</a></p>)~"},
        {R"~(<map><area shape=rect coords="0,0,1,1" href="ftp://example.org/f"/></map>)~",
         R"~(<map><area shape=rect coords="0,0,1,1" href="ftp://example.org/f"/></map>)~"},
        {R"~(<?xml version="1.0" encoding="UTF-8"?>)~"
         R"~(<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="ko"><body><a href="https://example.org/"/></body></html>)~",
         R"~(<?xml version="1.0" encoding="UTF-8"?>)~"
         R"~(<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="ko"><body><a href="https://example.org/"/></body></html>)~"},
        {R"~(<!-- note --><style>p{color:red}</style><a href=https://example.org/>x</a><link rel=stylesheet href=http://h/x.css>)~",
         R"~(<!-- note --><style>p{color:red}</style><a href=https://example.org/>x</a><link rel=stylesheet >)~"},
        // local targets go even on links
        {R"~(<a href="/etc/passwd">x</a><a href="file:///etc/passwd">y</a><a href="../up.html">z</a>)~",
         R"~(<a >x</a><a >y</a><a >z</a>)~"},
        {R"~(<a href="javascript:alert(1)">x</a>)~", R"~(<a >x</a>)~"},
        // targets some reader takes for a path, which a reader following local links opens
        {R"~(<a href="//localhost/etc/x.html">x</a>)~", R"~(<a >x</a>)~"},
        {R"~(<a href="h ttp://../../etc/x.html">x</a>)~", R"~(<a >x</a>)~"},
        {R"~(<a href=" http://example.org/">x</a>)~", R"~(<a >x</a>)~"},
        {R"~(<a href="ht&#116;p://example.org/">x</a><a href="http:&#47;/example.org/">y</a>)~",
         R"~(<a >x</a><a >y</a>)~"},
        {R"~(<a href="http:/etc/x.html">x</a><a href="http:\\h\x.html">y</a>)~", R"~(<a >x</a><a >y</a>)~"},
        // the href of any other element, or one the tokenizer did not give to a or area
        {R"~(<link rel=stylesheet href="http://h/x.css"><a href="http://example.org/">x</a>)~",
         R"~(<link rel=stylesheet ><a href="http://example.org/">x</a>)~"},
        {R"~(<a data-x="y href=http://h/x.css">x</a>)~", R"~(<a data-x="y >x</a>)~"},
        {R"~(<abbr href="http://h/x.css">x</abbr>)~", R"~(<abbr >x</abbr>)~"},
        // hostile: anything open to another reading leaves no remote href at all
        {R"~(<link x=<a href=http://h/x.css rel=stylesheet>)~", R"~(<link x=<a  rel=stylesheet>)~"},
        {R"~(<link x='>' <a href=http://h/x.css rel=stylesheet>)~", R"~(<link x='>' <a  rel=stylesheet>)~"},
        {R"~(<link x=">" <a href=http://h/x.css rel=stylesheet>)~", R"~(<link x=">" <a  rel=stylesheet>)~"},
        {R"~(<a title="<link" href=http://h/x.css rel=stylesheet>)~", R"~(<a title="<link"  rel=stylesheet>)~"},
        {R"~(<a title='x"' href=http://h/x.css>)~", R"~(<a title='x"' >)~"},
        {R"~(<a title=`x` href=http://h/x.css>)~", R"~(<a title=`x` >)~"},
        {R"~(<link rel=stylesheet title="`" <a href=http://h/x.css>)~", R"~(<link rel=stylesheet title="`" <a >)~"},
        {R"~(<svg><a xlink:href="http://h/x.svg"><image href="http://h/a.png"/></a></svg>)~",
         R"~(<svg><a ><image /></a></svg>)~"},
        {R"~(<svg><a href="http://example.org/">x</a></svg>)~", R"~(<svg><a >x</a></svg>)~"},
        {R"~(<math><a href="http://example.org/">x</a></math>)~", R"~(<math><a >x</a></math>)~"},
        {R"~(<a xmlns="http://www.w3.org/2000/svg" href="http://h/x.svg">x</a>)~",
         R"~(<a xmlns="http://www.w3.org/2000/svg" >x</a>)~"},
        {R"~(<!-- <A HREF=http://h/x.css> --><a href=http://example.org/>x</a>)~",
         R"~(<!-- <A > --><a href=http://example.org/>x</a>)~"},
        {R"~(<style><A HREF=http://h/x.css></style>)~", R"~(<style><A ></style>)~"},
        {R"~(<script><!--<script></script><a href=http://h/x.css></script>)~",
         R"~(<script><!--<script></script><a ></script>)~"},
        {R"~(<!--> <link rel=stylesheet <a href=http://h/x.css> -->)~", R"~(<!--> <link rel=stylesheet <a > -->)~"},
        {R"~(<!-- x --!> <link rel=stylesheet <a href=http://h/x.css> -->)~",
         R"~(<!-- x --!> <link rel=stylesheet <a > -->)~"},
        {R"~(<![CDATA[ <link rel=stylesheet ]]><a href=http://h/x.css>)~",
         R"~(<![CDATA[ <link rel=stylesheet ]]><a >)~"},
        {R"~(<?php x ?><a href=http://h/x.css>)~", R"~(<?php x ?><a >)~"},
        {R"~(<noscript><link rel=stylesheet x="</noscript><a href=http://h/x.css>">)~",
         R"~(<noscript><link rel=stylesheet x="</noscript><a >">)~"},
        {R"~(<iframe><a href=http://h/x.css></iframe>)~", R"~(<iframe><a ></iframe>)~"},
        {R"~(<xmp><a href=http://h/x.css></xmp>)~", R"~(<xmp><a ></xmp>)~"},
        {R"~(1 < 2 <a href=http://h/x.css>)~", R"~(1 < 2 <a >)~"},
        {R"~(<link/rel=stylesheet/<a href=http://h/x.css>)~", R"~(<link/rel=stylesheet/<a >)~"},
        {R"~(<a href=http://h/x.css href=http://h/y.css>)~", R"~(<a  >)~"},
        {R"~(<a title="x href=http://h/x.css>)~", R"~(<a title="x >)~"},
        {R"~(<l&#105;nk rel=stylesheet <a href=http://h/x.css>)~", R"~(<l&#105;nk rel=stylesheet <a >)~"},
        {R"~(<link r&#101;l=stylesheet x <a href=http://h/x.css>)~", R"~(<link r&#101;l=stylesheet x <a >)~"},
        {R"~(<meta charset="utf-7"><a href=http://h/x.css>)~", R"~(<meta charset="utf-7"><a >)~"},
        {R"~(<meta content="text/html; ch&#97;rset=hz-gb-2312"><a href=http://h/x.css>)~",
         R"~(<meta content="text/html; ch&#97;rset=hz-gb-2312"><a >)~"},
        {R"~(<!DOCTYPE html [ <!ENTITY x "y"> ]><a href=http://h/x.css>)~",
         R"~(<!DOCTYPE html [ <!ENTITY x "y"> ]><a >)~"},
        {R"~(<textarea><a href=http://h/x.css></textarea><a href=http://example.org/>)~",
         R"~(<textarea><a ></textarea><a href=http://example.org/>)~"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleaned(c.input), c.output) << c.input;
    // The explicit lengths keep the final zero byte: 23 characters of markup plus one make 24, and
    // <a > plus one makes 5. Built from the literal alone, the strings would stop before it. The
    // zero byte is enough to cost the link its remote target, and it must still be present in the
    // output.
    EXPECT_EQ(cleaned(std::string("<a href=http://h/x.css>\0", 24)), std::string("<a >\0", 5));
    // A drawing keeps no remote target, not even on a link.
    EXPECT_EQ(cleaned(R"~(<svg><a href="http://example.org/">x</a></svg>)~", Kind::svg), "<svg><a >x</a></svg>");
}

// Markdown adds a question that HTML lacks: the same bracket syntax is a link or a picture
// depending on the characters before it, and a picture is loaded without a click.
TEST(DocMarkupClean, MarkdownLinksKeepRemoteTargets) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"See [the site](https://example.org/a_(b)?c=d#e).", "See [the site](https://example.org/a_(b)?c=d#e)."},
        {"[x](http://example.org/ \"title\") and <https://example.org/>",
         "[x](http://example.org/ \"title\") and <https://example.org/>"},
        {"[x](//localhost/etc/x.html) [y](http:/etc/x.html)", "[x](#) [y](#)"},
        {"# T\n\n[site](https://example.org/) <a href=\"https://example.org/\">x</a>\n",
         "# T\n\n[site](https://example.org/) <a href=\"https://example.org/\">x</a>\n"},
        // local targets go even on links
        {"[x](/etc/passwd) [y](file:///etc/passwd)", "[x](#) [y](#)"},
        // pictures, and anything that might be one
        {"![x](http://h/a.png)", "![x](#)"},
        {"!\n[x](http://h/a.png)", "!\n[x](#)"},
        {"! [x](http://h/a.png)", "! [x](#)"},
        {"\\![x](http://h/a.png) \\[y](http://h/b.png)", "\\![x](#) \\[y](#)"},
        {"&#33;[x](http://h/a.png)", "&#33;[x](#)"},
        {"![a][b](http://h/a.png)", "![a][b](#)"},
        {"[![x](http://h/a.png)](https://example.org/)", "[![x](#)](#)"},
        {"[`x`](http://h/a.png) [a\\]b](http://h/a.png)", "[`x`](#) [a\\]b](#)"},
        {"`![x](http://h/a.png)`", "`![x](#)`"},
        {"[<img src=x>](http://h/a.png)", "[<img >](#)"},
        {"[x](<http://h/a.png>) [y](http://h/a%20b.png\"t\")", "[x](#) [y](#)"},
        {"[x](https://h/&#x20;a)", "[x](#)"},
        // links inside raw markup follow the page's rules
        {"<link rel=stylesheet href=http://h/x.css>", "<link rel=stylesheet >"},
        {"a < b <a href=\"https://example.org/\">x</a>", "a < b <a >x</a>"},
        {"`<link x='` <a href=http://h/x.css rel=stylesheet> `'>`", "`<link x='` <a  rel=stylesheet> `'>`"},
        // reference definitions still lose remote targets
        {"[s]: https://example.org/\n\n[x][s]", "[s]: #\n\n[x][s]"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleaned(c.input, Kind::markdown), c.output) << c.input;
}

// The mail cleaner reads schemes through the same code.
TEST(DocMarkupClean, ReferencesAsReadersReadThem) {
    struct Case {
        const char* raw;
        const char* scheme;
    };
    // compact has to remove blanks and tabs and decode entities before the scheme is read. A
    // scheme starts with a letter, so 1http:x has none, and a slash before the colon rules it out,
    // as in /a:b. The result is lower case, and a drive letter such as c:/x counts as a scheme.
    const Case cases[] = {
        {" jav\tascript:x", "javascript"},
        {"java&#115;cript:x", "javascript"},
        {"&#x6A;avascript&colon;x", "javascript"},
        {"HTTP://h/", "http"},
        {"c:/x", "c"},
        {"/a:b", ""},
        {"pic.png", ""},
        {"1http:x", ""},
    };
    // The two calls belong together in this order: scheme reads the compacted text, so a tab
    // inside jav\tascript is already gone when it looks for the colon.
    for (const Case& c : cases) EXPECT_EQ(DocMarkupClean::scheme(DocMarkupClean::compact(c.raw)), c.scheme) << c.raw;
    // The media type comes back in lower case and without the ;base64 parameter, so callers can
    // compare it directly.
    EXPECT_EQ(DocMarkupClean::dataType("data:Image/PNG;base64,AA"), "image/png");
    // These views point into string literals, which live as long as the program.
    const std::vector<std::string_view> urls{"a.png", "data:image/png;base64,AA==", "b.png", "c.png"};
    // A comma does not simply split the list. The one inside the data URL belongs to the URL,
    // which runs to the next blank; the two after b.png are trimmed from it; and the one in (w, 1)
    // is part of a descriptor. A plain split at commas would give wrong entries.
    EXPECT_EQ(DocMarkupClean::sourceSetURLs(" a.png 1x, data:image/png;base64,AA== 2x,b.png,, c.png (w, 1)"), urls);
    // Unlike the document cleaner, the mail cleaner keeps the attribute and replaces its value
    // with blocked:, but it has to see through the same &#115; spelling.
    EXPECT_EQ(DocEmailRender::sanitize(R"~(<img src="java&#115;cript:x">)~"), R"~(<img src="blocked:">)~");
}

// Works on real files, where the folder of the input page, site, is the border: what lies in it
// may be embedded, and what lies beside it in outside may not.
TEST(DocMarkupClean, StagedCopyEmbedsTheFolderAndNothingBeyond) {
    KestTest::TempFolder temp;
    // Both pictures begin with the eight-byte PNG signature, so the two differ in their place and
    // not in their type.
    const std::string secret = "\x89PNG\r\n\x1a\nSECRET-BYTES-7f3c";
    const std::string picture = "\x89PNG\r\n\x1a\nPICTURE-BYTES-11";
    temp.write("outside/secret.png", secret);
    temp.write("site/pic.png", picture);
    // The sheet's references count from its own folder: from site/css, ../pic.png is site/pic.png
    // and allowed. Resolved against the page's folder, it would lie outside and be refused. The
    // import climbs one level further and leaves site, and /x is absolute.
    temp.write("site/css/look.css", "p{background:url(../pic.png)} @import '../../outside/x.css'; q{b:url(/x)}");
    // The link's name lies inside site but its target does not, so checking the written path is
    // not enough; the target has to be followed. The files written above must come first, because
    // create_symlink does not create the site folder.
    fs::create_symlink(temp / "outside/secret.png", temp / "site/link.png");
    const std::string page = R"~(<link rel="stylesheet" href="css/look.css"><img src="pic.png"><img src="link.png">)~"
                             R"~(<img src="../outside/secret.png"><a href="next.html">next</a>)~";
    const fs::path input = temp.write("site/page.html", page);
    // The linked page exists inside the folder, so its absence from the staged copy shows that
    // links are not followed, not that the file could not be found.
    temp.write("site/next.html", "<p>next</p>");
    const fs::path staged = temp / "stage/source.html";
    // The folder for the copy is made before stage is called; the other staging tests do the same.
    fs::create_directories(staged.parent_path());

    DocMarkupClean::stage(input, staged, Kind::html);

    const std::string copy = KestTest::readText(staged);
    // Staging writes a copy and leaves the source page as it was.
    EXPECT_EQ(KestTest::readText(input), page);
    EXPECT_EQ(copy.find("SECRET"), std::string::npos);
    // Looks for the path ../outside/secret.png, which must not remain as a reference in the copy.
    EXPECT_EQ(copy.find("secret"), std::string::npos);
    // The name of the symbolic link must go too, or a reader of the copy could still be sent to
    // it.
    EXPECT_EQ(copy.find("link.png"), std::string::npos);
    // A style sheet becomes a numbered file next to the staged page and not a data URL, so its own
    // references can be cleaned in that file.
    EXPECT_NE(copy.find(R"~(href="ref-1.css")~"), std::string::npos) << copy;
    EXPECT_NE(copy.find("<img src=\"data:image/png;base64,"), std::string::npos) << copy;
    // A link to a neighbouring page is kept as written, although next.html is neither embedded nor
    // copied.
    EXPECT_NE(copy.find(R"~(<a href="next.html">)~"), std::string::npos) << copy;
    const std::string sheet = KestTest::readText(staged.parent_path() / "ref-1.css");
    EXPECT_NE(sheet.find("p{background:url(data:image/png;base64,"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("@import none;"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("q{b:none}"), std::string::npos) << sheet;
    // The exact list catches stray output: pictures are embedded in the text, so the page and its
    // one style sheet are the only files.
    EXPECT_EQ(KestTest::fileNames(staged.parent_path()), (std::vector<std::string>{"ref-1.css", "source.html"}));
}

// Checks that staging ends and stays small when the input repeats itself: sheets that import each
// other in a circle, and one picture used 51 times, 50 of them in the page.
TEST(DocMarkupClean, StagedCopyBounds) {
    KestTest::TempFolder temp;
    // Eight signature bytes and 1000 letters make 1008 bytes, or 1344 characters in base64.
    temp.write("site/pic.png", "\x89PNG\r\n\x1a\n" + std::string(1000, 'p'));
    // Style sheets that import each other, and one picture used over and over.
    temp.write("site/a.css", "@import 'b.css'; x{y:url(pic.png)}");
    temp.write("site/b.css", "@import 'a.css';");
    std::string page = "<link rel=stylesheet href=a.css>";
    for (int i = 0; i < 50; ++i) page += "<img src=pic.png>";
    const fs::path input = temp.write("site/page.html", page);
    const fs::path staged = temp / "stage/source.html";
    fs::create_directories(staged.parent_path());
    DocMarkupClean::Limits limits;
    // With this budget fewer than ten copies fit however they are counted: nine at 1008 raw bytes
    // each, seven at 1344 encoded characters.
    limits.totalBytes = 10000;

    // Returning at all is part of the test, since following the imports without a check for sheets
    // still being read would never end.
    DocMarkupClean::stage(input, staged, Kind::html, limits);

    const std::string copy = KestTest::readText(staged);
    std::size_t embedded = 0;
    // Each search starts one character past the last match; starting at the match itself would
    // find it again and loop forever.
    for (auto at = copy.find("data:image/png"); at != std::string::npos; at = copy.find("data:image/png", at + 1))
        ++embedded;
    // The budget must cut off the surplus and not the embedding as a whole, so at least one
    // picture has to be there.
    EXPECT_GT(embedded, 0U);
    EXPECT_LT(embedded, 10U);
    // All 50 pictures would take about 67,000 characters, while nine of them with the page's own
    // markup stay well below this bound.
    EXPECT_LT(copy.size(), 20000U);
    // b.css, finished first, imports the a.css still being read.
    EXPECT_NE(KestTest::readText(staged.parent_path() / "ref-1.css").find("@import none;"), std::string::npos);
}

// In two-byte text a zero byte stands between the letters, so a search for plain tags or attribute
// names finds nothing unless the text is converted first.
TEST(DocMarkupClean, WideTextIsCleanedToo) {
    KestTest::TempFolder temp;
    const std::string text = "<html><body><img src=\"/etc/x.png\"></body></html>";
    // FF FE is the byte order mark of little-endian UTF-16.
    std::string wide = "\xFF\xFE";
    for (const char c : text) {
        // The low byte goes first and a zero byte follows, so < becomes 3C 00. This is enough
        // because the text is plain ASCII.
        wide.push_back(c);
        wide.push_back('\0');
    }
    const fs::path input = temp.write("page.html", wide);
    const fs::path staged = temp / "stage/source.html";
    fs::create_directories(staged.parent_path());
    DocMarkupClean::stage(input, staged, Kind::html);
    const std::string copy = KestTest::readText(staged);
    // The copy comes out as UTF-8 with its byte order mark. This gives the next check its weight:
    // in text still two bytes wide, the path would not be found even if it were there.
    EXPECT_TRUE(copy.starts_with("\xEF\xBB\xBF")) << copy;
    EXPECT_EQ(copy.find("/etc/x.png"), std::string::npos) << copy;
}

// A known extension decides by itself, whatever its case, as the rows with the content x show. For
// other names the content is looked at.
TEST(DocMarkupClean, KindsByNameAndContent) {
    KestTest::TempFolder temp;
    struct Case {
        const char* name;
        const char* bytes;
        // Empty means the file is none of the three kinds.
        std::optional<Kind> kind;
    };
    // Under a foreign name the start of the content has to show the kind: a.doc opens with an HTML
    // doctype after blanks, a.rtf with an svg element. A lone <b> inside plain text is not enough,
    // nor is an XML office document, although its tags include the prefix meta.
    const Case cases[] = {
        {"a.HTM", "x", Kind::html},
        {"a.svg", "x", Kind::svg},
        {"a.md", "x", Kind::markdown},
        {"a.doc", "  <!DOCTYPE html><p>", Kind::html},
        {"a.rtf", "<svg xmlns='http://www.w3.org/2000/svg'>", Kind::svg},
        {"a.fods", "<?xml version='1.0'?><office:document><office:meta><meta:generator>x</meta:generator>",
         std::nullopt},
        {"a.txt", "plain <b>text</b>", std::nullopt},
    };
    // kindOf gets a path and not the text, so each row is written to disk first and judged by both
    // name and bytes.
    for (const Case& c : cases) EXPECT_EQ(DocMarkupClean::kindOf(temp.write(c.name, c.bytes)), c.kind) << c.name;
}
