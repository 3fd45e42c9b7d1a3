/*
 * Turns a document model into an HWPX package, a zip archive whose XML parts are assembled as
 * strings. Body walks the blocks and writes the section, while the header part holds fixed tables
 * of character, paragraph, border and style definitions. The two meet by number alone: an id that
 * the body puts in a reference must exist in the header tables, so both sides change together.
 * write() builds the section, header and content parts first and then adds the parts to the
 * archive, under names that the content and container parts repeat.
 */
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace KestCore::DocHWPX {

namespace {

namespace fs = std::filesystem;

// Each XML part begins with this; the mimetype entry is plain text and goes without.
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* owpmlHost = "http://www.hancom.co.kr";
// Page width less the left and right margins, 59528 - 17008 = 42520. The same figures are written
// as text in firstParagraph(), so a change of page size or margins has to be made in both places.
constexpr std::int64_t textWidth = 59528 - 2 * 8504;
// Height given to each table cell; a table's height is this times its row count.
constexpr std::int64_t rowHeight = 1500;

std::string num(std::int64_t value) { return Numbers::decimal(value); }

using Attributes = std::vector<std::pair<const char*, std::string>>;

// Puts a space before each attribute, so the result can follow an element name directly;
// namespaces() strips the first space for its own use. Values go out unescaped, so a caller must
// pass text that is already fit for a quoted attribute. The order of the list is kept.
std::string attributes(const Attributes& list) {
    std::string out;
    for (const auto& [name, value] : list) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    return out;
}

// An element without content.
std::string empty(const char* name, const Attributes& list) {
    return std::string("<") + name + attributes(list) + "/>";
}
// Must be paired by the caller with close() for the same name; nothing here tracks nesting.
std::string open(const char* name, const Attributes& list) { return std::string("<") + name + attributes(list) + ">"; }
std::string close(const char* name) { return std::string("</") + name + ">"; }

// Names for the lang attribute of the font faces. The header writes their count as a literal 7, so
// a change in length must be carried there.
constexpr std::array<const char*, 7> languages{"HANGUL", "LATIN", "HANJA", "JAPANESE", "OTHER", "SYMBOL", "USER"};
// The same seven languages in the same order, spelled as the attribute names that perLanguage()
// writes.
constexpr std::array<const char*, 7> languageKeys{"hangul", "latin", "hanja", "japanese", "other", "symbol", "user"};

// Every language key given the same value.
Attributes perLanguage(const std::string& value) {
    Attributes out;
    for (const char* key : languageKeys) out.emplace_back(key, value);
    return out;
}

// One character property. The height is in hundredths of a point, so 1000 is 10 pt, and font is
// the id of one of the two fonts that the header declares for each language.
struct CharRow {
    int id;
    int height;
    bool bold, italic;
    int font;
};
// The ids carry meaning for the body. 0 to 3 are the sum of bold (1) and italic (2), 4 is code in
// the second font, and 5 to 10 are heading levels 1 to 6, found as level + 4. A level 1 heading
// thus gets id 5 with height 1800.
constexpr std::array<CharRow, 11> charRows{{{0, 1000, false, false, 0},
                                            {1, 1000, true, false, 0},
                                            {2, 1000, false, true, 0},
                                            {3, 1000, true, true, 0},
                                            {4, 900, false, false, 1},
                                            {5, 1800, true, false, 0},
                                            {6, 1500, true, false, 0},
                                            {7, 1300, true, false, 0},
                                            {8, 1200, true, false, 0},
                                            {9, 1100, true, false, 0},
                                            {10, 1000, true, false, 0}}};

// One paragraph property: left indent and space before in HWPUNIT, line spacing in percent, and
// keepWithNext as 0 or 1.
struct ParaRow {
    int id, left, before, spacing, keepWithNext;
};
// Id 0 is for body text, 1 for headings, 2 for code lines, 3 for quotes, and 10 to 14 for list
// levels 0 to 4. The body refers to the id, not to the position in the array, so the gap after 3
// is harmless. List indents grow by 1500 per level.
constexpr std::array<ParaRow, 9> paraRows{{{0, 0, 0, 160, 0},
                                           {1, 0, 600, 160, 1},
                                           {2, 0, 0, 130, 0},
                                           {3, 2000, 0, 160, 0},
                                           {10, 1500, 0, 160, 0},
                                           {11, 3000, 0, 160, 0},
                                           {12, 4500, 0, 160, 0},
                                           {13, 6000, 0, 160, 0},
                                           {14, 7500, 0, 160, 0}}};

// The type sets the four sides alone; the slashes and the diagonal are the same for each fill. Id
// 1 is made with NONE and used for text and the page, id 2 with SOLID and used for tables and
// their cells.
std::string borderFill(int id, const char* type) {
    std::string out = open(
        "hh:borderFill",
        {{"id", num(id)}, {"threeD", "0"}, {"shadow", "0"}, {"centerLine", "NONE"}, {"breakCellSeparateLine", "0"}});
    const Attributes slash{{"type", "NONE"}, {"Crooked", "0"}, {"isCounter", "0"}};
    out += empty("hh:slash", slash) + empty("hh:backSlash", slash);
    const Attributes side{{"type", type}, {"width", "0.12 mm"}, {"color", "#000000"}};
    for (const char* name : {"hh:leftBorder", "hh:rightBorder", "hh:topBorder", "hh:bottomBorder"})
        out += empty(name, side);
    out += empty("hh:diagonal", {{"type", "SOLID"}, {"width", "0.1 mm"}, {"color", "#000000"}});
    return out + close("hh:borderFill");
}

std::string charProperty(const CharRow& row) {
    std::string out = open("hh:charPr", {{"id", num(row.id)},
                                         {"height", num(row.height)},
                                         {"textColor", "#000000"},
                                         {"shadeColor", "none"},
                                         {"useFontSpace", "0"},
                                         {"useKerning", "0"},
                                         {"symMark", "NONE"},
                                         {"borderFillIDRef", "1"}});
    // The format keeps a separate value for each language, so these five elements repeat one value
    // seven times.
    out += empty("hh:fontRef", perLanguage(num(row.font)));
    out += empty("hh:ratio", perLanguage("100"));
    out += empty("hh:spacing", perLanguage("0"));
    out += empty("hh:relSz", perLanguage("100"));
    out += empty("hh:offset", perLanguage("0"));
    // Bold and italic are expressed by the presence of an element, so a false flag writes nothing.
    if (row.bold) out += "<hh:bold/>";
    if (row.italic) out += "<hh:italic/>";
    out += empty("hh:underline", {{"type", "NONE"}, {"shape", "SOLID"}, {"color", "#000000"}});
    out += empty("hh:strikeout", {{"shape", "NONE"}, {"color", "#000000"}});
    out += empty("hh:outline", {{"type", "NONE"}});
    out += empty("hh:shadow", {{"type", "NONE"}, {"color", "#B2B2B2"}, {"offsetX", "10"}, {"offsetY", "10"}});
    return out + close("hh:charPr");
}

std::string paraProperty(const ParaRow& row) {
    std::string out = open("hh:paraPr", {{"id", num(row.id)},
                                         {"tabPrIDRef", "0"},
                                         {"condense", "0"},
                                         {"fontLineHeight", "0"},
                                         {"snapToGrid", "1"},
                                         {"suppressLineNumbers", "0"},
                                         {"checked", "0"}});
    // Body text, id 0, is justified and the other rows are left aligned. Table cells, image
    // placeholders and rules also use id 0 and so share the justified setting.
    out += empty("hh:align", {{"horizontal", row.id == 0 ? "JUSTIFY" : "LEFT"}, {"vertical", "BASELINE"}});
    out += empty("hh:heading", {{"type", "NONE"}, {"idRef", "0"}, {"level", "0"}});
    out += empty("hh:breakSetting", {{"breakLatinWord", "KEEP_WORD"},
                                     {"breakNonLatinWord", "KEEP_WORD"},
                                     {"widowOrphan", "0"},
                                     {"keepWithNext", num(row.keepWithNext)},
                                     {"keepLines", "0"},
                                     {"pageBreakBefore", "0"},
                                     {"lineWrap", "BREAK"}});
    out += empty("hh:autoSpacing", {{"eAsianEng", "0"}, {"eAsianNum", "0"}});
    out += "<hh:margin>";
    const auto margin = [](const char* name, int value) {
        return empty(name, {{"value", num(value)}, {"unit", "HWPUNIT"}});
    };
    // Just the left indent and the space before vary by row. For a quote this gives left 2000 and
    // prev 0, for a heading left 0 and prev 600.
    out += margin("hc:intent", 0) + margin("hc:left", row.left) + margin("hc:right", 0) +
           margin("hc:prev", row.before) + margin("hc:next", 0);
    out += "</hh:margin>";
    out += empty("hh:lineSpacing", {{"type", "PERCENT"}, {"value", num(row.spacing)}, {"unit", "HWPUNIT"}});
    out += empty("hh:border", {{"borderFillIDRef", "1"},
                               {"offsetLeft", "0"},
                               {"offsetRight", "0"},
                               {"offsetTop", "0"},
                               {"offsetBottom", "0"},
                               {"connect", "0"},
                               {"ignoreMargin", "0"}});
    return out + close("hh:paraPr");
}

// A paragraph style ties a style id to a paragraph and a character property, both of which must
// exist in paraRows and charRows. The names are inserted unescaped. The next style is 0, the
// normal one, so text typed after a heading returns to body style.
std::string style(int id, const std::string& name, const std::string& engName, int paraPr, int charPr) {
    return empty("hh:style", {{"id", num(id)},
                              {"type", "PARA"},
                              {"name", name},
                              {"engName", engName},
                              {"paraPrIDRef", num(paraPr)},
                              {"charPrIDRef", num(charPr)},
                              {"nextStyleIDRef", "0"},
                              {"langID", "1042"},
                              {"lockForm", "0"}});
}

// The path must begin with a slash, as it is joined to the host as it stands.
std::string owpml(const char* path) { return std::string(owpmlHost) + path; }

std::string versionPart() {
    return std::string(declaration) + empty("hv:HCFVersion", {{"xmlns:hv", owpml("/hwpml/2011/version")},
                                                              {"tagetApplication", "WORDPROCESSOR"},
                                                              {"major", "5"},
                                                              {"minor", "1"},
                                                              {"micro", "0"},
                                                              {"buildNumber", "1"},
                                                              {"os", "1"},
                                                              {"xmlVersion", "1.4"},
                                                              {"application", "Kestrand"},
                                                              {"appVersion", "1.0"}});
}

std::string settingsPart() {
    return std::string(declaration) +
           open("ha:HWPApplicationSetting", {{"xmlns:ha", owpml("/hwpml/2011/app")},
                                             {"xmlns:config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"}}) +
           empty("ha:CaretPosition", {{"listIDRef", "0"}, {"paraIDRef", "0"}, {"pos", "0"}}) +
           close("ha:HWPApplicationSetting");
}

// Points a reader to the package's root file. The full-path value must equal the name under which
// write() stores the content part.
std::string containerPart() {
    return std::string(declaration) +
           open("ocf:container", {{"xmlns:ocf", "urn:oasis:names:tc:opendocument:xmlns:container"},
                                  {"xmlns:hpf", owpml("/schema/2011/hpf")}}) +
           "<ocf:rootfiles>" +
           empty("ocf:rootfile",
                 {{"full-path", "Contents/content.hpf"}, {"media-type", "application/hwpml-package+xml"}}) +
           "</ocf:rootfiles>" + close("ocf:container");
}

// The manifest element is written without entries; the list of parts is in the content part
// instead.
std::string manifestPart() {
    return std::string(declaration) +
           empty("odf:manifest", {{"xmlns:odf", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"}});
}

// Holds the metadata, the list of parts and the reading order. The namespace list has no leading
// space, so the literal before it supplies one.
std::string contentPart(const DocDocument& document) {
    std::string out =
        std::string(declaration) + "<opf:package " + namespaces() + " version=\"\" unique-identifier=\"\" id=\"\">";
    out += "<opf:metadata><opf:title>" + DocXML::escape(document.plainTitle(), true) + "</opf:title>";
    out += "<opf:language>ko</opf:language>";
    // A document without an author still gets the creator element, with empty text.
    out += open("opf:meta", {{"name", "creator"}, {"content", "text"}}) +
           DocXML::escape(document.author.value_or(""), true) + close("opf:meta");
    out += "</opf:metadata><opf:manifest>";
    // Each href must match an entry name used in write(), and each id is what the spine below
    // refers to. The settings part is listed here but has no place in the spine.
    for (const auto& [id, href] :
         {std::pair{"header", "Contents/header.xml"}, std::pair{"section0", "Contents/section0.xml"},
          std::pair{"settings", "settings.xml"}})
        out += empty("opf:item", {{"id", id}, {"href", href}, {"media-type", "application/xml"}});
    out += "</opf:manifest><opf:spine>";
    out += empty("opf:itemref", {{"idref", "header"}, {"linear", "yes"}});
    out += empty("opf:itemref", {{"idref", "section0"}, {"linear", "yes"}});
    return out + "</opf:spine></opf:package>";
}

std::string autoNumFormat() {
    return empty("hp:autoNumFormat",
                 {{"type", "DIGIT"}, {"userChar", ""}, {"prefixChar", ""}, {"suffixChar", ")"}, {"supscript", "0"}});
}

// Footnotes and endnotes share one structure and differ in separator length, gap between notes and
// placement. The figures are passed as text because they go straight into attributes.
std::string notes(const char* name, const char* lineLength, const char* between, const char* place) {
    return open(name, {}) + autoNumFormat() +
           empty("hp:noteLine",
                 {{"length", lineLength}, {"type", "SOLID"}, {"width", "0.12 mm"}, {"color", "#000000"}}) +
           empty("hp:noteSpacing", {{"betweenNotes", between}, {"belowLine", "567"}, {"aboveLine", "850"}}) +
           empty("hp:numbering", {{"type", "CONTINUOUS"}, {"newNum", "1"}}) +
           empty("hp:placement", {{"place", place}, {"beneathText", "0"}}) + close(name);
}

// Writes the opening tag alone; the caller adds the runs and then closes hp:p. The pageBreak flag
// asks for a new page before this paragraph.
std::string paragraphStart(std::int64_t id, int paraPr, int style, bool pageBreak) {
    return open("hp:p", {{"id", num(id)},
                         {"paraPrIDRef", num(paraPr)},
                         {"styleIDRef", num(style)},
                         {"pageBreak", pageBreak ? "1" : "0"},
                         {"columnBreak", "0"},
                         {"merged", "0"}});
}

// The section's own properties, carried by its first paragraph.
std::string firstParagraph() {
    // Takes id 1, which is why the paragraph counter in Body starts at 1 and the first block's
    // paragraph gets id 2.
    std::string out = paragraphStart(1, 0, 0, false);
    out += open("hp:run", {{"charPrIDRef", "0"}});
    out += open("hp:secPr", {{"id", ""},
                             {"textDirection", "HORIZONTAL"},
                             {"spaceColumns", "1134"},
                             {"tabStop", "8000"},
                             {"tabStopVal", "4000"},
                             {"tabStopUnit", "HWPUNIT"},
                             {"outlineShapeIDRef", "0"},
                             {"memoShapeIDRef", "0"},
                             {"textVerticalWidthHead", "0"},
                             {"masterPageCnt", "0"}});
    out += empty("hp:grid", {{"lineGrid", "0"}, {"charGrid", "0"}, {"wonggojiFormat", "0"}});
    out +=
        empty("hp:startNum", {{"pageStartsOn", "BOTH"}, {"page", "0"}, {"pic", "0"}, {"tbl", "0"}, {"equation", "0"}});
    out += empty("hp:visibility", {{"hideFirstHeader", "0"},
                                   {"hideFirstFooter", "0"},
                                   {"hideFirstMasterPage", "0"},
                                   {"border", "SHOW_ALL"},
                                   {"fill", "SHOW_ALL"},
                                   {"hideFirstPageNum", "0"},
                                   {"hideFirstEmptyLine", "0"},
                                   {"showLineNumber", "0"}});
    out +=
        empty("hp:lineNumberShape", {{"restartType", "0"}, {"countBy", "0"}, {"distance", "0"}, {"startNumber", "0"}});
    // The width and the left and right margins below are the figures from which textWidth is
    // computed; if they drift apart, tables no longer fill the text column.
    out += open("hp:pagePr",
                {{"landscape", "WIDELY"}, {"width", "59528"}, {"height", "84186"}, {"gutterType", "LEFT_ONLY"}});
    out += empty("hp:margin", {{"header", "4252"},
                               {"footer", "4252"},
                               {"gutter", "0"},
                               {"left", "8504"},
                               {"right", "8504"},
                               {"top", "5668"},
                               {"bottom", "4252"}});
    out += close("hp:pagePr");
    // The arguments are the separator length, the gap between notes and the placement, in that
    // order.
    out += notes("hp:footNotePr", "-1", "283", "EACH_COLUMN");
    out += notes("hp:endNotePr", "14692344", "0", "END_OF_DOCUMENT");
    out += open("hp:pageBorderFill", {{"type", "BOTH"},
                                      {"borderFillIDRef", "1"},
                                      {"textBorder", "PAPER"},
                                      {"headerInside", "0"},
                                      {"footerInside", "0"},
                                      {"fillArea", "PAPER"}});
    out += empty("hp:offset", {{"left", "1417"}, {"right", "1417"}, {"top", "1417"}, {"bottom", "1417"}});
    out += close("hp:pageBorderFill");
    out += close("hp:secPr");
    // The column definition sits in the same run as the section properties and sets a single
    // column.
    out += "<hp:ctrl>" +
           empty("hp:colPr", {{"id", ""},
                              {"type", "NEWSPAPER"},
                              {"layout", "LEFT"},
                              {"colCount", "1"},
                              {"sameSz", "1"},
                              {"sameGap", "0"}}) +
           "</hp:ctrl>";
    out += close("hp:run");
    // The paragraph carries an empty text run, so it shows as a blank line and the document's own
    // blocks begin in the paragraph after it.
    out += "<hp:run charPrIDRef=\"0\"><hp:t/></hp:run>";
    return out + close("hp:p");
}

// The content of one hp:t: line feeds and tabs as their own elements.
std::string t(std::string_view text) {
    // Cuts the text at each separator, escapes the pieces and puts an element in place of the
    // separator. For example, a, line feed, b, tab, c becomes a<hp:lineBreak/>b<hp:tab/>c. Empty
    // text gives one empty piece and no element.
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = text.find_first_of("\n\t", start);
        // With no separator left, npos as the count takes the whole rest. Two separators in a row
        // give an empty piece between them.
        out += DocXML::escape(text.substr(start, cut == std::string_view::npos ? cut : cut - start), false);
        if (cut == std::string_view::npos) break;
        out += text[cut] == '\n' ? "<hp:lineBreak/>" : "<hp:tab/>";
        // After a trailing separator, start equals the length of the text. The next search then
        // finds nothing and substr yields an empty piece, which ends the loop without an
        // exception.
        start = cut + 1;
    }
    return out;
}

using Run = std::pair<int, std::string>;

std::vector<Run> inlineRuns(const std::vector<DocInline>& inlines) {
    std::vector<Run> out;
    out.reserve(inlines.size());
    // Code wins over the other flags and takes id 4. Otherwise bold adds 1 and italic adds 2, so a
    // bold italic run gets 3, matching charRows.
    for (const DocInline& run : inlines)
        out.emplace_back(run.code ? 4 : (run.bold ? 1 : 0) + (run.italic ? 2 : 0), run.text);
    return out;
}

// One marker for each list level 0 to 4, each with its trailing space; the first two shapes come
// round again at levels 3 and 4.
constexpr std::array<const char*, 5> bullets{"\u2022 ", "\u25E6 ", "\u25AA ", "\u2022 ", "\u25E6 "};

// Builds the paragraphs of one section. The counters and the pending break run on across blocks
// and are not reset by build(), so use a new object for each section; a second build would repeat
// id 1 while the counter went on.
class Body {
public:
    std::string build(const std::vector<DocBlock>& blocks) {
        out_ = firstParagraph();
        // The block's type picks the render overload, so a new alternative in DocBlock needs its
        // own overload here before this compiles.
        for (const DocBlock& block : blocks) std::visit([&](const auto& b) { render(b); }, block);
        // The result is a member, not a local, so without the move it would be copied.
        return std::move(out_);
    }

private:
    // Returns the paragraph instead of appending it, because table cells need it inside their own
    // markup. Each call uses up one paragraph id.
    std::string para(const std::vector<Run>& runs, int paraPr, int style, bool pageBreak) {
        std::string out = paragraphStart(++paragraphs_, paraPr, style, pageBreak);
        // An empty run list still gets one empty run, so no paragraph is written without a run.
        if (runs.empty()) out += "<hp:run charPrIDRef=\"0\"/>";
        for (const auto& [charPr, text] : runs)
            out += "<hp:run charPrIDRef=\"" + num(charPr) + "\"><hp:t>" + t(text) + "</hp:t></hp:run>";
        return out + close("hp:p");
    }

    // Reads the flag and clears it in one step, so a page break applies to one paragraph only.
    bool takeBreak() { return std::exchange(pendingBreak_, false); }

    void render(const DocHeading& heading) {
        // Clamped while still 64 bits wide, so the cast to int cannot lose anything. Level 9
        // becomes 6 and level 0 becomes 1, which keeps the style and character ids inside the
        // header's tables.
        const int level = static_cast<int>(std::clamp<std::int64_t>(heading.level, 1, 6));
        // The heading is a single run with one character property, so bold or italic inside it is
        // not kept. A level 2 heading uses character property 6, paragraph property 1 and style 2.
        out_ += para({{level + 4, DocText::plain(heading.runs)}}, 1, level, takeBreak());
    }
    void render(const DocParagraph& paragraph) { out_ += para(inlineRuns(paragraph.runs), 0, 0, takeBreak()); }
    void render(const DocQuote& quote) { out_ += para(inlineRuns(quote.runs), 3, 0, takeBreak()); }

    void render(const DocList& list) {
        pendingBreak_ = false;
        // Last number used at each level. A level without an entry starts at 0, so its first
        // ordered item becomes 1.
        std::map<std::size_t, std::int64_t> counters;
        for (const DocListItem& item : list.items) {
            // Limits the level to the five entries of bullets and the five list indents; a
            // negative level counts as 0.
            const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(item.level, 0, 4));
            std::string marker;
            if (item.ordered) marker = num(++counters[index]) + ". ";
            else marker = bullets[index];
            // Forgets the deeper levels, so a nested list starts again under each new parent.
            // Ordered items at levels 0, 1, 1, 0, 1 are numbered 1, 1, 2, 2, 1. A bullet item also
            // clears the deeper counters but leaves its own level's, so numbering at that level
            // continues after it.
            counters.erase(counters.upper_bound(index), counters.end());
            // The number or bullet is ordinary text in a first run of its own, in the plain
            // character property, so formatting of the item does not spread to the marker.
            std::vector<Run> runs{{0, std::move(marker)}};
            for (Run& run : inlineRuns(item.inlines)) runs.push_back(std::move(run));
            out_ += para(runs, 10 + static_cast<int>(index), 0, false);
        }
    }

    // Builds the whole table aside and appends it at the end inside a paragraph of its own, since
    // a table lives in a run.
    void render(const DocTable& table) {
        pendingBreak_ = false;
        const std::int64_t rowCount = static_cast<std::int64_t>(table.rows.size());
        // A table without rows leaves no output, not even an empty paragraph.
        if (rowCount == 0) return;
        // Starting at 1 gives a table whose rows are all empty one column, and keeps the division
        // by the column count below away from zero.
        std::size_t widest = 1;
        for (const auto& row : table.rows) widest = std::max(widest, row.size());
        const auto columns = static_cast<std::int64_t>(widest);
        // The product is taken in floating point because an integer product of two large counts
        // could overflow. The check comes before any cell is built, so an oversized table costs no
        // memory for markup.
        if (static_cast<double>(rowCount) * static_cast<double>(columns) > static_cast<double>(docCellBudget))
            throw DocError(docTableTooLargeText);
        // Whole-number division drops the remainder: three columns give 42520 / 3 = 14173 each.
        // The table's width is then written as 14173 * 3 = 42519, not 42520, so that it equals the
        // sum of its cells.
        const std::int64_t width = textWidth / columns;
        // Table ids start at 1001 and are counted apart from paragraph ids.
        std::string tbl = open("hp:tbl", {{"id", num(1000 + ++tables_)},
                                          {"zOrder", "0"},
                                          {"numberingType", "TABLE"},
                                          {"textWrap", "TOP_AND_BOTTOM"},
                                          {"textFlow", "BOTH_SIDES"},
                                          {"lock", "0"},
                                          {"dropcapstyle", "None"},
                                          {"pageBreak", "CELL"},
                                          {"repeatHeader", table.header ? "1" : "0"},
                                          {"rowCnt", num(rowCount)},
                                          {"colCnt", num(columns)},
                                          {"cellSpacing", "0"},
                                          {"borderFillIDRef", "2"},
                                          {"noAdjust", "0"}});
        tbl += empty("hp:sz", {{"width", num(width * columns)},
                               {"widthRelTo", "ABSOLUTE"},
                               {"height", num(rowCount * rowHeight)},
                               {"heightRelTo", "ABSOLUTE"},
                               {"protect", "0"}});
        // The table is treated as a character, so it sits in the text flow of the paragraph that
        // holds it.
        tbl += empty("hp:pos", {{"treatAsChar", "1"},
                                {"affectLSpacing", "0"},
                                {"flowWithText", "1"},
                                {"allowOverlap", "0"},
                                {"holdAnchorAndSO", "0"},
                                {"vertRelTo", "PARA"},
                                {"horzRelTo", "COLUMN"},
                                {"vertAlign", "TOP"},
                                {"horzAlign", "LEFT"},
                                {"vertOffset", "0"},
                                {"horzOffset", "0"}});
        tbl += empty("hp:outMargin", {{"left", "283"}, {"right", "283"}, {"top", "283"}, {"bottom", "283"}});
        // Shared by the table's inner margin and by each cell, so both state the same values.
        const Attributes cellMargin{{"left", "510"}, {"right", "510"}, {"top", "141"}, {"bottom", "141"}};
        tbl += empty("hp:inMargin", cellMargin);
        const std::string cellWidth = num(width);
        for (std::int64_t r = 0; r < rowCount; ++r) {
            const auto& row = table.rows[static_cast<std::size_t>(r)];
            tbl += "<hp:tr>";
            for (std::int64_t c = 0; c < columns; ++c) {
                // Just the first row can be a header row; it gets the header mark and bold text,
                // character property 1.
                const bool header = table.header && r == 0;
                // Rows may differ in length; a short one is filled up with empty cells so that
                // each row has the full column count stated in colCnt.
                const std::string text =
                    static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : "";
                tbl += open("hp:tc", {{"name", ""},
                                      {"header", header ? "1" : "0"},
                                      {"hasMargin", "0"},
                                      {"protect", "0"},
                                      {"editable", "0"},
                                      {"dirty", "0"},
                                      {"borderFillIDRef", "2"}});
                tbl += open("hp:subList", {{"id", ""},
                                           {"textDirection", "HORIZONTAL"},
                                           {"lineWrap", "BREAK"},
                                           {"vertAlign", "CENTER"},
                                           {"linkListIDRef", "0"},
                                           {"linkListNextIDRef", "0"},
                                           {"textWidth", "0"},
                                           {"textHeight", "0"},
                                           {"hasTextRef", "0"},
                                           {"hasNumRef", "0"}});
                // The cell's text is one paragraph, and line feeds inside it become line break
                // elements through t().
                tbl += para({{header ? 1 : 0, text}}, 0, 0, false);
                tbl += close("hp:subList");
                // Addresses count from 0, column and row alike, and no cell is merged, so each
                // span is 1 by 1.
                tbl += empty("hp:cellAddr", {{"colAddr", num(c)}, {"rowAddr", num(r)}});
                tbl += empty("hp:cellSpan", {{"colSpan", "1"}, {"rowSpan", "1"}});
                tbl += empty("hp:cellSz", {{"width", cellWidth}, {"height", num(rowHeight)}});
                tbl += empty("hp:cellMargin", cellMargin);
                tbl += close("hp:tc");
            }
            tbl += "</hp:tr>";
        }
        tbl += close("hp:tbl");
        // The cells have already taken their ids, so the holding paragraph has a higher one. A 2
        // by 2 table as the first block uses 2 to 5 for its cells and 6 for this paragraph.
        out_ += paragraphStart(++paragraphs_, 0, 0, false);
        out_ += "<hp:run charPrIDRef=\"0\">" + tbl + "<hp:t/></hp:run>" + close("hp:p");
    }

    void render(const DocImage& image) {
        pendingBreak_ = false;
        // The picture itself is not put into the package. An italic placeholder stands in its
        // place, with the alternative text after a colon when there is any.
        out_ += para({{2, image.alt.empty() ? std::string("[그림]") : "[그림: " + image.alt + "]"}}, 0, 0, false);
    }

    void render(const DocCode& code) {
        pendingBreak_ = false;
        // Each source line becomes a paragraph of its own. Empty code gives one empty paragraph,
        // and a final line feed gives an extra empty one at the end.
        std::size_t start = 0;
        while (true) {
            const std::size_t cut = code.text.find('\n', start);
            // Paragraph property 2 sets the tighter line spacing of 130 percent, and character
            // property 4 the second font. Tabs are turned into elements by t().
            out_ += para({{4, code.text.substr(start, cut == std::string::npos ? cut : cut - start)}}, 2, 0, false);
            if (cut == std::string::npos) break;
            start = cut + 1;
        }
    }

    void render(const DocRule&) {
        pendingBreak_ = false;
        std::string line;
        // The rule is drawn as text, a row of thirty line characters, not as a border or shape.
        for (int i = 0; i < 30; ++i) line += "\u2500";
        out_ += para({{0, line}}, 0, 0, false);
    }

    // Writes nothing itself. Several breaks in a row therefore count as one, and a break after the
    // last block has no effect.
    void render(const DocPageBreak&) { pendingBreak_ = true; }

    std::string out_;
    // Last id given out; 1 belongs to the paragraph that carries the section properties.
    std::int64_t paragraphs_ = 1;
    std::int64_t tables_ = 0;
    // Set by a page break and passed on to a heading, paragraph or quote that follows directly.
    // The other block kinds clear it and write their paragraphs without a break.
    bool pendingBreak_ = false;
};

} // namespace

// Built once on first use and kept until the program ends, so the reference stays valid. The
// leading space from attributes() is cut off, and callers write their own before it.
const std::string& namespaces() {
    static const std::string list = [] {
        return attributes({{"xmlns:ha", owpml("/hwpml/2011/app")},
                           {"xmlns:hp", owpml("/hwpml/2011/paragraph")},
                           {"xmlns:hs", owpml("/hwpml/2011/section")},
                           {"xmlns:hc", owpml("/hwpml/2011/core")},
                           {"xmlns:hh", owpml("/hwpml/2011/head")},
                           {"xmlns:hpf", owpml("/schema/2011/hpf")},
                           {"xmlns:opf", "http://www.idpf.org/2007/opf/"}})
            .substr(1);
    }();
    return list;
}

// The ns text goes into the root tag as it stands. It must declare at least the hh and hc
// prefixes, which the elements below use.
std::string header(std::string_view ns) {
    std::string out = std::string(declaration) + "<hh:head " + std::string(ns) + " version=\"1.4\" secCnt=\"1\">";
    out += empty("hh:beginNum",
                 {{"page", "1"}, {"footnote", "1"}, {"endnote", "1"}, {"pic", "1"}, {"tbl", "1"}, {"equation", "1"}});
    out += "<hh:refList>";
    out += open("hh:fontfaces", {{"itemCnt", "7"}});
    // Each language lists the same two fonts under ids 0 and 1, the values that the font field of
    // CharRow may take. Neither is embedded, so the reader needs them installed or will substitute
    // others.
    for (const char* language : languages) {
        out += open("hh:fontface", {{"lang", language}, {"fontCnt", "2"}});
        out += empty("hh:font", {{"id", "0"}, {"face", "함초롬바탕"}, {"type", "TTF"}, {"isEmbedded", "0"}});
        out += empty("hh:font", {{"id", "1"}, {"face", "D2Coding"}, {"type", "TTF"}, {"isEmbedded", "0"}});
        out += close("hh:fontface");
    }
    out += close("hh:fontfaces");
    // The count is a literal and must follow the number of borderFill() calls.
    out += open("hh:borderFills", {{"itemCnt", "2"}}) + borderFill(1, "NONE") + borderFill(2, "SOLID") +
           close("hh:borderFills");
    // Here and for the paragraph properties the count comes from the table, so a new row needs no
    // other change in this function.
    out += open("hh:charProperties", {{"itemCnt", num(charRows.size())}});
    for (const CharRow& row : charRows) out += charProperty(row);
    out += close("hh:charProperties");
    out += open("hh:tabProperties", {{"itemCnt", "1"}}) +
           empty("hh:tabPr", {{"id", "0"}, {"autoTabLeft", "0"}, {"autoTabRight", "0"}}) + close("hh:tabProperties");
    out += open("hh:paraProperties", {{"itemCnt", num(paraRows.size())}});
    for (const ParaRow& row : paraRows) out += paraProperty(row);
    out += close("hh:paraProperties");
    // Seven is the normal style plus six outline levels.
    out += open("hh:styles", {{"itemCnt", "7"}}) + style(0, "바탕글", "Normal", 0, 0);
    // The style id equals the heading level, and i + 4 is the same character property that the
    // heading's run names directly. Outline 3 uses character property 7, for instance.
    for (int i = 1; i <= 6; ++i) out += style(i, "개요 " + num(i), "Outline " + num(i), 1, i + 4);
    out += close("hh:styles");
    out += "</hh:refList>";
    out += open("hh:compatibleDocument", {{"targetProgram", "HWP201X"}}) + "<hh:layoutCompatibility/>" +
           close("hh:compatibleDocument");
    out += "<hh:docOption>" + empty("hh:linkinfo", {{"path", ""}, {"pageInherit", "0"}, {"footnoteInherit", "0"}}) +
           "</hh:docOption>";
    out += empty("hh:trackchageConfig", {{"flags", "56"}});
    return out + "</hh:head>";
}

void write(const DocDocument& document, const fs::path& to) {
    // The section is built before the output is touched, so a table over the cell limit throws
    // before any writing starts.
    const std::string section =
        std::string(declaration) + "<hs:sec " + namespaces() + ">" + Body().build(document.blocks) + "</hs:sec>";
    const std::string head = header(namespaces());
    const std::string content = contentPart(document);
    // The archive is written to the path handed to the callback, not to the target itself.
    FileIO::writeThrough(to, [&](const fs::path& temporary) {
        DocZipWriter zip(temporary);
        // Package formats of this kind expect the mimetype entry first and uncompressed, so that
        // the type can be read from the start of the file. Keep it ahead of the other entries.
        zip.add("mimetype", "application/hwp+zip", false);
        zip.add("version.xml", versionPart(), true);
        zip.add("Contents/header.xml", head, true);
        zip.add("Contents/section0.xml", section, true);
        zip.add("Contents/content.hpf", content, true);
        zip.add("settings.xml", settingsPart(), true);
        zip.add("META-INF/container.xml", containerPart(), true);
        zip.add("META-INF/manifest.xml", manifestPart(), true);
        // Closed inside the callback, so the archive is complete before control returns to
        // writeThrough.
        zip.close();
    });
}

} // namespace KestCore::DocHWPX
