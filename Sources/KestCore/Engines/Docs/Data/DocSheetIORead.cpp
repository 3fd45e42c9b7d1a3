/*
 * Reads workbooks and delimited files into DocSheet lists. For XLSX, the relationships, shared
 * strings and date styles are loaded first, because worksheetRows and finishCell look cell values
 * up in them; ODS needs a single pass over content.xml. The streaming parsers remember the depth
 * of the elements they are inside, with -1 for none, and act when the end tag at that depth
 * arrives. One Budget spans all sheets of a workbook and stops oversized tables. XML errors leave
 * the package readers as DocError.
 */
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace KestCore::DocSheetIO {

namespace {

constexpr const char* notReadableText = "표로 읽을 수 없는 형식이에요.";
constexpr const char* noWorkbookText = "엑셀 통합 문서를 찾지 못했어요.";
constexpr const char* noContentText = "ODS 본문을 찾지 못했어요.";
constexpr const char* badXMLText = "XML 구조를 읽지 못했어요.";
constexpr const char* noSheetText = "시트를 찾지 못했어요.";

// These limits cap what one repeat count can produce: a filled cell is made at most 16,384 times,
// the number of columns from A to XFD, and a filled row at most 10,000 times.
constexpr std::int64_t maxCellCopies = 16'384;
constexpr std::int64_t maxRowCopies = 10'000;
// An empty cell repeated 65 times or more shrinks to a single empty cell; a run of 64 is kept in
// full.
constexpr std::int64_t shrinkEmptyRun = 65;
constexpr std::int64_t maxSpaces = 16'384;

// Cells alive in one workbook: every cell is counted before it is made, and
// cells dropped again are given back. Text copied by repeats is counted too.
class Budget {
public:
    void take(std::int64_t count) {
        // Subtracting on the right avoids the overflow that used_ + count could cause with a huge
        // count. When the check throws, the total is unchanged.
        if (count > docCellBudget - used_) throw DocError(docTableTooLargeText);
        used_ += count;
    }
    // Callers return just what they took before; giving back more would loosen the limit for the
    // rest of the workbook.
    void giveBack(std::int64_t count) { used_ -= count; }
    // Copied text is a running total for the whole workbook and is not given back when rows are
    // dropped.
    void copy(std::int64_t bytes) {
        if (bytes > docCopiedTextBudget - copied_) throw DocError(docTableTooLargeText);
        copied_ += bytes;
    }

private:
    std::int64_t used_ = 0;
    std::int64_t copied_ = 0;
};

// Turns the parser's exception into the DocError that callers report. The root may still be null,
// so callers test it.
Xml::Document tree(std::string_view bytes) {
    try {
        return Xml::Document::parse(bytes);
    } catch (const Xml::XmlError&) {
        throw DocError(badXMLText);
    }
}

// A part without a single tag has no root element: missing, not broken.
bool mayHoldRoot(std::string_view bytes) { return bytes.find('<') != std::string_view::npos; }

// A missing attribute and one that is no integer look the same to callers, which then choose their
// own default.
std::optional<std::int64_t> whole(const std::optional<std::string>& text) {
    return text ? Numbers::parseInteger(*text) : std::nullopt;
}

// Widens a row with empty cells and never shortens it. The budget is charged before the resize, so
// a refused size is never allocated: going from 2 cells to 5 takes 3.
void pad(DocCellRow& row, std::size_t size, Budget& budget) {
    if (row.size() >= size) return;
    budget.take(static_cast<std::int64_t>(size - row.size()));
    row.resize(size);
}

// --- XLSX

std::vector<std::string> sharedStrings(std::string_view bytes, Budget& budget) {
    // Text is gathered from t elements directly in an si or inside one of its r runs, so runs
    // holding "ab" and "cd" give "abcd". A t at depth 3 outside a run, as in phonetic hints, is
    // passed over.
    std::vector<std::string> strings;
    Xml::Reader reader(bytes);
    bool inItem = false, inRun = false;
    int collecting = -1; // depth of the t element being read
    while (reader.next()) {
        const int depth = reader.depth();
        switch (reader.step()) {
        case Xml::Reader::Step::element: {
            const std::string_view name = reader.name();
            if (depth == 1 && name == "si") {
                // An si without text still adds an empty string, because cells name their string
                // by position and a gap would shift all later ones.
                budget.take(1);
                strings.emplace_back();
                inItem = !reader.isEmpty();
            } else if (inItem && depth == 2 && name == "r") {
                inRun = !reader.isEmpty();
            } else if (inItem && name == "t" && !reader.isEmpty() && (depth == 2 || (depth == 3 && inRun))) {
                collecting = depth;
            }
            break;
        }
        case Xml::Reader::Step::endElement:
            if (depth == collecting) collecting = -1;
            else if (depth == 2 && reader.name() == "r") inRun = false;
            else if (depth == 1) inItem = false;
            break;
        case Xml::Reader::Step::text:
            // collecting is set only inside an item whose string has been added, so back() is
            // valid here.
            if (collecting >= 0) strings.back().append(reader.text());
            break;
        case Xml::Reader::Step::other: break;
        }
    }
    return strings;
}

// Bracketed and quoted parts are removed before looking for date letters: "[Red]0.00" leaves
// "0.00" and is no date despite its d, while "yyyy-mm-dd" is one. An m alone does not decide,
// since it needs an h beside it.
bool isDateCode(std::string code) {
    code = Unicode::lowercase(code);
    std::string kept;
    for (std::size_t at = 0; at < code.size(); ++at) {
        const char c = code[at];
        if (c == '[' || c == '"') {
            const std::size_t end = code.find(c == '[' ? ']' : '"', at + 1);
            // With no closing mark, the rest of the code is ignored.
            if (end == std::string::npos) break;
            at = end;
            continue;
        }
        kept.push_back(c);
    }
    const auto has = [&](char c) { return kept.find(c) != std::string::npos; };
    return has('y') || has('d') || (has('h') && has('m'));
}

// Gives one flag per xf of cellXfs in file order, because a cell's s attribute is an index into
// that list. Without a root or cellXfs the list is empty, and numeric cells stay plain numbers.
std::vector<bool> dateStyles(std::string_view bytes) {
    const Xml::Document doc = tree(bytes);
    std::vector<bool> styles;
    const Xml::Node root = doc.root();
    if (!root) return styles;
    // Custom codes are collected before the xf loop looks them up; for a repeated id the last code
    // wins.
    std::map<std::int64_t, std::string> custom;
    for (const Xml::Node& format : DocXML::descendants(root, "numFmt")) {
        const auto id = whole(DocXML::attr(format, "numFmtId"));
        const auto code = DocXML::attr(format, "formatCode");
        if (id && code) custom[*id] = *code;
    }
    const auto cellXfs = DocXML::child(root, "cellXfs");
    if (!cellXfs) return styles;
    for (const Xml::Node& xf : DocXML::children(*cellXfs, "xf")) {
        const std::int64_t id = whole(DocXML::attr(xf, "numFmtId")).value_or(0);
        // Ids 14 to 22 and 45 to 47 are built-in date and time formats, which a file need not
        // spell out in numFmt. Other ids are judged by their custom code.
        bool date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
        if (!date) {
            const auto found = custom.find(id);
            date = found != custom.end() && isDateCode(found->second);
        }
        styles.push_back(date);
    }
    return styles;
}

// Holds references to locals of readXLSX, so it must not outlive that call. Budget and placed are
// shared by all sheets, which means a string used on two sheets counts as copied on the second.
// placed must be as long as strings.
struct XLSXContext {
    const std::vector<std::string>& strings;
    const std::vector<bool>& dateStyles;
    bool date1904 = false;
    Budget& budget;
    // Shared strings already placed once: every further cell naming one is a copy.
    std::vector<bool>& placed;
};

// A number as the shortest text that reads back as the same double, whatever
// digits the writer spent on it; a value that is no finite decimal stays as written.
void shortestNumber(std::string& value) {
    if (const auto number = Numbers::parseDouble(value)) value = Numbers::text(*number);
}

// What is known of a cell between its start and end tags. Attributes arrive with the start tag and
// text later, so the cell is settled in finishCell and then reset.
struct PendingCell {
    std::optional<std::string> reference, type, style;
    std::string value, inlineText;
    bool valueSeen = false;
};

// Places a cell by the letters of its reference, or after the last cell when there is no usable
// reference. If the row holds just A and the cell says "D5", the column is 3: pad adds two empty
// cells and the new one is appended. The 5 is ignored, since the row element sets the row.
void finishCell(DocCellRow& row, PendingCell& pending, const XLSXContext& context) {
    std::optional<std::int64_t> column;
    if (pending.reference) column = columnIndex(*pending.reference);
    const std::size_t at = column ? static_cast<std::size_t>(*column) : row.size();
    pad(row, at, context.budget);

    DocCell cell;
    const std::string type = pending.type.value_or("n");
    if (type == "s") {
        const auto index = Numbers::parseInteger(pending.value);
        // A string index that is unreadable or out of range leaves the cell empty, but the cell
        // still takes its place in the row.
        if (index && *index >= 0 && static_cast<std::size_t>(*index) < context.strings.size()) {
            const auto at = static_cast<std::size_t>(*index);
            // The first use of a string is free and later ones are charged: 10 bytes used in three
            // cells charge 20.
            if (context.placed[at]) context.budget.copy(static_cast<std::int64_t>(context.strings[at].size()));
            context.placed[at] = true;
            cell.text = context.strings[at];
        }
    } else if (type == "inlineStr") {
        cell.text = std::move(pending.inlineText);
    } else if (type == "b") {
        cell = {pending.value == "1" ? "TRUE" : "FALSE", DocCell::Kind::boolean};
    } else if (type == "str" || type == "e") {
        cell.text = std::move(pending.value);
    } else if (!pending.value.empty()) {
        // Types not named above are treated as numbers. The kind becomes date when the style says
        // so and excelDate accepts the serial; otherwise the number stays and is shortened.
        cell.kind = DocCell::Kind::number;
        const auto style = pending.style ? Numbers::parseInteger(*pending.style) : std::nullopt;
        if (style && *style >= 0 && static_cast<std::size_t>(*style) < context.dateStyles.size() &&
            context.dateStyles[static_cast<std::size_t>(*style)]) {
            if (const auto serial = Numbers::parseDouble(pending.value))
                if (auto date = excelDate(*serial, context.date1904)) {
                    pending.value = std::move(*date);
                    cell.kind = DocCell::Kind::date;
                }
        }
        if (cell.kind == DocCell::Kind::number) shortestNumber(pending.value);
        cell.text = std::move(pending.value);
    }
    // An index inside the row means the reference points back to an existing column. That cell is
    // replaced, so no further budget is taken.
    if (at < row.size()) {
        row[at] = std::move(cell);
    } else {
        context.budget.take(1);
        row.push_back(std::move(cell));
    }
}

void finishRow(DocSheet& sheet, DocCellRow& row, std::int64_t number) {
    // number is 1-based and must already lie in 1 to maxRows, as 0 would wrap to a huge index.
    // With 2 rows stored, number 5 gives index 4: two empty rows fill the gap and the row is
    // appended as the fifth. A repeated number replaces the earlier row.
    const auto index = static_cast<std::size_t>(number - 1);
    if (sheet.rows.size() < index) sheet.rows.resize(index);
    if (index < sheet.rows.size()) sheet.rows[index] = std::move(row);
    else sheet.rows.push_back(std::move(row));
    row = {};
}

void worksheetRows(std::string_view bytes, DocSheet& sheet, const XLSXContext& context) {
    Xml::Reader reader(bytes);
    // Elements are matched by depth as well as by name, so a nested element cannot close the row
    // or cell around it.
    int rowDepth = -1, cellDepth = -1, valueDepth = -1, textDepth = -1;
    std::int64_t number = 0;
    bool skipped = false;
    DocCellRow row;
    PendingCell cell;

    // In a skipped row the content is dropped, but the markers are still reset so that the
    // following tags are matched correctly.
    const auto endCell = [&] {
        if (!skipped) finishCell(row, cell, context);
        cell = {};
        cellDepth = -1;
    };
    const auto endRow = [&] {
        if (skipped) {
            context.budget.giveBack(static_cast<std::int64_t>(row.size()));
            row = {};
        } else {
            // finishRow is about to overwrite a row that exists already, so its cells are returned
            // to the budget first, while their count can still be read.
            if (number - 1 < static_cast<std::int64_t>(sheet.rows.size()))
                context.budget.giveBack(static_cast<std::int64_t>(sheet.rows[number - 1].size()));
            finishRow(sheet, row, number);
        }
        rowDepth = -1;
    };

    while (reader.next()) {
        const int depth = reader.depth();
        switch (reader.step()) {
        case Xml::Reader::Step::element: {
            const std::string_view name = reader.name();
            if (rowDepth < 0 && name == "row") {
                rowDepth = depth;
                // A row without a readable number follows the last stored one: with 7 rows stored
                // it becomes row 8. Numbers outside 1 to maxRows mark the row as skipped before
                // anything uses them as an index.
                number = whole(reader.attribute("r")).value_or(static_cast<std::int64_t>(sheet.rows.size()) + 1);
                skipped = number < 1 || number > maxRows;
                // A self-closing element has its end handled here, as its start tag is its whole
                // content. The same goes for cells below.
                if (reader.isEmpty()) endRow();
            } else if (rowDepth >= 0 && cellDepth < 0 && depth == rowDepth + 1 && name == "c") {
                cellDepth = depth;
                cell.reference = reader.attribute("r");
                cell.type = reader.attribute("t");
                cell.style = reader.attribute("s");
                if (reader.isEmpty()) endCell();
            } else if (cellDepth >= 0 && depth == cellDepth + 1 && name == "v" && !cell.valueSeen) {
                // The first v wins, even if it is empty; later ones are ignored.
                cell.valueSeen = true;
                if (!reader.isEmpty()) valueDepth = depth;
            } else if (cellDepth >= 0 && textDepth < 0 && name == "t" && !reader.isEmpty()) {
                // A t counts at any level inside the cell, so the runs of an inline string are
                // joined in inlineText.
                textDepth = depth;
            }
            break;
        }
        case Xml::Reader::Step::endElement:
            // Inner markers are tested before outer ones, and an unset marker of -1 matches no
            // open element.
            if (depth == valueDepth) valueDepth = -1;
            else if (depth == textDepth) textDepth = -1;
            else if (depth == cellDepth) endCell();
            else if (depth == rowDepth) endRow();
            break;
        case Xml::Reader::Step::text:
            if (valueDepth >= 0) cell.value.append(reader.text());
            else if (textDepth >= 0) cell.inlineText.append(reader.text());
            break;
        case Xml::Reader::Step::other: break;
        }
    }
}

// --- ODS

struct ODSCell {
    std::int64_t repeat = 1;
    DocCell cell;
    // True when the text comes from the cell's p elements. Typed cells take their value from
    // attributes and clear this, so their displayed paragraphs are ignored.
    bool fromParagraphs = true;
    std::vector<std::string> paragraphs;
};

// Walks table, row, cell and paragraph as nested states. Each state handles its own start tags and
// breaks, so the code further down runs only once the outer elements are open. A finished table is
// appended to sheets.
void readTables(std::string_view bytes, std::vector<DocSheet>& sheets) {
    Budget budget;
    Xml::Reader reader(bytes);
    std::vector<std::string> names; // local names of the open elements
    int tableDepth = -1, rowDepth = -1, cellDepth = -1, paragraphDepth = -1, skipDepth = -1;
    bool tableFull = false;
    std::int64_t rowRepeat = 1;
    std::optional<std::string> tableName;
    DocSheet sheet;
    DocCellRow row;
    ODSCell cell;

    const auto endCell = [&] {
        if (cell.fromParagraphs) {
            // Paragraphs are joined by line breaks without one at the end: "a" and "b" give
            // "a\nb".
            for (std::size_t i = 0; i < cell.paragraphs.size(); ++i) {
                if (i > 0) cell.cell.text.push_back('\n');
                cell.cell.text.append(cell.paragraphs[i]);
            }
        }
        const std::int64_t count = cell.repeat;
        if (!cell.cell.text.empty() || count < shrinkEmptyRun) {
            const std::int64_t copies = std::min(count, maxCellCopies);
            budget.take(copies);
            // The original is not a copy, so 3 bytes of text repeated 4 times charge 9.
            budget.copy(static_cast<std::int64_t>(cell.cell.text.size()) * (copies - 1));
            row.insert(row.end(), static_cast<std::size_t>(copies), cell.cell);
        } else {
            budget.take(1);
            row.emplace_back();
        }
        cell = {};
        cellDepth = -1;
    };
    const auto endRow = [&] {
        // Trailing empty cells are dropped and returned to the budget: a row of "a" and two blanks
        // keeps one cell and gives back 2. This runs before the row is repeated, so the blanks are
        // not multiplied.
        const std::size_t before = row.size();
        while (!row.empty() && row.back().text.empty()) row.pop_back();
        budget.giveBack(static_cast<std::int64_t>(before - row.size()));
        if (!tableFull && rowRepeat != 0) {
            // An empty row is stored once, whatever its repeat count.
            if (row.empty()) {
                sheet.rows.emplace_back();
            } else {
                const std::int64_t copies = std::min(rowRepeat, maxRowCopies);
                // The row itself is already counted once.
                if (copies > 1) {
                    // The product is compared in floating point before the integer product is
                    // formed, so an excessive one is refused first.
                    if (static_cast<double>(copies - 1) * static_cast<double>(row.size()) >
                        static_cast<double>(docCellBudget))
                        throw DocError(docTableTooLargeText);
                    budget.take((copies - 1) * static_cast<std::int64_t>(row.size()));
                    std::int64_t bytes = 0;
                    for (const DocCell& cell : row) bytes += static_cast<std::int64_t>(cell.text.size());
                    budget.copy(bytes * (copies - 1));
                }
                // All but the last copy are real copies and the last takes the row by move; for 3
                // copies the row is copied twice.
                for (std::int64_t i = 1; i < copies; ++i) sheet.rows.push_back(row);
                sheet.rows.push_back(std::move(row));
            }
            // The limit is tested after adding, so these rows stay. Rows that follow are discarded
            // and their cells given back.
            if (static_cast<std::int64_t>(sheet.rows.size()) > maxRows) tableFull = true;
        } else {
            budget.giveBack(static_cast<std::int64_t>(row.size()));
        }
        row = {};
        rowDepth = -1;
    };
    const auto appendText = [&](std::string_view text) {
        // Text outside a paragraph, inside an annotation or in a typed cell is dropped. An open
        // paragraph in an untyped cell has already added its entry, so back() is valid.
        if (paragraphDepth >= 0 && skipDepth < 0 && cell.fromParagraphs) cell.paragraphs.back().append(text);
    };

    while (reader.next()) {
        const int depth = reader.depth();
        switch (reader.step()) {
        case Xml::Reader::Step::element: {
            const std::string name(reader.name());
            const bool empty = reader.isEmpty();
            // Cutting the list to the current depth removes closed siblings, which leaves the
            // parent at depth - 1. Self-closing elements are not added, as they have no children.
            names.resize(static_cast<std::size_t>(depth));
            if (!empty) names.push_back(name);
            if (tableDepth < 0) {
                // A table counts only as a direct child of spreadsheet. Testing depth > 0 first
                // keeps the parent index from going below zero.
                if (name == "table" && depth > 0 && names[static_cast<std::size_t>(depth) - 1] == "spreadsheet") {
                    tableDepth = depth;
                    tableFull = false;
                    tableName = reader.attribute("table:name");
                    sheet = {};
                    if (empty) {
                        sheet.name = tableName ? *tableName : "Sheet" + Numbers::decimal(sheets.size() + 1);
                        sheets.push_back(std::move(sheet));
                        tableDepth = -1;
                    }
                }
                break;
            }
            if (rowDepth < 0) {
                // Rows are accepted at any depth inside the table, so those wrapped in header or
                // group elements are found too.
                if (name == "table-row") {
                    rowDepth = depth;
                    const auto repeat = whole(reader.attribute("table:number-rows-repeated"));
                    // Zero is kept and makes endRow discard the row; a negative or unreadable
                    // count becomes 1. For cells below, zero becomes 1 as well.
                    rowRepeat = repeat && *repeat >= 0 ? *repeat : 1;
                    if (empty) endRow();
                }
                break;
            }
            if (cellDepth < 0) {
                // Cells hidden under a merged one are read too, so that the cells after them keep
                // their columns.
                if (depth == rowDepth + 1 && (name == "table-cell" || name == "covered-table-cell")) {
                    cellDepth = depth;
                    const auto repeat = whole(reader.attribute("table:number-columns-repeated"));
                    cell.repeat = repeat && *repeat >= 1 ? *repeat : 1;
                    const std::string type = reader.attribute("office:value-type").value_or("");
                    cell.fromParagraphs = false;
                    if (type == "float" || type == "percentage" || type == "currency") {
                        cell.cell = {reader.attribute("office:value").value_or(""), DocCell::Kind::number};
                        shortestNumber(cell.cell.text);
                    } else if (type == "date") {
                        std::string value = reader.attribute("office:date-value").value_or("");
                        // "2024-01-31T10:00:00" becomes "2024-01-31 10:00:00", the layout
                        // excelDate gives for a date with a time.
                        std::replace(value.begin(), value.end(), 'T', ' ');
                        cell.cell = {std::move(value), DocCell::Kind::date};
                    } else if (type == "time") {
                        // Time values are durations such as "PT10H30M00S" and are kept as written,
                        // as text.
                        cell.cell = {reader.attribute("office:time-value").value_or(""), DocCell::Kind::string};
                    } else if (type == "boolean") {
                        const bool yes = reader.attribute("office:boolean-value") == std::optional<std::string>("true");
                        cell.cell = {yes ? "TRUE" : "FALSE", DocCell::Kind::boolean};
                    } else {
                        cell.fromParagraphs = true;
                    }
                    if (empty) endCell();
                }
                break;
            }
            if (paragraphDepth < 0) {
                // Only a p directly in the cell counts, which leaves out paragraphs of an
                // annotation placed beside it. A self-closing p still adds an entry and so keeps a
                // blank line.
                if (depth == cellDepth + 1 && name == "p") {
                    if (cell.fromParagraphs) cell.paragraphs.emplace_back();
                    if (!empty) paragraphDepth = depth;
                }
                break;
            }
            if (skipDepth >= 0) break;
            if (name == "annotation") {
                // Everything up to the end of the annotation is ignored, so a comment's words do
                // not mix with the cell's text.
                if (!empty) skipDepth = depth;
            } else if (name == "s") {
                // An s element stands for several spaces: no readable count means 1, a negative
                // one gives none, and large ones stop at maxSpaces.
                const auto count = whole(reader.attribute("text:c"));
                const std::int64_t spaces = count ? std::clamp<std::int64_t>(*count, 0, maxSpaces) : 1;
                appendText(std::string(static_cast<std::size_t>(spaces), ' '));
            } else if (name == "tab") {
                appendText("\t");
            } else if (name == "line-break") {
                appendText("\n");
            }
            break;
        }
        case Xml::Reader::Step::endElement:
            names.resize(static_cast<std::size_t>(depth));
            if (depth == skipDepth) skipDepth = -1;
            else if (depth == paragraphDepth) paragraphDepth = -1;
            else if (depth == cellDepth) endCell();
            else if (depth == rowDepth) endRow();
            else if (depth == tableDepth) {
                // A table without a name is numbered by its place in the list, so the first
                // becomes "Sheet1".
                sheet.name = tableName ? *tableName : "Sheet" + Numbers::decimal(sheets.size() + 1);
                sheet.trim();
                sheets.push_back(std::move(sheet));
                sheet = {};
                tableDepth = -1;
            }
            break;
        case Xml::Reader::Step::text:
            if (skipDepth < 0) appendText(reader.text());
            break;
        case Xml::Reader::Step::other: break;
        }
    }
}

// Days from 0001-01-01 to 1970-01-01 style civil arithmetic (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so the leap day falls at its end and the month formula
    // needs no special case. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
// day 1 and month 1; the last line then turns March-based 1969 into 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates toward zero, so negative values are lowered by 146096 first to round down
    // to the right era.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

std::string two(std::int64_t value) {
    std::string text = Numbers::decimal(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string four(std::int64_t value) {
    std::string text = Numbers::decimal(value);
    while (text.size() < 4) text.insert(text.begin(), '0');
    return text;
}

} // namespace

// The parsed column is 1-based with 0 for no letters, so "B12" yields 2 and the result is 1.
std::optional<std::int64_t> columnIndex(std::string_view reference) {
    const ColumnLetters::Lead lead = ColumnLetters::leading(reference, true);
    if (lead.overflow || lead.column == 0) return std::nullopt;
    return lead.column - 1;
}

std::optional<std::string> excelDate(double serial, bool date1904) {
    if (!std::isfinite(serial)) return std::nullopt;
    // 25,569 and 24,107 are the serials of 1970-01-01 in the 1900 and 1904 date systems. In the
    // 1900 system 45000.5 is 19,431.5 days after it and becomes "2023-03-15 12:00:00". Rounding
    // before the split lets a time just short of midnight carry into the next day.
    const double seconds = std::round((serial - (date1904 ? 24'107 : 25'569)) * 86'400.0);
    static const double first = static_cast<double>(daysFromCivil(1, 1, 1)) * 86'400.0;
    static const double last = static_cast<double>(daysFromCivil(9999, 12, 31)) * 86'400.0 + 86'399.0;
    // The range is checked while the value is still a double, so the cast below cannot overflow.
    if (!(seconds >= first && seconds <= last)) return std::nullopt;
    const auto total = static_cast<std::int64_t>(seconds);
    std::int64_t days = total / 86'400, rest = total % 86'400;
    // Before 1970 the remainder is negative. Second -1 gives day 0 and rest -1, which becomes day
    // -1 and 86,399, or 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86'400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    const std::string date = four(year) + "-" + two(month) + "-" + two(day);
    const std::string time = two(rest / 3600) + ":" + two(rest / 60 % 60) + ":" + two(rest % 60);
    // The whole-number test comes first, so serial 0 is a date and not midnight; 0.25 gives
    // "06:00:00".
    if (serial == std::floor(serial)) return date;
    if (serial < 1) return time;
    return date + " " + time;
}

// Needs a workbook part with a root element. Missing relationships, shared strings or styles are
// tolerated and leave their tables empty.
std::vector<DocSheet> readXLSX(const DocZipReader& package) {
    const auto workbookBytes = package.data("xl/workbook.xml");
    if (!workbookBytes || !mayHoldRoot(*workbookBytes)) throw DocError(noWorkbookText);
    const Xml::Document workbook = tree(*workbookBytes);
    if (!workbook.root()) throw DocError(noWorkbookText);

    std::map<std::string, std::string> targets;
    if (const auto rels = package.data("xl/_rels/workbook.xml.rels")) {
        const Xml::Document doc = tree(*rels);
        if (doc.root())
            for (const Xml::Node& rel : DocXML::children(doc.root(), "Relationship")) {
                const auto id = DocXML::attr(rel, "Id");
                const auto target = DocXML::attr(rel, "Target");
                if (id && target) targets[*id] = DocZipReader::resolve(*target, "xl/workbook.xml");
            }
    }

    Budget budget;
    std::vector<std::string> strings;
    try {
        if (const auto bytes = package.data("xl/sharedStrings.xml")) strings = sharedStrings(*bytes, budget);
    } catch (const Xml::XmlError&) {
        throw DocError(badXMLText);
    }
    std::vector<bool> styles;
    if (const auto bytes = package.data("xl/styles.xml")) styles = dateStyles(*bytes);

    std::vector<bool> placed(strings.size(), false);
    // date1904 starts false and is settled just below, before any worksheet is read, since
    // finishCell converts dates at once.
    XLSXContext context{strings, styles, false, budget, placed};
    const auto descendantsOf = DocXML::descendants(workbook.root(), "workbookPr");
    if (!descendantsOf.empty()) {
        const auto flag = DocXML::attr(descendantsOf.front(), "date1904");
        context.date1904 = flag == std::optional<std::string>("1") || flag == std::optional<std::string>("true");
    }

    std::vector<DocSheet> sheets;
    std::optional<std::vector<std::string>> numbered;
    for (const Xml::Node& entry : DocXML::descendants(workbook.root(), "sheet")) {
        DocSheet sheet;
        sheet.name = DocXML::attr(entry, "name").value_or("Sheet" + Numbers::decimal(sheets.size() + 1));
        std::optional<std::string> part;
        // The relationship id is found by its ending, as the namespace prefix may differ between
        // files. sheetId has no colon and does not match.
        for (const Xml::Attribute& attribute : entry.attributes())
            if (attribute.qualifiedName.ends_with(":id")) {
                const auto found = targets.find(attribute.value);
                if (found != targets.end()) part = found->second;
                break;
            }
        // Without a known target, the sheet falls back to the numbered worksheet part at the
        // position of the sheets kept so far. The list is fetched once, on first need, and a
        // position past its end skips the entry.
        if (!part) {
            if (!numbered) numbered = package.matching("^xl/worksheets/sheet[0-9]+\\.xml$");
            if (sheets.size() >= numbered->size()) continue;
            part = (*numbered)[sheets.size()];
        }
        const auto bytes = package.data(*part);
        if (!bytes) continue;
        try {
            worksheetRows(*bytes, sheet, context);
        } catch (const Xml::XmlError&) {
            // A part with no root element is skipped like a missing one.
            if (!mayHoldRoot(*bytes)) continue;
            throw DocError(badXMLText);
        }
        sheet.trim();
        sheets.push_back(std::move(sheet));
    }
    if (sheets.empty()) throw DocError(noSheetText);
    return sheets;
}

std::vector<DocSheet> readODS(const DocZipReader& package) {
    const auto content = package.data("content.xml");
    if (!content || !mayHoldRoot(*content)) throw DocError(noContentText);
    std::vector<DocSheet> sheets;
    try {
        // Sheets are filled by reference, but a parse error throws before they are returned, so no
        // partial list gets out.
        readTables(*content, sheets);
    } catch (const Xml::XmlError&) {
        throw DocError(badXMLText);
    }
    if (sheets.empty()) throw DocError(noSheetText);
    return sheets;
}

std::vector<DocSheet> read(const fs::path& file, const FormatID& format, const CancelToken* cancel) {
    const std::string& id = format.raw;
    if (id == "xlsx" || id == "xlsm" || id == "xltx" || id == "ods") {
        const DocZipReader package(file, cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
        return id == "ods" ? readODS(package) : readXLSX(package);
    }
    if (id == "csv" || id == "tsv") {
        // rows lives outside the block so that the decoded text is freed before the typed sheet is
        // built from it, which lowers peak memory.
        std::vector<std::vector<std::string>> rows;
        {
            const std::string text = DocFiles::decode(DocFiles::read(file, DocFiles::documentCap));
            rows = DocCSV::parse(text, id == "tsv" ? std::optional<char>('\t') : std::nullopt);
        }
        return {DocSheet::fromStrings(file.stem().string(), std::move(rows), true)};
    }
    throw DocError(notReadableText);
}

} // namespace KestCore::DocSheetIO
