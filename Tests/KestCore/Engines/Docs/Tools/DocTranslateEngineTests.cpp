// test-label: translate
#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPXEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Kernel/Model/RoutePlanner.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/OllamaStub.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>

using namespace KestCore;
using KestTest::errorMessage;
using KestTest::OllamaStub;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Upper-cases every segment and keeps what it was sent.
struct Upper {
    // Held by shared pointer, so the callback can record through a const Upper and the list stays
    // valid when the translator outlives this object. Tests read it after the conversion to see
    // exactly which segments were sent, and in what order.
    std::shared_ptr<std::vector<std::string>> sent = std::make_shared<std::vector<std::string>>();
    DocTranslator translator() const {
        // Returns one text for each text it was given, in the same order, which is the shape the
        // engine needs to put the translations back.
        return DocTranslator([sent = sent](const std::vector<std::string>& texts) {
            std::vector<std::string> out;
            for (const auto& t : texts) {
                sent->push_back(t);
                // Capitals make a translation that is easy to predict and to see. Hangul has no
                // case, so Korean text comes back unchanged.
                out.push_back(Unicode::uppercase(t));
            }
            return out;
        });
    }
};

ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& format, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    // Source and target are the same format and the cost is 10, like the edges the engine offers.
    // Tests that convert between formats replace this edge before use.
    r.edge = ConversionEdge{format, format, 10, EdgeMode::translate, false, std::nullopt, std::nullopt};
    r.original = format;
    r.work = work;
    return r;
}

// Translates `input` upper-cased into out.<format> beside it.
fs::path translated(const TempFolder& folder, const fs::path& input, const std::string& format,
                    const Upper& upper = {}) {
    // The name depends only on the format, so two calls in one folder share it. A caller that
    // wants to keep a result must read or move it before the next call.
    const fs::path output = folder / ("out." + format);
    CancelToken cancel;
    std::vector<double> reports;
    DocTranslateEngine(upper.translator())
        .convert(
            request(input, output, format, folder / "work"), [&](double f) { reports.push_back(f); }, cancel);
    // Progress is part of what every caller of this helper checks: at least one report, the last
    // exactly 1.0, and none lower than the one before it.
    EXPECT_FALSE(reports.empty());
    if (!reports.empty()) {
        EXPECT_EQ(reports.back(), 1.0);
    }
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i], reports[i - 1]);
    return output;
}

std::string translateText(const std::string& format, const std::string& text, const Upper& upper = {}) {
    TempFolder folder;
    // The result is read while the folder still exists, since it ends with this function.
    return KestTest::readText(translated(folder, folder.write("in." + format, text), format, upper));
}

std::string member(const fs::path& package, const std::string& name) {
    const DocZipReader reader(package);
    const auto found = reader.data(name);
    // A missing member gives an empty string, so a search in the result fails its expectation
    // instead of reading an empty optional.
    return found ? std::string(*found) : std::string();
}

// sha256 of each member as unzip gives it.
std::map<std::string, std::string> memberHashes(const fs::path& package) {
    std::map<std::string, std::string> out;
    // Uses the system's unzip and not the project's own reader, so a mistake shared by the reader
    // and the writer cannot hide a difference. -Z1 prints one member name on each line.
    const auto names = runShell("unzip -Z1 " + quoted(package));
    std::istringstream lines(names.out);
    for (std::string name; std::getline(lines, name);) {
        // Folder entries end in a slash and have no content to hash.
        if (name.empty() || name.back() == '/') continue;
        // unzip reads names as wildcards; "[[]" is a literal bracket.
        std::string literal;
        // For example, [Content_Types].xml becomes [[]Content_Types].xml. Without this, unzip
        // would take the brackets as a set of single characters and find nothing.
        for (char c : name) literal += c == '[' ? std::string("[[]") : std::string(1, c);
        out[name] = runShell("unzip -p " + quoted(package) + " " + quoted(fs::path(literal)) + " | sha256sum").out;
    }
    return out;
}

// Members outside `translatedPattern` come out byte for byte.
void expectUntouchedAlike(const fs::path& before, const fs::path& after, const std::string& translatedPattern) {
    const auto pattern = *Regex::compile(translatedPattern);
    const auto a = memberHashes(before);
    const auto b = memberHashes(after);
    // If unzip failed on both packages, two empty maps would agree and the comparison would prove
    // nothing.
    ASSERT_FALSE(a.empty());
    for (const auto& [name, hash] : a) {
        // A missing member ends the check here, before at would throw for the name that is not
        // there.
        ASSERT_TRUE(b.count(name)) << name;
        if (!pattern.firstMatch(name)) {
            EXPECT_EQ(b.at(name), hash) << name;
        }
    }
    // Each old member was found above, so equal counts also rule out added ones.
    EXPECT_EQ(a.size(), b.size());
}

