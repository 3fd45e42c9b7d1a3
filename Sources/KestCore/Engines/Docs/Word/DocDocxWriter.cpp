/*
 * Renders a block-based document model as WordprocessingML and packs it, with its supporting XML
 * parts and pictures, into a zip package. Writer walks the blocks once, appending body XML to one
 * string while it collects the relationships, picture files and list instances that the body
 * refers to by id or name. The body therefore has to be rendered first, because the content types,
 * the numbering part and the document relationships are built from what Writer collected. Ids are
 * the glue: a style name, numbering id or relationship id used in the body must be defined in
 * another part. A picture that cannot be stored becomes its alternative text.
 */
#include "KestCore/Engines/Docs/Word/DocDocxWriter.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>

namespace KestCore::DocDocxWriter {

namespace fs = std::filesystem;

namespace {

constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* wordNS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Prefix of most relationship types; a short kind such as "image" or "styles" is appended to it.
constexpr const char* relationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// An inch is 914400 EMU, and at 96 pixels to the inch one pixel is 914400 / 96 = 9525.
constexpr std::int64_t emuPerPixel = 9525;
// In pixels the limit lies between 604 (5,753,100 EMU) and 605 (5,762,625 EMU), so a picture from
// 605 pixels wide is scaled down.
constexpr std::int64_t widestEMU = 5'760'000; // 16 cm
// At this limit a side is 100,000 * 9525 = 952,500,000 EMU, well inside 64 bits.
constexpr std::int64_t largestPixels = 100'000;

std::string num(std::int64_t value) { return Numbers::decimal(value); }
std::string bodyText(std::string_view value) { return DocXML::escape(value, false); }
// For values placed between double quotes; bodyText is for the text inside w:t elements.
std::string attrText(std::string_view value) { return DocXML::escape(value, true); }

// Keeps what a URL fragment allows, and "#" and "%", so that a link already
// encoded is not encoded twice.
std::string percentEncoded(std::string_view link) {
    // A space is not in the set, so "a b" becomes "a%20b", while "a%20b" passes unchanged. Letters
    // outside ASCII are escaped byte by byte from their UTF-8 form. "&" stays as it is here and is
    // escaped for XML later, in relationshipsPart.
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/?#%";
    std::string out;
    out.reserve(link.size());
    for (char c : link) {
        // Plain char may be signed, which would make bytes above 0x7F negative in the range tests
        // and in the hex output.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            Numbers::appendHexByte(out, byte);
        }
    }
    return out;
}

std::string utcNow() { return DocText::utcStamp(); }

// One entry of a .rels part. The type is the full URI, and the target is a path relative to the
// folder of the owning part, or a URL when external is set.
struct Relationship {
    std::string id, type, target;
    bool external = false;
};

// Holds what one document needs beyond its body text. The accessors are complete only after body
// has run, and a second document needs a fresh Writer, since ids and picture names continue from
// the collected lists.
class Writer {
public:
    explicit Writer(const CancelToken* cancel) : cancel_(cancel) {}

    // Appends the blocks in order to out. The visit picks a render overload by block type at
    // compile time, so a new alternative in DocBlock does not compile until a render accepts it.
    // An exception leaves out half written.
    void body(const std::vector<DocBlock>& blocks, std::string& out) {
        for (const DocBlock& block : blocks) {
            if (cancel_) cancel_->check();
            std::visit([&](const auto& b) { render(b, out); }, block);
        }
    }

    const std::vector<Relationship>& relationships() const { return relationships_; }
    const std::vector<std::pair<std::string, std::string>>& media() const { return media_; }
    const std::vector<std::pair<int, int>>& instances() const { return instances_; }

private:
    // Registers a target and returns the id to put in the body.
    std::string relate(std::string type, std::string target, bool external) {
        // Numbering starts at rId10 because write gives rId1 to rId3 to the styles, numbering and
        // settings parts in the same list. The size is read before the push, so the first call
        // yields rId10 and the second rId11. Adding fixed parts beyond rId9 would collide.
        std::string id = "rId" + num(static_cast<std::int64_t>(relationships_.size()) + 10);
        relationships_.push_back({id, relationshipType + type, std::move(target), external});
        return id;
    }

