// test-label: hwpx
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"
#include "WordDump.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Pasted into the root element of each section and header, so the hp, hs and hh prefixes used by
// the builders below are all declared.
constexpr const char* ns = R"(xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph" )"
                           R"(xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" )"
                           R"(xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head")";

// Wraps paragraphs in a section root. The body is inserted as raw XML, so an empty string gives a
// well-formed section without paragraphs.
std::string section(const std::string& body) { return std::string("<hs:sec ") + ns + ">" + body + "</hs:sec>"; }

// The second argument is raw attribute text for the paragraph, such as styleIDRef="2" or
// pageBreak="1".
std::string para(const std::string& runs, const std::string& extra = "") {
    return "<hp:p" + (extra.empty() ? "" : " " + extra) + ">" + runs + "</hp:p>";
}

// The text is not escaped, which lets a test place elements such as <hp:tab/> inside it; a literal
// & or < would need escaping by the caller. Without a character property id the attribute is left
// out entirely.
std::string run(const std::string& text, const std::string& charPr = "") {
    return "<hp:run" + (charPr.empty() ? "" : " charPrIDRef=\"" + charPr + "\"") + "><hp:t>" + text +
           "</hp:t></hp:run>";
}

// Takes the styles first although the character properties come first in the XML; swapping the
// arguments would put both under the wrong parent.
std::string header(const std::string& styles, const std::string& chars) {
    return std::string("<hh:head ") + ns + "><hh:refList><hh:charProperties>" + chars +
           "</hh:charProperties><hh:styles>" + styles + "</hh:styles></hh:refList></hh:head>";
}

// Builds the package manifest. Items map an id to a path, and the spine refers to those ids to set
// the reading order. The title element is written even when the title is empty.
std::string content(const std::string& manifest, const std::string& spine, const std::string& title = "") {
    return R"(<opf:package xmlns:opf="http://www.idpf.org/2007/opf/"><opf:metadata><opf:title>)" + title +
           "</opf:title></opf:metadata><opf:manifest>" + manifest + "</opf:manifest><opf:spine>" + spine +
           "</opf:spine></opf:package>";
}

// Makes a cell with one paragraph. The extra XML goes after the text, as a sibling of subList, and
// carries the cell's address or span.
std::string cell(const std::string& text, const std::string& extra = "") {
    return "<hp:tc><hp:subList>" + para(run(text)) + "</hp:subList>" + extra + "</hp:tc>";
}

// Zips the members, reads the package and returns the dump of its blocks. Calls on one folder
// reuse the same file name unless another is given, which is harmless because the dump doesn't
// include the title.
std::vector<std::string> readDump(const TempFolder& folder, const Members& members,
                                  const std::string& name = "doc.hwpx") {
    return KestTest::dump(DocHWPX::read(KestTest::makeZip(folder, name, members)).blocks);
}

// Turns a DocError into its message so that failures can be compared as text. Success gives a
// marker string instead, and an exception of any other type passes through and fails the test.
std::string failure(const fs::path& file) {
    try {
        DocHWPX::read(file);
    } catch (const DocError& error) {
        return error.message();
    }
    return "(no failure)";
}

// One bold character property of each height, and one plain property.
const std::string sizeHeader = header("", R"(<hh:charPr id="20" height="2000"><hh:bold/></hh:charPr>)"
                                          R"(<hh:charPr id="14" height="1399"><hh:bold/></hh:charPr>)"
                                          R"(<hh:charPr id="15" height="1500"><hh:bold/></hh:charPr>)"
                                          R"(<hh:charPr id="16" height="1400"><hh:bold/><hh:italic/></hh:charPr>)"
                                          R"(<hh:charPr id="30" height="3000"/>)"
                                          R"(<hh:charPr id="0" height="1000"/>)");

} // namespace