std::string xmlTranslated(const std::string& xml, const std::set<std::string>& blocks,
                          const std::optional<std::string>& tag, const Upper& upper) {
    Xml::Document document = Xml::Document::parse(xml, {.profile = Xml::Profile::preserving});
    CancelToken cancel;
    // Works on a document in memory, without a package around it. When tag is set, only text
    // inside elements of that name is taken; without it, the text of the blocks themselves counts.
    // The empty last argument means no progress reports.
    DocTranslateEngine::translateXML(document, blocks, tag, upper.translator(), cancel, {});
    return document.save(Xml::SaveRules::xml);
}

} // namespace

TEST(DocTranslateEngine, OffersEightSameFormatEdgesOneAtATime) {
    const DocTranslateEngine engine(Upper{}.translator());
    EXPECT_EQ(engine.id(), "doc.translate");
    EXPECT_EQ(engine.name(), "번역 (Ollama)");
    EXPECT_EQ(engine.maxParallel(), 1);
    EXPECT_EQ(engine.status(), EngineStatus::ready());
    std::vector<std::string> formats;
    // Each edge leads from a format back to itself, so translating never doubles as a way to
    // change format.
    for (const auto& edge : engine.edges()) {
        EXPECT_EQ(edge.from, edge.to);
        EXPECT_EQ(edge.cost, 10);
        EXPECT_EQ(edge.mode, EdgeMode::translate);
        EXPECT_FALSE(edge.directOnly);
        formats.push_back(edge.from.raw);
    }
    EXPECT_EQ(formats, (std::vector<std::string>{"docx", "hwpx", "epub", "md", "txt", "html", "srt", "vtt"}));
    // The translator has to stay last in the list, because the planner test below swaps in its own
    // engine at that position.
    EXPECT_EQ(DocEngines::all().back()->id(), "doc.translate");
    EXPECT_EQ(DocEngines::all().back()->name(), "번역 (Ollama)");
}

TEST(DocTranslateEngine, ThePlannerReachesItOnlyForItsFormats) {
    std::vector<ConversionEngineRef> engines = DocEngines::all();
    // Takes the place of the real translator, whose status depends on a running server. With a
    // callback engine the plan comes out the same on any machine.
    engines.back() = std::make_shared<const DocTranslateEngine>(Upper{}.translator());
    const RoutePlanner planner(engines, FormatRegistry::shared(), [](std::string_view) { return 0; });
    for (const char* format : {"docx", "md", "srt", "epub"}) {
        // Source and target are equal, so the requested mode is what tells a translation from
        // having nothing to do. The route is that single step.
        const auto route = planner.plan(format, format, EdgeMode::translate);
        ASSERT_TRUE(route) << format;
        EXPECT_EQ(route->engineIDs(), std::vector<std::string>{"doc.translate"}) << format;
    }
    // The preset also offers sheets, slides and PDFs; with no edge they stay unavailable.
    for (const char* format : {"xlsx", "pptx", "pdf", "odt"})
        EXPECT_FALSE(planner.plan(format, format, EdgeMode::translate)) << format;
}

TEST(DocTranslateEngine, MarkdownKeepsCodeRulesAndMarkers) {
    // Puts one of each kind of line next to the others. Fences of both styles hide their content,
    // even a line that looks like a heading. The front matter's dashes, the thematic break, the
    // table rule and the blank line have nothing to translate.
    const std::string input = "---\n"
                              "title: my notes\n"
                              "---\n"
                              "# Heading one\n"
                              "  - [x] Buy milk\n"
                              "1. first step\n"
                              "> quoted words\n"
                              "```python\n"
                              "# a comment in code\n"
                              "print('hi')\n"
                              "```\n"
                              "~~~\n"
                              "tilde fence\n"
                              "~~~\n"
                              "\n"
                              "* * *\n"
                              "| Name | Note |\n"
                              "|:-----|----:|\n"
                              "|  left  | a\\|b |\n"
                              "plain line with `code`";
    // Markers, indents and the checkbox stay outside the translated text, while inline code is
    // part of its line and changes with it. Cell padding is not kept: the cell with two blanks
    // around left comes out with one on each side.
    const std::string expected = "---\n"
                                 "TITLE: MY NOTES\n"
                                 "---\n"
                                 "# HEADING ONE\n"
                                 "  - [x] BUY MILK\n"
                                 "1. FIRST STEP\n"
                                 "> QUOTED WORDS\n"
                                 "```python\n"
                                 "# a comment in code\n"
                                 "print('hi')\n"
                                 "```\n"
                                 "~~~\n"
                                 "tilde fence\n"
                                 "~~~\n"
                                 "\n"
                                 "* * *\n"
                                 "| NAME | NOTE |\n"
                                 "|:-----|----:|\n"
                                 "| LEFT | A\\|B |\n"
                                 "PLAIN LINE WITH `CODE`";
    Upper upper;
    EXPECT_EQ(translateText("md", input, upper), expected);
    // Segments hold bare text without markers. Each table cell is a segment of its own, trimmed
    // and unescaped, so a\|b is sent as a|b. The bar gets its backslash back on writing, or it
    // would split the cell in two.
    EXPECT_EQ(*upper.sent,
              (std::vector<std::string>{"title: my notes", "Heading one", "Buy milk", "first step", "quoted words",
                                        "Name", "Note", "left", "a|b", "plain line with `code`"}));
}

