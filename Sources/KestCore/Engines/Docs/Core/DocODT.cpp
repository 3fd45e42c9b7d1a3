/*
 * Turns the content.xml and optional styles.xml of an OpenDocument text package into attributed
 * paragraphs with formatted runs, list markers and tables. Both members are parsed to XML trees,
 * and one Reader first gathers font faces, styles and list styles, then walks the body and
 * resolves each paragraph and span against them. The style maps must therefore be filled before
 * the first paragraph is read. The walk keeps its place in shared state: the paragraph being
 * built, the stack of open lists and one counter per list level. Table cells go through the same
 * walk with that state set aside, while the budget for repeated cells runs across the whole
 * document.
 */
#include "KestCore/Engines/Docs/Core/DocODT.hpp"

#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KestCore::DocODT {

namespace {

// Stands for a line break inside a paragraph, so the paragraph stays one entry in the result. Like
// the attachment character it is not a blank, so either one alone makes a list paragraph count as
// visible.
const char* const lineSeparator = "\u2028";
const char* const attachmentCharacter = "\uFFFC";
constexpr double defaultSize = 12;
// Spaces a single text:s may stand for; more is noise, not layout.
constexpr long maxSpaces = 1000;

// A font size as written: absolute points or a share of the inherited size.
struct Size {
    // Points when percent is false, otherwise a factor: "150%" is held as 1.5.
    double value = 0;
    bool percent = false;
};

// Text properties a style sets; unset ones come from its parent.
struct Properties {
    std::optional<Size> size;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<std::string> fontName; // a font face of the declarations
    std::optional<bool> fixedPitch;      // set on the properties themselves
};

// A named style as written, not yet merged with its parents. The parent is looked up within the
// same family when the style is applied, so styles may be declared in any order.
struct Style {
    std::optional<std::string> parent;
    std::optional<std::string> listStyle;
    Properties properties;
};

// What a run looks like once every style around it is applied.
struct Resolved {
    double size = defaultSize;
    bool bold = false;
    bool italic = false;
    bool monospace = false;
};

// The look of one list level. The defaults give a disc to lists whose style is missing or has no
// fitting level.
struct LevelStyle {
    bool bullet = true;
    std::string format = "{disc}";
};

std::optional<std::string> attr(Xml::Node node, std::string_view name) { return DocXML::attr(node, name); }

// a × b for counts that are never negative; past the range, a count beyond
// every budget.
std::int64_t product(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::int64_t>::max() : out;
}

// How many times a row or cell repeats: at least once; a count too long for
// a number is beyond any budget.
std::int64_t repeats(const std::optional<std::string>& text) {
    // "3" gives 3, "0" and "-2" give 1, and so does a text that is no number.
    if (!text) return 1;
    if (const std::optional<std::int64_t> value = Numbers::parseInteger(*text))
        return std::max<std::int64_t>(*value, 1);
    const bool digits =
        !text->empty() && std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    // One more than the whole budget is enough to make count throw, however many cells were
    // counted before.
    return digits ? docCellBudget + 1 : 1;
}

// Accepts a number only if it fills the whole text and lies above 0 and at most 10,000. The test
// is written as !(value > 0) so that "nan", which from_chars can parse, fails as well.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 10'000) return std::nullopt;
    return value;
}

// A length becomes points, a percentage a factor: "1.27cm" is 1.27 × 72 / 2.54 = 36 points. A
// number without a unit gives nothing, and the inherited size then stays.
std::optional<Size> parseSize(std::string_view text) {
    if (text.ends_with("%")) {
        auto value = number(text.substr(0, text.size() - 1));
        if (value) return Size{*value / 100, true};
        return std::nullopt;
    }
    static const std::pair<const char*, double> units[] = {{"pt", 1.0},         {"in", 72.0}, {"cm", 72.0 / 2.54},
                                                           {"mm", 72.0 / 25.4}, {"pc", 12.0}, {"px", 0.75}};
    for (auto [unit, points] : units)
        if (text.ends_with(unit)) {
            // Cutting two characters works because each unit in the table is two letters long.
            auto value = number(text.substr(0, text.size() - 2));
            if (value) return Size{*value * points, false};
            return std::nullopt;
        }
    return std::nullopt;
}

