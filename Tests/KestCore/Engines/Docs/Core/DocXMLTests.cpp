// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Formats/DocError.hpp"

#include "Support/StderrCapture.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// UTF-8 text in another charset, converted by iconv.
std::string converted(const std::string& text, const std::string& charset) {
    // The text goes through a file because iconv is given a path, so the folder has to stay in
    // scope until the command has run. A failed conversion is recorded as a test failure, yet the
    // caller still gets whatever the command printed.
    TempFolder folder;
    folder.write("in.txt", text);
    const auto result = KestTest::runShell("iconv -f UTF-8 -t " + charset + " '" + (folder / "in.txt").string() + "'");
    EXPECT_EQ(result.status, 0) << charset;
    return result.out;
}

// Takes the text of the first body in document order. The placeholder keeps front() off an empty
// list and equals no expected text in the cases, so a parse without a body shows up as a plain
// mismatch.
std::string bodyText(const Xml::Document& doc) {
    auto body = DocXML::descendants(doc.node(), "body");
    return body.empty() ? std::string("<no body>") : body.front().text();
}

} // namespace

// "한글" in EUC-KR is C7 D1 B1 DB: valid Latin-1 too, and valid Korean, so only
// the declaration (or its absence) decides.
TEST(DocXMLParseHTML, ReadsTheDeclaredCharsetInTheFirst4096Bytes) {
    KEST_REQUIRE_PROGRAM("iconv");
    const std::string korean = converted("한글", "EUC-KR");
    // Pushes the late declaration out of reach: 6 bytes of opening tag, 4 of Korean, 4100 blanks
    // and 7 of closing tag put the meta tag at offset 4117, past the 4096 that count. The blanks
    // are expected back in the text too.
    const std::string padding(4100, ' ');
    struct Case {
        std::string name, bytes, text;
    };
    // A declaration that cannot be followed, because its charset is unknown or the bytes do not
    // fit it, ends like no declaration: C7 D1 is not valid UTF-8, and the text comes out as
    // Korean. The last case uses a syllable that CP949 has and plain EUC-KR lacks, so the alias
    // must select the wider set.
    const std::vector<Case> cases = {
        {"euc-kr meta", "<html><head><meta charset=euc-kr></head><body>" + korean + "</body></html>", "한글"},
        {"http-equiv, quoted, upper case",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET = 'EUC-KR'\"></head><body>" +
             korean + "</body></html>",
         "한글"},
        // C3 A9 is "é" in UTF-8 and a syllable in EUC-KR: the declaration wins.
        {"euc-kr declared, bytes also utf-8", "<meta charset=euc-kr><body>\xC3\xA9</body>", "챕"},
        {"nothing declared, utf-8", "<body>\xC3\xA9</body>", "é"},
        {"latin-1 declared", "<meta charset=\"iso-8859-1\"><body>" + korean + "</body>", "\u00C7\u00D1\u00B1\u00DB"},
        {"latin-1 declared past 4096 bytes", "<body>" + korean + padding + "</body><meta charset=\"iso-8859-1\">",
         "한글" + padding},
        {"unknown charset", "<meta charset=x-no-such-set><body>" + korean + "</body>", "한글"},
        {"utf-8 declared, bytes not utf-8", "<meta charset=utf-8><body>" + korean + "</body>", "한글"},
        {"korean alias", "<meta charset=ks_c_5601-1987><body>" + converted("똠", "CP949") + "</body>", "똠"},
    };
    for (const auto& c : cases) EXPECT_EQ(bodyText(DocXML::parseHTML(c.bytes)), c.text) << c.name;
}

// libxml2 finds no document in empty text.
TEST(DocXMLParseHTML, RefusedTextBecomesOnePre) {
    // The checks go down one level at a time, and each size is asserted before the list is
    // indexed, since indexing an empty vector is undefined.
    const auto doc = DocXML::parseHTML("");
    const auto html = DocXML::children(doc.node());
    ASSERT_EQ(html.size(), 1u);
    EXPECT_EQ(DocXML::local(html[0]), "html");
    const auto body = DocXML::children(html[0]);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(DocXML::local(body[0]), "body");
    const auto pre = DocXML::children(body[0]);
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(DocXML::local(pre[0]), "pre");
    EXPECT_EQ(pre[0].text(), "");
}

TEST(DocXMLParseHTML, DeepPagesStayWithinTheDepthLimit) {
    std::string deep;
    // No div is closed, so each one nests in the one before and the input asks for a depth of
    // 2000.
    for (int i = 0; i < 2000; ++i) deep += "<div>";
    const auto doc = DocXML::parseHTML(deep);
    const size_t divs = DocXML::descendants(doc.node(), "div").size();
    // The lower bound rules out a result that meets the limit only because it lost its divs, as
    // the single pre for refused text would.
    EXPECT_GT(divs, 0u);
    EXPECT_LE(divs, 512u);
}

TEST(DocXMLParseHTML, KeepsBlanksAndPrintsNothing) {
    // Has to exist before the parse: libxml2 reports errors on stderr by default, and the second
    // paragraph has an unknown entity, an unfinished tag and a stray end tag to report.
    KestTest::StderrCapture capture;
    const auto doc = DocXML::parseHTML("<p>a  <b>b</b> <i>c</i></p><p>&bogus; <unclosed <td>x</p></span>");
    // Both blanks after "a" survive, and so does the text between the b and i elements, which is
    // nothing but one blank.
    EXPECT_EQ(DocXML::descendants(doc.node(), "p").front().text(), "a  b c");
    // A page that tidy mends is returned as mended, never as one pre.
    EXPECT_TRUE(DocXML::descendants(doc.node(), "pre").empty());
    EXPECT_EQ(capture.text(), "");
}