TEST(DocTranslateEngine, SubtitlesTranslateCueTextOnly) {
    // The second cue has no blank line before the next timing. The line right above a timing is
    // left as it was, as a cue's number would be, so that text stays untranslated while the last
    // cue is translated. Windows line ends come out as plain newlines.
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello there\r\nsecond line\r\n\r\n"
                            "2\r\n00:00:03,000 --> 00:00:04,000\r\nNo blank after me\r\n"
                            "00:00:05,000 --> 00:00:06,000\r\nlast cue\r\n";
    EXPECT_EQ(translateText("srt", srt), "1\n00:00:01,000 --> 00:00:02,000\nHELLO THERE\nSECOND LINE\n\n"
                                         "2\n00:00:03,000 --> 00:00:04,000\nNo blank after me\n"
                                         "00:00:05,000 --> 00:00:06,000\nLAST CUE\n");
    // The header, the note, the cue name and the settings after the timing all stay. A voice tag
    // is part of the cue's text, so it is sent along and comes back in capitals here.
    const std::string vtt = "WEBVTT\n\nNOTE a note for editors\n\nintro\n00:01.000 --> 00:02.000 align:start\n"
                            "<v Anna>Good morning\n\n00:03.000 --> 00:04.000\n42\n";
    EXPECT_EQ(translateText("vtt", vtt), "WEBVTT\n\nNOTE a note for editors\n\nintro\n00:01.000 --> 00:02.000 "
                                         "align:start\n<V ANNA>GOOD MORNING\n\n00:03.000 --> 00:04.000\n42\n");
    // A translation with more lines than the cue had.
    DocTranslator longer([](const std::vector<std::string>& texts) {
        // U+23CE stands for a line break inside a segment, with a blank on each side. Each cue
        // gets the same three-line answer, whatever it held.
        return std::vector<std::string>(texts.size(), "one \u23CE two \u23CE three");
    });
    CancelToken cancel;
    // One line may become three: the marks turn back into newlines, and the blank line that ends
    // each cue stays in place, so the second cue is still found where it belongs.
    EXPECT_EQ(DocTranslateEngine::translateSubtitles("1\n0 --> 1\nA\n\n2\n2 --> 3\nB\n", longer, cancel, {}),
              "1\n0 --> 1\none\ntwo\nthree\n\n2\n2 --> 3\none\ntwo\nthree\n");
}

TEST(DocTranslateEngine, TextParagraphsAreSegments) {
    Upper upper;
    // Blank lines separate the segments and are kept. A line break within a paragraph travels as
    // the U+23CE mark and becomes a newline again, so the first paragraph is one segment and still
    // comes out as two lines. The last one begins with a character outside ASCII.
    EXPECT_EQ(translateText("txt", "First para\nstill first.\n\nSecond.\n\n\u00BFTercero?", upper),
              "FIRST PARA\nSTILL FIRST.\n\nSECOND.\n\n\u00BFTERCERO?");
    EXPECT_EQ(*upper.sent, (std::vector<std::string>{"First para \u23CE still first.", "Second.", "\u00BFTercero?"}));
    // Decoded from Korean and written as UTF-8 without a byte-order mark.
    TempFolder folder;
    const fs::path input = folder / "kr.txt";
    // The octal escapes are the UTF-8 bytes of the two syllables expected below, and iconv turns
    // them into EUC-KR. Nothing in a text file names its encoding, so the engine has to work it
    // out from the bytes.
    runShell("printf 'hello \\355\\225\\234\\352\\270\\200' | iconv -f UTF-8 -t EUC-KR > " + quoted(input));
    // Comparing the whole file also shows that no byte-order mark was put in front.
    EXPECT_EQ(KestTest::readText(translated(folder, input, "txt")), "HELLO 한글");
}