// Numeric weights count as bold from 600 up: "700" is bold, "500" is not. A relative word such as
// "bolder" gives nothing and leaves the inherited weight in force.
std::optional<bool> parseWeight(std::string_view text) {
    if (text == "bold") return true;
    if (text == "normal") return false;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return value >= 600;
    return std::nullopt;
}

std::optional<bool> parseStyle(std::string_view text) {
    if (text == "italic" || text == "oblique") return true;
    if (text == "normal") return false;
    return std::nullopt;
}

// A size, weight or slant that cannot be parsed ends up unset, just like an absent attribute, so
// the value from the parent style survives. A font pitch other than "fixed" is different: it is
// stored as false and switches monospace off.
Properties readProperties(Xml::Node textProperties) {
    Properties p;
    if (auto v = attr(textProperties, "fo:font-size")) p.size = parseSize(*v);
    if (auto v = attr(textProperties, "fo:font-weight")) p.bold = parseWeight(*v);
    if (auto v = attr(textProperties, "fo:font-style")) p.italic = parseStyle(*v);
    if (auto v = attr(textProperties, "style:font-name")) p.fontName = *v;
    if (auto v = attr(textProperties, "style:font-pitch")) p.fixedPitch = *v == "fixed";
    return p;
}

// Lays one style over the look gathered so far, so the order of calls matters. From 12 points, a
// parent with 150% gives 18; a child with 50% then gives 9, while a child with 10pt gives 10
// whatever came before.
void apply(Resolved& resolved, const Properties& p, const std::set<std::string, std::less<>>& fixedFaces) {
    if (p.size) resolved.size = p.size->percent ? resolved.size * p.size->value : p.size->value;
    if (p.bold) resolved.bold = *p.bold;
    if (p.italic) resolved.italic = *p.italic;
    // Naming a face decides monospace either way, so a proportional face undoes a fixed one
    // inherited from a parent. The pitch on the properties comes after it and has the last word.
    if (p.fontName) resolved.monospace = fixedFaces.contains(*p.fontName);
    if (p.fixedPitch) resolved.monospace = *p.fixedPitch;
}

// Compares the whole bullet text, so a glyph that is not in the table, or an empty one, falls back
// to the disc.
std::string bulletFormat(std::string_view glyph) {
    static const std::pair<const char*, const char*> glyphs[] = {
        {"\u25E6", "{circle}"}, {"\u25CB", "{circle}"}, {"\u25AA", "{square}"},  {"\u25A0", "{square}"},
        {"\u2043", "{hyphen}"}, {"-", "{hyphen}"},      {"\u2013", "{hyphen}"},  {"\u2212", "{hyphen}"},
        {"\u2713", "{check}"},  {"\u2714", "{check}"},  {"\u25C6", "{diamond}"}, {"\u2666", "{diamond}"},
        {"\u25A1", "{box}"},    {"\u2610", "{box}"}};
    for (auto [g, format] : glyphs)
        if (glyph == g) return format;
    return "{disc}";
}

std::string numberFormat(std::string_view format) {
    if (format == "a") return "{lower-alpha}";
    if (format == "A") return "{upper-alpha}";
    if (format == "i") return "{lower-roman}";
    if (format == "I") return "{upper-roman}";
    return "{decimal}";
}

// Elements whose content is never body text.
bool ignored(std::string_view name) {
    // Names are compared without their prefix, and a match drops the whole subtree: "note" takes a
    // footnote's mark and its text with it, and "tracked-changes" the deleted text kept there.
    // Table reading matches names by itself, which is why a covered cell still holds its place in
    // a row.
    static const std::set<std::string_view> names{"sequence-decls",
                                                  "variable-decls",
                                                  "user-field-decls",
                                                  "dde-connection-decls",
                                                  "tracked-changes",
                                                  "forms",
                                                  "note",
                                                  "annotation",
                                                  "annotation-end",
                                                  "bookmark",
                                                  "bookmark-start",
                                                  "bookmark-end",
                                                  "reference-mark",
                                                  "reference-mark-start",
                                                  "reference-mark-end",
                                                  "soft-page-break",
                                                  "index-title-template",
                                                  "table-of-content-source",
                                                  "illustration-index-source",
                                                  "alphabetical-index-source",
                                                  "table-index-source",
                                                  "object-index-source",
                                                  "user-index-source",
                                                  "bibliography-source",
                                                  "table-columns",
                                                  "table-column",
                                                  "table-header-columns",
                                                  "covered-table-cell",
                                                  "change-start",
                                                  "change-end",
                                                  "change"};
    return names.contains(name);
}

