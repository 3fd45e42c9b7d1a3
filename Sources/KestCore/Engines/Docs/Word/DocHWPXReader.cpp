/*
 * Reads an HWPX package into the document model in three passes that must run in this order. The
 * manifest gives the section paths and the paths of the pictures, the header gives the style and
 * character property tables, and then each section's paragraphs are turned into blocks with the
 * help of both. Text becomes a heading, a list item or a paragraph, followed by the tables and
 * pictures of the same source paragraph. A missing header, section or picture costs only what it
 * would have supplied, but a package with no section at all is refused.
 */
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace KestCore::DocHWPX {

namespace {

using Xml::Node;

// Most empty cells added after a merged cell, which together with the cell itself makes 64
// columns.
constexpr std::int64_t spanCap = 63;
// Larger sizes are ignored: the grid is only ever as wide as a worksheet.
constexpr std::int64_t addressCap = ColumnLetters::maxColumns;
// Longest text, in graphemes, that may become a heading by size alone; longer text is taken for
// body text.
constexpr std::size_t sizeHeadingLimit = 119;

// A missing attribute and one that is not a number give the same empty result, so callers treat
// both as not set.
std::optional<std::int64_t> integerAttr(Node node, std::string_view name) {
    const std::optional<std::string> value = DocXML::attr(node, name);
    if (!value) return std::nullopt;
    return Numbers::parseInteger(*value);
}

std::string trimmed(std::string_view text) { return Unicode::trimWhitespace(text); }

std::string lower(std::string text) {
    // The unsigned char parameter matters: passing a negative char to std::tolower is undefined,
    // and the bytes of Korean text are negative where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

const Regex& outlineName() {
    static const Regex pattern = *Regex::compile("(개요|Outline)\\s*([1-9])");
    return pattern;
}

// Derives a level from a style's joined names. A numbered outline name is tried first and its
// level is cut to 6, so "Outline 2" gives 2 and "Outline 8" gives 6. Otherwise a name containing
// either title word gives level 1, and any other name gives none.
std::optional<std::int64_t> headingLevel(const std::string& key) {
    if (const auto found = outlineName().firstMatch(key); found && !found->empty()) {
        const std::int64_t digit = found->back() - '0';
        return std::min<std::int64_t>(digit, 6);
    }
    if (key.find("제목") != std::string::npos) return 1;
    if (lower(key).find("title") != std::string::npos) return 1;
    return std::nullopt;
}

// Expects trimmed text. Each mark includes its space, so a lone "-" or a word such as "-5" is not
// a bullet.
bool startsWithBullet(const std::string& plain) {
    for (std::string_view mark : {"\u2022 ", "- ", "\u25E6 "})
        if (plain.starts_with(mark)) return true;
    return false;
}

// The text after the bullet and its space.
std::string afterBullet(const std::string& plain) {
    const std::vector<std::string_view> characters = Graphemes::split(plain);
    if (characters.size() < 2) return {};
    const std::size_t at = static_cast<std::size_t>(characters[1].data() + characters[1].size() - plain.data());
    return plain.substr(at);
}

// Serves one package and one read() call, which moves the document out at its end. It keeps a
// reference to the package, so the package must outlive it.
class Reader {
public:
    Reader(const DocZipReader& package, const CancelToken* cancel) : package_(package), cancel_(cancel) {}

    // `title` is a fallback that a title in the manifest replaces.
    DocDocument read(std::string title) {
        document_.title = std::move(title);
        readManifest();
        readHeader();
        for (const std::string& path : sections_) {
            if (cancel_) cancel_->check();
            const std::optional<Xml::Document> section = DocXML::part(package_, path);
            // A section that cannot be found or has no root is passed over, and the others are
            // still read.
            if (!section || !section->root()) continue;
            for (Node p : DocXML::children(section->root(), "p")) paragraph(p);
        }
        return std::move(document_);
    }

private:
    // Items are collected before the references to them, because a reference holds only an id that
    // has to be looked up. The sections keep the order of the references, which is the reading
    // order.
    void readManifest() {
        const std::optional<Xml::Document> content = DocXML::part(package_, "Contents/content.hpf");
        if (content && content->root()) {
            for (Node item : DocXML::descendants(content->root(), "item")) {
                const auto id = DocXML::attr(item, "id");
                const auto href = DocXML::attr(item, "href");
                if (id && href) manifest_[*id] = DocZipReader::resolve(*href, "");
            }
            for (Node ref : DocXML::descendants(content->root(), "itemref")) {
                const auto id = DocXML::attr(ref, "idref");
                if (!id) continue;
                const auto found = manifest_.find(*id);
                // The references may name other parts too, so only paths containing "section" are
                // taken, in any letter case.
                if (found != manifest_.end() && lower(found->second).find("section") != std::string::npos)
                    sections_.push_back(found->second);
            }
            const std::vector<Node> titles = DocXML::descendants(content->root(), "title");
            if (!titles.empty())
                if (std::string text = titles.front().text(); !text.empty()) document_.title = std::move(text);
        }
        // Without usable references the sections are looked up by their usual names in the
        // package.
        if (sections_.empty()) sections_ = package_.matching("^Contents/section[0-9]+\\.xml$");
        if (sections_.empty()) throw DocError(noSectionText);
    }

    // Fills the tables that paragraphs look up by id. Without a header they stay empty: no text is
    // bold or italic and no heading is recognised, while bullets still are.
    void readHeader() {
        const std::optional<Xml::Document> header = DocXML::part(package_, "Contents/header.xml");
        if (!header || !header->root()) return;
        for (Node style : DocXML::descendants(header->root(), "style")) {
            const auto id = DocXML::attr(style, "id");
            if (!id) continue;
            // Both names are joined so that one search covers the Korean and the English one; the
            // bar keeps them from running together.
            const std::string key =
                DocXML::attr(style, "name").value_or("") + "|" + DocXML::attr(style, "engName").value_or("");
            if (const auto level = headingLevel(key)) headingStyles_[*id] = *level;
        }
        for (Node property : DocXML::descendants(header->root(), "charPr")) {
            const auto id = DocXML::attr(property, "id");
            if (!id) continue;
            if (DocXML::child(property, "bold")) bold_.insert(*id);
            if (DocXML::child(property, "italic")) italic_.insert(*id);
            if (const auto height = integerAttr(property, "height")) heights_[*id] = *height;
        }
    }

    // Emits the parts of one source paragraph in a fixed order: page break, text, tables,
    // pictures. A paragraph without text can still yield the others.
    void paragraph(Node p) {
        std::vector<DocImage> images;
        std::vector<DocInline> inlines = paragraphInlines(p, &images);
        const std::string plain = trimmed(DocText::plain(inlines));
        // A break before the first block would only produce an empty page, so it is left out.
        if (DocXML::attr(p, "pageBreak") == "1" && !document_.blocks.empty())
            document_.blocks.push_back(DocPageBreak{});
        if (!plain.empty()) textBlock(p, std::move(inlines), plain);
        for (Node table : DocXML::descendants(p, "tbl")) {
            // descendants() also finds tables inside cells. Climbing from the table up to the
            // paragraph shows whether another table encloses it, and only the outermost ones
            // become blocks.
            bool nested = false;
            for (Node up = table.parent(); up && up != p; up = up.parent())
                if (up.isElement() && DocXML::local(up) == "tbl") nested = true;
            if (!nested) document_.blocks.push_back(DocTable{.rows = rows(table), .header = true});
        }
        for (DocImage& image : images) document_.blocks.push_back(std::move(image));
    }

    // A heading's level already sets it apart, so the bold flag is cleared; italic is kept.
    static std::vector<DocInline> unbold(std::vector<DocInline> inlines) {
        for (DocInline& run : inlines) run.bold = false;
        return inlines;
    }

    // The tests run from the strongest sign to the weakest: a heading style, then size, then a
    // bullet, and a plain paragraph if none applies. Text in a heading style therefore stays a
    // heading even if it begins with a bullet.
    void textBlock(Node p, std::vector<DocInline> inlines, const std::string& plain) {
        const std::string style = DocXML::attr(p, "styleIDRef").value_or("");
        if (const auto level = headingStyles_.find(style); level != headingStyles_.end()) {
            document_.blocks.push_back(DocHeading{.level = level->second, .runs = unbold(std::move(inlines))});
            return;
        }
        if (const auto level = sizeLevel(p, plain)) {
            document_.blocks.push_back(DocHeading{.level = *level, .runs = unbold(std::move(inlines))});
            return;
        }
        if (startsWithBullet(plain)) {
            // The item is built from the plain text, so it has a single run without bold or
            // italic.
            DocListItem item{.inlines = {DocInline{.text = afterBullet(plain)}}, .level = 0, .ordered = false};
            // An item joins the list that is the last block. Blank paragraphs add no block and so
            // do not split a list, while any block in between starts a new one.
            if (!document_.blocks.empty())
                if (auto* list = std::get_if<DocList>(&document_.blocks.back())) {
                    list->items.push_back(std::move(item));
                    return;
                }
            document_.blocks.push_back(DocList{.items = {std::move(item)}});
            return;
        }
        document_.blocks.push_back(DocParagraph{.runs = std::move(inlines)});
    }

    // A heading written only as large bold text in one character property.
    std::optional<std::int64_t> sizeLevel(Node p, const std::string& plain) const {
        std::vector<std::string> ids;
        for (Node run : DocXML::children(p, "run"))
            if (auto id = DocXML::attr(run, "charPrIDRef")) ids.push_back(std::move(*id));
        // Runs without a property id are ignored, but those that have one must all share it; a
        // paragraph with mixed formatting is body text.
        if (ids.empty() || !std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return id == ids[0]; }))
            return std::nullopt;
        if (!bold_.contains(ids[0])) return std::nullopt;
        const auto height = heights_.find(ids[0]);
        if (height == heights_.end()) return std::nullopt;
        const std::int64_t h = height->second;
        // With a bold property, a height of 1800 gives level 1, 1600 gives level 2 and 1400 gives
        // level 3, while 1399 gives none. A text of 119 graphemes still passes and one of 120 does
        // not.
        if (h < 1400 || Graphemes::split(plain).size() > sizeHeadingLimit) return std::nullopt;
        if (h >= 1800) return 1;
        if (h >= 1500) return 2;
        return 3;
    }

    // Reads only the direct children of each run, so the text inside a table does not leak into
    // the paragraph around it. `images` is written to without a check and must not be null.
    std::vector<DocInline> paragraphInlines(Node p, std::vector<DocImage>* images) const {
        std::vector<DocInline> runs;
        for (Node run : DocXML::children(p, "run")) {
            const std::optional<std::string> id = DocXML::attr(run, "charPrIDRef");
            const bool bold = id && bold_.contains(*id);
            const bool italic = id && italic_.contains(*id);
            for (Node item : DocXML::children(run)) {
                const std::string name = DocXML::local(item);
                if (name == "t") {
                    runs.push_back(DocInline{.text = runText(item), .bold = bold, .italic = italic});
                } else if (name == "pic") {
                    if (auto image = picture(item)) images->push_back(std::move(*image));
                }
            }
        }
        return DocText::normalize(runs);
    }

    // Follows the picture's reference through the manifest to the bytes in the package. If any
    // link in that chain is missing, the result is empty and the caller leaves the picture out.
    std::optional<DocImage> picture(Node pic) const {
        const std::vector<Node> found = DocXML::descendants(pic, "img");
        if (found.empty()) return std::nullopt;
        const auto ref = DocXML::attr(found.front(), "binaryItemIDRef");
        if (!ref) return std::nullopt;
        const auto path = manifest_.find(*ref);
        if (path == manifest_.end()) return std::nullopt;
        const std::string name = DocZipReader::normalize(path->second);
        const std::optional<std::string_view> bytes = package_.data(name);
        if (!bytes) return std::nullopt;
        // The bytes are copied because the view belongs to the package, which is gone once the
        // document has been returned.
        DocImage image{.data = std::string(*bytes), .src = DocZipReader::lastComponent(name)};
        image.ext = DocText::imageExt(*image.data, DocZipReader::lowerExtension(name));
        if (const auto size = DocText::pixelSize(*image.data)) {
            image.width = size->first;
            image.height = size->second;
        }
        return image;
    }

    // Special characters are stored as elements between pieces of text, so the children are read
    // in order and each known element is replaced by its character. Other elements add nothing.
    static std::string runText(Node t) {
        std::string out;
        for (Node item = t.firstChild(); item; item = item.next()) {
            const Xml::NodeKind kind = item.kind();
            if (kind == Xml::NodeKind::text || kind == Xml::NodeKind::cdata) {
                out += item.text();
                continue;
            }
            if (kind != Xml::NodeKind::element) continue;
            const std::string name = DocXML::local(item);
            if (name == "tab") out += '\t';
            else if (name == "lineBreak") out += '\n';
            else if (name == "fwSpace" || name == "nbSpace") out += ' ';
            else if (name == "hyphen") out += '-';
        }
        return out;
    }

    // Joins the paragraphs of a cell with line breaks and trims the ends. The grid holds text
    // only, so pictures in a cell are collected and discarded.
    std::string cellText(Node tc) const {
        std::string out;
        bool first = true;
        for (Node list : DocXML::children(tc, "subList"))
            for (Node p : DocXML::children(list, "p")) {
                std::vector<DocImage> dropped;
                if (!first) out += '\n';
                first = false;
                out += DocText::plain(paragraphInlines(p, &dropped));
            }
        return trimmed(out);
    }

    // Places cells by column address. If a first cell spans two columns and the next has address
    // 3, the row has size 2, is padded to 3, and the cell lands at index 3. An address at or below
    // the current size pads nothing, so the cell is simply appended. Rows may end up with
    // different lengths.
    DocRows rows(Node tbl) const {
        DocRows out;
        for (Node tr : DocXML::children(tbl, "tr")) {
            std::vector<std::string> row;
            for (Node tc : DocXML::children(tr, "tc")) {
                if (const auto address = DocXML::child(tc, "cellAddr"))
                    if (const auto c = integerAttr(*address, "colAddr"); c && *c <= addressCap)
                        if (static_cast<std::int64_t>(row.size()) < *c) row.resize(static_cast<std::size_t>(*c));
                row.push_back(cellText(tc));
                if (const auto span = DocXML::child(tc, "cellSpan"))
                    if (const auto s = integerAttr(*span, "colSpan"); s && *s > 1)
                        row.resize(row.size() + static_cast<std::size_t>(std::min(*s - 1, spanCap)));
            }
            out.push_back(std::move(row));
        }
        return out;
    }

    const DocZipReader& package_;
    const CancelToken* cancel_;
    DocDocument document_;
    // Manifest id to package path, used for both sections and pictures.
    std::map<std::string, std::string> manifest_;
    std::vector<std::string> sections_;
    // Style id to heading level; styles that are not headings have no entry.
    std::map<std::string, std::int64_t> headingStyles_;
    // Ids of the character properties that are bold or italic, judged by the presence of the child
    // element.
    std::set<std::string> bold_, italic_;
    std::map<std::string, std::int64_t> heights_;
};

} // namespace

// The file name without its extension serves as the title when the package has none. The package
// lives only for this call, so nothing in the result may refer to its data.
DocDocument read(const std::filesystem::path& file, const CancelToken* cancel) {
    const DocZipReader package(file, cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
    return Reader(package, cancel).read(file.stem().string());
}

} // namespace KestCore::DocHWPX