TEST(DocTranslateEngine, XmlBlocksBecomeOneSegmentInTheirFirstNode) {
    const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    struct Case {
        std::string name;
        std::string xml;
        std::set<std::string> blocks;
        std::optional<std::string> tag;
        std::vector<std::string> sent;
        std::string result; // found in the serialised output
    };
    // Names are compared without their prefix, so the same p and t serve both w:p in Word files
    // and hp:p in HWPX ones.
    const std::set<std::string> p{"p"};
    // The markup cases use the engine's own list of block elements, so they follow it when it
    // changes.
    const auto& html = DocTranslateEngine::htmlBlocks();
    // All of a block's text is joined into one segment, and the translation goes into its first
    // text node that is not blank; the others are emptied, like the em element here. A nested
    // block is a segment of its own, so the outer text never swallows it. Blank text around the
    // segment stays where it was. Field codes, deleted text, code, scripts, titles and drawings
    // are not sent. Entities are decoded for sending and escaped again on saving.
    const Case cases[] = {
        {"runs",
         "<w:document " + w +
             "><w:p><w:r><w:t>Hello </w:t></w:r><w:r><w:t>big</w:t></w:r><w:r><w:t> "
             "world</w:t></w:r></w:p></w:document>",
         p,
         "t",
         {"Hello big world"},
         R"(<w:t xml:space="preserve">HELLO BIG WORLD</w:t></w:r><w:r><w:t/></w:r><w:r><w:t/>)"},
        {"fields",
         "<w:document " + w +
             "><w:p><w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:delText>gone</w:delText></w:r><w:r><w:t>kept</"
             "w:t></w:r></w:p></w:document>",
         p,
         "t",
         {"kept"},
         "<w:instrText>PAGE</w:instrText></w:r><w:r><w:delText>gone</w:delText>"},
        {"text box",
         "<w:document " + w +
             "><w:p><w:r><w:t>outer</w:t></w:r><w:r><w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r></w:p></"
             "w:txbxContent></w:r></w:p></w:document>",
         p,
         "t",
         {"outer", "inner"},
         "INNER"},
        {"spaces only",
         "<w:document " + w + "><w:p><w:r><w:t>   </w:t></w:r></w:p></w:document>",
         p,
         "t",
         {},
         "<w:t>   </w:t>"},
        {"hwpx",
         R"(<hs:sec xmlns:hs="urn:s" xmlns:hp="urn:p"><hp:p><hp:run><hp:t>AT&amp;T rocks</hp:t></hp:run></hp:p></hs:sec>)",
         p,
         "t",
         {"AT&T rocks"},
         "<hp:t>AT&amp;T ROCKS</hp:t>"},
        {"emphasis",
         R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><p>  An <em>important</em> word
 here </p></body></html>)",
         html,
         std::nullopt,
         {"An important word here"},
         "<p>  AN IMPORTANT WORD HERE <em></em></p>"},
        {"list item",
         R"(<html><body><ul><li>own text<p>nested para</p></li></ul><div><p>a</p><p>b</p></div></body></html>)",
         html,
         std::nullopt,
         {"own text", "nested para", "a", "b"},
         "<li>OWN TEXT<p>NESTED PARA</p></li>"},
        {"blank before link",
         "<html><body><ul><li>\n  <a href=\"x\">Title Page</a>\n</li></ul></body></html>",
         html,
         std::nullopt,
         {"Title Page"},
         "<li>\n  <a href=\"x\">TITLE PAGE</a>\n</li>"},
        {"skipped",
         R"(<html><head><title>Title</title></head><body><script>var x;</script><pre>keep</pre><p>yes<code>no</code></p><svg><text>no</text></svg></body></html>)",
         html,
         std::nullopt,
         {"yes"},
         "<p>YES<code>no</code></p>"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so the list holds only that case's segments.
        Upper upper;
        const std::string out = xmlTranslated(c.xml, c.blocks, c.tag, upper);
        EXPECT_EQ(*upper.sent, c.sent) << c.name;
        EXPECT_NE(out.find(c.result), std::string::npos) << c.name << "\n" << out;
        if (c.name == "hwpx") {
            // The Word run case gains an xml:space attribute in its result. HWPX text must not get
            // one.
            EXPECT_EQ(out.find("xml:space"), std::string::npos);
        }
    }
}