// Reads one document, with all the work done in the constructor. Errors therefore surface while it
// is being built, and take is the one step left to the caller.
class Reader {
public:
    Reader(const Xml::Document* content, const Xml::Document* styles) {
        // styles.xml goes first so that content.xml can override it: a font face, style or list
        // style declared again under the same name replaces the earlier one. The styles tree may
        // be null, the content tree may not.
        if (styles) readStyles(styles->root(), false);
        readStyles(content->root(), true);
        // Only the text part of the body is walked. A document without a body, or with some other
        // kind of content, gives an empty result.
        if (auto body = DocXML::child(content->root(), "body"))
            for (Xml::Node part : DocXML::children(*body))
                if (DocXML::local(part) == "text") blocks(part, 0);
    }

    // Moves the result out, so it is meant to be called once.
    DocAttributed take() { return std::move(doc_); }

private:
    using Key = std::pair<std::string, std::string>; // family, name

    void readStyles(Xml::Node root, bool content) {
        for (Xml::Node section : DocXML::children(root)) {
            const std::string name = DocXML::local(section);
            if (name == "font-face-decls") {
                for (Xml::Node face : DocXML::children(section, "font-face")) {
                    auto faceName = attr(face, "style:name");
                    if (!faceName) continue;
                    // Either sign is enough for a fixed face: its pitch, or the generic family
                    // "modern". An absent attribute compares unequal and counts as neither.
                    const bool fixed = attr(face, "style:font-pitch") == "fixed" ||
                                       attr(face, "style:font-family-generic") == "modern";
                    // Erasing matters when content.xml declares a face again as proportional after
                    // styles.xml had it as fixed.
                    if (fixed) fixedFaces_.insert(*faceName);
                    else fixedFaces_.erase(*faceName);
                }
            } else if (name == "styles" || name == "automatic-styles") {
                // The automatic styles of styles.xml serve page headers, not the body.
                if (name == "automatic-styles" && !content) continue;
                readStyleList(section);
            }
        }
    }

    void readStyleList(Xml::Node section) {
        for (Xml::Node element : DocXML::children(section)) {
            const std::string kind = DocXML::local(element);
            if (kind == "default-style") {
                // Just the paragraph default feeds base_, the look each paragraph starts from. It
                // is applied at once, so a face it names has to be declared by then; named styles
                // look up their face later, when they are used.
                if (attr(element, "style:family") != "paragraph") continue;
                if (auto props = DocXML::child(element, "text-properties"))
                    apply(base_, readProperties(*props), fixedFaces_);
            } else if (kind == "style") {
                auto name = attr(element, "style:name");
                if (!name) continue;
                Style style;
                style.parent = attr(element, "style:parent-style-name");
                style.listStyle = attr(element, "style:list-style-name");
                if (auto props = DocXML::child(element, "text-properties")) style.properties = readProperties(*props);
                // The family is part of the key, so a paragraph style and a text style may share a
                // name. A style without a family is stored under an empty one, which the lookups
                // for "paragraph" and "text" do not reach.
                styles_[{attr(element, "style:family").value_or(""), *name}] = std::move(style);
            } else if (kind == "list-style") {
                auto name = attr(element, "style:name");
                if (!name) continue;
                std::map<int, LevelStyle>& levels = listStyles_[*name];
                // A repeated list style replaces the earlier one as a whole; without the clear,
                // levels of both would mix.
                levels.clear();
                for (Xml::Node level : DocXML::children(element)) {
                    const std::string levelKind = DocXML::local(level);
                    int number = 0;
                    const std::string text = attr(level, "text:level").value_or("");
                    // On an empty, unreadable or oversized text from_chars leaves number at 0, and
                    // the next line skips the level. Valid levels count from 1.
                    std::from_chars(text.data(), text.data() + text.size(), number);
                    if (number < 1) continue;
                    if (levelKind == "list-level-style-bullet")
                        levels[number] = {true, bulletFormat(attr(level, "text:bullet-char").value_or(""))};
                    else if (levelKind == "list-level-style-number")
                        levels[number] = {false, numberFormat(attr(level, "style:num-format").value_or("1"))};
                    else if (levelKind == "list-level-style-image") levels[number] = {true, "{disc}"};
                }
            }
        }
    }

