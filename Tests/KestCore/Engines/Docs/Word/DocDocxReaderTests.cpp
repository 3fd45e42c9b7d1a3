// test-label: words
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Word/DocDocxReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include "Support/TestSupport.hpp"

#include <chrono>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// A run prints as its text, a bar and its flags, then a second bar and the target if it has a
// link: plain text gives "[a|]", bold gives "[b|b]", and a plain link to an anchor gives
// "[up||#top]". The first bar is written even without flags, so an empty run list and a run with
// empty text stay apart.
std::string runsOf(const std::vector<DocInline>& runs) {
    std::string out;
    for (const DocInline& r : runs) {
        out += "[" + r.text + "|";
        if (r.bold) out += "b";
        if (r.italic) out += "i";
        if (r.code) out += "c";
        // An absent link adds nothing, whereas a link that is present but empty would still add
        // its bar.
        if (r.link) out += "|" + *r.link;
        out += "]";
    }
    return out;
}

// One line per block, compact enough to read a whole document in one table row.
std::vector<std::string> dump(const std::vector<DocBlock>& blocks) {
    // Every branch below pushes exactly one line, so comparing the result with an expected list
    // also catches a block too many or too few.
    std::vector<std::string> lines;
    for (const DocBlock& block : blocks) {
        if (auto* h = std::get_if<DocHeading>(&block))
            lines.push_back("h" + std::to_string(h->level) + runsOf(h->runs));
        else if (auto* p = std::get_if<DocParagraph>(&block)) lines.push_back("p" + runsOf(p->runs));
        else if (auto* q = std::get_if<DocQuote>(&block)) lines.push_back("q" + runsOf(q->runs));
        else if (auto* c = std::get_if<DocCode>(&block)) lines.push_back("code{" + c->text + "}");
        else if (std::holds_alternative<DocPageBreak>(block)) lines.push_back("break");
        else if (auto* l = std::get_if<DocList>(&block)) {
            // An item is its level, "o" or "u", then its runs. One without runs prints as a bare
            // "0u", which is how the list cases show that a numbered paragraph with no text stays
            // an item.
            std::string line = "list";
            for (const DocListItem& item : l->items)
                line += " " + std::to_string(item.level) + (item.ordered ? "o" : "u") + runsOf(item.inlines);
            lines.push_back(line);
        } else if (auto* t = std::get_if<DocTable>(&block)) {
            // The first word carries the header flag. Cells are joined with commas, so empty cells
            // show up as commas in a row: "(a,,,b)" is four cells, and a row without cells is
            // "()".
            std::string line = t->header ? "table" : "table-plain";
            for (const auto& row : t->rows) {
                line += " (";
                for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + row[i];
                line += ")";
            }
            lines.push_back(line);
        } else if (auto* i = std::get_if<DocImage>(&block)) {
            lines.push_back("img " + i->src + " " + i->ext + " '" + i->alt + "' " +
                            (i->width ? std::to_string(*i->width) + "x" + std::to_string(*i->height) : "nosize"));
        } else {
            // DocRule has no branch above and would land here, as would any block type added
            // later. Give a new type its own branch before a test expects it.
            lines.push_back("?");
        }
    }
    return lines;
}

// Every prefix the fixtures use must be declared on the root element, or a namespace-aware parser
// rejects the part. A fixture that needs another prefix, such as the one for DrawingML pictures,
// has to have it added here.
const std::string wordNS = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// The body goes in as raw markup, which lets tests nest, omit or overload elements freely.
std::string documentPart(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + wordNS + "><w:body>" + body +
           "</w:body></w:document>";
}

std::string stylesPart(const std::string& styles) {
    return "<?xml version=\"1.0\"?><w:styles " + wordNS + ">" + styles + "</w:styles>";
}

// Without an outline level the w:pPr is left out altogether, so only the name can make the style a
// heading. The level is text rather than a number so that values such as "9" and "-1" can be
// tried.
std::string style(const std::string& id, const std::string& name, const std::string& outline = "") {
    std::string out = "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/>";
    if (!outline.empty()) out += "<w:pPr><w:outlineLvl w:val=\"" + outline + "\"/></w:pPr>";
    return out + "</w:style>";
}

