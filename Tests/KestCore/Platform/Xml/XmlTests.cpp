// test-label: doccore
#include "KestCore/Platform/Base/TreeDepth.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include "Support/StderrCapture.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Wraps one "x" in the given number of elements: nested(2) is "<d><d>x</d></d>". The text of the
// root is "x" at whatever depth.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<d>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</d>";
    return text;
}

// Each level repeats the one below ten times, so lol9 stands for 10^9 copies of "lol", about 3 GB
// of text from less than a kilobyte of source. It is well formed, so only a limit on expansion or
// a refusal of the subset can stop it.
const char* billionLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<lolz>&lol9;</lolz>)";

} // namespace

// Every document here points at a local file holding a marker; none may bring
// the marker in, whatever the options, and the parser says nothing on stderr.
TEST(Xml, HostileDocumentsLoadNothing) {
    TempFolder folder;
    const std::string marker = "LOCAL-FILE-MARKER";
    // The absolute path goes into the documents, so a parser that did follow the reference would
    // find a real file.
    const std::string secret = folder.write("secret.txt", marker).string();
    folder.write("secret.dtd", "<!ENTITY e \"" + marker + "\">");
    const std::string dtd = (folder / "secret.dtd").string();
    // A case with fails set must throw under both profiles; the others must parse under both.
    struct Case {
        std::string name, text;
        bool refuseInternalSubset;
        bool fails;
    };
    // The external subset cases parse although e is never declared: once a document names an
    // external subset that is not read, an undeclared entity is no longer a well-formedness error.
    // The same reference without a doctype would be one. Refusing internal subsets does not touch
    // a doctype that has only an external identifier.
    const std::vector<Case> cases = {
        {"billion laughs", billionLaughs, false, true},
        {"billion laughs, refusing subsets", billionLaughs, true, true},
        {"system entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>", false, true},
        {"system entity without scheme", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r>&e;</r>", false, true},
        {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><r>&e;</r>", false, true},
        {"external subset", "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&e;</r>", false, false},
        {"external subset, refusing subsets", "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&e;</r>", true, false},
        {"xinclude",
         "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret + "\" parse=\"text\"/></r>",
         false, false},
        {"network subset", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r>&e;</r>", false, false},
        {"internal subset, refused", "<!DOCTYPE r [<!ENTITY a \"x\">]><r>&a;</r>", true, true},
        {"nesting 600", nested(600), false, true},
        {"not well formed", "<a><b></a>", false, true},
    };
    // Capturing starts before the first parse, so anything a parser prints for any case or profile
    // is seen by the check at the end.
    KestTest::StderrCapture capture;
    for (const auto& c : cases) {
        Xml::Options options;
        options.refuseInternalSubset = c.refuseInternalSubset;
        for (auto profile : {Xml::Profile::safe, Xml::Profile::preserving}) {
            options.profile = profile;
            try {
                auto doc = Xml::Document::parse(c.text, options);
                // Reached only when parse returned, as the matching check in the handler is
                // reached only when it threw. Together they pin the outcome of each case in both
                // directions.
                EXPECT_FALSE(c.fails) << c.name;
                EXPECT_EQ(doc.root().text().find(marker), std::string::npos) << c.name;
                // Saving is checked as well as the text, because content held in an attribute or a
                // declaration would show only in the written document.
                EXPECT_EQ(doc.save(Xml::SaveRules::xml).find(marker), std::string::npos) << c.name;
            } catch (const Xml::XmlError& error) {
                EXPECT_TRUE(c.fails) << c.name << ": " << error.what();
                EXPECT_STRNE(error.what(), "") << c.name;
                // A parser that quotes the offending input in its message could carry the file's
                // content out that way.
                EXPECT_EQ(std::string(error.what()).find(marker), std::string::npos) << c.name;
            }
        }
    }
    EXPECT_EQ(capture.text(), "");
}

// A drawing may declare an external entity: it reads without it, and still
// nothing of the file comes in.
TEST(Xml, DrawingsLeaveExternalEntitiesUnread) {
    TempFolder folder;
    const std::string marker = "LOCAL-FILE-MARKER";
    const std::string secret = folder.write("secret.txt", marker).string();
    const std::string dtd = folder.write("secret.dtd", "<!ENTITY e \"" + marker + "\">").string();
    Xml::Options options;
    // Only this option differs from the defaults, under which the same kind of declaration and
    // reference makes parsing fail.
    options.leaveExternalEntitiesUnread = true;
    KestTest::StderrCapture capture;
    for (const std::string& text : {"<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>a&e;b</r>",
                                    "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r>a&e;b</r>"}) {
        const auto doc = Xml::Document::parse(text, options);
        // The reference adds nothing to the text: "a&e;b" reads as "ab", with neither a
        // placeholder nor the file's content between the letters.
        EXPECT_EQ(doc.root().text(), "ab");
        EXPECT_EQ(doc.save(Xml::SaveRules::xml).find(marker), std::string::npos);
    }
    // A parameter entity would be read while the declarations are: still refused.
    EXPECT_THROW(Xml::Document::parse("<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><r>&e;</r>", options),
                 Xml::XmlError);
    EXPECT_EQ(capture.text(), "");
}

// The fixture is a real attack: a parser told to substitute entities reads the file.
TEST(Xml, SystemEntityFixtureLeaksThroughAnUnsafeParser) {
    KEST_REQUIRE_PROGRAM("xmllint");
    TempFolder folder;
    const std::string secret = folder.write("secret.txt", "LOCAL-FILE-MARKER").string();
    const auto doc = folder.write("doc.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r>&e;</r>");
    // xmllint's --noent substitutes entities, so the marker in its output proves that the path and
    // the declaration work. Without this step the refusal below could be due to a mistake in the
    // fixture.
    EXPECT_NE(KestTest::runShell("xmllint --noent '" + doc.string() + "'").out.find("LOCAL-FILE-MARKER"),
              std::string::npos);
    // The very same bytes, parsed with the default options.
    EXPECT_THROW(Xml::Document::parse(KestTest::readText(doc)), Xml::XmlError);
}

// The counterpart of the refusals above: the limits must not catch harmless documents that come
// close to them.
TEST(Xml, DepthAndSubsetLimitsLetOrdinaryDocumentsThrough) {
    struct Case {
        std::string name, text, rootText;
        bool refuseInternalSubset;
    };
    // Depth 500 passes where 600 is refused. In the entity case &amp; stays as written in the
    // declaration and is resolved when &a; is expanded, so the text is "x&y". The doctype with
    // only a system identifier passes even with internal subsets refused, since it has no
    // bracketed part.
    const std::vector<Case> cases = {
        {"nesting 500", nested(500), "x", false},
        {"internal entity", "<!DOCTYPE r [<!ENTITY a \"x&amp;y\">]><r>&a;</r>", "x&y", false},
        {"doctype without declarations", "<!DOCTYPE r SYSTEM \"r.dtd\"><r>t</r>", "t", true},
        {"empty internal subset", "<!DOCTYPE r []><r>t</r>", "t", false},
    };
    for (const auto& c : cases) {
        Xml::Options options;
        options.refuseInternalSubset = c.refuseInternalSubset;
        EXPECT_EQ(Xml::Document::parse(c.text, options).root().text(), c.rootText) << c.name;
    }
}

TEST(Xml, ErrorsNameTheLine) {
    try {
        Xml::Document::parse("<a>\n<b>\n</a>");
        // Reached only if the parse did not throw; without it the test would pass with nothing
        // checked.
        FAIL() << "parsed";
    } catch (const Xml::XmlError& error) {
        // The mismatch shows at </a> on the third line, but the test asks only that a line is
        // named, not which one.
        EXPECT_NE(std::string(error.what()).find("line "), std::string::npos) << error.what();
    }
}

// Korean text saved by a document that declares EUC-KR must come back in
// EUC-KR, with its CDATA, entity reference and blanks as written.
TEST(Xml, PreservingProfileWritesBackWhatItRead) {
    KEST_REQUIRE_PROGRAM("iconv");
    TempFolder folder;
    folder.write("utf8.xml", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n"
                             "<!DOCTYPE r [<!ENTITY co \"회사\">]>\n"
                             "<r>\n  <p>한글 &co;</p>\n  <c><![CDATA[a < b]]></c>\n</r>\n");
    // The file is written as UTF-8 and converted here, so that its bytes agree with the EUC-KR
    // declaration they carry.
    ASSERT_EQ(
        KestTest::runShell("cd '" + folder.path().string() + "' && iconv -f UTF-8 -t EUC-KR utf8.xml > euc.xml").status,
        0);
    const std::string bytes = KestTest::readText(folder / "euc.xml");

    Xml::Options preserving;
    preserving.profile = Xml::Profile::preserving;
    const std::string saved = Xml::Document::parse(bytes, preserving).save(Xml::SaveRules::xml);
    // Decoding the saved bytes checks the encoding itself; finding the declaration alone would
    // also succeed on UTF-8 bytes with an EUC-KR label.
    const auto text = Charset::decode(saved, "EUC-KR");
    ASSERT_TRUE(text) << "not EUC-KR";
    // Each part covers one thing that could be lost: the declared encoding, the unexpanded &co;,
    // the CDATA section and the blanks between elements.
    for (const char* part : {"encoding=\"EUC-KR\"", "<p>한글 &co;</p>", "<![CDATA[a < b]]>", "<r>\n  <p>"})
        EXPECT_NE(text->find(part), std::string::npos) << part << " missing from\n" << *text;

    // Readers see CDATA as text and entities expanded.
    const auto safe = Xml::Document::parse(bytes);
    // With the default options the same bytes give the expanded entity and the CDATA content as
    // plain text, blanks included.
    EXPECT_EQ(safe.root().text(), "\n  한글 회사\n  a < b\n");
    // The root's children are blank, <p>, blank, <c>, so three steps from the first child reach
    // <c>, whose CDATA content must be an ordinary text node.
    EXPECT_EQ(safe.root().firstChild().next().next().next().firstChild().kind(), Xml::NodeKind::text);
}

// The same page is saved under both sets of rules: the empty <p></p> shrinks to <p/> under the xml
// rules and keeps its closing tag under the xhtml rules, where <br/> gains a blank before the
// slash. "&#" is absent throughout because Korean must be written as characters, not as numeric
// references.
TEST(Xml, SaveRules) {
    struct Case {
        std::string name, text;
        Xml::SaveRules rules;
        std::vector<std::string> present, absent;
    };
    const std::string page = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p></p><br/>한</body></html>";
    const std::vector<Case> cases = {
        {"no declaration stays without one, in UTF-8", page, Xml::SaveRules::xml, {"<p/>", "한"}, {"<?xml", "&#"}},
        {"xhtml rules", page, Xml::SaveRules::xhtml, {"<p></p>", "<br />", "한"}, {"<?xml", "&#"}},
        {"declaration kept", "<?xml version=\"1.0\"?><r>한</r>", Xml::SaveRules::xml, {"<?xml", "한"}, {"&#"}},
    };
    Xml::Options preserving;
    preserving.profile = Xml::Profile::preserving;
    for (const auto& c : cases) {
        const std::string saved = Xml::Document::parse(c.text, preserving).save(c.rules);
        for (const auto& part : c.present) EXPECT_NE(saved.find(part), std::string::npos) << c.name << "\n" << saved;
        for (const auto& part : c.absent) EXPECT_EQ(saved.find(part), std::string::npos) << c.name << "\n" << saved;
    }
}

// The first parses of a process may come from several threads at once.
TEST(Xml, ParsesFromManyThreadsAtOnce) {
    KestTest::StderrCapture capture;
    std::vector<std::thread> threads;
    // One counter per thread, so the threads write to different elements and need no lock. The
    // vector never changes size while they run.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 50; ++i) {
                try {
                    // Odd rounds parse a mismatched tag and even rounds the entity bomb, so
                    // failing parses overlap with good ones in the other threads.
                    Xml::Document::parse(i % 2 ? "<a><b></a>" : billionLaughs);
                } catch (const Xml::XmlError&) {}
                // The round number must come back as it went in, which would catch text or error
                // state crossing from one parse into another.
                if (Xml::Document::parse("<r>" + std::to_string(i) + "</r>").root().text() == std::to_string(i))
                    ++good[t];
                // The paragraph is left unclosed, so this also runs the HTML path, which must
                // accept it.
                if (!Xml::Document::parseHTML("<p>x", Xml::HtmlMode::tidy).root().text().empty()) ++good[t];
            }
        });
    // All threads must end before the counters and the captured output are read.
    for (auto& thread : threads) thread.join();
    // Two successes in each of 50 rounds make 100 for each thread.
    EXPECT_EQ(good, std::vector<int>(4, 100));
    EXPECT_EQ(capture.text(), "");
}