TEST(DocTranslateEngine, HtmlComesOutAsUtf8WithItsMarkup) {
    TempFolder folder;
    // The page declares euc-kr and is stored that way by the iconv call below. The script and the
    // title hold text that would change if they were translated by mistake.
    const std::string page = "<html><head><meta charset=euc-kr><title>제목</title><script>var at = 't';</script>"
                             "</head><body><h1>at&amp;t news</h1><p>한국 <b>bold</b> text</p></body></html>";
    folder.write("page.utf8", page);
    const fs::path input = folder / "page.html";
    runShell("iconv -f UTF-8 -t EUC-KR " + quoted(folder / "page.utf8") + " > " + quoted(input));
    Upper upper;
    const std::string out = KestTest::readText(translated(folder, input, "html", upper));
    // The source has no doctype, so one is added in front.
    EXPECT_TRUE(out.starts_with("<!DOCTYPE html>\n<html>")) << out;
    EXPECT_NE(out.find(R"(<meta charset="UTF-8">)"), std::string::npos) << out;
    // Searched in lower case, so the old encoding name would be found in any spelling. A leftover
    // declaration would contradict the UTF-8 bytes.
    EXPECT_EQ(Unicode::lowercase(out).find("euc-kr"), std::string::npos) << out;
    EXPECT_NE(out.find("<h1>AT&amp;T NEWS</h1>"), std::string::npos) << out;
    // The paragraph goes through as one segment, so its text ends up ahead of the bold element,
    // which stays behind empty.
    EXPECT_NE(out.find("<p>한국 BOLD TEXT<b></b></p>"), std::string::npos) << out;
    EXPECT_NE(out.find("<title>제목</title>"), std::string::npos) << out;
    EXPECT_EQ(*upper.sent, (std::vector<std::string>{"at&t news", "한국 bold text"}));
    // The file's own doctype is kept.
    folder.write("typed.html", "<!DOCTYPE html><html><body><p>x</p></body></html>");
    const std::string typed = KestTest::readText(translated(folder, folder / "typed.html", "html"));
    // Checks the start of the file, so a second doctype added in front of the page's own would
    // show.
    EXPECT_TRUE(typed.starts_with("<!DOCTYPE html>\n<html><body><p>X</p>")) << typed;
    // An XML declaration in front goes; the doctype takes its place.
    folder.write("declared.html", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html><body><p>y</p></body></html>");
    const std::string declared = KestTest::readText(translated(folder, folder / "declared.html", "html"));
    // The result has to begin with the doctype itself, so anything left of the declaration would
    // fail here.
    EXPECT_TRUE(declared.starts_with("<!DOCTYPE html>\n<html><body><p>Y</p>")) << declared;
}

TEST(DocTranslateEngine, WordDocumentsFromTheOfficeSuiteAndPandoc) {
    KEST_REQUIRE_PROGRAM("pandoc");
    TempFolder folder;
    // Names the parts that may change: the body, headers, footers and both kinds of notes. Styles,
    // relations and the rest must come out identical.
    const std::string docxParts = R"(^word/(document|header[0-9]*|footer[0-9]*|footnotes|endnotes)\.xml$)";
    std::vector<fs::path> inputs;
    folder.write("source.md",
                 "# Annual report\n\nSales of AT&T grew in *every* region.[^1]\n\n[^1]: A footnote here.\n");
    runShell("cd " + quoted(folder.path()) + " && pandoc source.md -o pandoc.docx");
    inputs.push_back(folder / "pandoc.docx");
    // The office suite is optional. When it is installed, its file is tested as well, since
    // another writer lays out the same kind of document differently.
    if (KestTest::findProgram("soffice")) {
        fs::copy_file(fs::path(KEST_FIXTURES) / "Docs/Office/memo.fodt", folder / "memo.fodt");
        runShell("cd " + quoted(folder.path()) + " && " + KestTest::officeCommand(folder) +
                 " --convert-to docx memo.fodt >/dev/null 2>&1");
        inputs.push_back(folder / "memo.docx");
    }
    for (const fs::path& input : inputs) {
        // The output of the shell commands is thrown away, so this is where a failed conversion
        // shows.
        ASSERT_TRUE(fs::exists(input)) << input;
        const fs::path output = translated(folder, input, "docx");
        const std::string plain = runShell("pandoc -f docx -t plain " + quoted(output)).out;
        const std::string before = runShell("pandoc -f docx -t plain " + quoted(input)).out;
        // Pandoc reads both files, and the translated one must equal the source's plain text in
        // capitals. That one comparison catches lost, doubled and reordered text.
        EXPECT_EQ(plain, Unicode::uppercase(before)) << input;
        expectUntouchedAlike(input, output, docxParts);
        // The next input writes to the same out.docx, so this result is moved away first.
        fs::rename(output, folder / ("done-" + input.filename().string()));
    }
    const std::string text = runShell("pandoc -f docx -t plain " + quoted(folder / "done-pandoc.docx")).out;
    // The ampersand was escaped in the XML, decoded for sending and escaped again. A double escape
    // would show as AT&amp;T here.
    EXPECT_NE(text.find("AT&T"), std::string::npos) << text;
    EXPECT_NE(text.find("A FOOTNOTE HERE."), std::string::npos) << text;
}

TEST(DocTranslateEngine, HwpxSectionsInNaturalOrder) {
    TempFolder folder;
    folder.write("note.md", "# 제목 Title\n\nFirst paragraph of text.\n\nSecond one.\n");
    CancelToken cancel;
    ConvertRequest toHwpx = request(folder / "note.md", folder / "note.hwpx", "md", folder / "w1");
    // The helper makes edges from a format to itself, so this one is replaced to build the HWPX
    // file from Markdown first.
    toHwpx.edge = ConversionEdge{"md", "hwpx", 14, EdgeMode::convert, false, std::nullopt, std::nullopt};
    DocHWPXEngine().convert(toHwpx, {}, cancel);
    ASSERT_TRUE(fs::exists(folder / "note.hwpx"));
    const fs::path output = translated(folder, folder / "note.hwpx", "hwpx");
    const std::string section = member(output, "Contents/section0.xml");
    EXPECT_NE(section.find("FIRST PARAGRAPH OF TEXT."), std::string::npos) << section;
    // The sections carry ordinary text nodes, so this repeats for a real file what the hwpx case
    // above checks for a fragment.
    EXPECT_EQ(section.find("xml:space"), std::string::npos);
    expectUntouchedAlike(folder / "note.hwpx", output, R"(^Contents/section[0-9]+\.xml$)");

    // section2 goes before section10.
    const fs::path made = folder / "order.hwpx";
    // Section 10 is written first and also sorts first as plain text, so neither archive order nor
    // alphabetical order gives the expected result. Only comparing the numbers puts 2 ahead of 10.
    DocZipWriter writer(made);
    writer.add("mimetype", "application/hwp+zip", false);
    writer.add("Contents/section10.xml", R"(<s xmlns:hp="urn:p"><hp:p><hp:t>ten</hp:t></hp:p></s>)", true);
    writer.add("Contents/section2.xml", R"(<s xmlns:hp="urn:p"><hp:p><hp:t>two</hp:t></hp:p></s>)", true);
    writer.add("Contents/header.xml", "<h>not me</h>", true);
    // The package has to be closed before it is read, because a zip's directory is written at its
    // end.
    writer.close();
    Upper upper;
    translated(folder, made, "hwpx", upper);
    // The header's text is missing from the list as well, so only sections are sent.
    EXPECT_EQ(*upper.sent, (std::vector<std::string>{"two", "ten"}));
}

TEST(DocTranslateEngine, EpubsFromOurWriterAndPandocStayValid) {
    // Debian's epubcheck is a jar that needs java, not binfmt, to run.
    const fs::path epubcheck = "/usr/share/java/epubcheck.jar";
    TempFolder folder;
    folder.write("book.md", "# Chapter one\n\nIt was a *dark* night at AT&T.\n\n# Chapter two\n\nThe end.\n");
    std::vector<fs::path> books;
    CancelToken cancel;
    ConvertRequest toEpub = request(folder / "book.md", folder / "ours.epub", "md", folder / "w1");
    // Replaces the same-format edge, as the request turns Markdown into a book.
    toEpub.edge = ConversionEdge{"md", "epub", 12, EdgeMode::convert, false, std::nullopt, std::nullopt};
    DocEbookEngine().convert(toEpub, {}, cancel);
    books.push_back(folder / "ours.epub");
    // A second book from another writer is added when pandoc is installed. Without it the test
    // still runs on the first one.
    if (KestTest::findProgram("pandoc")) {
        runShell("cd " + quoted(folder.path()) + " && pandoc book.md -t epub3 -o pandoc.epub --metadata title=Book");
        books.push_back(folder / "pandoc.epub");
    }
    for (const fs::path& book : books) {
        ASSERT_TRUE(fs::exists(book)) << book;
        const fs::path output = translated(folder, book, "epub");
        const fs::path kept = folder / ("done-" + book.filename().string());
        // Both books translate into the same out.epub, so each result is renamed before the next
        // one is made.
        fs::rename(output, kept);
        const std::string listing = runShell("zipinfo " + quoted(kept)).out;
        const auto first = listing.find("\n", listing.find("\n") + 1) + 1; // past the two title lines
        const std::string firstEntry = listing.substr(first, listing.find('\n', first) - first);
        // An EPUB must begin with its mimetype member, stored without compression. Zipinfo marks
        // that method as stor, and the name closes the line.
        EXPECT_NE(firstEntry.find("stor"), std::string::npos) << listing;
        EXPECT_TRUE(firstEntry.ends_with(" mimetype")) << listing;
        expectUntouchedAlike(book, kept, R"(\.(xhtml|html|htm)$)");
        bool sawText = false;
        const DocZipReader reader(kept);
        // Searches the chapters in their raw form, where the ampersand must still be escaped. The
        // member names differ between the writers, so any one chapter may hold the sentence.
        for (const std::string& name : reader.names())
            if (name.ends_with("html")) sawText = sawText || reader.data(name)->find("AT&amp;T.") != std::string::npos;
        EXPECT_TRUE(sawText) << book;
        if (KestTest::findProgram("java") && fs::exists(epubcheck)) {
            // Error output is joined in, so a failure shows the checker's own findings.
            const auto checked = runShell("java -jar " + quoted(epubcheck) + " " + quoted(kept) + " 2>&1");
            EXPECT_EQ(checked.status, 0) << checked.out;
        }
    }
    // Comes last, so the checks that need no validator have already run when the test is marked as
    // skipped.
    if (!fs::exists(epubcheck)) GTEST_SKIP() << "needs epubcheck (" << epubcheck << ") for the validity check";
}

TEST(DocTranslateEngine, BadInputsFailClearlyAndPlaceNothing) {
    TempFolder folder;
    CancelToken cancel;
    const DocTranslateEngine engine(Upper{}.translator());
    // Runs one conversion that should fail and returns its message, which is empty if nothing was
    // thrown. Each failure must also come within a minute and leave no output file behind.
    const auto fails = [&](const fs::path& input, const std::string& format) {
        const fs::path output = folder / ("bad." + format);
        const auto started = std::chrono::steady_clock::now();
        const std::string message =
            errorMessage([&] { engine.convert(request(input, output, format, folder / "work"), {}, cancel); });
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << input;
        EXPECT_FALSE(fs::exists(output)) << input;
        return message;
    };
    {
        // A valid package that lacks word/document.xml, so the failure is about the missing body
        // and not about the zip.
        DocZipWriter writer(folder / "nobody.docx");
        writer.add("[Content_Types].xml", "<Types/>", true);
        writer.add("word/styles.xml", "<styles/>", true);
        writer.close();
        EXPECT_EQ(fails(folder / "nobody.docx", "docx"), DocTranslateEngine::noBodyMessage);
    }
    {
        // Writes 600 blocks of 1 MiB of zeros into the main document. They compress to a small
        // file, as the next line makes sure, so the size of the package says little about what
        // unpacking it would take.
        runShell("/usr/bin/python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                 "with z.open('word/document.xml','w',force_zip64=True) as f:\n"
                 "    for i in range(600): f.write(bytes(1<<20))\nz.close()\" " +
                 quoted(folder / "bomb.docx"));
        ASSERT_LT(fs::file_size(folder / "bomb.docx"), 10u << 20);
        const std::string message = fails(folder / "bomb.docx", "docx");
        EXPECT_FALSE(message.empty());
        // The body does exist here, so the message must name another cause than a missing one.
        EXPECT_NE(message, DocTranslateEngine::noBodyMessage);
    }
    {
        // Makes a 300 MiB file by setting its length, without writing the content.
        runShell("truncate -s 300M " + quoted(folder / "big.txt"));
        EXPECT_FALSE(fails(folder / "big.txt", "txt").empty());
    }
    {
        folder.write("doc.odt", "not translated");
        // The content is not a package at all, so getting this message shows that the format is
        // checked before the file is opened as one.
        EXPECT_EQ(fails(folder / "doc.odt", "odt"), DocTranslateEngine::unknownFormatMessage);
    }
    {
        // A cancel in the middle of the work.
        CancelToken stop;
        // Cancels from inside the translation and still returns an answer, so the engine itself
        // has to notice the token afterwards instead of finishing the file.
        const DocTranslateEngine cancelling(DocTranslator([&](const std::vector<std::string>& texts) {
            stop.cancel();
            return texts;
        }));
        folder.write("long.txt", "one\n\ntwo");
        const fs::path output = folder / "cancelled.txt";
        EXPECT_THROW(cancelling.convert(request(folder / "long.txt", output, "txt", folder / "work"), {}, stop),
                     CancelledError);
        // A cancel counts like a failure here: no partly translated file may appear at the output
        // path.
        EXPECT_FALSE(fs::exists(output));
    }
    {
        // A member that is not well-formed goes through as it was.
        const std::string broken = "<w:hdr><w:p>unclosed";
        DocZipWriter writer(folder / "broken.docx");
        writer.add(
            "word/document.xml",
            R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r><w:t>fine</w:t></w:r></w:p></w:document>)",
            true);
        writer.add("word/header1.xml", broken, true);
        writer.close();
        const fs::path output = translated(folder, folder / "broken.docx", "docx");
        // The header cannot be parsed, so it is compared byte for byte. The body is translated all
        // the same, so one unreadable part does not fail the whole document.
        EXPECT_EQ(member(output, "word/header1.xml"), broken);
        EXPECT_NE(member(output, "word/document.xml").find("FINE"), std::string::npos);
    }
}