namespace {
// Shared by the walk and attribute tests, so a changed id or order affects both. The names p and r
// occur with and without the w prefix or at two depths, and text, a comment and a processing
// instruction sit between the elements.
const char* tree = R"(<root xmlns="urn:d" xmlns:w="urn:w" xmlns:o="urn:o">
  <!-- comment --> text
  <w:p id="1"><w:p id="2"><w:r/></w:p></w:p>
  <p id="3" w:id="w3" o:val="o3"/>
  <w:r/>
  <?pi data?>
</root>)";
} // namespace

TEST(DocXMLWalk, ChildrenAndDescendantsByLocalName) {
    const auto doc = Xml::Document::parse(tree);
    const Xml::Node root = doc.root();
    // Flattens a node list to local name plus id, with a blank after each, so one comparison
    // covers count, order and identity: the outer paragraph gives "p1 " and an element without an
    // id gives "r ".
    auto ids = [](const std::vector<Xml::Node>& nodes) {
        std::string out;
        for (const auto& node : nodes)
            out += DocXML::local(node) + (node.attribute("id") ? *node.attribute("id") : "") + " ";
        return out;
    };
    struct Case {
        std::string name, got, want;
    };
    const std::vector<Case> cases = {
        {"children, no name: elements only", ids(DocXML::children(root)), "p1 p3 r "},
        {"children by name", ids(DocXML::children(root, "p")), "p1 p3 "},
        {"children, absent name", ids(DocXML::children(root, "x")), ""},
        {"children are case-sensitive", ids(DocXML::children(root, "P")), ""},
        {"descendants: outer first, nested kept", ids(DocXML::descendants(root, "p")), "p1 p2 p3 "},
        {"descendants in document order", ids(DocXML::descendants(root, "r")), "r r "},
        {"descendants from the document", ids(DocXML::descendants(doc.node(), "root")), "root "},
        {"child", DocXML::child(root, "p") ? *DocXML::child(root, "p")->attribute("id") : "none", "1"},
        {"child absent", DocXML::child(root, "x") ? "some" : "none", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(DocXMLWalk, DescendantsOfADeepTreeNeedNoStack) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "<a>";
    for (int i = 0; i < 500; ++i) text += "</a>";
    const auto doc = Xml::Document::parse(text);
    // The document node lies above the outermost element, so all 500 count. Starting from the root
    // gives 499, because the starting node is not its own descendant.
    EXPECT_EQ(DocXML::descendants(doc.node(), "a").size(), 500u);
    EXPECT_EQ(DocXML::descendants(doc.root(), "a").size(), 499u);
}

TEST(DocXMLWalk, AttributesAndLocalNames) {
    const auto doc = Xml::Document::parse(tree);
    // Index 1 is the paragraph with id 3, since children skips the nested one with id 2.
    const Xml::Node p = DocXML::children(doc.root(), "p").at(1);
    auto attr = [&](const char* name) { return DocXML::attr(p, name).value_or("none"); };
    EXPECT_EQ(attr("id"), "3");    // exact qualified name wins over w:id
    EXPECT_EQ(attr("w:id"), "w3"); // qualified
    EXPECT_EQ(attr("val"), "o3");  // by local name
    EXPECT_EQ(attr("x"), "none");

    // Without a namespace the name is split at ":".
    const auto bare = Xml::Document::parse("<r><o:p a:b:c=\"1\" :z=\"2\"/></r>");
    // The prefix o is not declared here, so the colon is still part of the name. What follows the
    // last colon is the local name: a:b:c is found as c but not as b, and :z as z.
    const Xml::Node op = DocXML::children(bare.root()).at(0);
    EXPECT_EQ(op.qualifiedName(), "o:p");
    EXPECT_EQ(DocXML::local(op), "p");
    EXPECT_EQ(DocXML::attr(op, "c").value_or("none"), "1");
    EXPECT_EQ(DocXML::attr(op, "z").value_or("none"), "2");
    EXPECT_EQ(DocXML::attr(op, "b").value_or("none"), "none");
    EXPECT_EQ(DocXML::local(doc.root().firstChild()), ""); // a text node has no name
}

TEST(DocXMLEscape, Cases) {
    struct Case {
        std::string text;
        bool quotes;
        std::string escaped;
    };
    // The flag affects only the two quote characters. Tab, line feed and carriage return stay,
    // while form feed and 0x01, which XML 1.0 does not allow, are dropped. The blank after \x01
    // also ends the hex escape.
    const std::vector<Case> cases = {
        {"a<b>&\"'", true, "a&lt;b&gt;&amp;&quot;&apos;"},
        {"a<b>&\"'", false, "a&lt;b&gt;&amp;\"'"},
        {"\t\n\r\f\x01 x", false, "\t\n\r x"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", false, "\xEF\xBF\xBD"}, // U+FFFE, U+FFFF go, U+FFFD stays
        {"😀한", true, "😀한"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocXML::escape(c.text, c.quotes), c.escaped) << c.text;
}