    // Both arguments are finished XML and are not escaped here. The properties come before the
    // content because w:pPr has to be the first child of w:p.
    static void paragraph(std::string& out, std::string_view properties, std::string_view content) {
        out += "<w:p>";
        if (!properties.empty()) out.append("<w:pPr>").append(properties).append("</w:pPr>");
        out.append(content).append("</w:p>");
    }

    static std::string styled(std::string_view style) { return "<w:pStyle w:val=\"" + std::string(style) + "\"/>"; }

    // Writes the inside of a run, turning each newline into w:br and each tab into w:tab, since
    // Word treats the raw characters in w:t as ordinary white space. For "a\tb\n" the output is
    // text a, a tab, text b and a break: the empty last line adds no text but its break remains.
    static void runText(std::string& out, std::string_view value) {
        bool firstLine = true;
        for (std::size_t start = 0;;) {
            // When no newline is left, find returns npos and the minimum turns it into the end of
            // the value; the tab search below works the same way.
            const std::size_t end = std::min(value.find('\n', start), value.size());
            if (!firstLine) out += "<w:br/>";
            firstLine = false;
            const std::string_view line = value.substr(start, end - start);
            bool firstPiece = true;
            for (std::size_t at = 0;;) {
                const std::size_t cut = std::min(line.find('\t', at), line.size());
                if (!firstPiece) out += "<w:tab/>";
                firstPiece = false;
                // Two tabs in a row, or a tab at either end, leave an empty piece that needs no
                // w:t. The preserve attribute keeps leading and trailing spaces, which would
                // otherwise be dropped.
                if (cut > at)
                    out.append("<w:t xml:space=\"preserve\">")
                        .append(bodyText(line.substr(at, cut - at)))
                        .append("</w:t>");
                // Tested after the piece is written, so a tab at the end of the line still gets
                // one more pass that emits its w:tab.
                if (cut >= line.size()) break;
                at = cut + 1;
            }
            if (end >= value.size()) break;
            start = end + 1;
        }
    }

    static void plainRun(std::string& out, std::string_view value, bool bold = false) {
        out += "<w:r>";
        if (bold) out += "<w:rPr><w:b/><w:bCs/></w:rPr>";
        runText(out, value);
        out += "</w:r>";
    }

    // Builds one w:r per inline and wraps linked ones in w:hyperlink. It is not static because an
    // external link adds a relationship as a side effect, so calling it twice for the same inlines
    // would register the links twice.
    std::string runs(const std::vector<DocInline>& inlines) {
        std::string out;
        for (const DocInline& inline_ : inlines) {
            std::string properties;
            // The properties are collected first so that an inline without formatting gets no
            // empty w:rPr.
            if (inline_.link) properties += "<w:rStyle w:val=\"Hyperlink\"/>";
            if (inline_.bold) properties += "<w:b/><w:bCs/>";
            if (inline_.italic) properties += "<w:i/><w:iCs/>";
            if (inline_.code)
                properties += "<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/>"
                              "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>";
            std::string run = "<w:r>";
            if (!properties.empty()) run.append("<w:rPr>").append(properties).append("</w:rPr>");
            runText(run, inline_.text);
            run += "</w:r>";
            if (!inline_.link) {
                out += run;
            } else if (inline_.link->starts_with("#")) {
                // A link such as "#intro" points inside the document: the name after "#" becomes
                // the anchor and no relationship is needed.
                out.append("<w:hyperlink w:anchor=\"").append(attrText(inline_.link->substr(1))).append("\">");
                out.append(run).append("</w:hyperlink>");
            } else {
                // A web address may not stand in the body itself, only the id of an external
                // relationship. Every linked inline gets its own entry, even when two share an
                // address.
                const std::string id = relate("hyperlink", percentEncoded(*inline_.link), true);
                out.append("<w:hyperlink r:id=\"").append(id).append("\">").append(run).append("</w:hyperlink>");
            }
        }
        return out;
    }