TEST(DocTranslateEngine, WholeEngineAgainstTheStubServer) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    // The stub offers a single model, which the engine has to find by itself. Whatever its shuffle
    // mode does to a reply, the lines must come out in the order of the source.
    stub.control({{"tags", Json::array({"gemma2:2b"})}, {"chat", "shuffle"}});
    // Built without the helper of the server tests, so listenerOwners stays as onPort sets it.
    DocOllama::Link link = DocOllama::Link::onPort(stub.port());
    link.installed = [] { return true; };
    // No fixed model is given, so the choice falls to the request's options or, without those, to
    // the server's list.
    const DocTranslateEngine engine(std::nullopt, link);
    EXPECT_TRUE(engine.status().available);

    TempFolder folder;
    folder.write("notes.md", "# Plan\n\n- first item\n- second item\n");
    CancelToken cancel;
    const fs::path output = folder / "notes-en.md";
    EXPECT_EQ(engine.convert(request(folder / "notes.md", output, "md", folder / "work"), {}, cancel),
              std::vector<fs::path>{output});
    EXPECT_EQ(KestTest::readText(output), "# PLAN\n\n- FIRST ITEM\n- SECOND ITEM\n");
    const Json log = stub.log();
    const std::string system = log["bodies"][0]["messages"][0]["content"];
    // The request sets no languages, so English is the target and the prompt names no source
    // language.
    EXPECT_NE(system.find("segment into English."), std::string::npos) << system;

    // The options' languages and model reach the request.
    ConvertRequest korean = request(folder / "notes.md", folder / "notes-ko.md", "md", folder / "work2");
    // The target comes first and the source second, as the prompt checked below shows. The model
    // is not in the stub's list, and it is used as given.
    korean.options.translate = TranslateOptions{"ko", std::string("en"), std::string("exaone3.5")};
    engine.convert(korean, {}, cancel);
    const Json after = stub.log()["bodies"];
    // The log keeps growing over both conversions, so the last body belongs to the second one.
    const Json& last = after[after.size() - 1];
    EXPECT_EQ(last["model"], "exaone3.5");
    EXPECT_NE(last["messages"][0]["content"].get<std::string>().find("from English into Korean."), std::string::npos);
}

