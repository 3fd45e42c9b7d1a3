// test-label: data
#include "KestCore/Engines/Docs/Data/DocXMLTree.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// How the data engine maps a document: its root element under its own name.
DocValue mapped(std::string_view xml) {
    Xml::Document document = Xml::Document::parse(xml);
    Xml::Node root = document.root();
    DocObject top;
    // An empty name falls back to "root". The depth starts at 0 here, and element() counts on from
    // it to its limit of 256.
    top.set(root.qualifiedName().empty() ? "root" : root.qualifiedName(), DocXMLTree::element(root, 0));
    return top;
}

// Comparing the JSON text makes the order of keys part of each expectation.
std::string compact(std::string_view xml) { return DocJSON::write(mapped(xml), false); }

} // namespace

TEST(DocXMLTree, MapsElementsOntoValues) {
    struct Case {
        std::string xml;
        std::string json;
    };
    // An element with neither attributes nor child elements becomes a plain string. Otherwise
    // attributes take "@" names and the text goes to "#text" at the end. Repeated children gather
    // into one array at the place of the first, even with another element between them; a single
    // child stays a plain value. Text around a child is joined as it stands, so "Hello " and "
    // world" give two blanks and the position of the child is lost.
    const std::vector<Case> cases = {
        {"<a/>", R"({"a":""})"},
        {"<a>  \n </a>", R"({"a":""})"},
        {"<a id=\"7\">x</a>", R"({"a":{"@id":"7","#text":"x"}})"},
        {"<a id=\"7\"/>", R"({"a":{"@id":"7"}})"},
        {"<a><b>1</b><b>2</b><c/><b>3</b></a>", R"({"a":{"b":["1","2","3"],"c":""}})"},
        {"<a><b>1</b></a>", R"({"a":{"b":"1"}})"},
        {"<a>Hello <b/> world</a>", R"({"a":{"b":"","#text":"Hello  world"}})"},
        {"<a>1<![CDATA[<x>]]>2</a>", R"({"a":"1<x>2"})"},
        {"<a><!-- note --><?pi data?>t</a>", R"({"a":"t"})"},
        // Declarations of namespaces come first among the attributes; prefixes stay in names.
        {"<r xmlns=\"urn:x\" xmlns:d=\"urn:d\" xml:lang=\"ko\" d:k=\"v\"><d:t>1</d:t></r>",
         R"({"r":{"@xmlns":"urn:x","@xmlns:d":"urn:d","@xml:lang":"ko","@d:k":"v","d:t":"1"}})"},
        {"<!DOCTYPE a [<!ENTITY who \"world\">]><a>hello &who;!</a>", R"({"a":"hello world!"})"},
        {"<a>&lt;&amp;&#x41;</a>", R"({"a":"<&A"})"},
    };
    for (const auto& c : cases) {
        // A parse error is reported for its own case, so the remaining cases still run.
        try {
            EXPECT_EQ(compact(c.xml), c.json) << c.xml;
        } catch (const Xml::XmlError& error) {
            ADD_FAILURE() << c.xml << ": " << error.what();
        }
    }
}

TEST(DocXMLTree, ElementsFromDepth256AreTheirWholeText) {
    std::string xml;
    // Nests 300 elements and gives only number 256, counted from 0, an attribute. That attribute
    // must vanish, as from this depth on an element is reduced to its text.
    for (int i = 0; i < 300; ++i) xml += "<e" + std::string(i == 256 ? " id=\"x\"" : "") + ">";
    xml += "deep";
    for (int i = 0; i < 300; ++i) xml += "</e>";
    DocValue tree = mapped(xml);
    const DocValue* node = tree.object()->find("e");
    // The walk starts at the root, depth 0. Each round checks that the current element is still an
    // object and steps into its child, so 256 rounds end at depth 256. The attribute and the 43
    // elements below it are gone, and only "deep" is left.
    for (int depth = 1; depth <= 256; ++depth) {
        ASSERT_NE(node->object(), nullptr) << depth;
        node = node->object()->find("e");
        ASSERT_NE(node, nullptr) << depth;
    }
    EXPECT_EQ(*node, DocValue("deep"));
}

TEST(DocXMLTree, EntityExpansionBombsFailFast) {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    // Each entity holds the one before it ten times, so lol9 stands for 10^9 copies of "lol",
    // about 3 GB, from a very short input.
    for (int i = 1; i <= 9; ++i) {
        std::string name = "lol" + std::to_string(i);
        xml += "<!ENTITY " + name + " \"";
        for (int j = 0; j < 10; ++j) xml += "&" + previous + ";";
        xml += "\">";
        previous = name;
    }
    xml += "]><lolz>&" + previous + ";</lolz>";
    std::string outcome;
    try {
        // Keeps only 40 characters, so if the input were expanded after all, the failure message
        // would stay short.
        outcome = compact(xml).substr(0, 40);
    } catch (const Xml::XmlError& error) {
        outcome = "refused";
    }
    EXPECT_EQ(outcome, "refused");
}

TEST(DocXMLTree, Names) {
    struct Case {
        const char* raw;
        const char* name;
    };
    // A character not allowed in a name becomes "_", which turns "@x" into "_x". A character
    // allowed only later in a name is kept and gets "_" in front, so "-x" becomes "_-x". Names
    // starting with "xml" in upper or lower case also get the prefix, since XML reserves them.
    // Letters outside ASCII stay.
    const std::vector<Case> cases = {
        {"1abc", "_1abc"},
        {"a b", "a_b"},
        {"", "item"},
        {"XMLData", "_XMLData"},
        {"@x", "_x"},
        {"dc:title", "dc:title"},
        {"data-2.x", "data-2.x"},
        {"\xEC\x9D\xB4\xEB\xA6\x84", "\xEC\x9D\xB4\xEB\xA6\x84"},
        {"-x", "_-x"},
        {"xmlns", "_xmlns"},
        {"caf\xC3\xA9!", "caf\xC3\xA9_"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocXMLTree::name(c.raw), c.name) << c.raw;
}

TEST(DocXMLTree, WritesDocuments) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        std::string json;
        std::string xml;
    };
    // An object with a single key supplies the root element itself; several keys or an array need
    // a "root" around them. A lone key that holds an array cannot be the root either, as a
    // document has only one, so its name is dropped and its members become "item" elements.
    const std::vector<Case> cases = {
        {R"({"a":1})", "<a>1</a>\n"},
        {R"({"a":1,"b":2})", "<root>\n  <a>1</a>\n  <b>2</b>\n</root>\n"},
        {"[1,2]", "<root>\n  <item>1</item>\n  <item>2</item>\n</root>\n"},
        {R"({"list":[1,2]})", "<root>\n  <item>1</item>\n  <item>2</item>\n</root>\n"},
        {R"({"p":{"@id":5,"#text":null}})", "<p id=\"5\"></p>\n"},
        {R"({"p":{"@id":5}})", "<p id=\"5\"/>\n"},
        {R"({"p":{"#text":"a<b","q":true}})", "<p>a&lt;b\n  <q>true</q>\n</p>\n"},
        {"null", "<root/>\n"},
        {R"({"p":{"@a b":"1","@a_b":"2","@c":[1]}})", "<p a_b=\"1\">\n  <_c>1</_c>\n</p>\n"},
        {R"({"p":{"@t":"\"<&>\"","x":{"y":[]}}})", "<p t=\"&quot;&lt;&amp;&gt;&quot;\">\n  <x>\n  </x>\n</p>\n"},
        {R"({"d":2.0})", "<d>2.0</d>\n"},
    };
    // In the attribute cases "@a b" and "@a_b" clean to the same name; the first one wins, because
    // XML forbids repeating an attribute. An attribute that holds an array cannot be written as
    // one and becomes a child element named "_c".
    for (const auto& c : cases) EXPECT_EQ(DocXMLTree::write(DocJSON::parse(c.json)), head + c.xml) << c.json;
}