    // The style's properties on top of `resolved`, parents first; a loop in
    // the parent chain ends the chain.
    void applyStyle(Resolved& resolved, const std::string& family, const std::optional<std::string>& name) const {
        // The chain is gathered from the style up to its root and then applied in reverse, so the
        // nearest style wins and percentages build on the parent's size. If A names B and B names
        // A, the chain is A, B and stops there. An unknown parent ends it too, but the styles
        // found so far still apply; an absent or unknown name changes nothing.
        std::vector<const Style*> chain;
        std::set<std::string> seen;
        for (std::optional<std::string> at = name; at && seen.insert(*at).second;) {
            auto found = styles_.find({family, *at});
            if (found == styles_.end()) break;
            chain.push_back(&found->second);
            at = found->second.parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) apply(resolved, (*it)->properties, fixedFaces_);
    }

    // Finds the list style a paragraph style names, itself or through its parents, the nearest one
    // winning. An empty name does not end the search. paragraph asks for it when the enclosing
    // lists name no style.
    std::optional<std::string> paragraphListStyle(const std::optional<std::string>& name) const {
        std::set<std::string> seen;
        for (std::optional<std::string> at = name; at && seen.insert(*at).second;) {
            auto found = styles_.find({"paragraph", *at});
            if (found == styles_.end()) break;
            if (found->second.listStyle && !found->second.listStyle->empty()) return found->second.listStyle;
            at = found->second.parent;
        }
        return std::nullopt;
    }

    // One open list. Frames are stacked with the outermost first, so the size of the stack is the
    // nesting level counted from 1.
    struct ListFrame {
        std::optional<std::string> style;
        bool counted = false; // the item's first paragraph has taken its number
        // The number the current item asks for; reset with each item so that it cannot reach the
        // next one.
        std::optional<int> startValue;
    };

    // Walks block content for the body, for list items and for table cells alike, appending to
    // whatever doc_ holds at the time. Headings take the same path as paragraphs, so a heading is
    // set apart only by what its style resolves to. An element not named here is entered rather
    // than dropped, which keeps paragraphs inside wrappers.
    void blocks(Xml::Node parent, int depth) {
        for (Xml::Node node = parent.firstChild(); node; node = node.next()) {
            if (!node.isElement()) continue;
            const std::string name = DocXML::local(node);
            if (ignored(name)) continue;
            if (name == "p" || name == "h") paragraph(node);
            else if (name == "list") list(node, depth);
            else if (name == "table") table(node);
            else if (name == "frame") continue; // anchored to the page: a picture without a paragraph
            else blocks(node, depth);           // sections, indexes
        }
    }

    void table(Xml::Node node) {
        // The first row is marked as a header in each table, whether or not the file has header
        // rows.
        DocTable table{.header = true};
        rows(node, table.rows);
        if (table.rows.empty()) return;
        doc_.paragraphs.push_back(DocAttributedParagraph{.table = std::move(table)});
    }

    // Rows sit in the table itself or in header-row, row and row-group
    // elements, which may nest.
    void rows(Xml::Node parent, DocRows& out) {
        for (Xml::Node node : DocXML::children(parent)) {
            const std::string name = DocXML::local(node);
            if (name == "table-row") row(node, out);
            else if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group") rows(node, out);
        }
    }