TEST(DocHWPXReader, SectionsComeFromTheSpineElseFromTheirNamesInNaturalOrder) {
    TempFolder folder;
    // No manifest: the names decide, section2 before section10, and the title is the file's name.
    auto doc = DocHWPX::read(KestTest::makeZip(
        folder, "보고서.hwpx",
        {{"Contents/section10.xml", section(para(run("ten")))}, {"Contents/section2.xml", section(para(run("two")))}}));
    // Plain text order would put section10 before section2, because '1' sorts before '2'; the
    // numbers must be compared as numbers.
    EXPECT_EQ(KestTest::dump(doc.blocks), (std::vector<std::string>{"p[two|]", "p[ten|]"}));
    EXPECT_EQ(doc.title, "보고서");

    // A spine naming only the header falls back to the names; a title from the manifest wins.
    doc = DocHWPX::read(
        KestTest::makeZip(folder, "b.hwpx",
                          {{"Contents/content.hpf", content(R"(<opf:item id="header" href="Contents/header.xml"/>)",
                                                            R"(<opf:itemref idref="header"/>)", "제목 있음")},
                           {"Contents/section0.xml", section(para(run("body")))}}));
    EXPECT_EQ(KestTest::dump(doc.blocks), (std::vector<std::string>{"p[body|]"}));
    EXPECT_EQ(doc.title, "제목 있음");

    // The spine order holds over the names, a section listed twice is read twice, a missing one is skipped.
    EXPECT_EQ(
        readDump(folder, {{"Contents/content.hpf", content(R"(<opf:item id="a" href="Contents/section1.xml"/>)"
                                                           R"(<opf:item id="b" href="Contents/section0.xml"/>)"
                                                           R"(<opf:item id="gone" href="Contents/section9.xml"/>)",
                                                           R"(<opf:itemref idref="a"/><opf:itemref idref="gone"/>)"
                                                           R"(<opf:itemref idref="b"/><opf:itemref idref="a"/>)")},
                          {"Contents/section0.xml", section(para(run("zero")))},
                          {"Contents/section1.xml", section(para(run("one")))}}),
        (std::vector<std::string>{"p[one|]", "p[zero|]", "p[one|]"}));
}

