// test-label: email
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"
#include "Support/TestSupport.hpp"

#include <functional>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// What a page still holds that could run: found the way a parser reads it,
// with character references decoded by the parser itself.
std::vector<std::string> activeContent(const std::string& html) {
    std::vector<std::string> found;
    // Cleaning may leave nothing, or bare text such as "x"; such a result is answered here without
    // going to the parser.
    if (html.find('<') == std::string::npos) return found; // no markup at all
    const Xml::Document document = Xml::Document::parseHTML(html, Xml::HtmlMode::tidy);
    // A std::function held by reference, so that the lambda can call itself for nested elements.
    std::function<void(Xml::Node)> walk = [&](Xml::Node node) {
        for (Xml::Node child = node.firstChild(); child; child = child.next()) {
            // Text and comments are passed over, so markup that merely appears inside a comment
            // isn't reported.
            if (!child.isElement()) continue;
            const std::string name = child.localName().value_or("");
            for (const char* bad : {"script", "iframe", "object", "embed", "applet", "frame", "frameset", "base"})
                if (name == bad) found.push_back("element " + name);
            for (const auto& attribute : child.attributes()) {
                std::string lowered;
                for (char c : attribute.qualifiedName) lowered += static_cast<char>(std::tolower(c));
                // Takes in every attribute that begins with "on", not a list of known events, so a
                // handler with an unfamiliar name is reported too.
                if (lowered.starts_with("on")) found.push_back("attribute " + lowered);
                // Spaces, control characters and DEL are dropped and the rest lowercased before
                // the scheme is compared, since browsers ignore tabs and line breaks inside it:
                // "java\tscript:x" counts as "javascript:x".
                std::string url;
                for (char c : attribute.value)
                    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) url += static_cast<char>(std::tolower(c));
                // Tested on each attribute's value, whatever its name, so a new URL attribute
                // needs no change here. Of the data URLs only text/html is reported; embedded
                // pictures and stylesheets pass.
                if (url.starts_with("javascript:") || url.starts_with("vbscript:") || url.starts_with("data:text/html"))
                    found.push_back("url " + url);
                if (name == "meta" && lowered == "http-equiv" && url == "refresh") found.push_back("refresh");
            }
            walk(child);
        }
    };
    walk(document.node());
    return found;
}

} // namespace