    // Builds one row, widening repeated cells first and repeating the finished row afterwards.
    // Take a cell "abcd" repeated 3 times in a row repeated 5 times: the cell counts 3 cells and 8
    // copied bytes, the row adds 12 cells and 48 bytes. That makes 15 cells and 56 bytes, which is
    // all the text but for the 4 bytes read from the file.
    void row(Xml::Node node, DocRows& out) {
        std::vector<std::string> cells;
        for (Xml::Node cell : DocXML::children(node)) {
            const std::string name = DocXML::local(cell);
            // A covered cell keeps its place under a merged one, as an empty cell.
            if (name != "table-cell" && name != "covered-table-cell") continue;
            const std::int64_t times = repeats(attr(cell, "table:number-columns-repeated"));
            std::string text = name == "table-cell" ? cellText(cell) : std::string();
            // Has to come before the insert, so that a huge repeat count throws instead of
            // allocating. repeats gives at least 1, so times - 1 is not negative.
            count(times, product(static_cast<std::int64_t>(text.size()), times - 1));
            cells.insert(cells.end(), static_cast<std::size_t>(times), text);
        }
        const std::int64_t times = repeats(attr(node, "table:number-rows-repeated"));
        std::int64_t bytes = 0;
        for (const std::string& text : cells) bytes += static_cast<std::int64_t>(text.size());
        // An empty row still takes a place; the row's own cells are counted.
        if (cells.empty()) count(times, 0);
        else count(product(static_cast<std::int64_t>(cells.size()), times - 1), product(bytes, times - 1));
        // Makes one copy fewer than the repeat count, since the last row pushed is the original
        // itself, moved.
        for (std::int64_t i = 1; i < times; ++i) out.push_back(cells);
        out.push_back(std::move(cells));
    }

    // Repeat counts turn a few bytes into any number of cells, and copies of
    // long texts: both are counted before they are made.
    void count(std::int64_t cells, std::int64_t copiedBytes) {
        // Compares with what is left rather than adding first, because a count may be the largest
        // 64-bit value and a sum would overflow. The totals never pass their budgets, so the
        // remainders are not negative.
        if (cells > docCellBudget - cells_ || copiedBytes > docCopiedTextBudget - copiedBytes_)
            throw DocError(docTableTooLargeText);
        cells_ += cells;
        copiedBytes_ += copiedBytes;
    }

    // A cell's content read as a document of its own, then as plain text.
    std::string cellText(Xml::Node cell) {
        // Sets aside the document, the open lists and the counters, so a list in a cell starts its
        // own numbering and a list around the table does not mark the cell's paragraphs. current_
        // needs no saving, as tables are met between paragraphs, not within one. cells_ is left
        // running on purpose: nested tables draw on the same budget. If something throws, nothing
        // is restored, but the exception also ends the Reader's construction.
        DocAttributed outer = std::move(doc_);
        std::vector<ListFrame> outerLists = std::move(lists_);
        std::vector<int> outerCounters = std::move(counters_);
        doc_ = {};
        lists_ = {};
        counters_ = {};
        blocks(cell, 0);
        std::string text = docCellText(doc_.paragraphs);
        doc_ = std::move(outer);
        lists_ = std::move(outerLists);
        counters_ = std::move(outerCounters);
        return text;
    }

    // Reads one list, nested ones through blocks. Paragraphs inside do the numbering; this method
    // keeps the frame they consult. Counters outlive the list: after three items numbered 1 to 3,
    // a list that continues starts at 4, while any other outermost list starts afresh.
    void list(Xml::Node node, int depth) {
        std::optional<std::string> style = attr(node, "text:style-name");
        // A nested list without a style of its own uses the outer list's, which levelStyle then
        // asks for the deeper level.
        if (!style && !lists_.empty()) style = lists_.back().style;
        if (lists_.empty()) {
            // A list that goes on with an earlier one keeps that one's count.
            const bool continues =
                attr(node, "text:continue-numbering") == "true" || attr(node, "text:continue-list").has_value();
            if (!continues) counters_.clear();
        }
        lists_.push_back(ListFrame{style, false, std::nullopt});
        for (Xml::Node item = node.firstChild(); item; item = item.next()) {
            if (!item.isElement()) continue;
            const std::string kind = DocXML::local(item);
            if (kind != "list-item" && kind != "list-header") continue;
            // A list header counts as numbered from the start, so its paragraphs do not advance
            // the counter. The frame is fetched anew through back() each time because nested lists
            // and cells change the vector, which could leave a held reference dangling.
            lists_.back().counted = kind == "list-header";
            lists_.back().startValue.reset();
            if (auto start = attr(item, "text:start-value")) {
                int value = 0;
                auto [end, error] = std::from_chars(start->data(), start->data() + start->size(), value);
                // Only a whole positive number is taken; with "0" or "3a" the item simply gets the
                // next number.
                if (error == std::errc() && end == start->data() + start->size() && value > 0)
                    lists_.back().startValue = value;
            }
            blocks(item, depth + 1);
        }
        lists_.pop_back();
    }

