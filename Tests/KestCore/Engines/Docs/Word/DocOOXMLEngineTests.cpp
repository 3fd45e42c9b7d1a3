// test-label: hwpx
#include "KestCore/Engines/Docs/Word/DocOOXMLEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include "Support/ArchiveFixtures.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Runs one engine step directly, without any route planning. The source format comes from the
// extension of the input, so a test chooses the edge by how it names its file, while the target is
// passed on its own and the output's name plays no part in it. The original format equals the
// source because there is no earlier step, and the token is never cancelled.
void convert(const fs::path& input, const fs::path& output, const FormatID& to, const fs::path& work) {
    ConvertRequest request;
    request.input = input;
    request.output = output;
    request.edge.from = FormatID(input.extension().string());
    request.edge.to = to;
    request.edge.cost = 4;
    request.original = request.edge.from;
    request.work = work;
    CancelToken cancel;
    DocOOXMLEngine().convert(request, {}, cancel);
}

// Turns the expected DocError into its message so that it can be compared in one line. Success
// gives "(no failure)", which differs from the messages expected here. An exception of another
// type is not caught and fails the test.
std::string failure(const fs::path& input, const fs::path& output, const FormatID& to, const fs::path& work) {
    try {
        convert(input, output, to, work);
    } catch (const DocError& error) {
        return error.message();
    }
    return "(no failure)";
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII part names can be where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The result is an own string, built while the temporary reader still exists. An absent part
// becomes "(absent)", which is also what two packages that both lack a part would compare equal
// on.
std::string member(const fs::path& file, const std::string& name) {
    return std::string(DocZipReader(file).data(name).value_or("(absent)"));
}

// Goes by the PDF that appears and not by the exit status, which is ignored. The output folder
// carries the full file name because the PDF is named after the stem alone: deck.potx and
// deck.ppsx both give deck.pdf, and in a shared folder the first could vouch for the second.
bool opensInOffice(const TempFolder& folder, const fs::path& file) {
    const fs::path out = folder / ("pdf-" + file.filename().string());
    KestTest::runShell(KestTest::officeCommand(folder) + " --convert-to pdf --outdir " + KestTest::quoted(out) + " " +
                       KestTest::quoted(file) + " >/dev/null 2>&1");
    const fs::path pdf = out / (file.stem().string() + ".pdf");
    return fs::exists(pdf) && fs::file_size(pdf) > 500;
}

const std::string relsNS = "http://schemas.openxmlformats.org/package/2006/relationships";

// A presentation of hand-made parts: the slide list, its relationships and slides.
Members deck(const std::string& slideList, const std::string& rels, const Members& slides) {
    // The presentation part and its relationships are written even when both lists are empty, so a
    // case can get past the check for the presentation and reach the handling of slides. The urn:
    // namespaces are not those of Office, so these cases rely on the reader accepting any
    // namespace.
    Members out{
        {"ppt/presentation.xml", R"(<p:presentation xmlns:p="urn:p" xmlns:r="urn:r"><p:sldIdLst>)" + slideList +
                                     "</p:sldIdLst></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels", "<Relationships xmlns=\"" + relsNS + "\">" + rels + "</Relationships>"}};
    // Slides go in exactly as given. A relationship may therefore name a part that is not there,
    // which the slide order test uses.
    out.insert(out.end(), slides.begin(), slides.end());
    return out;
}

std::string slide(const std::string& shapes) {
    return R"(<p:sld xmlns:p="urn:p" xmlns:a="urn:a"><p:cSld><p:spTree>)" + shapes + "</p:spTree></p:cSld></p:sld>";
}

// An empty type leaves the placeholder out, which makes the shape an ordinary text box and not a
// title or body.
std::string sp(const std::string& type, const std::string& paragraphs) {
    return "<p:sp><p:nvSpPr>" + (type.empty() ? "" : R"(<p:nvPr><p:ph type=")" + type + R"("/></p:nvPr>)") +
           "</p:nvSpPr><p:txBody>" + paragraphs + "</p:txBody></p:sp>";
}

// The level is text and not a number so that a case can pass something invalid such as "x"; an
// empty one omits the attribute. The text goes in unescaped, so callers must not pass markup
// characters.
std::string p(const std::string& text, const std::string& lvl = "") {
    return "<a:p>" + (lvl.empty() ? "" : R"(<a:pPr lvl=")" + lvl + R"("/>)") + "<a:r><a:t>" + text +
           "</a:t></a:r></a:p>";
}

} // namespace