    void render(const DocHeading& heading, std::string& out) {
        // The style sheet defines Heading1 to Heading6, so level 0 becomes 1 and level 9 becomes 6
        // instead of naming a style that does not exist.
        const std::int64_t level = std::clamp<std::int64_t>(heading.level, 1, 6);
        paragraph(out, styled("Heading" + num(level)), runs(heading.runs));
    }
    void render(const DocParagraph& p, std::string& out) { paragraph(out, "", runs(p.runs)); }
    void render(const DocQuote& quote, std::string& out) { paragraph(out, styled("Quote"), runs(quote.runs)); }
    // Each line becomes its own paragraph in the Code style, whose zero spacing makes them read as
    // one block. Empty text gives one empty paragraph, and "a\n" gives two, the second empty.
    void render(const DocCode& code, std::string& out) {
        std::string_view rest = code.text;
        while (true) {
            const std::size_t cut = rest.find('\n');
            std::string run;
            // On the last line cut is npos, and substr then takes all that remains.
            plainRun(run, rest.substr(0, cut));
            paragraph(out, styled("Code"), run);
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    // A horizontal rule is an empty paragraph with a bottom border.
    void render(const DocRule&, std::string& out) {
        paragraph(out, "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"A0A0A0\"/></w:pBdr>", "");
    }
    void render(const DocPageBreak&, std::string& out) { paragraph(out, "", "<w:r><w:br w:type=\"page\"/></w:r>"); }

    // Every list takes numbering ids of its own, so its count does not run on from the list
    // before. The ids are positions in instances_ counted from 1: a first list with ordered items
    // takes 1 for bullets and 2 for numbers, and the next list starts at 3.
    void render(const DocList& list, std::string& out) {
        const int bullets = static_cast<int>(instances_.size()) + 1;
        // The second number names the abstract definition in numbering: 1 for bullets, 2 for
        // ordered items.
        instances_.emplace_back(bullets, 1);
        int ordered = 0;
        if (std::any_of(list.items.begin(), list.items.end(), [](const DocListItem& i) { return i.ordered; })) {
            ordered = static_cast<int>(instances_.size()) + 1;
            instances_.emplace_back(ordered, 2);
        }
        for (const DocListItem& item : list.items) {
            // numbering defines nine levels, 0 to 8; deeper items stay at the last one.
            const std::int64_t level = std::clamp<std::int64_t>(item.level, 0, 8);
            // Bullets and numbers may be mixed in one list: each item picks the id of its own kind
            // and keeps its level.
            paragraph(out,
                      styled("ListParagraph") + "<w:numPr><w:ilvl w:val=\"" + num(level) + "\"/><w:numId w:val=\"" +
                          num(item.ordered ? ordered : bullets) + "\"/></w:numPr>",
                      runs(item.inlines));
        }
    }

    void render(const DocTable& table, std::string& out) {
        std::size_t columns = 0;
        for (const auto& row : table.rows) columns = std::max(columns, row.size());
        // A table without rows, or with rows that are all empty, writes nothing. The test also
        // guards the division by columns below.
        if (table.rows.empty() || columns < 1) return;
        // Every row is padded to the widest: one wide row among many short
        // ones asks for far more cells than the model holds.
        if (static_cast<double>(table.rows.size()) * static_cast<double>(columns) > static_cast<double>(docCellBudget))
            throw DocError(docTableTooLargeText);
        // About 9000 twentieths of a point are shared evenly, rounded down: 4 columns get 2250
        // each. The table width itself is 5000 fiftieths of a percent, which is the full text
        // width.
        const std::string width = num(static_cast<std::int64_t>(9000 / columns));
        out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/>"
               "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\"/></w:tblPr><w:tblGrid>";
        for (std::size_t c = 0; c < columns; ++c) out.append("<w:gridCol w:w=\"").append(width).append("\"/>");
        out += "</w:tblGrid>";
        const std::string cellStart = "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/></w:tcPr><w:p>";
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // Only the first row can be a heading; it is set in bold and marked to repeat at the
            // top of each page the table runs onto.
            const bool head = table.header && r == 0;
            out += "<w:tr>";
            if (head) out += "<w:trPr><w:tblHeader/></w:trPr>";
            const auto& row = table.rows[r];
            for (std::size_t c = 0; c < columns; ++c) {
                out += cellStart;
                // Columns past the end of a short row still get a cell with an empty run, because
                // a cell must contain a paragraph and every row should match the grid.
                plainRun(out, c < row.size() ? std::string_view(row[c]) : std::string_view{}, head);
                out += "</w:p></w:tc>";
            }
            out += "</w:tr>";
        }
        // The empty paragraph keeps two tables in a row apart; Word would otherwise join them into
        // one.
        out += "</w:tbl><w:p/>";
    }

    void render(const DocImage& image, std::string& out) {
        // Nothing comes back when the picture has no data or could not be converted. The reader
        // then sees the alternative text in brackets and italics, and no media entry or
        // relationship is left behind.
        const std::optional<std::pair<std::string, std::string>> stored = wordImage(image);
        if (!stored) {
            std::string run;
            run += "<w:r><w:rPr><w:i/><w:iCs/></w:rPr>";
            runText(run, image.alt.empty() ? std::string("[이미지]") : "[" + image.alt + "]");
            run += "</w:r>";
            paragraph(out, "", run);
            return;
        }
        // Drawing ids have to be unique in the document. The counter grows together with media_,
        // so picture 2 is stored as image2 with its extension.
        const std::int64_t n = ++pictures_;
        const std::string name = "image" + num(static_cast<std::int64_t>(media_.size()) + 1) + "." + stored->second;
        media_.emplace_back(name, stored->first);
        // The target is relative to the word folder, where write stores the file under the same
        // name.
        const std::string id = relate("image", "media/" + name, false);

        std::int64_t width = 400, height = 300;
        // The size measured from the stored bytes wins over the one in the model. Without it a
        // missing width becomes 400 and a missing height 300, and when both are known but one is
        // below 1, as in 0 by 50, the pair falls back to 400 by 300.
        if (const auto size = DocText::pixelSize(stored->first)) {
            width = size->first;
            height = size->second;
            if (width < 1 || height < 1) width = 400, height = 300;
        } else if (!image.width) {
            width = 400;
            height = image.height.value_or(300);
            if (!image.height) height = 300;
            if (width < 1 || height < 1) width = 400, height = 300;
        } else if (!image.height) {
            width = *image.width < 1 ? 400 : *image.width;
            height = 300;
        } else {
            width = *image.width;
            height = *image.height;
            if (width < 1 || height < 1) width = 400, height = 300;
        }
        // Sizes no real picture has must not overflow the EMU product.
        width = std::clamp<std::int64_t>(width, 1, largestPixels);
        height = std::clamp<std::int64_t>(height, 1, largestPixels);
        std::int64_t cx = width * emuPerPixel, cy = height * emuPerPixel;
        // Wide pictures shrink in proportion. 1200 by 800 pixels is 11,430,000 by 7,620,000 EMU;
        // the width becomes 5,760,000 and the height 7,620,000 * 5,760,000 / 11,430,000 =
        // 3,840,000. Even 100,000 by 1 keeps a height of 57, so it never reaches zero. The height
        // has no limit of its own beyond the pixel clamp.
        if (cx > widestEMU) {
            cy = static_cast<std::int64_t>(static_cast<double>(cy) * static_cast<double>(widestEMU) /
                                           static_cast<double>(cx));
            cx = widestEMU;
        }
        // The extent is written twice, for the inline frame and for the picture shape, and both
        // must agree or the picture is shown distorted.
        const std::string alt = attrText(image.alt), ns = num(n), extentX = num(cx), extentY = num(cy);
        std::string run;
        run += "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
        run += "<wp:extent cx=\"" + extentX + "\" cy=\"" + extentY + "\"/>";
        run += "<wp:docPr id=\"" + ns + "\" name=\"Picture " + ns + "\" descr=\"" + alt + "\"/>";
        run += "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>";
        run += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>";
        run += "<pic:nvPicPr><pic:cNvPr id=\"" + ns + "\" name=\"" + attrText(name) + "\" descr=\"" + alt +
               "\"/><pic:cNvPicPr/></pic:nvPicPr>";
        run += "<pic:blipFill><a:blip r:embed=\"" + id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
        run += "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + extentX + "\" cy=\"" + extentY +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>";
        run += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
        paragraph(out, "<w:jc w:val=\"center\"/>", run);
    }

    // Not owned and may be null, in which case the work cannot be cancelled.
    const CancelToken* cancel_;
    // Append only: the ids already written into the body depend on the positions here.
    std::vector<Relationship> relationships_;
    // File name and bytes of each stored picture.
    std::vector<std::pair<std::string, std::string>> media_;
    // Numbering id and abstract definition id of each list instance.
    std::vector<std::pair<int, int>> instances_;
    std::int64_t pictures_ = 0;
};

// Declares the type of everything in the package: by extension for relationships and pictures, and
// by full part name for the XML parts, which would otherwise count as plain application/xml.
std::string contentTypes(const std::vector<std::pair<std::string, std::string>>& media) {
    std::string out = declaration;
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // An extension may be declared only once, so ten png pictures must yield one entry; the set
    // also gives a stable order.
    std::set<std::string> extensions;
    for (const auto& [name, bytes] : media) extensions.insert(name.substr(name.rfind('.') + 1));
    for (const std::string& ext : extensions)
        out += "<Default Extension=\"" + attrText(ext) + "\" ContentType=\"" + attrText(DocText::mime(ext)) + "\"/>";
    // These names start with a slash but otherwise have to match the entry names in write. A new
    // XML part needs a line here as well as its zip entry and relationship.
    const std::pair<const char*, const char*> overrides[] = {
        {"/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
        {"/word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
        {"/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
    };
    for (const auto& [part, type] : overrides)
        out += std::string("<Override PartName=\"") + part + "\" ContentType=\"" + type + "\"/>";
    return out + "</Types>";
}

// Serves both the package's own list and that of the main part. Targets are escaped here and
// nowhere earlier, so callers pass them raw.
std::string relationshipsPart(const std::vector<Relationship>& list) {
    std::string out = declaration;
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship& r : list) {
        out += "<Relationship Id=\"" + r.id + "\" Type=\"" + r.type + "\" Target=\"" + attrText(r.target) + "\"";
        // Without this mark a URL would be looked up as a part inside the package.
        if (r.external) out += " TargetMode=\"External\"";
        out += "/>";
    }
    return out + "</Relationships>";
}

std::string coreProperties(const DocDocument& document) {
    // Taken once so that the created and modified times are identical.
    const std::string now = utcNow();
    std::string out = declaration;
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    out += "<dc:title>" + attrText(document.title.value_or("")) + "</dc:title>";
    out += "<dc:creator>" + attrText(document.author.value_or("")) + "</dc:creator>";
    out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + now + "</dcterms:created>";
    out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now + "</dcterms:modified>";
    return out + "</cp:coreProperties>";
}

std::string appProperties() {
    return std::string(declaration) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>Kestrand</Application></Properties>";
}

// Built in place: the body is the one large text of the package.
std::string mainPart(Writer& writer, const std::vector<DocBlock>& blocks) {
    std::string out = declaration;
    // The prefixes declared here cover every one that Writer uses; a render method that introduces
    // another prefix needs its declaration on this element.
    out += std::string("<w:document xmlns:w=\"") + wordNS +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";
    writer.body(blocks, out);
    // The section properties must be the last child of w:body. The page is A4 in twentieths of a
    // point, and its margins leave 11906 - 2 * 1304 = 9298 for text, about 16.4 cm, so the widest
    // picture fits.
    out += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1304\" "
           "w:bottom=\"1440\" w:left=\"1304\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";
    out += "</w:body></w:document>";
    return out;
}

// Compatibility mode 15 keeps current Word from opening the document in its compatibility mode.
// The default tab stop of 720 is half an inch.
std::string settings() {
    return std::string(declaration) + "<w:settings xmlns:w=\"" + wordNS +
           "\"><w:defaultTabStop w:val=\"720\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
           "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat></w:settings>";
}

} // namespace

// Returns bytes and extension in a form fit for the package, or nothing. Formats in the kept set
// pass through unchanged; other data is converted to PNG through files in a scratch folder.
std::optional<std::pair<std::string, std::string>> wordImage(const DocImage& image) {
    if (!image.data) return std::nullopt;
    const std::string ext = DocText::imageExt(*image.data, image.ext);
    static const std::set<std::string, std::less<>> kept{"png", "jpg", "gif", "bmp", "tiff"};
    if (kept.contains(ext)) return std::make_pair(*image.data, ext);
    // The image layer sniffs the bytes and keeps its own pixel limit; the
    // application opens it only now, at the first picture that needs it.
    try {
        // A folder of our own for one picture handed to the image layer.
        const DocFiles::ScratchFolder scratch("kestrand-docx-");
        ConvertRequest request;
        request.input = scratch.path() / "picture.bin";
        request.output = scratch.path() / "picture.png";
        // Without a detected extension the request still needs a source format, and "bin" stands
        // in.
        request.edge.from = FormatID(ext.empty() ? "bin" : ext);
        request.edge.to = FormatID("png");
        request.original = request.edge.from;
        request.work = scratch.path();
        // The input has to be on disk before convert runs, because the request carries paths and
        // not bytes.
        FileIO::writeAtomically(request.input, *image.data, 0600, 0700, FileIO::Durability::whenPlaced);
        // A fresh token that nobody else holds: the writer's own cancel does not reach the
        // conversion and is polled again before the next block.
        CancelToken cancel;
        ImageModule::engine(ImageEngine::engineID).convert(request, nullptr, cancel);
        FileIO::ReadResult png = FileIO::read(request.output);
        if (png.status != FileIO::ReadStatus::ok || png.bytes.empty()) return std::nullopt;
        return std::make_pair(std::move(png.bytes), std::string("png"));
    } catch (const std::exception&) {
        // One picture that fails to convert does not stop the document; the caller writes its
        // alternative text instead.
        return std::nullopt;
    }
}

// Defines the two list kinds once, then one w:num for each instance that Writer handed out. The
// abstract definitions have to come before the instances that refer to them.
std::string numbering(const std::vector<std::pair<int, int>>& instances) {
    // Three marks and three number formats repeat over the nine levels: level 4 uses index 4 % 3 =
    // 1, the second of each.
    static const char* bulletTexts[] = {"\u2022", "\u25E6", "\u25AA"};
    static const char* orderedFormats[] = {"decimal", "lowerLetter", "lowerRoman"};
    std::string out = declaration;
    out += std::string("<w:numbering xmlns:w=\"") + wordNS + "\">";
    for (int abstract = 1; abstract <= 2; ++abstract) {
        out +=
            "<w:abstractNum w:abstractNumId=\"" + num(abstract) + "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
        for (int level = 0; level < 9; ++level) {
            const bool bullet = abstract == 1;
            out += "<w:lvl w:ilvl=\"" + num(level) + "\"><w:start w:val=\"1\"/>";
            out += std::string("<w:numFmt w:val=\"") + (bullet ? "bullet" : orderedFormats[level % 3]) + "\"/>";
            // In an ordered level "%3" stands for the current number of the third level, so level
            // 2 gets "%3." and its first item reads "i.".
            out += "<w:lvlText w:val=\"";
            if (bullet) out += bulletTexts[level % 3];
            else out.append("%").append(num(level + 1)).append(".");
            out += "\"/>";
            // Each level moves in by half an inch, from 720 at level 0 to 6480 at level 8, and the
            // mark hangs 360 to the left of the text.
            out += "<w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + num(720 * (level + 1)) +
                   "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
        }
        out += "</w:abstractNum>";
    }
    for (const auto& [id, abstract] : instances) {
        out += "<w:num w:numId=\"" + num(id) + "\"><w:abstractNumId w:val=\"" + num(abstract) + "\"/>";
        // Instances of one abstract definition would share a running count in Word; the override
        // makes each ordered list begin at 1 again.
        if (abstract == 2) out += "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/></w:lvlOverride>";
        out += "</w:num>";
    }
    return out + "</w:numbering>";
}

// The text is the same for every document, so it is built on the first call and kept;
// initialisation of a local static is thread-safe. The style ids must match the names Writer puts
// in the body.
const std::string& styles() {
    static const std::string part = [] {
        std::string out = declaration;
        out += std::string("<w:styles xmlns:w=\"") + wordNS + "\">";
        // Font sizes are in half points, so 22 is 11 pt. A line value of 276 against 240 for
        // single spacing gives 1.15 lines.
        out += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"Apple SD Gothic Neo\" "
               "w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
               "<w:lang w:val=\"ko-KR\" w:eastAsia=\"ko-KR\"/></w:rPr></w:rPrDefault>"
               "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>"
               "</w:pPrDefault></w:docDefaults>";
        out += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
               "<w:qFormat/></w:style>";
        // Heading sizes in half points, from 16 pt for level 1 down to 11 pt for levels 5 and 6,
        // where bold and spacing set them off from body text.
        const int sizes[] = {32, 28, 26, 24, 22, 22};
        for (int n = 1; n <= 6; ++n) {
            const std::string size = num(sizes[n - 1]);
            out += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + num(n) + "\"><w:name w:val=\"heading " +
                   num(n) + "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>";
            // Outline levels count from 0, hence n - 1; they put the headings in Word's navigation
            // and contents. keepNext holds a heading on the same page as the paragraph after it.
            out += std::string("<w:pPr><w:keepNext/><w:spacing w:before=\"") + (n == 1 ? "360" : "240") +
                   "\" w:after=\"120\"/><w:outlineLvl w:val=\"" + num(n - 1) + "\"/></w:pPr>";
            out += "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/></w:rPr>";
            out += "</w:style>";
        }
        out += "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>"
               "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:rPr><w:b/><w:sz w:val=\"40\"/></w:rPr></w:style>";
        out += "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
               "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"60\"/><w:contextualSpacing/></w:pPr>"
               "</w:style>";
        out += "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/>"
               "<w:basedOn w:val=\"Normal\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr>"
               "<w:rPr><w:i/><w:color w:val=\"555555\"/></w:rPr></w:style>";
        // No space after and single line spacing close the gaps between the paragraphs that a code
        // block is split into.
        out += "<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/>"
               "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
               "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/></w:pPr>"
               "<w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/><w:sz w:val=\"18\"/></w:rPr>"
               "</w:style>";
        out += "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
               "<w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style>";
        out += "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr>"
               "<w:tblBorders>";
        // The last two sides are the lines between cells, inside the table.
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
            out += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A6A6A6\"/>";
        out += "</w:tblBorders><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" "
               "w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>";
        return out + "</w:styles>";
    }();
    return part;
}

void write(const DocDocument& document, const fs::path& to, const CancelToken* cancel) {
    Writer writer(cancel);
    // Must run before anything reads the writer's lists. It also comes before the file is opened,
    // so a cancel or an oversized table throws without touching the destination.
    const std::string main = mainPart(writer, document.blocks);
    // Relationships of the package as a whole, with targets counted from its root. Core properties
    // have a type outside the common prefix, so that one is spelled out.
    std::vector<Relationship> package{
        {"rId1", std::string(relationshipType) + "officeDocument", "word/document.xml", false},
        {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
         "docProps/core.xml", false},
        {"rId3", std::string(relationshipType) + "extended-properties", "docProps/app.xml", false},
    };
    // Relationships of the main part, with targets relative to the word folder. Ids are unique
    // within one .rels part, so rId1 may appear in both lists.
    std::vector<Relationship> parts{
        {"rId1", std::string(relationshipType) + "styles", "styles.xml", false},
        {"rId2", std::string(relationshipType) + "numbering", "numbering.xml", false},
        {"rId3", std::string(relationshipType) + "settings", "settings.xml", false},
    };
    // Brings in the links and pictures whose ids, from rId10 on, are already in the body.
    parts.insert(parts.end(), writer.relationships().begin(), writer.relationships().end());

    // The archive is built at the path handed to the callback, not at the destination directly.
    FileIO::writeThrough(to, [&](const fs::path& temporary) {
        DocZipWriter zip(temporary);
        zip.add("[Content_Types].xml", contentTypes(writer.media()), true);
        zip.add("_rels/.rels", relationshipsPart(package), true);
        zip.add("docProps/core.xml", coreProperties(document), true);
        zip.add("docProps/app.xml", appProperties(), true);
        zip.add("word/document.xml", main, true);
        zip.add("word/styles.xml", styles(), true);
        zip.add("word/numbering.xml", numbering(writer.instances()), true);
        zip.add("word/settings.xml", settings(), true);
        zip.add("word/_rels/document.xml.rels", relationshipsPart(parts), true);
        // The folder and name have to repeat the "media/" target that the image relationship was
        // given.
        for (const auto& [name, bytes] : writer.media()) zip.add("word/media/" + name, bytes, false);
        // The archive is finished inside the callback, before writeThrough goes on with the file.
        zip.close();
    });
}

} // namespace KestCore::DocDocxWriter