    // Picks the deepest defined level that is not below the one asked for: with levels 1 and 3
    // defined, level 2 uses 1 and level 5 uses 3. If the style starts deeper than the level asked
    // for, the default disc is returned.
    LevelStyle levelStyle(const std::optional<std::string>& listStyle, int level) const {
        if (listStyle) {
            auto found = listStyles_.find(*listStyle);
            if (found != listStyles_.end() && !found->second.empty()) {
                auto at = found->second.upper_bound(level);
                if (at != found->second.begin()) return std::prev(at)->second;
            }
        }
        return {};
    }

    // Collects the runs first and decides on a list marker afterwards, since that depends on
    // whether the paragraph shows anything.
    void paragraph(Xml::Node node) {
        const std::optional<std::string> styleName = attr(node, "text:style-name");
        Resolved resolved = base_;
        applyStyle(resolved, "paragraph", styleName);
        current_ = DocAttributedParagraph{};
        // Starting as if a space had just been written drops white space at the head of the
        // paragraph.
        lastSpace_ = true;
        inlines(node, resolved, std::nullopt);

        const std::string text = current_.text();
        // A blank paragraph in a list is kept but takes neither marker nor number, so it leaves no
        // gap in the count.
        const bool visible = text.find_first_not_of(" \t") != std::string::npos;
        if (!lists_.empty() && visible) {
            const int level = static_cast<int>(lists_.size());
            std::optional<std::string> listStyle = lists_.back().style;
            if (!listStyle) listStyle = paragraphListStyle(styleName);
            const LevelStyle style = levelStyle(listStyle, level);
            current_.lists = DocTextLists{level, style.format};
            // Paragraphs opening items at levels 1, 2, 2, 1, 2 get the numbers 1, 1, 2, 2, 1:
            // going back to level 1 cuts off the second counter, and the next descent adds it
            // again as 0.
            counters_.resize(static_cast<size_t>(level), 0); // deeper levels start again
            int& counter = counters_[static_cast<size_t>(level - 1)];
            // Further paragraphs of the same item skip this step and keep the number already
            // taken.
            if (!lists_.back().counted) {
                counter = lists_.back().startValue ? *lists_.back().startValue : counter + 1;
                lists_.back().counted = true;
            }
            // The lower bound of 1 covers a counter nothing has advanced yet, as when a list
            // header comes first.
            prependListMarker(current_, style.format, std::max(counter, 1));
        }
        doc_.paragraphs.push_back(std::move(current_));
        current_ = DocAttributedParagraph{};
    }

    DocAttributedRun attributes(const Resolved& r, const std::optional<std::string>& link) const {
        DocAttributedRun run;
        run.pointSize = r.size;
        run.bold = r.bold;
        run.italic = r.italic;
        run.monospace = r.monospace;
        run.link = link;
        return run;
    }