TEST(DocEmailSanitize, RegexStepsKeepTheirMeaning) {
    struct Case {
        std::string input, output;
    };
    // An element name must match in full, so <scripts> stays. script goes with its content, across
    // line breaks too, while a lone iframe or embed loses just its tag. The scheme is replaced
    // wherever it stands, even in visible text: "javascript: text" turns into "blocked: text".
    const std::vector<Case> cases = {
        {"a<SCRIPT type=x>alert(1)</script >b", "ab"},
        {"a<script>\none\ntwo\n</script>b", "ab"},
        {"<script>1</script>between<script>2</script>", "between"},
        {"x<iframe src=\"https://e\">y", "xy"},
        {"x<embed src=a.swf/>y", "xy"},
        {"<scripts>kept</scripts>", "<scripts>kept</scripts>"},
        {"<img src=\"a.png\" onerror=\"alert(1)\" alt=x>", "<img src=\"a.png\" alt=x>"},
        {"<a href=\"JAVASCRIPT:alert(1)\">go</a> javascript: text",
         "<a href=\"blocked:alert(1)\">go</a> blocked: text"},
        {"<style>p{color:red}</style><p style=\"x\">t</p>", "<style>p{color:red}</style><p style=\"x\">t</p>"},
        {"<p>plain <b>text</b> &amp; <a href=\"https://e/x\">link</a><!-- note --></p>",
         "<p>plain <b>text</b> &amp; <a href=\"https://e/x\">link</a><!-- note --></p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocEmailRender::sanitize(c.input), c.output) << c.input;
}

TEST(DocEmailSanitize, TagScannerCatchesWhatThePatternsMiss) {
    struct Case {
        std::string input, output;
    };
    // A scheme hidden by character references or a tab costs the whole value, leaving "blocked:",
    // whereas one written plainly has only the scheme replaced. One bad candidate is enough to
    // block a whole srcset. Where removing <script> from "<scr<script>ipt>" joins up a new tag,
    // that tag goes too and the text stays.
    const std::vector<Case> cases = {
        {"<img/onerror=alert(1) src=a>", "<img/ src=a>"},
        {"<a href=\"jav&#x61;script:x\">a</a>", "<a href=\"blocked:\">a</a>"},
        {"<a href=\"&#106;avascript:x\">a</a>", "<a href=\"blocked:\">a</a>"},
        {"<a href=\"java\tscript:x\">a</a>", "<a href=\"blocked:\">a</a>"},
        {"<a href='javascript&colon;x'>a</a>", "<a href='blocked:'>a</a>"},
        {"<a href=vbscript:msgbox>a</a>", "<a href=blocked:>a</a>"},
        {"<a href=\"data:text/html;base64,PHNjcmlwdD4=\">a</a>", "<a href=\"blocked:\">a</a>"},
        {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
        {"<link href=\"data:text/css,p{}\">", "<link href=\"data:text/css,p{}\">"},
        {"<button formaction=\"java&#115;cript:x\">b</button>", "<button formaction=\"blocked:\">b</button>"},
        {"<img srcset=\"a.png 1x, vbscript:x 2x\">", "<img srcset=\"blocked:\">"},
        {"<meta http-equiv=\"Refresh\" content=\"0;url=https://e\">x", "x"},
        {"<meta charset=\"utf-8\">", "<meta charset=\"utf-8\">"},
        {"<base href=\"https://e/\"><frame src=a>x</frame>", "x"},
        {"<scr<script>ipt>alert(1)</scr<script>ipt>", "alert(1)"},
        {"<p>ok</p><img src=x onerror=alert(1) ", "<p>ok</p>"}, // a tag the text ends in
        {"<!--><img src=x onerror=alert(1)>-->", "<!--><img src=x>-->"},
        {"<!-- <a title=\" --><img src=x onerror=alert(1)>\">", "<!-- <a title=\" --><img src=x>\">"},
        {"<style><a title=\"</style><img src=x onerror=alert(1)>\">", "<style><a title=\"</style><img src=x>\">"},
        // The attribute pattern cuts into the quoted value; the tag left open is dropped.
        {"<div title=\"a onclick=x\">t</div>", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocEmailRender::sanitize(c.input), c.output) << c.input;
        // Parses the result again, because a matching string alone doesn't prove that nothing in
        // it can run. In "<!-->" the comment ends at once, so the img after it is a live element.
        EXPECT_EQ(activeContent(DocEmailRender::sanitize(c.input)), std::vector<std::string>{}) << c.input;
    }
}

TEST(DocEmailSanitize, HostilePagesReparseWithoutActiveContent) {
    // Mostly forms that depend on how a parser reads them: foreign elements, line breaks around
    // "=", references padded with zeros and lacking the semicolon. &#0000106 is still "j", as is
    // &#x6A;.
    const std::vector<std::string> hostile = {
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
        "<math><style><img src=x onerror=alert(1)></style></math>",
        "<form action=\"javascript:x\"><input type=submit formaction=\"JaVaScRiPt:y\"></form>",
        "<object data=\"x.swf\"></object><applet code=a></applet><frameset><frame src=x></frameset>",
        "<video poster=\"javascript:x\"></video><table background=\"vbscript:y\"></table>",
        "<a href=\"&#x6A;&#x61;&#x76;&#x61;&#x73;&#x63;&#x72;&#x69;&#x70;&#x74;&#x3A;x\">a</a>",
        "<a "
        "href=\"&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058x\">"
        "a</a>",
        "<iframe srcdoc=\"<script>x</script>\">",
        "<body onload=alert(1)><div ONMOUSEOVER='x'>t</div></body>",
        "<img src=\"x\"\nonerror\n=\nalert(1)>",
        "<a href=\" \x01javascript:x\">a</a>",
    };
    // The cleaned text isn't pinned, only that nothing active is left, so the cleaner is free to
    // change how it rewrites these pages.
    for (const std::string& html : hostile)
        EXPECT_EQ(activeContent(DocEmailRender::sanitize(html)), std::vector<std::string>{}) << html;
}

TEST(DocEmailRender, TextAndPage) {
    DocEmailMessage mail;
    mail.from = "Kim <kim@example.com>";
    mail.subject = "A & \"B\"";
    // The opening tag is in capitals with an attribute, and </body> appears twice, to show where
    // the body is cut.
    mail.html = "<html><head><title>t</title></head><BODY class=x><p>one</p><img src=\"cid:logo\"></body>"
                "<p>two</p></body><script>x</script></html>";
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8);
    // Field order is name, type, data, content ID, inline flag. The logo is shown by the HTML and
    // so isn't in the header table; the PDF is.
    mail.attachments = {{"logo.png", "image/png", png, "logo", true},
                        {"a \"b\".pdf", "application/pdf", "%PDF", {}, false}};
    const std::string page = DocEmailRender::html(mail);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"/>"
                                 "<meta http-equiv=\"Content-Security-Policy\""));
    // The escaping differs by place: the title turns quotes into &quot;, while the subject's table
    // cell keeps them as they are and escapes only the &.
    EXPECT_NE(page.find("<title>A &amp; &quot;B&quot;</title>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>제목</th><td>A &amp; \"B\"</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>첨부</th><td>a &quot;b&quot;.pdf</td></tr></table><hr/>"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"data:image/png;base64,iVBORw0KGgo=\">"), std::string::npos);
    // The cut runs to the last </body>, so the first one stays and "two" isn't lost, while the
    // script after the last is gone.
    EXPECT_NE(
        page.find("\n<p>one</p><img src=\"data:image/png;base64,iVBORw0KGgo=\"></body><p>two</p>\n</body></html>"),
        std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find(R"(<style>body{font-family:-apple-system,"Apple SD Gothic Neo",sans-serif;margin:1.5em})"
                        R"(.mail-header th{text-align:left;padding-right:1em;color:#666;font-weight:normal;)"
                        R"(vertical-align:top}</style></head>)"),
              std::string::npos);

    // Without a plain body the text comes from the HTML, and it ends at "one" although the page
    // also keeps "two". Names and subject stay unescaped.
    EXPECT_EQ(DocEmailRender::text(mail), "보낸 사람: Kim <kim@example.com>\n제목: A & \"B\"\n첨부: a \"b\".pdf\n\n"
                                          "one\n");
    DocEmailMessage empty;
    // Neither headers nor body: what remains is a single line break, not an empty string.
    EXPECT_EQ(DocEmailRender::text(empty), "\n");
    empty.text = "  body  \n";
    // The text form trims the body at both ends and adds one line break; the page below keeps the
    // same body's spaces untouched inside <pre>.
    EXPECT_EQ(DocEmailRender::text(empty), "body\n");
    const std::string plainPage = DocEmailRender::html(empty);
    EXPECT_NE(plainPage.find("<table class=\"mail-header\"></table><hr/>\n<pre style=\"white-space:pre-wrap;"
                             "font-family:inherit\">  body  \n</pre>"),
              std::string::npos);
    // A mail without a subject gets a fixed title.
    EXPECT_NE(plainPage.find("<title>메일</title>"), std::string::npos);
}

TEST(DocEmailRender, BodyCutOutOfAnAttributeIsCleanedAgain) {
    DocEmailMessage mail;
    // Inside the quoted attribute the img is mere text. Cutting out what lies between <body> and
    // </body> turns it into a real element with a handler, so cleaning before the cut isn't
    // enough.
    mail.html = "<x a=\"<body><img src=x onerror=alert(1)></body>\">";
    EXPECT_EQ(activeContent(DocEmailRender::html(mail)), std::vector<std::string>{});
}