TEST(DocXMLTree, WrittenDocumentsAreWellFormedAndReadBack) {
    // The values are strings and "item" has two members on purpose. XML keeps no types, so a
    // number would come back as text, and an array of one would come back as a plain value.
    DocValue tree = DocJSON::parse(R"({"doc":{"@id":"1","title":"T & <t>","item":["a","b"],"sub":{"x":"y"}}})");
    std::string xml = DocXMLTree::write(tree);
    EXPECT_EQ(mapped(xml), tree) << xml;
}

// Files written by other programs, mapped by us, compared with xq's reading;
// xq gives null for empty elements and keeps namespace declarations, which
// the comparison evens out. Files whose DTD gives attributes default values
// are left out: xq adds those attributes, we read only what is written.
TEST(DocXMLTree, AgreesWithXqOnRealFiles) {
    KEST_REQUIRE_PROGRAM("xq-python");
    KEST_REQUIRE_PYTHON(python, "json");
    KestTest::TempFolder folder;
    std::vector<std::filesystem::path> files;
    for (const char* system : {"/usr/share/xml/iso-codes/iso_3166-1.xml", "/etc/fonts/fonts.conf",
                               "/usr/share/glib-2.0/schemas/org.gnome.desktop.a11y.gschema.xml"})
        if (std::filesystem::exists(system)) files.emplace_back(system);
    folder.write("made.xml", "<catalog xmlns:x=\"urn:x\"><book id=\"1\" x:lang=\"ko\"><title>A &amp; B</title>"
                             "<tag>x</tag><tag>y</tag><note/></book><book id=\"2\"><title>\xED\x95\x9C</title></book>"
                             "</catalog>");
    // made.xml itself is only the source; its reformatted copy goes into the comparison. Without
    // xmllint the other files are still checked.
    if (KestTest::findProgram("xmllint")) {
        ASSERT_EQ(KestTest::runShell("xmllint --format '" + (folder / "made.xml").string() + "' > '" +
                                     (folder / "xmllint.xml").string() + "'")
                      .status,
                  0);
        files.push_back(folder / "xmllint.xml");
    } else {
        std::cout << "xmllint is missing: its output is not checked\n";
    }
    folder.write("make-with-lxml.py", R"(import sys
from lxml import etree
root = etree.Element("inventory", nsmap={"p": "urn:p"})
for i in range(30):
    e = etree.SubElement(root, "{urn:p}part", code=str(i))
    etree.SubElement(e, "name").text = "part %d \u00e9" % i
    etree.SubElement(e, "blank")
etree.ElementTree(root).write(sys.argv[1], xml_declaration=True, encoding="UTF-8", pretty_print=True)
)");
    if (auto lxml = KestTest::pythonWith("lxml")) {
        ASSERT_EQ(KestTest::runShell(*lxml + " '" + (folder / "make-with-lxml.py").string() + "' '" +
                                     (folder / "lxml.xml").string() + "'")
                      .status,
                  0);
        files.push_back(folder / "lxml.xml");
    } else std::cout << "python3 has no lxml: its output is not checked\n";
    // Both readings pass through even(). Null becomes an empty string and namespace declarations
    // go away. An object left with only "#text" then shrinks to that text, as our mapping does for
    // an element without attributes. Python compares dictionaries without regard to order, so key
    // order is not checked here.
    folder.write("compare.py", R"(import json, sys
def even(v):
    if v is None: return ""
    if isinstance(v, list): return [even(x) for x in v]
    if isinstance(v, dict):
        out = {k: even(x) for k, x in v.items() if not (k == "@xmlns" or k.startswith("@xmlns:"))}
        if list(out) == ["#text"]: return out["#text"]
        return out if out else ""
    return v
a = even(json.load(open(sys.argv[1]))); b = even(json.load(open(sys.argv[2])))
sys.exit(0 if a == b else 1)
)");
    for (const auto& file : files) {
        // ours.json and peer.json are overwritten in each round, so both have to be made before
        // the comparison of that file.
        folder.write("ours.json", DocJSON::write(mapped(KestTest::readText(file)), true));
        // Stops the test when xq itself fails, since peer.json would then not hold a reading of
        // this file. A mere difference, below, lets the other files go on.
        ASSERT_EQ(KestTest::runShell("xq-python . '" + file.string() + "' > '" + (folder / "peer.json").string() + "'")
                      .status,
                  0)
            << file;
        EXPECT_EQ(KestTest::runShell(python + " '" + (folder / "compare.py").string() + "' '" +
                                     (folder / "peer.json").string() + "' '" + (folder / "ours.json").string() + "'")
                      .status,
                  0)
            << file;
    }
}