// Very long values need two options together: hugeText to lift the size limit and
// refuseInternalSubset to shut out entity declarations. Either the default options or hugeText
// alone must still refuse them.
TEST(Xml, HugeTextReadsOnlyWithoutDeclarations) {
    const std::string value(12'000'000, 'h');
    const std::string plain = "<a d=\"" + value + "\"/>";
    // The same element with one harmless declaration in front; e is never used, so the declaration
    // itself must be the reason for the refusal.
    const std::string declared = "<!DOCTYPE a [<!ENTITY e \"x\">]>" + plain;
    const Xml::Options huge{.profile = Xml::Profile::safe, .refuseInternalSubset = true, .hugeText = true};
    const Xml::Options hugeAlone{.hugeText = true};
    EXPECT_THROW(Xml::Document::parse(plain), Xml::XmlError);
    EXPECT_THROW(Xml::Document::parse(plain, hugeAlone), Xml::XmlError);
    // The length is compared to show that the value was not cut short.
    EXPECT_EQ(Xml::Document::parse(plain, huge).root().attribute("d")->size(), value.size());
    EXPECT_THROW(Xml::Document::parse(declared, huge), Xml::XmlError);
    // The depth limit still holds.
    EXPECT_THROW(Xml::Document::parse(nested(maxTreeDepth + 10), huge), Xml::XmlError);
}