    // Runs of white space are one space, and none at the paragraph's start.
    void addText(std::string_view text, const Resolved& r, const std::optional<std::string>& link) {
        // lastSpace_ carries over from one call to the next, so white space collapses across spans
        // too: "one " followed by " two" gives "one two". The four characters tested are ASCII, so
        // UTF-8 sequences pass through whole, and a no-break space is kept.
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (!lastSpace_) out += ' ';
                lastSpace_ = true;
            } else {
                out += c;
                lastSpace_ = false;
            }
        }
        current_.append(std::move(out), attributes(r, link));
    }

    // For text that must not collapse, such as counted spaces and tabs. Clearing lastSpace_ lets
    // an ordinary space that follows be kept as well.
    void addLiteral(std::string text, const Resolved& r, const std::optional<std::string>& link) {
        current_.append(std::move(text), attributes(r, link));
        lastSpace_ = false;
    }

    // Walks the content of a paragraph and appends runs to current_. Look and link are handed down
    // as arguments, so they end with the element that set them.
    void inlines(Xml::Node parent, const Resolved& r, const std::optional<std::string>& link) {
        for (Xml::Node node = parent.firstChild(); node; node = node.next()) {
            const Xml::NodeKind kind = node.kind();
            if (kind == Xml::NodeKind::text || kind == Xml::NodeKind::cdata) {
                addText(node.text(), r, link);
                continue;
            }
            if (kind != Xml::NodeKind::element) continue;
            const std::string name = DocXML::local(node);
            if (ignored(name)) continue;
            if (name == "s") {
                // A missing, unreadable or non-positive count means one space.
                long count = 1;
                if (auto c = attr(node, "text:c")) {
                    long value = 0;
                    auto [end, error] = std::from_chars(c->data(), c->data() + c->size(), value);
                    if (error == std::errc() && end == c->data() + c->size() && value > 0) count = value;
                }
                addLiteral(std::string(static_cast<size_t>(std::min(count, maxSpaces)), ' '), r, link);
            } else if (name == "tab") {
                addLiteral("\t", r, link);
            } else if (name == "line-break") {
                addLiteral(lineSeparator, r, link);
                // White space after a line break is dropped, as at the start of a paragraph.
                lastSpace_ = true;
            } else if (name == "span") {
                Resolved inner = r;
                // A span's style builds on the look around it: 50% inside 18 points gives 9.
                applyStyle(inner, "text", attr(node, "text:style-name"));
                inlines(node, inner, link);
            } else if (name == "a") {
                Resolved inner = r;
                applyStyle(inner, "text", attr(node, "text:style-name"));
                std::optional<std::string> target = attr(node, "xlink:href");
                // An empty target is treated as absent, so a link around this element stays in
                // force.
                if (target && target->empty()) target.reset();
                inlines(node, inner, target ? target : link);
            } else if (name == "frame") {
                // A frame leaves only a placeholder run, flagged as an attachment; its content is
                // not walked.
                DocAttributedRun run = attributes(r, link);
                run.attachment = true;
                current_.append(attachmentCharacter, run);
                lastSpace_ = false;
            } else {
                inlines(node, r, link); // fields, ruby, meta: their text
            }
        }
    }

    std::set<std::string, std::less<>> fixedFaces_;
    // The look before any named style: the built-in defaults overlaid with the paragraph default
    // style.
    Resolved base_;
    std::map<Key, Style> styles_;
    std::map<std::string, std::map<int, LevelStyle>> listStyles_;
    // The open lists, outermost first; empty outside of lists.
    std::vector<ListFrame> lists_;
    // The last number used at each level, index 0 being the outermost.
    std::vector<int> counters_;
    DocAttributedParagraph current_;
    bool lastSpace_ = true;
    DocAttributed doc_;
    // Counted over the whole document, nested tables included, and never reset.
    std::int64_t cells_ = 0;
    std::int64_t copiedBytes_ = 0; // text made by repeats, beyond the cells written out
};

Xml::Document parseMember(std::string_view bytes) {
    try {
        return Xml::Document::parse(bytes, {.profile = Xml::Profile::safe, .refuseInternalSubset = true});
    } catch (const Xml::XmlError&) {
        // Callers get the one error type of the document readers, whatever the parser found wrong.
        throw DocError(docUnreadableText);
    }
}

} // namespace

DocAttributed read(std::string_view content, std::string_view styles) {
    const Xml::Document contentTree = parseMember(content);
    std::optional<Xml::Document> stylesTree;
    // An empty styles text means there is none, but one that is present must parse, or the whole
    // read fails.
    if (!styles.empty()) stylesTree = parseMember(styles);
    if (DocXML::local(contentTree.root()) != "document-content") throw DocError(docUnreadableText);
    return Reader(&contentTree, stylesTree ? &*stylesTree : nullptr).take();
}

DocAttributed read(const std::filesystem::path& file) {
    const DocZipReader package(file, nullptr, static_cast<std::int64_t>(DocZipReader::packageTotal));
    const std::optional<std::string_view> content = package.data("content.xml");
    if (!content) throw DocError(docUnreadableText);
    // Both texts are views, so package has to stay alive until the read is done. A missing
    // styles.xml becomes an empty view and the document is read without it.
    return read(*content, package.data("styles.xml").value_or(std::string_view{}));
}

} // namespace KestCore::DocODT
