// test-label: sheets
#include "KestCore/Platform/Xml/Xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Every step as "<name@depth", ">name", "'text'", with attribute a of each element.
std::string walk(std::string_view xml, Xml::Options options = {}) {
    Xml::Reader reader(xml, options);
    std::string out;
    while (reader.next()) {
        switch (reader.step()) {
        case Xml::Reader::Step::element:
            out += "<" + std::string(reader.name()) + "@" + std::to_string(reader.depth());
            // Prefixed attributes answer to their local name, so x:a="1" prints as [1].
            if (auto a = reader.attribute("a")) out += "[" + *a + "]";
            // An empty element gets no endElement step, so the slash is its only closing mark:
            // <d/> prints "<d@1/" and is never followed by ">d".
            if (reader.isEmpty()) out += "/";
            break;
        case Xml::Reader::Step::endElement: out += ">" + std::string(reader.name()); break;
        case Xml::Reader::Step::text: out += "'" + std::string(reader.text()) + "'"; break;
        // Declarations and comments land here and leave no trace in the string.
        case Xml::Reader::Step::other: break;
        }
    }
    return out;
}

// Returns the reader's message, or "(read)" when the walk reaches the end. Only XmlError is
// caught, so an exception of another type fails the test by escaping.
std::string failure(std::string_view xml, Xml::Options options = {}) {
    try {
        walk(xml, options);
    } catch (const Xml::XmlError& error) {
        return error.what();
    }
    return "(read)";
}

} // namespace

TEST(XmlReader, WalksNodesWithLocalNamesAndPreservedText) {
    // The blank, the CDATA section and &amp; must arrive as one text step: three steps would print
    // as ' ''<b>''&'. The root has depth 0, and on <d> the plain a="2" is reported rather than
    // x:a="3".
    EXPECT_EQ(walk("<?xml version=\"1.0\"?><r xmlns:x=\"urn:x\"><x:c x:a=\"1\"> <![CDATA[<b>]]>&amp;</x:c>"
                   "<d a=\"2\" x:a=\"3\"/><!-- note --></r>"),
              "<r@0<c@1[1]' <b>&'>c<d@1[2]/>r");
}

TEST(XmlReader, RefusesWhatTheSafeProfileRefuses) {
    struct Case {
        std::string xml;
        bool refuseSubset;
    };
    const std::vector<Case> cases = {
        {"<r><unclosed></r>", false},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", false},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", true},
        {"<r>&undefined;</r>", false},
        {std::string(600, '<') + "", false},
        {[] {
             // 600 properly closed levels, so depth is the only thing wrong with this document.
             std::string deep;
             for (int i = 0; i < 600; ++i) deep += "<a>";
             for (int i = 0; i < 600; ++i) deep += "</a>";
             return deep;
         }(),
         false},
    };
    for (const Case& c : cases) {
        Xml::Options options;
        options.refuseInternalSubset = c.refuseSubset;
        // The label is cut to 60 characters to keep the 600-level cases from flooding the output.
        EXPECT_NE(failure(c.xml, options), "(read)") << c.xml.substr(0, 60);
    }
    // The control: without it, a reader that refused everything would pass the loop above.
    EXPECT_EQ(failure("<r/>"), "(read)");
}