TEST(DocHWPXReader, PackagesWithoutABodyOrWithBrokenXMLFailWithTheirMessage) {
    TempFolder folder;
    struct Case {
        const char* name;
        Members members;
        std::string message;
    };
    // In the first case sectionA.xml does not count as a section, because its name has no number,
    // and a header alone is no body. The broken header and manifest cases each include a good
    // section, which shows that a damaged side file fails the whole read instead of being ignored.
    const std::vector<Case> cases{
        {"no section",
         {{"Contents/header.xml", header("", "")}, {"Contents/sectionA.xml", section("")}},
         DocHWPX::noSectionText},
        {"broken section", {{"Contents/section0.xml", "<hs:sec><hp:p>"}}, DocHWPX::malformedText},
        {"broken header",
         {{"Contents/header.xml", "<hh:head"}, {"Contents/section0.xml", section(para(run("x")))}},
         DocHWPX::malformedText},
        {"broken manifest",
         {{"Contents/content.hpf", "<opf:package>&"}, {"Contents/section0.xml", section(para(run("x")))}},
         DocHWPX::malformedText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(KestTest::makeZip(folder, std::string(c.name) + ".hwpx", c.members)), c.message) << c.name;
    // Text under the extension is the package reader's refusal, not a crash or an empty document.
    const fs::path text = folder.write("plain.hwpx", "just some words\n");
    EXPECT_NE(failure(text), "(no failure)");
}

TEST(DocHWPXReader, HeadingsComeFromOutlineStyleNamesAndFromLargeBoldRuns) {
    TempFolder folder;
    // Covers the ways a style name sets a level. Outline 9 is found through engName because its
    // name is empty, and is capped at h6. 개요 10 gives h1, so a two-digit number doesn't follow
    // that cap. Title and subtitle names also give h1, while 본문 stays a paragraph.
    const std::string styles = R"(<hh:style id="2" name="개요 2" engName="Outline 2"/>)"
                               R"(<hh:style id="9" name="" engName="Outline 9"/>)"
                               R"(<hh:style id="10" name="개요 10"/>)"
                               R"(<hh:style id="11" name="문서 제목"/>)"
                               R"(<hh:style id="12" engName="Subtitle"/>)"
                               R"(<hh:style id="13" name="본문"/>)";
    // Bold at height 1000 is too small to make a heading by itself. The property is used on both a
    // styled heading and a body paragraph: the heading drops the bold mark and the paragraph keeps
    // it.
    const std::string chars = R"(<hh:charPr id="1" height="1000"><hh:bold/></hh:charPr>)";
    const std::string body = para(run("둘", "1"), R"(styleIDRef="2")") + para(run("nine"), R"(styleIDRef="9")") +
                             para(run("ten"), R"(styleIDRef="10")") + para(run("title"), R"(styleIDRef="11")") +
                             para(run("sub"), R"(styleIDRef="12")") + para(run("body", "1"), R"(styleIDRef="13")");
    EXPECT_EQ(
        readDump(folder, {{"Contents/header.xml", header(styles, chars)}, {"Contents/section0.xml", section(body)}}),
        (std::vector<std::string>{"h2[둘|]", "h6[nine|]", "h1[ten|]", "h1[title|]", "h1[sub|]", "p[body|b]"}));

    struct Case {
        std::string paragraph;
        std::string expected;
    };
    // These two lengths sit on either side of the limit: 119 characters of large bold text still
    // make a heading, 120 do not.
    const std::string long120(120, 'x'), long119(119, 'x');
    // With no styles, bold text of height 2000 gives h1, 1500 gives h2 and 1400 gives h3, while
    // 1399 stays a paragraph. Height 3000 without bold is no heading either. The heading drops
    // bold but keeps italic, as "Small" shows. In the last two cases every run must qualify: one
    // plain run, B, keeps the whole paragraph as text.
    const std::vector<Case> cases{
        {para(run("Big", "20")), "h1[Big|]"},
        {para(run("Mid", "15")), "h2[Mid|]"},
        {para(run("Small", "16")), "h3[Small|i]"},
        {para(run("Under", "14")), "p[Under|b]"},
        {para(run("Not bold", "30")), "p[Not bold|]"},
        {para(run(long119, "20")), "h1[" + long119 + "|]"},
        {para(run(long120, "20")), "p[" + long120 + "|b]"},
        {para(run("A", "20") + run("B", "20")), "h1[AB|]"},
        {para(run("A", "20") + run("B", "0")), "p[A|b][B|]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            readDump(folder, {{"Contents/header.xml", sizeHeader}, {"Contents/section0.xml", section(c.paragraph)}}),
            std::vector<std::string>{c.expected})
            << c.paragraph;
}

TEST(DocHWPXReader, BulletParagraphsJoinOneListAndRunTextKeepsTabsAndBreaks) {
    TempFolder folder;
    // The markers •, ◦ and - all feed one list at depth 0 and are removed from the text. An
    // asterisk is not a marker, so "* 별" stays a paragraph, and because it interrupts the list,
    // the next "- " item starts a new one. In the last paragraph the tab and line break become
    // control characters, both special spaces become a space, the hyphen becomes "-", and
    // markpenBegin adds nothing.
    const std::string body = para(run("• 사과")) + para(run("\u25E6 배")) + para(run("- 감")) + para(run("* 별")) +
                             para(run("- 새 목록")) +
                             para(run("a<hp:tab/>b<hp:lineBreak/>c<hp:fwSpace/>d<hp:nbSpace/>e<hp:hyphen/>f"
                                      "<hp:markpenBegin/>g"));
    EXPECT_EQ(readDump(folder, {{"Contents/section0.xml", section(body)}}),
              (std::vector<std::string>{"list 0u[사과|] 0u[배|] 0u[감|]", "p[* 별|]", "list 0u[새 목록|]",
                                        "p[a\tb\nc d e-fg|]"}));
}

TEST(DocHWPXReader, PageBreaksAreKeptOnlyAfterTheFirstBlock) {
    TempFolder folder;
    // The break on "first" is dropped because no block comes before it. The third paragraph is
    // empty and yields no block of its own, yet its break is kept and lands before "third".
    const std::string body = para(run("first"), R"(pageBreak="1")") + para(run("second"), R"(pageBreak="1")") +
                             para("", R"(pageBreak="1")") + para(run("third"));
    EXPECT_EQ(readDump(folder, {{"Contents/section0.xml", section(body)}}),
              (std::vector<std::string>{"p[first|]", "break", "p[second|]", "break", "p[third|]"}));
}

TEST(DocHWPXReader, TablesPadByAddressAndSpanWithinTheirCaps) {
    TempFolder folder;
    const std::string inner = "<hp:tbl><hp:tr>" + cell("nested") + "</hp:tr></hp:tbl>";
    // This cell holds two paragraphs, the first with a nested table inside. The paragraphs are
    // joined by a newline, and "nested" must not appear in the result.
    const std::string nestedCell = "<hp:tc><hp:subList>" + para(run("outer") + "<hp:run>" + inner + "</hp:run>") +
                                   para(run("second line")) + "</hp:subList></hp:tc>";
    // In row one, b has address 3, so columns 1 and 2 are filled with blanks. In row two, "wide"
    // covers columns 0 to 2, which puts "after" in column 3. In row three, the addresses
    // 2000000000 and -4 are both disregarded and the cells simply follow one another; padding up
    // to the first would need two billion blanks.
    const std::string table = "<hp:tbl><hp:tr>" + cell("a") + cell("b", R"(<hp:cellAddr colAddr="3"/>)") +
                              "</hp:tr><hp:tr>" + cell("wide", R"(<hp:cellSpan colSpan="3"/>)") + cell("after") +
                              "</hp:tr><hp:tr>" + nestedCell + cell("huge", R"(<hp:cellAddr colAddr="2000000000"/>)") +
                              cell("neg", R"(<hp:cellAddr colAddr="-4"/>)") + "</hp:tr></hp:tbl>";
    // A paragraph holding only a table gives just the table; its nested table gives nothing at all.
    EXPECT_EQ(readDump(folder, {{"Contents/section0.xml", section(para("<hp:run>" + table + "<hp:t/></hp:run>"))}}),
              (std::vector<std::string>{"table+h (a,,,b) (wide,,,after) (outer\nsecond line,huge,neg)"}));

    // Here the span itself is over the limit, and the second cell has no address, so its position
    // shows how many columns the first one really took.
    const std::string spanned =
        "<hp:tbl><hp:tr>" + cell("x", R"(<hp:cellSpan colSpan="100"/>)") + cell("y") + "</hp:tr></hp:tbl>";
    const auto blocks =
        DocHWPX::read(KestTest::makeZip(folder, "span.hwpx",
                                        {{"Contents/section0.xml", section(para("<hp:run>" + spanned + "</hp:run>"))}}))
            .blocks;
    ASSERT_EQ(blocks.size(), 1u);
    // std::get throws if the block isn't a table, which also fails the test.
    const auto& row = std::get<DocTable>(blocks[0]).rows.at(0);
    // The span of 100 is cut to 64: x, 63 blanks, then y at index 64, which makes 65 cells.
    ASSERT_EQ(row.size(), 65u);
    EXPECT_EQ(row.front(), "x");
    EXPECT_EQ(row.back(), "y");
}

TEST(DocHWPXReader, PicturesResolveThroughTheManifestAndCellPicturesAreDropped) {
    TempFolder folder;
    // The explicit length is required because the data contains zero bytes; without it the string
    // would end at the first one.
    const std::string png =
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x07\0\0\0\x05\x08\x06\0\0\0\0\0\0\0", 33);
    // The hc prefix is bound to a made-up namespace and the picture is still expected, so finding
    // the image must not depend on that namespace's address.
    auto pic = [](const std::string& id) {
        return R"(<hp:run><hp:pic><hp:shape><hc:img xmlns:hc="urn:x" binaryItemIDRef=")" + id +
               R"("/></hp:shape></hp:pic></hp:run>)";
    };
    // Pictures become blocks of their own after the paragraph's text, in document order. The id
    // "missing" has no manifest item and gives nothing. In the table cell only the text remains,
    // although image1 resolves elsewhere.
    const std::string body = para(run("caption") + pic("image1") + pic("missing") + pic("image2")) +
                             para("<hp:run><hp:tbl><hp:tr><hp:tc><hp:subList>" + para(run("in cell") + pic("image1")) +
                                  "</hp:subList></hp:tc></hp:tr></hp:tbl></hp:run>");
    // For image1.bin the type and the 7 by 5 size come from the bytes, since the extension says
    // nothing. The second path must be percent-decoded to match the member "photo two.JPG". Its 19
    // bytes are not an image, so the type comes from the name, in lower case, and no size is
    // reported.
    const std::string manifest = R"(<opf:item id="image1" href="BinData/image1.bin"/>)"
                                 R"(<opf:item id="image2" href="BinData/photo%20two.JPG"/>)"
                                 R"(<opf:item id="s" href="Contents/section0.xml"/>)";
    EXPECT_EQ(readDump(folder, {{"Contents/content.hpf", content(manifest, R"(<opf:itemref idref="s"/>)")},
                                {"Contents/section0.xml", section(body)},
                                {"BinData/image1.bin", png},
                                {"BinData/photo two.JPG", "not really an image"}}),
              (std::vector<std::string>{"p[caption|]", "img image1.bin alt= ext=png bytes=33 w=7 h=5",
                                        "img photo two.JPG alt= ext=jpg bytes=19", "table+h (in cell)"}));
}

TEST(DocHWPXReader, ACancelStopsBeforeTheFirstSection) {
    TempFolder folder;
    const fs::path file = KestTest::makeZip(folder, "c.hwpx", {{"Contents/section0.xml", section(para(run("x")))}});
    CancelToken cancel;
    // Cancelling before the read makes the result certain: even a package with one short, valid
    // section must throw and not return a document.
    cancel.cancel();
    EXPECT_THROW(DocHWPX::read(file, &cancel), CancelledError);
}