std::string relsPart(const std::string& relationships) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}

// Properties come first because w:pPr has to be the first child of w:p. Calling this with an empty
// string gives a paragraph with no runs at all.
std::string p(const std::string& content, const std::string& properties = "") {
    return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + content + "</w:p>";
}
// The xml:space attribute marks leading and trailing blanks as significant, which the cases with
// text such as "  b" or "a " rely on. The text is not escaped, so an ampersand or angle bracket
// must be passed as an entity.
std::string r(const std::string& text, const std::string& properties = "") {
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r>";
}
std::string styled(const std::string& id) { return "<w:pStyle w:val=\"" + id + "\"/>"; }
// Both values are text so that a case can pass a negative or non-numeric level. A numId of "0" is
// the WordprocessingML way to take a paragraph out of numbering.
std::string numbered(const std::string& numId, const std::string& level = "0") {
    return "<w:numPr><w:ilvl w:val=\"" + level + "\"/><w:numId w:val=\"" + numId + "\"/></w:numPr>";
}
// Content sits directly under w:tc, so it has to be whole paragraphs or tables, not bare runs.
std::string cell(const std::string& content, const std::string& properties = "") {
    return "<w:tc>" + (properties.empty() ? "" : "<w:tcPr>" + properties + "</w:tcPr>") + content + "</w:tc>";
}

using Members = std::map<std::string, std::string>;

// Members is a sorted map, so parts enter the archive in name order whatever order a test lists
// them in. The archive is closed before its path is returned, because callers open it at once.
fs::path package(const TempFolder& folder, const std::string& name, const Members& members) {
    const fs::path file = folder / name;
    DocZipWriter zip(file);
    for (const auto& [member, bytes] : members) zip.add(member, bytes, true);
    zip.close();
    return file;
}

// The folder is declared first and therefore destroyed last, after the reader that has a file in
// it open. The document returned is used after both are gone.
DocDocument readMembers(const Members& members) {
    TempFolder folder;
    const DocZipReader reader(package(folder, "t.docx", members));
    return DocDocxReader::read(reader);
}

// Folding the outcome into one string lets a test compare refusals, cancels and unexpected
// successes in the same way. An exception of another type is not caught here and fails the test by
// itself.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const DocError& error) {
        return error.message();
    } catch (const CancelledError&) {
        return "cancelled";
    }
    return "(no failure)";
}

// A one-pixel PNG as ImageMagick would not be needed for: fixed bytes of a real file.
std::string tinyPNG() {
    // The length is spelled out because the literal holds zero bytes, at which a plain conversion
    // from a C string would stop. It is 24 bytes up to the end of the size fields plus 5 more. The
    // picture cases expect the reader to find 3x2 in it.
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0", 24 + 5) +
           std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

std::string tinyWebP() {
    std::string out = "RIFF";
    // The RIFF size counts what follows it: 0x1a is 26, the 8 characters of "WEBPVP8L" plus the 18
    // bytes added last. Changing the payload means changing this number too. Explicit lengths keep
    // the zero bytes here as well.
    out += std::string("\x1a\0\0\0", 4);
    out += "WEBPVP8L";
    out += std::string("\x0d\0\0\0\x2f\x01\x40\x00\x00\x07\x10\x11\x11\x88\x88\xfe\x07\x00", 18);
    return out;
}

} // namespace