TEST(DocTranslateEngine, BookChaptersKeepTheEncodingTheyDeclare) {
    TempFolder folder;
    const fs::path book = folder / "latin.epub";
    DocZipWriter writer(book);
    writer.add("mimetype", "application/epub+zip", false);
    // The byte E9 is é in ISO-8859-1 and not valid UTF-8 at this place, so the chapter can only be
    // read by following its declaration.
    writer.add("OEBPS/ch1.xhtml",
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
               "<title>t</title></head><body><p>caf\xE9 au lait</p><p></p></body></html>",
               true);
    // This chapter has no declaration and is therefore UTF-8. Its nbsp entity is defined only in
    // the DTD that the doctype names.
    writer.add(
        "OEBPS/ch2.xhtml",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>na\xC3\xAFve</p><p>a&nbsp;b</p><br/></body></html>",
        true);
    writer.close();
    const fs::path output = translated(folder, book, "epub");
    const std::string latin = member(output, "OEBPS/ch1.xhtml");
    EXPECT_TRUE(latin.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << latin;
    // C9 is É as a single byte. In UTF-8 it would take two, which the declaration kept above would
    // then misread.
    EXPECT_NE(latin.find("<p>CAF\xC9 AU LAIT</p>"), std::string::npos) << latin;
    // XHTML rules: an empty paragraph keeps its end tag.
    EXPECT_NE(latin.find("<p></p>"), std::string::npos) << latin;
    const std::string plain = member(output, "OEBPS/ch2.xhtml");
    // An older book's doctype names a DTD that is never loaded; its entities stay references.
    EXPECT_TRUE(plain.starts_with("<!DOCTYPE html PUBLIC")) << plain;
    // C3 AF is ï and C3 8F is Ï, so the letter was changed as a whole character and written back
    // as UTF-8.
    EXPECT_NE(plain.find("<p>NA\xC3\x8FVE</p>"), std::string::npos) << plain;
    // The reference must survive as it was written. Replacing it with a character or dropping it
    // would both fail here.
    EXPECT_NE(plain.find("&nbsp;"), std::string::npos) << plain;
}