TEST(DocOOXMLEngine, EdgesStayInsideTheirFamiliesAndNameKnownFormats) {
    const auto edges = DocOOXMLEngine().edges();
    // A fixed total, so that adding or dropping an edge has to be a deliberate change here too.
    EXPECT_EQ(edges.size(), 44u);
    for (const ConversionEdge& edge : edges) {
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.to)) << edge.to.raw;
        // Markdown is the one target that may leave the family of its source. It is no Office
        // package either, so it has no main content type to look up below.
        if (edge.to == "md") continue;
        EXPECT_EQ(FormatRegistry::shared().familyOf(edge.from), FormatRegistry::shared().familyOf(edge.to))
            << edge.from.raw << ">" << edge.to.raw;
        EXPECT_TRUE(DocOOXMLEngine::mainTypes().contains(edge.to.raw)) << edge.to.raw;
    }
}

TEST(DocOOXMLEngine, AMacroFreeResultHoldsNoVBAPartNorAnyReferenceToOne) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path docx = KestTest::officeDocx(folder, "report");
    ASSERT_TRUE(fs::exists(docx));
    // The fixture contributes five parts with "vba" in their names. The count is asserted first,
    // because the later checks subtract five and would prove nothing about a package without
    // macros.
    const fs::path docm = KestTest::withMacros(folder, docx, "macro.docm");
    const std::vector<std::string> before = DocZipReader(docm).names();
    ASSERT_EQ(std::count_if(before.begin(), before.end(),
                            [](const std::string& n) { return lower(n).find("vba") != std::string::npos; }),
              5);

    const fs::path out = folder / "out" / "macro.docx";
    convert(docm, out, "docx", folder / "work");
    const DocZipReader result(out);
    for (const std::string& name : result.names()) EXPECT_EQ(lower(name).find("vba"), std::string::npos) << name;
    // Exactly the five macro parts may go; a sixth loss would show up here even though the name
    // check above passes.
    EXPECT_EQ(result.names().size(), before.size() - 5);
    const std::string types = member(out, "[Content_Types].xml");
    // Removing the parts is not enough: a content type entry or a relationship that still points
    // to a removed part leaves the package inconsistent. Both lists are searched without regard to
    // case.
    EXPECT_EQ(lower(types).find("vba"), std::string::npos) << types;
    EXPECT_NE(types.find("wordprocessingml.document.main+xml"), std::string::npos);
    EXPECT_EQ(lower(member(out, "word/_rels/document.xml.rels")).find("vba"), std::string::npos);
    // A relationship part that names no project is copied as it was.
    EXPECT_EQ(member(out, "_rels/.rels"), member(docm, "_rels/.rels"));
    EXPECT_TRUE(opensInOffice(folder, out));

    // A macro-enabled target keeps the project whole.
    const fs::path dotm = folder / "out" / "macro.dotm";
    // The same input goes to a target that allows macros. The part count and the bytes of the
    // project must be unchanged, and only the main type turns into that of a template.
    convert(docm, dotm, "dotm", folder / "work");
    EXPECT_EQ(DocZipReader(dotm).names().size(), before.size());
    EXPECT_EQ(member(dotm, "word/vbaProject.bin"), member(docm, "word/vbaProject.bin"));
    EXPECT_NE(member(dotm, "[Content_Types].xml").find("ms-word.template.macroEnabledTemplate.main+xml"),
              std::string::npos);
}

TEST(DocOOXMLEngine, ATemplateDiffersOnlyInItsMainContentType) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path docx = KestTest::officeDocx(folder, "report");
    ASSERT_TRUE(fs::exists(docx));
    const fs::path dotx = folder / "out" / "report.dotx";
    convert(docx, dotx, "dotx", folder / "work");
    const auto names = DocZipReader(docx).names();
    auto moved = names;
    // The writer puts the content types first and keeps the other parts in their old order. The
    // expected list is made the same way, so any other reordering fails.
    std::erase(moved, "[Content_Types].xml");
    moved.insert(moved.begin(), "[Content_Types].xml");
    ASSERT_EQ(DocZipReader(dotx).names(), moved);
    for (const std::string& name : names) {
        // This is the one part allowed to differ; it is compared on its own below.
        if (name == "[Content_Types].xml") continue;
        EXPECT_EQ(member(dotx, name), member(docx, name)) << name;
    }
    std::string expected = member(docx, "[Content_Types].xml");
    const std::string from = "wordprocessingml.document.main+xml", to = "wordprocessingml.template.main+xml";
    // A single replacement in the original text gives the expected part, so the engine must edit
    // the entry in place. Writing the XML anew with other spacing or order would fail.
    expected.replace(expected.find(from), from.size(), to);
    EXPECT_EQ(member(dotx, "[Content_Types].xml"), expected);
}