// What each paragraph becomes: styles by outline level and by name, title,
// quotation and code styles, lists through the numbering part, toggles and
// code fonts of runs, and the inline elements.
TEST(DocDocxReader, ParagraphsFollowStylesNumberingAndRunProperties) {
    // H2 pairs the name "Heading 2" with outline level 0 and is expected as h2, so the name beats
    // the level. Chapter has only the level, and 0 becomes h1. Levels 9 and -1 lie outside the
    // heading range and leave a plain paragraph. The Korean style name means "Heading 3" and gives
    // h3. LB has no type and LN2 has no name, yet their numbering must still be found.
    const std::string styles =
        style("H2", "Heading 2", "0") + style("Chapter", "Chapter", "0") + style("Deep", "Deep", "9") +
        style("Below", "Below", "-1") + style("Ko", "제목 3") + style("TitleStyle", "Title") +
        style("Q", "Intense Quote") + style("C", "Source Code") + style("Pre", "HTML Preformatted") +
        "<w:style w:styleId=\"LB\"><w:name w:val=\"List Bullet\"/><w:pPr><w:numPr><w:numId w:val=\"3\"/>"
        "</w:numPr></w:pPr></w:style><w:style w:styleId=\"LN2\"><w:pPr><w:numPr><w:ilvl w:val=\"1\"/>"
        "<w:numId w:val=\"4\"/></w:numPr></w:pPr></w:style>";
    // A paragraph's numId leads to a w:num, which leads to an abstract definition, whose level
    // decides the kind. For numId 3 that is definition 7: level 0 is decimal and so ordered, level
    // 1 is a bullet. Definition 8 gives its level no format, numId 5 points at definition 99,
    // which does not exist, and numId 77 is not listed at all. These three are expected as
    // unordered items.
    const std::string numbering =
        "<?xml version=\"1.0\"?><w:numbering " + wordNS +
        "><w:abstractNum w:abstractNumId=\"7\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"8\"><w:lvl w:ilvl=\"0\"/></w:abstractNum>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/></w:num>"
        "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"8\"/></w:num>"
        "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"99\"/></w:num></w:numbering>";
    struct Case {
        const char* name;
        // In the list case the empty paragraph vanishes but still ends the first list, while an
        // empty paragraph with numbering stays as an item. Levels "-2" and "x" both become 0.
        // Neighbouring items share one list even when their numIds differ, as 3, 4, 5 and 77 do in
        // the last list.
        std::string body;
        // Neighbouring runs with the same formatting are expected as one: the three runs whose
        // bold is "false", "0" and "none" come back as "[nbn0nn|]", and Courier New and CONSOLAS
        // merge into one code run. Code paragraphs join with a line feed, and the empty one
        // between "a " and "  b" leaves no blank line.
        std::vector<std::string> expected;
    };
    // A gridSpan of 3 gives the cell and two empty ones, and a span of 100 stops at 64 cells. A
    // cell that continues a vertical merge counts as one empty cell, whatever its own span says. A
    // nested table turns into text, with " | " between cells and a line feed between rows. Text in
    // w:moveTo is expected to vanish just like that in w:moveFrom. An inner hyperlink without a
    // target takes the outer one.
    const std::vector<Case> cases = {
        {"outline levels and names",
         p(r("a"), styled("H2")) + p(r("b"), styled("Chapter")) + p(r("c"), styled("Deep")) +
             p(r("d"), styled("Below")) + p(r("e"), styled("Ko")) + p(r("f"), styled("Unknown")),
         {"h2[a|]", "h1[b|]", "p[c|]", "p[d|]", "h3[e|]", "p[f|]"}},
        {"quotation and code styles",
         p(r("said"), styled("Q")) + p(r("a "), styled("C")) + p("", styled("C")) + p(r("  b"), styled("Pre")) +
             p(r("after")),
         {"q[said|]", "code{a \n  b}", "p[after|]"}},
        {"empty paragraphs and white space only", p("") + p(r(" \t ")) + p(r("x")), {"p[x|]"}},
        {"lists split by a paragraph, numId 0, headings win, levels",
         p(r("one"), numbered("3")) + p(r("two"), numbered("3", "1")) + p("") + p(r("three"), numbered("3")) +
             p(r("zero"), numbered("0")) + p(r("head"), styled("H2") + numbered("3")) +
             p(r("neg"), numbered("3", "-2")) + p("", numbered("4", "x")) + p(r("lost"), numbered("5")) +
             p(r("unknown"), numbered("77")),
         {"list 0o[one|] 1u[two|]", "list 0o[three|]", "p[zero|]", "h2[head|]",
          "list 0o[neg|] 0u 0u[lost|] 0u[unknown|]"}},
        {"list styles carry their numbering; the paragraph's own wins",
         p(r("styled"), styled("LB")) + p(r("deeper"), styled("LN2")) + p(r("own"), styled("LB") + numbered("0")) +
             p(r("level"), styled("LN2") + "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>"),
         {"list 0o[styled|] 1u[deeper|]", "p[own|]", "list 0u[level|]"}},
        {"page breaks: dropped first and in lists",
         p(r("x") + "<w:r><w:br w:type=\"page\"/></w:r>") + p(r("y"), "<w:pageBreakBefore w:val=\"0\"/>") +
             p("<w:r><w:br w:type=\"page\"/></w:r>" + r("z"), numbered("3")) + p("<w:r><w:br w:type=\"page\"/></w:r>"),
         {"p[x|]", "break", "p[y|]", "list 0o[z|]", "break"}},
        {"run toggles and code fonts",
         p(r("b", "<w:b/>") + r("nb", "<w:b w:val=\"false\"/>") + r("n0", "<w:b w:val=\"0\"/>") +
           r("nn", "<w:b w:val=\"none\"/>") + r("i", "<w:i w:val=\"1\"/>") +
           r("cn", "<w:rFonts w:ascii=\"Courier New\"/>") + r("co", "<w:rFonts w:ascii=\"CONSOLAS\"/>") +
           r("ar", "<w:rFonts w:ascii=\"Arial\"/>")),
         {"p[b|b][nbn0nn|][i|i][cnco|c][ar|]"}},
        {"inline elements",
         p("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:noBreakHyphen/>"
           "<w:sym w:font=\"Symbol\" w:char=\"F0B7\"/><w:sym w:char=\"ZZ\"/><w:sym w:char=\"D800\"/>"
           "<w:fldChar w:fldCharType=\"begin\"/><w:instrText>PAGE</w:instrText><w:delText>gone</w:delText>"
           "</w:r>"),
         {"p[a\tb\nc\n-\uF0B7|]"}},
        {"inserted kept, deleted and moved dropped, wrappers read through",
         p(r("kept ") + "<w:ins>" + r("inserted ") + "</w:ins><w:del>" + r("deleted") + "</w:del><w:moveFrom>" +
           r("moved") + "</w:moveFrom><w:moveTo>" + r("moved") + "</w:moveTo><w:smartTag>" + r("tag ") +
           "</w:smartTag><w:sdt><w:sdtContent>" + r("sdt") + "</w:sdtContent></w:sdt>") +
             "<w:sdt><w:sdtContent>" + p(r("in block sdt")) + "</w:sdtContent></w:sdt><w:customXml>" +
             p(r("in custom")) + "</w:customXml><w:ins>" + p(r("in ins")) + "</w:ins><w:del>" + p(r("gone")) +
             "</w:del>",
         {"p[kept inserted tag sdt|]", "p[in block sdt|]", "p[in custom|]", "p[in ins|]"}},
        {"hyperlinks by relationship and anchor",
         p("<w:hyperlink r:id=\"rId5\">" + r("web") + "</w:hyperlink><w:hyperlink w:anchor=\"top\">" + r("up") +
           "</w:hyperlink><w:hyperlink r:id=\"rId99\">" + r("lost") + "</w:hyperlink><w:hyperlink w:anchor=\"out\">" +
           "<w:hyperlink>" + r("inner") + "</w:hyperlink></w:hyperlink>"),
         {"p[web||https://example.com/a][up||#top][lost|][inner||#out]"}},
        {"tables: spans, merges, nested tables, sdt cells",
         "<w:tbl><w:tr>" + cell(p(r("a")), "<w:gridSpan w:val=\"3\"/>") + cell(p(r("b"))) + "</w:tr><w:tr>" +
             cell(p(r("x")), "<w:vMerge w:val=\"restart\"/>") +
             cell(p(r("skip")), "<w:vMerge/><w:gridSpan w:val=\"5\"/>") + "<w:sdt><w:sdtContent>" + cell(p(r("s"))) +
             "</w:sdtContent></w:sdt></w:tr><w:tr/><w:tr>" +
             cell("<w:tbl><w:tr>" + cell(p(r("a"))) + cell(p(r("b"))) + "</w:tr><w:tr>" + cell(p(r("c"))) +
                  cell(p(r("d"))) + "</w:tr></w:tbl>" + p(r("  after  "))) +
             "</w:tr></w:tbl>" + "<w:tbl><w:tr>" + cell(p(r("wide")), "<w:gridSpan w:val=\"100\"/>") +
             "</w:tr></w:tbl><w:tbl/>",
         {"table (a,,,b) (x,,s) () (a | b\nc | d\n  after)", "table (wide" + std::string(63, ',') + ")"}},
    };
    for (const Case& c : cases) {
        // All cases share the same styles, numbering and relationships, so a change to one of
        // those parts can shift the result of any row. The relationship is external, and its
        // target is expected back unchanged as the link.
        const DocDocument doc =
            readMembers({{"word/document.xml", documentPart(c.body)},
                         {"word/styles.xml", stylesPart(styles)},
                         {"word/numbering.xml", numbering},
                         {"word/_rels/document.xml.rels",
                          relsPart("<Relationship Id=\"rId5\" Type=\"x/hyperlink\" Target=\"https://example.com/a\" "
                                   "TargetMode=\"External\"/>")}});
        // A mismatch is reported with the name of its row and the loop goes on, so one run shows
        // every broken row.
        EXPECT_EQ(dump(doc.blocks), c.expected) << c.name;
    }
}

// The title comes from the core properties, else from the first title-style
// paragraph; the main part is where the package relationships say.
TEST(DocDocxReader, FindsTheMainPartAndTheDocumentProperties) {
    // TITLE differs from the text of the title-style paragraphs, which shows which of the two
    // sources was used.
    const std::string core = "<?xml version=\"1.0\"?><cp:coreProperties "
                             "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>TITLE</dc:title>"
                             "<dc:creator>Kim</dc:creator></cp:coreProperties>";
    // Two paragraphs carry the title style. Only the first may supply the title, yet both must
    // stay in the document as level 1 headings. The style is named "title" in lower case, so the
    // name has to match whatever its case.
    const std::string titled = documentPart(p(r("From style"), styled("T")) + p(r("Second"), styled("T")));
    const std::string titleStyles = stylesPart(style("T", "title"));
    struct Case {
        const char* name;
        Members members;
        // No value means that the package gave none. The reader leaves it so, and the file name is
        // used as a title only when reading through DocIO, as the last test of the suite shows.
        std::optional<std::string> title, author;
        std::vector<std::string> blocks;
    };
    // In the third row the first main-part relationship names a member that is not in the package,
    // so the second one must be taken, and word/document.xml is there only to be passed over.
    // Links are then looked up in the relationships beside document2.xml, and "../other.xml",
    // taken from the word folder, becomes "other.xml". A main part without a body gives an empty
    // document, not an error.
    const std::vector<Case> cases = {
        {"core title wins",
         {{"word/document.xml", titled}, {"word/styles.xml", titleStyles}, {"docProps/core.xml", core}},
         "TITLE",
         "Kim",
         {"h1[From style|]", "h1[Second|]"}},
        {"empty core title counts as none",
         {{"word/document.xml", titled},
          {"word/styles.xml", titleStyles},
          {"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title/></cp:coreProperties>"}},
         "From style",
         std::nullopt,
         {"h1[From style|]", "h1[Second|]"}},
        {"the package relationships name another part",
         {{"_rels/.rels", relsPart("<Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" Target=\"/word/a.xml\"/>"
                                   "<Relationship Id=\"rId2\" Type=\"http://x/officeDocument\" "
                                   "Target=\"word/document2.xml\"/>")},
          {"word/document.xml", documentPart(p(r("wrong")))},
          {"word/document2.xml", documentPart(p(r("right") + "<w:hyperlink r:id=\"L\">" + r("l") + "</w:hyperlink>"))},
          {"word/_rels/document2.xml.rels", relsPart("<Relationship Id=\"L\" Type=\"h\" Target=\"../other.xml\"/>")},
          {"word/styles.xml", titleStyles}},
         std::nullopt,
         std::nullopt,
         {"p[right|][l||other.xml]"}},
        {"relationships without a main part keep the default",
         {{"_rels/.rels", relsPart("<Relationship Id=\"rId1\" Type=\"x/styles\" Target=\"y.xml\"/>")},
          {"word/document.xml", documentPart(p(r("default")))}},
         std::nullopt,
         std::nullopt,
         {"p[default|]"}},
        {"a body-less main part",
         {{"word/document.xml", "<w:document " + wordNS + "/>"}},
         std::nullopt,
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        const DocDocument doc = readMembers(c.members);
        EXPECT_EQ(doc.title, c.title) << c.name;
        EXPECT_EQ(doc.author, c.author) << c.name;
        EXPECT_EQ(dump(doc.blocks), c.blocks) << c.name;
    }
}

// Pictures come from internal relationships only, typed by their bytes;
// text boxes add their paragraphs to the paragraph that holds them.
TEST(DocDocxReader, PicturesAndTextBoxes) {
    // The relationship id sits on a:blip and the alternative text on wp:docPr, so the reader has
    // to bring together two elements at different depths.
    auto drawing = [](const std::string& id, const std::string& descr, const std::string& inside = "") {
        return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"P\" descr=\"" + descr +
               "\"/><a:graphic><a:graphicData><a:blip r:embed=\"" + id + "\"/></a:graphicData></a:graphic>" + inside +
               "</wp:inline></w:drawing></w:r>";
    };
    // The box is VML inside a run, so its paragraphs are nested within the paragraph that holds
    // the run.
    auto box = [](const std::string& paragraphs) {
        return "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + paragraphs +
               "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    };
    // Targets are relative to the word folder. The names mislead on purpose: two.png holds WebP
    // bytes and must be reported as webp, while three.JPEG holds plain text, so its type falls
    // back to the extension in lower case, "jpeg".
    const std::string rels =
        relsPart("<Relationship Id=\"png\" Type=\"i\" Target=\"media/one.PNG\"/>"
                 "<Relationship Id=\"webp\" Type=\"i\" Target=\"media/two.png\"/>"
                 "<Relationship Id=\"ext\" Type=\"i\" Target=\"https://example.com/x.png\" TargetMode=\"External\"/>"
                 "<Relationship Id=\"gone\" Type=\"i\" Target=\"media/missing.png\"/>"
                 "<Relationship Id=\"raw\" Type=\"i\" Target=\"media/three.JPEG\"/>");
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    // Images come out as blocks of their own after the paragraph or list that held them. Each text
    // box paragraph adds its text and a line feed, so "own " with a box of "x" and "y" reads "own
    // x\ny\n". The list row has no numbering part, hence its unordered item.
    const std::vector<Case> cases = {
        {"typed by bytes, sized from the header, alt text",
         p(r("before") + drawing("png", "a cat") + drawing("webp", "")),
         {"p[before|]", "img one.PNG png 'a cat' 3x2", "img two.png webp '' nosize"}},
        {"external, missing and unknown relationships are left out",
         p(drawing("ext", "e") + drawing("gone", "g") + drawing("none", "n") + drawing("raw", "r")),
         {"img three.JPEG jpeg 'r' nosize"}},
        {"vml image data",
         p("<w:r><w:pict><v:shape><v:imagedata r:id=\"png\"/></v:shape></w:pict></w:r>"),
         {"img one.PNG png '' 3x2"}},
        {"a picture in a list paragraph follows the list",
         p(r("item") + drawing("png", ""), numbered("1")),
         {"list 0u[item|]", "img one.PNG png '' 3x2"}},
        {"text box paragraphs after the paragraph's own text",
         p(r("own ") + box(p(r("x")) + p(r("y")))),
         {"p[own x\ny\n|]"}},
        {"alternate content contributes nothing",
         p(r("t") + "<w:r><mc:AlternateContent><mc:Choice>" + box(p(r("hidden"))) +
           "</mc:Choice></mc:AlternateContent></w:r>"),
         {"p[t|]"}},
        {"a picture inside a table cell is lost",
         "<w:tbl><w:tr>" + cell(p(r("c") + drawing("png", ""))) + "</w:tr></w:tbl>",
         {"table (c)"}},
        {"a picture inside a text box is counted once",
         p(box(p(r("in") + drawing("png", "inner")))),
         {"p[in\n|]", "img one.PNG png 'inner' 3x2"}},
    };
    for (const Case& c : cases) {
        // No member exists for the "gone" relationship, and "none" has no relationship at all. In
        // both cases the picture is dropped without failing the document.
        const DocDocument doc = readMembers({{"word/document.xml", documentPart(c.body)},
                                             {"word/_rels/document.xml.rels", rels},
                                             {"word/media/one.PNG", tinyPNG()},
                                             {"word/media/two.png", tinyWebP()},
                                             {"word/media/three.JPEG", "not really a picture"}});
        EXPECT_EQ(dump(doc.blocks), c.expected) << c.name;
    }
}

// Broken and hostile packages fail with one sentence, quickly, and never
// bring a local file's content in.
TEST(DocDocxReader, BadPackagesFailWithAMessage) {
    const std::string good = documentPart(p(r("x")));
    // Entity a is ten characters, and each of the nine after it, b to j, is ten references to the
    // one before. Expanding the single &j; in the body would therefore give 10 to the power of 10
    // characters from a very small file.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY " + std::string(1, char('a' + i)) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&" + std::string(1, char('a' + i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><w:document " + wordNS + "><w:body><w:p><w:r><w:t>&j;</w:t></w:r></w:p></w:body></w:document>";
    // The body would show the content of a local file if external entities were loaded. Expecting
    // the malformed message also rules out a read that succeeds with the entity left empty.
    const std::string local = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY h SYSTEM \"file:///etc/hostname\">]>"
                              "<w:document " +
                              wordNS + "><w:body><w:p><w:r><w:t>&h;</w:t></w:r></w:p></w:body></w:document>";
    // Each round opens two elements, so the deepest point is some 20,000 levels down. A walk that
    // recursed that far without a limit could exhaust the stack.
    std::string deepSdt;
    for (int i = 0; i < 10'000; ++i) deepSdt += "<w:sdt><w:sdtContent>";
    for (int i = 0; i < 10'000; ++i) deepSdt += "</w:sdtContent></w:sdt>";
    // The 600 links are far fewer than the content controls above but must be refused too, whereas
    // the test after this one nests about 245 elements and must succeed.
    std::string deepLinks = "<w:p>";
    for (int i = 0; i < 600; ++i) deepLinks += "<w:hyperlink>";
    for (int i = 0; i < 600; ++i) deepLinks += "</w:hyperlink>";
    deepLinks += "</w:p>";
    struct Case {
        const char* name;
        Members members;
        std::string expected;
    };
    // Only a missing main part gives the no-body message. A damaged styles, numbering,
    // relationships or properties part fails the whole read, even though the body itself is
    // well-formed.
    const std::vector<Case> cases = {
        {"no main part", {{"word/styles.xml", stylesPart("")}}, DocDocxReader::noBodyText},
        {"a main part without a root",
         {{"word/document.xml", "<?xml version=\"1.0\"?>"}},
         DocDocxReader::malformedText},
        {"malformed styles",
         {{"word/document.xml", good}, {"word/styles.xml", "<w:styles><w:style>"}},
         DocDocxReader::malformedText},
        {"malformed numbering",
         {{"word/document.xml", good}, {"word/numbering.xml", "<"}},
         DocDocxReader::malformedText},
        {"malformed relationships",
         {{"word/document.xml", good}, {"word/_rels/document.xml.rels", "<a><b></a>"}},
         DocDocxReader::malformedText},
        {"malformed package relationships",
         {{"word/document.xml", good}, {"_rels/.rels", "x"}},
         DocDocxReader::malformedText},
        {"malformed core properties",
         {{"word/document.xml", good}, {"docProps/core.xml", "<a"}},
         DocDocxReader::malformedText},
        {"billion laughs", {{"word/document.xml", laughs}}, DocDocxReader::malformedText},
        {"an entity naming a local file", {{"word/document.xml", local}}, DocDocxReader::malformedText},
        {"10,000 nested content controls",
         {{"word/document.xml", documentPart(deepSdt)}},
         DocDocxReader::malformedText},
        {"600 nested hyperlinks", {{"word/document.xml", documentPart(deepLinks)}}, DocDocxReader::malformedText},
    };
    for (const Case& c : cases) {
        // The time covers writing the package as well as reading it. The limit is generous, meant
        // to catch runaway expansion or repeated walks rather than to measure speed.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure([&] { readMembers(c.members); }), c.expected) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
}

// Nesting up to the parser's depth cap is read without repeating anything:
// each text box, picture and cell is counted once, so the work stays linear.
TEST(DocDocxReader, NestedTextBoxesAndCellsAreReadOnce) {
    // Every round wraps the content in six elements, so 40 rounds make 240 levels, plus the
    // document, body and paragraph outside and the run and text inside. Raising the count soon
    // meets the depth cap.
    std::string boxes = r("leaf");
    for (int i = 0; i < 40; ++i)
        boxes = "<w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" + boxes +
                "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    const DocDocument deepBoxes = readMembers({{"word/document.xml", documentPart(p(boxes))}});
    // Each of the 40 boxes adds one line feed after its paragraph, hence 40 of them after a single
    // "leaf". Reading a box twice would repeat the word, and the work would double at every level.
    EXPECT_EQ(dump(deepBoxes.blocks), (std::vector<std::string>{"p[leaf" + std::string(40, '\n') + "|]"}));

    // Here a round adds five elements, with the cell inside a content control. The inner tables
    // become cell text, so only the outermost one is a block.
    std::string cells = p(r("in"));
    for (int i = 0; i < 40; ++i)
        cells = "<w:tbl><w:tr><w:sdt><w:sdtContent>" + cell(cells) + "</w:sdtContent></w:sdt></w:tr></w:tbl>";
    const DocDocument deepCells = readMembers({{"word/document.xml", documentPart(cells)}});
    EXPECT_EQ(dump(deepCells.blocks), (std::vector<std::string>{"table (in)"}));
}

TEST(DocDocxReader, ACancelStopsTheWalk) {
    TempFolder folder;
    // The package is opened before the token is cancelled, so the cancel can come from nowhere but
    // the read itself. The helper used elsewhere takes no token, which is why the reader is built
    // by hand here.
    const DocZipReader reader(package(folder, "c.docx", {{"word/document.xml", documentPart(p(r("x")))}}));
    CancelToken cancel;
    cancel.cancel();
    EXPECT_EQ(failure([&] { DocDocxReader::read(reader, &cancel); }), "cancelled");
}

// The hub reads the four package kinds alike and titles an untitled
// document after its file.
TEST(DocDocxReader, TheHubReadsEveryWordPackageKind) {
    TempFolder folder;
    // The members hold no title and no title style, so the title can only come from the file name:
    // "a.docx" gives "a".
    const Members members{{"word/document.xml", documentPart(p(r("same")))}};
    // One extension is in capitals, so the choice of reader must not depend on case.
    for (const char* name : {"a.docx", "b.DOCM", "c.dotx", "d.dotm"}) {
        const DocDocument doc = DocIO::read(package(folder, name, members));
        EXPECT_EQ(dump(doc.blocks), (std::vector<std::string>{"p[same|]"})) << name;
        EXPECT_EQ(doc.title, fs::path(name).stem().string()) << name;
    }
    const fs::path text = folder.write("plain.docx", "just some words, not a package\n");
    // Only the fact of a failure is checked, not its message. The extension claims a package, but
    // the content is plain text.
    EXPECT_NE(failure([&] { DocIO::read(text); }), "(no failure)");
}