TEST(DocOOXMLEngine, WorkbookAndPresentationTemplatesOpenInTheOfficeSuite) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    folder.write("book.csv", "이름,값\n가,1\n나,2\n");
    // Changing into the folder first makes the relative name resolve there and puts book.xlsx next
    // to its source, where the cases below look for it.
    KestTest::runShell("cd " + KestTest::quoted(folder.path()) + " && " + KestTest::officeCommand(folder) +
                       " --convert-to xlsx book.csv >/dev/null 2>&1");
    const fs::path pptx = KestTest::officeDeck(folder, "deck", "pptx");
    struct Case {
        fs::path input;
        const char* target;
        const char* type;
    };
    // The deck is used twice because a presentation has two macro-free variants besides the plain
    // one, a template and a show, each with its own main type.
    for (const Case& c : {Case{folder / "book.xlsx", "xltx", "spreadsheetml.template.main+xml"},
                          Case{pptx, "potx", "presentationml.template.main+xml"},
                          Case{pptx, "ppsx", "presentationml.slideshow.main+xml"}}) {
        // The exit status of the office run was not looked at, so a failed setup shows up here and
        // not as a puzzling conversion error.
        ASSERT_TRUE(fs::exists(c.input)) << c.input;
        const fs::path out = folder / "out" / (c.input.stem().string() + "." + c.target);
        convert(c.input, out, c.target, folder / "work");
        EXPECT_NE(member(out, "[Content_Types].xml").find(c.type), std::string::npos) << c.target;
        EXPECT_TRUE(opensInOffice(folder, out)) << c.target;
    }
}

TEST(DocOOXMLEngine, PackagesThatAreNotTheirKindFailAndLeaveTheOutputAlone) {
    TempFolder folder;
    struct Case {
        const char* name;
        fs::path input;
        FormatID target;
        std::string message;
    };
    // Each package lacks a different piece, and the message has to name that one. The first has a
    // list of content types but no main type in it; the second has no such list. Among the
    // presentations, one has a slide but no presentation part, one has the presentation but no
    // slides, and one has a slide that breaks off in the middle of a tag. The ODP cases lack the
    // content part, or have it without any page.
    const std::vector<Case> cases{
        {"no main type",
         KestTest::makeZip(
             folder, "other.docx",
             {{"[Content_Types].xml", R"(<Types><Override PartName="/x.xml" ContentType="text/xml"/></Types>)"},
              {"x.xml", "<x/>"}}),
         "dotx", "본문 파트를 찾지 못했어요."},
        {"no content types", KestTest::makeZip(folder, "bare.docm", {{"word/document.xml", "<w/>"}}), "docx",
         "Office 문서 구조를 찾지 못했어요."},
        {"no presentation part", KestTest::makeZip(folder, "deck.pptx", {{"ppt/slides/slide1.xml", slide("")}}), "md",
         "슬라이드 문서 구조를 찾지 못했어요."},
        {"no slide", KestTest::makeZip(folder, "none.pptx", deck("", "", {})), "md", "슬라이드를 찾지 못했어요."},
        {"broken slide",
         KestTest::makeZip(folder, "broken.pptx", deck("", "", {{"ppt/slides/slide1.xml", "<p:sld><"}})), "md",
         "XML 구조를 읽지 못했어요."},
        {"no content", KestTest::makeZip(folder, "empty.odp", {{"meta.xml", "<m/>"}}), "md",
         "ODP 본문을 찾지 못했어요."},
        {"no pages",
         KestTest::makeZip(folder, "blank.odp",
                           {{"content.xml", R"(<office:document-content xmlns:office="urn:o"/>)"}}),
         "md", "슬라이드를 찾지 못했어요."},
    };
    for (const Case& c : cases) {
        // The target already holds "old", so a failure that truncates or replaces the output
        // before the input has been checked is caught.
        const fs::path out = folder.write(std::string("out/") + c.name, "old");
        EXPECT_EQ(failure(c.input, out, c.target, folder / "work"), c.message) << c.name;
        EXPECT_EQ(KestTest::readText(out), "old") << c.name;
    }
    // Text under an Office name is the package reader's refusal.
    const fs::path text = folder.write("in/text.docm", "Sub Macro()\nEnd Sub\n");
    // Only the fact of a failure is checked, since the wording belongs to the package reader. Here
    // the output does not exist beforehand, and the failed run must not create it.
    EXPECT_NE(failure(text, folder / "out" / "text.docx", "docx", folder / "work"), "(no failure)");
    EXPECT_FALSE(fs::exists(folder / "out" / "text.docx"));
}

TEST(DocOOXMLEngine, SlidesOfTheOfficeSuiteReadAsOneSectionEach) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path pptx = KestTest::officeDeck(folder, "deck", "pptx");
    const fs::path odp = KestTest::officeDeck(folder, "deck", "odp");
    ASSERT_TRUE(fs::exists(pptx));
    ASSERT_TRUE(fs::exists(odp));
    convert(pptx, folder / "out" / "pptx.md", "md", folder / "work");
    convert(odp, folder / "out" / "odp.md", "md", folder / "work");
    // Nesting is four spaces per level, speaker notes become a quote after the slide's content,
    // and the first table row serves as the header.
    EXPECT_EQ(KestTest::readText(folder / "out" / "pptx.md"),
              "## 1. 소개\n\n- 첫째 항목\n    - 안쪽 항목\n- 둘째 항목\n\n> 메모: 발표 메모\n\n"
              "## 2. 숫자 표\n\n| 이름 | 값 |\n| --- | --- |\n| 가 | 1 |\n");
    // The ODF reading keeps no notes, no nesting and no tables.
    EXPECT_EQ(KestTest::readText(folder / "out" / "odp.md"),
              "## 1. 소개\n\n- 첫째 항목\n- 안쪽 항목\n- 둘째 항목\n\n## 2. 숫자 표\n\n이름\n값\n가\n1\n");
}

TEST(DocOOXMLEngine, SlideOrderLevelsAndShapesFollowTheSlideList) {
    TempFolder folder;
    struct Case {
        const char* name;
        Members members;
        std::string expected;
    };
    // The ids are listed in an order that matches neither the slide numbers nor the slide list, so
    // only a lookup by id gives the expected result. slides/slide9.xml is named here but not
    // supplied by any case.
    const std::string rels = R"(<Relationship Id="rId2" Target="slides/slide2.xml"/>)"
                             R"(<Relationship Id="rId9" Target="slides/slide9.xml"/>)"
                             R"(<Relationship Id="rId1" Target="slides/slide1.xml"/>)";
    // In the first case the list asks for slides 2, 9 and 1; slide 9 is absent but still uses up
    // number 2, so "Intro" becomes 3. Without usable ids the parts sort by number, 2 before 10,
    // where plain text order would put 10 first. Levels indent by four spaces each: 2 gives 8, 12
    // is capped at 8 and gives 32, and -1 and "x" give none. A blank paragraph is dropped, and a
    // slide without a title gets a numbered heading. The title becomes the heading even when it is
    // the third shape.
    const std::vector<Case> cases{
        {"the list's order, a missing slide keeping its number",
         deck(R"(<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId9"/><p:sldId id="258" r:id="rId1"/>)", rels,
              {{"ppt/slides/slide1.xml", slide(sp("title", p("Intro")))},
               {"ppt/slides/slide2.xml", slide(sp("ctrTitle", p("Cover") + p("Sub")))}}),
         "## 1. Cover Sub\n\n## 3. Intro\n"},
        {"no usable ids: the slide parts in natural order",
         deck(R"(<p:sldId id="256"/><p:sldId id="257" r:id="rIdX"/>)", rels,
              {{"ppt/slides/slide10.xml", slide(sp("title", p("Ten")))},
               {"ppt/slides/slide2.xml", slide(sp("title", p("Two")))}}),
         "## 1. Two\n\n## 2. Ten\n"},
        {"levels: capped at eight, negative none",
         deck("", "",
              {{"ppt/slides/slide1.xml", slide(sp("body", p("zero") + p("two", "2") + p("twelve", "12") +
                                                              p("minus", "-1") + p("word", "x") + p(" \t ")))}}),
         "## 슬라이드 1\n\n- zero\n        - two\n" + std::string(32, ' ') + "- twelve\n- minus\n- word\n"},
        {"text boxes: one paragraph plain, two as bullets, a second title plain, breaks kept",
         deck("", "",
              {{"ppt/slides/slide1.xml",
                slide(sp("", p("alone")) + sp("", p("a") + p("b")) + sp("title", p("T")) + sp("title", p("again")) +
                      sp("", "<a:p><a:r><a:t>x</a:t></a:r><a:br/><a:fld><a:t>7</a:t></a:fld></a:p>"))}}),
         "## 1. T\n\nalone\n- a\n- b\nagain\nx  \n7\n"},
    };
    for (const Case& c : cases) {
        // The first eight characters of the label name the input, so labels should differ within
        // them. The output path is the same for each case, which means a conversion has to replace
        // the result of the one before.
        const fs::path input = KestTest::makeZip(folder, std::string(c.name).substr(0, 8) + ".pptx", c.members);
        const fs::path out = folder / "out" / "x.md";
        convert(input, out, "md", folder / "work");
        EXPECT_EQ(KestTest::readText(out), c.expected) << c.name;
    }
}
