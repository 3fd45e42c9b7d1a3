/*
 * Turns sheets of text cells into XLSX or ODS packages. XLSX has two routes that share appendRow
 * and packageParts: xlsxEntries builds each part whole, keeps texts inline and hands the entries
 * to a sink, while XLSXStream deflates rows as they arrive and puts texts in a shared table. In
 * the stream the sheets come first, and close() then writes the shared table and the parts that
 * name the sheets, since both are known only then. ODS is one content.xml built in memory, then
 * zipped. Row and column limits go through rowsToWrite, except in the stream, which counts its own
 * rows.
 */
#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Formats/Packages/OOXMLNames.hpp"
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Formats/Sheets/SheetNames.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/XmlText.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <unordered_map>

namespace KestCore::DocSheetIO {

namespace {

constexpr std::string_view xlsxDeclaration = OOXMLNames::declaration;
constexpr std::string_view odsDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view mainNS = OOXMLNames::spreadsheetNS;
using OOXMLNames::packageRelNS;
using OOXMLNames::relNS;
constexpr std::string_view odsMime = "application/vnd.oasis.opendocument.spreadsheet";
// Starts with a space because it is appended straight after a root element's name; content.xml and
// styles.xml both use it.
constexpr std::string_view odsNamespaces = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                                           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                                           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                                           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                                           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                                           " office:version=\"1.3\"";

// A finite decimal, the only numbers both workbook formats take: no
// hexadecimal, infinity or not-a-number words.
bool finiteDecimal(std::string_view text) {
    return DocCell::isDecimal(text, {SIZE_MAX, true, true}) && Numbers::parseDouble(text).has_value();
}

// -?(0|[1-9][0-9]{0,14})(\.[0-9]+)? on the text trimmed of spaces and tabs.
std::optional<std::string_view> patternNumber(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    // The 15-digit limit keeps whole numbers within what a double holds exactly. " 42 " gives "42"
    // and "-0.50" passes, but "007" and a 16-digit card or account number stay text, so no digit
    // is lost.
    if (!DocCell::isDecimal(t, {15, false, false})) return std::nullopt;
    // A view into the caller's text, valid only as long as that text is.
    return t;
}

// The first `limit` UTF-16 units, cut between scalars.
std::string_view cutUnits(std::string_view text, std::size_t limit) {
    // A scalar above 0xFFFF takes two units (a surrogate pair). With limit 2, "a" followed by an
    // emoji gives 1, then 1 + 2 = 3, so only "a" is kept; with limit 3 both are.
    std::size_t units = 0, at = 0;
    while (at < text.size()) {
        const auto [scalar, length] = Unicode::scalarAt(text, at);
        const std::size_t size = scalar > 0xFFFF ? 2 : 1;
        if (units + size > limit) break;
        units += size;
        at += length;
    }
    return text.substr(0, at);
}

// Rows and columns past the limits: refused, or (when cutting) the sizes to write.
std::size_t rowsToWrite(const DocSheet& sheet, bool cut) {
    // One row that is too wide puts the whole sheet over, just as too many rows do. The result
    // covers rows only: when cutting, each row's width is cut later by cellsToWrite.
    const bool over = static_cast<std::int64_t>(sheet.rows.size()) > maxRows ||
                      std::any_of(sheet.rows.begin(), sheet.rows.end(), [](const DocCellRow& row) {
                          return static_cast<std::int64_t>(row.size()) > maxColumns;
                      });
    if (over && !cut) throw DocError(overLimitsText);
    return std::min<std::size_t>(sheet.rows.size(), static_cast<std::size_t>(maxRows));
}

std::size_t cellsToWrite(const DocCellRow& row) {
    return std::min<std::size_t>(row.size(), static_cast<std::size_t>(maxColumns));
}

// More than a sheet's part takes, reserved at once: growing a part of
// hundreds of megabytes by doubling would hold it twice for a moment, and
// pages reserved but never written cost no memory.
std::size_t partEstimate(const DocSheet& sheet) {
    std::size_t bytes = 4096;
    for (const DocCellRow& row : sheet.rows) {
        bytes += 64;
        // Six bytes for each text byte is the length of an escape such as &quot;, and 128 stands
        // for the cell's tags: a 10-byte text counts 188. The sum is only used to reserve, so a
        // string that outgrows it still grows as usual.
        for (const DocCell& cell : row) bytes += cell.text.size() * 6 + 128;
    }
    return bytes;
}

// Texts written once in the shared table and named by number in the cells,
// as spreadsheet programs write them; past its budget new texts go inline,
// so a sheet of unique texts cannot hold them all twice.
class SharedStrings {
public:
    static constexpr std::size_t maxBytes = std::size_t{64} << 20;
    static constexpr std::size_t maxCount = 4'000'000;

    std::optional<std::uint32_t> index(std::string_view text) {
        // Counted before the lookup so that old and new texts both count, and taken back when the
        // text goes inline, because the table's count attribute covers only cells that refer to
        // it. The cells "a", "b", "a" get 0, 1, 0, with three uses of two texts.
        ++uses_;
        if (const auto found = index_.find(text); found != index_.end()) return found->second;
        // A text already in the table is found above even when the budget is spent. One refusal
        // does not close the table either: a later, shorter text may still fit under maxBytes.
        if (bytes_ + text.size() > maxBytes || texts_.size() >= maxCount) {
            --uses_;
            return std::nullopt;
        }
        bytes_ += text.size();
        const std::string& kept = texts_.emplace_back(text);
        const auto number = static_cast<std::uint32_t>(texts_.size() - 1);
        // The key must view the deque's copy, not `text`, whose memory belongs to the caller and
        // may be gone by the next call.
        index_.emplace(kept, number);
        return number;
    }
    bool empty() const { return texts_.empty(); }
    std::size_t uses() const { return uses_; }
    const std::deque<std::string>& texts() const { return texts_; }

private:
    // A deque keeps each text where it is, so the index can view it.
    std::deque<std::string> texts_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::size_t bytes_ = 0, uses_ = 0;
};

// The namespace goes between the first two pieces. worksheet() and XLSXStream::sheet both build
// their opening from these, so the two routes give the same frame around the rows.
constexpr std::string_view worksheetHead = "<worksheet xmlns=\"";
constexpr std::string_view worksheetOpen = "\"><sheetData>";
constexpr std::string_view worksheetTail = "</sheetData></worksheet>";

// One row's XML; texts go to `shared` when there is one, else inline.
void appendRow(std::string& out, std::size_t r, const DocCellRow& row, const WorkbookOptions& options,
               SharedStrings* shared) {
    // `r` counts from 0, while rows in the file count from 1.
    const std::string number = Numbers::decimal(static_cast<std::int64_t>(r) + 1);
    out += "<row r=\"";
    out += number;
    out += "\">";
    const std::size_t cellCount = cellsToWrite(row);
    for (std::size_t c = 0; c < cellCount; ++c) {
        const DocCell& cell = row[c];
        // Leaving a cell out moves nothing, since each written cell carries its own reference:
        // "a", "", "c" in the first row gives A1 and C1. A row with no text still gets its empty
        // row element.
        if (cell.text.empty()) continue;
        const std::string reference = ColumnLetters::letters(static_cast<std::int64_t>(c)) + number;
        std::optional<std::string_view> value;
        // byPattern looks at the text alone, so a text cell holding "42" becomes a number. byKind
        // needs both the number kind and a valid decimal; a number cell that fails the check falls
        // through and is written as text.
        if (options.numbers == WorkbookOptions::Numbers::byPattern) value = patternNumber(cell.text);
        else if (cell.kind == DocCell::Kind::number && finiteDecimal(cell.text)) value = cell.text;
        if (value) {
            out += "<c r=\"" + reference + "\"><v>";
            // Needs no escaping, as both checks above admit only decimals.
            out += *value;
            out += "</v></c>";
        } else if (cell.kind == DocCell::Kind::boolean && options.numbers == WorkbookOptions::Numbers::byKind) {
            out += "<c r=\"" + reference + "\" t=\"b\"><v>";
            // Only the exact spelling "TRUE" counts as true; other text in a boolean cell, "true"
            // included, is written as 0.
            out += cell.text == "TRUE" ? "1" : "0";
            out += "</v></c>";
        } else {
            // Cut before the lookup, so texts that differ only past the limit share one table
            // entry.
            const std::string_view text =
                options.maxTextUnits ? cutUnits(cell.text, options.maxTextUnits) : std::string_view(cell.text);
            // Without a table, or when the table refuses the text, the cell carries the text
            // itself. Both forms may stand in the same sheet.
            if (const auto index = shared ? shared->index(text) : std::nullopt) {
                out += "<c r=\"" + reference + "\" t=\"s\"><v>";
                out += Numbers::decimal(static_cast<std::int64_t>(*index));
                out += "</v></c>";
                continue;
            }
            // xml:space="preserve" keeps blanks at the ends of the text, which readers may
            // otherwise drop.
            out += "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            out += XmlText::escape(text, false, true);
            out += "</t></is></c>";
        }
    }
    out += "</row>";
}

std::string worksheet(const DocSheet& sheet, const WorkbookOptions& options) {
    const std::size_t rowCount = rowsToWrite(sheet, options.cutOverLimits);
    std::string out;
    out.reserve(partEstimate(sheet));
    out += xlsxDeclaration;
    out += worksheetHead;
    out += mainNS;
    out += worksheetOpen;
    for (std::size_t r = 0; r < rowCount; ++r) appendRow(out, r, sheet.rows[r], options, nullptr);
    out += worksheetTail;
    return out;
}

// The fixed style sheet of every workbook we write; cells name no style.
std::string styleSheet() {
    // The count attributes must agree with the elements that follow them. A cell that names no
    // style gets the first cellXfs entry, the plain one. Spreadsheet programs keep the first two
    // fills, none and gray125, for themselves, so a new fill goes after them.
    std::string out(xlsxDeclaration);
    out += "<styleSheet xmlns=\"";
    out += mainNS;
    out += "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
    return out;
}

// ODF collapses runs of blanks in a paragraph; they are spelled out so the
// text reads back as written. A space stays literal only after a character.
void appendParagraphText(std::string& out, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n' || c == '\t') {
            // Spreadsheet programs keep a cell's lines as paragraphs; a line
            // break inside one is lost on their way to delimited text.
            out += c == '\n' ? "</text:p><text:p>" : "<text:tab/>";
            ++at;
            continue;
        }
        if (c == ' ') {
            // The whole run is taken at once, so the character before it is never a space. "a",
            // three spaces, "b" gives one literal space and a text:s with a count of 2; the same
            // three at the start of a line give a count of 3.
            std::size_t end = at;
            while (end < text.size() && text[end] == ' ') ++end;
            std::size_t count = end - at;
            if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\t') {
                out.push_back(' ');
                --count;
            }
            if (count == 1) out += "<text:s/>";
            else if (count > 1) out += "<text:s text:c=\"" + Numbers::decimal(std::int64_t(count)) + "\"/>";
            at = end;
            continue;
        }
        // text[at] is none of the three separators here, so `end` is past `at` and the loop moves
        // on. When no separator is left, min turns npos into the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \n\t", at), text.size());
        out += XmlText::escape(text.substr(at, end - at), false, true);
        at = end;
    }
}

// A run of empty cells becomes one element with a repeat count, which keeps wide, sparse tables
// small.
void emptyCells(std::string& out, std::size_t count) {
    if (count == 0) return;
    if (count == 1) out += "<table:table-cell/>";
    else
        out += "<table:table-cell table:number-columns-repeated=\"" +
               Numbers::decimal(static_cast<std::int64_t>(count)) + "\"/>";
}

void odsTable(std::string& out, const DocSheet& sheet, const std::string& name) {
    // ODS has no cutting option: a sheet past the limits throws here.
    const std::size_t rowCount = rowsToWrite(sheet, false);
    // Starts at 1 so that a sheet without cells still declares a column. As the widest row sets
    // it, `columns - used` below cannot wrap.
    std::size_t columns = 1;
    for (const DocCellRow& row : sheet.rows) columns = std::max(columns, row.size());
    out += "<table:table table:name=\"" + XmlText::escape(name, true, true) + "\">";
    out += "<table:table-column table:number-columns-repeated=\"" +
           Numbers::decimal(static_cast<std::int64_t>(columns)) + "\"/>";
    // A sheet without rows still gets one row with one empty cell.
    if (rowCount == 0) out += "<table:table-row><table:table-cell/></table:table-row>";
    for (std::size_t r = 0; r < rowCount; ++r) {
        const DocCellRow& row = sheet.rows[r];
        // Trailing empty cells are not written one by one but join the padding. In a table 5
        // columns wide, the row "a", "", "" has used = 1 and ends with one cell repeated 4 times.
        std::size_t used = row.size();
        while (used > 0 && row[used - 1].text.empty()) --used;
        out += "<table:table-row>";
        for (std::size_t c = 0; c < used; ++c) {
            const DocCell& cell = row[c];
            if (cell.text.empty()) {
                out += "<table:table-cell/>";
                continue;
            }
            if (cell.kind == DocCell::Kind::boolean) {
                out += "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"";
                out += cell.text == "TRUE" ? "true" : "false";
                out += "\">";
            } else if (cell.kind == DocCell::Kind::number && finiteDecimal(cell.text)) {
                // The attribute holds the value that programs calculate with; the paragraph below
                // holds the text they show. A number cell that is not a finite decimal becomes a
                // string cell instead.
                out += "<table:table-cell office:value-type=\"float\" office:value=\"" + cell.text + "\">";
            } else {
                out += "<table:table-cell office:value-type=\"string\">";
            }
            out += "<text:p>";
            appendParagraphText(out, cell.text);
            out += "</text:p></table:table-cell>";
        }
        emptyCells(out, columns - used);
        out += "</table:table-row>";
    }
    out += "</table:table>";
}

} // namespace

std::vector<std::string> sheetNames(const std::vector<DocSheet>& sheets, const WorkbookOptions& options) {
    std::set<std::string> used;
    std::vector<std::string> names;
    names.reserve(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The number is the sheet's position among all sheets, not among the unnamed ones: with
        // the default options, an unnamed second sheet falls back to "Sheet2". `used` lives across
        // the loop, which is what keeps the names distinct.
        std::string fallback = options.fallbackName;
        if (options.numberFallback) fallback += Numbers::decimal(static_cast<std::int64_t>(i) + 1);
        names.push_back(SheetNames::next(sheets[i].name, used, fallback));
    }
    return names;
}

namespace {

// The parts around the sheets: types, relationships, the workbook and the
// styles; with `shared`, the shared-string table's entries too.
void packageParts(const std::vector<std::string>& names, bool shared, const EntrySink& add) {
    // Sheet n is names[n - 1], and its part must have the path that sheetPartName(n) gives, here
    // and in the relationships below.
    const std::size_t count = names.size();
    std::string types(xlsxDeclaration);
    types += "<Types xmlns=\"";
    types += OOXMLNames::contentTypesNS;
    types += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    if (shared)
        types += "<Override PartName=\"/xl/sharedStrings.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    for (std::size_t n = 1; n <= count; ++n)
        types += "<Override PartName=\"/xl/worksheets/sheet" + Numbers::decimal(std::int64_t(n)) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";
    add("[Content_Types].xml", types, true);

    std::string rels(xlsxDeclaration);
    rels += "<Relationships xmlns=\"";
    rels += packageRelNS;
    rels += "\"><Relationship Id=\"rId1\" Type=\"";
    rels += relNS;
    rels += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    add("_rels/.rels", rels, true);

    std::string workbook(xlsxDeclaration);
    workbook += "<workbook xmlns=\"";
    workbook += mainNS;
    workbook += "\" xmlns:r=\"";
    workbook += relNS;
    workbook += "\"><sheets>";
    // The r:id here is looked up in workbook.xml.rels, so both loops must number the sheets alike:
    // sheet n is rIdn in each.
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string id = Numbers::decimal(std::int64_t(n));
        workbook += "<sheet name=\"" + XmlText::escape(names[n - 1], true, true) + "\" sheetId=\"" + id +
                    "\" r:id=\"rId" + id + "\"/>";
    }
    workbook += "</sheets></workbook>";
    add("xl/workbook.xml", workbook, true);

    std::string workbookRels(xlsxDeclaration);
    workbookRels += "<Relationships xmlns=\"";
    workbookRels += packageRelNS;
    workbookRels += "\">";
    // Targets are relative to the xl folder, unlike the part names in the content types, which
    // start at the package root.
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string id = Numbers::decimal(std::int64_t(n));
        workbookRels += "<Relationship Id=\"rId" + id + "\" Type=\"" + std::string(relNS) +
                        "/worksheet\" Target=\"worksheets/sheet" + id + ".xml\"/>";
    }
    // Styles and shared strings take the ids after the sheets, so none clash: with three sheets
    // they are rId4 and rId5.
    workbookRels += "<Relationship Id=\"rId" + Numbers::decimal(std::int64_t(count) + 1) + "\" Type=\"" +
                    std::string(relNS) + "/styles\" Target=\"styles.xml\"/>";
    if (shared)
        workbookRels += "<Relationship Id=\"rId" + Numbers::decimal(std::int64_t(count) + 2) + "\" Type=\"" +
                        std::string(relNS) + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    workbookRels += "</Relationships>";
    add("xl/_rels/workbook.xml.rels", workbookRels, true);

    add("xl/styles.xml", styleSheet(), true);
}

std::string sheetPartName(std::size_t n) { return "xl/worksheets/sheet" + Numbers::decimal(std::int64_t(n)) + ".xml"; }

} // namespace

void xlsxEntries(const std::vector<DocSheet>& given, const WorkbookOptions& options, const EntrySink& add) {
    // A workbook needs at least one sheet, so an empty list is written as one empty "Sheet1".
    static const std::vector<DocSheet> lone{DocSheet{"Sheet1", {}}};
    const std::vector<DocSheet>& sheets = given.empty() ? lone : given;
    // Refused before a byte is written.
    for (const DocSheet& sheet : sheets) rowsToWrite(sheet, options.cutOverLimits);
    // No shared table is declared, because worksheet() writes its texts inline.
    packageParts(sheetNames(sheets, options), false, add);
    // One worksheet is held in memory at a time. It is a temporary, so the sink must use or copy
    // the data before it returns.
    for (std::size_t n = 1; n <= sheets.size(); ++n) add(sheetPartName(n), worksheet(sheets[n - 1], options), true);
}

struct XLSXStream::State {
    explicit State(const fs::path& file, WorkbookOptions given) : zip(file), options(std::move(given)) {}
    DocZipWriter zip;
    WorkbookOptions options;
    SharedStrings shared;
    std::set<std::string> used;
    std::vector<std::string> names;
    std::string part; // of the open sheet, not yet deflated
    std::size_t rows = 0;
    bool open = false;

    // Passes the text on in pieces of 256 KiB or more rather than row by row; `always` sends
    // whatever is left at the end of an entry.
    void flush(bool always) {
        if (!always && part.size() < (std::size_t{256} << 10)) return;
        zip.append(part);
        part.clear();
    }
    void endSheet() {
        // Nothing to do when no sheet is open, which lets sheet() and close() call this without
        // asking. The tail must be flushed before the zip entry ends.
        if (!open) return;
        part += worksheetTail;
        flush(true);
        zip.end();
        open = false;
    }
};

XLSXStream::XLSXStream(const fs::path& file, WorkbookOptions options)
    : state_(std::make_unique<State>(file, std::move(options))) {}

// Defined here because unique_ptr can destroy State only where its type is complete.
XLSXStream::~XLSXStream() = default;

void XLSXStream::sheet(std::string_view name) {
    State& s = *state_;
    // The previous sheet's entry has to end before the next one begins, and its text must have
    // left `part`, which is overwritten below.
    s.endSheet();
    std::string fallback = s.options.fallbackName;
    if (s.options.numberFallback) fallback += Numbers::decimal(static_cast<std::int64_t>(s.names.size()) + 1);
    // The name is added first, as the part number is then simply the count of names: the first
    // sheet becomes sheet1.xml.
    s.names.push_back(SheetNames::next(std::string(name), s.used, fallback));
    s.zip.begin(sheetPartName(s.names.size()));
    s.open = true;
    s.rows = 0;
    s.part = xlsxDeclaration;
    s.part += worksheetHead;
    s.part += mainNS;
    s.part += worksheetOpen;
}

void XLSXStream::row(const DocCellRow& cells) {
    State& s = *state_;
    if (!s.open) sheet("Sheet1");
    // `rows` is the number already written, hence >=: after 1,048,576 rows the next one is over.
    const bool over = static_cast<std::int64_t>(s.rows) >= maxRows || static_cast<std::int64_t>(cells.size()) > maxColumns;
    if (over && !s.options.cutOverLimits) throw DocError(overLimitsText);
    // When cutting, rows past the last are dropped, while a row that is only too wide goes on and
    // loses its extra cells in appendRow.
    if (static_cast<std::int64_t>(s.rows) >= maxRows) return;
    appendRow(s.part, s.rows++, cells, s.options, &s.shared);
    s.flush(false);
}

void XLSXStream::close() {
    State& s = *state_;
    // Without any sheet or row call, the workbook still gets one empty sheet.
    if (s.names.empty()) sheet("Sheet1");
    s.endSheet();
    // Asked only after the last sheet has ended, when no more texts can join. With no shared text,
    // neither the table nor its type and relationship are written.
    const bool shared = !s.shared.empty();
    if (shared) {
        s.zip.begin("xl/sharedStrings.xml");
        s.part = xlsxDeclaration;
        s.part += "<sst xmlns=\"";
        s.part += mainNS;
        s.part += "\" count=\"" + Numbers::decimal(static_cast<std::int64_t>(s.shared.uses())) + "\" uniqueCount=\"" +
                  Numbers::decimal(static_cast<std::int64_t>(s.shared.texts().size())) + "\">";
        // The order of the deque is the numbering the cells already use, so it must not be sorted
        // or filtered here.
        for (const std::string& text : s.shared.texts()) {
            s.part += "<si><t xml:space=\"preserve\">";
            s.part += XmlText::escape(text, false, true);
            s.part += "</t></si>";
            s.flush(false);
        }
        s.part += "</sst>";
        s.flush(true);
        s.zip.end();
    }
    packageParts(s.names, shared,
                 [&](std::string_view name, std::string_view data, bool compress) { s.zip.add(name, data, compress); });
    s.zip.close();
}

void writeXLSX(const std::vector<DocSheet>& sheets, const fs::path& file) {
    // Checks every sheet before the stream is created, so a table over the limits is refused
    // before any output is made. The stream's own check would find it only on reaching the bad
    // row.
    for (const DocSheet& sheet : sheets) rowsToWrite(sheet, false);
    // The package is built beside the file and replaces it only when whole.
    XLSXStream stream(file);
    for (const DocSheet& sheet : sheets) {
        stream.sheet(sheet.name);
        for (const DocCellRow& row : sheet.rows) stream.row(row);
    }
    // Needed for the file to appear: an exception before this point leaves the target as it was.
    stream.close();
}

void writeODS(const std::vector<DocSheet>& sheets, const fs::path& file) {
    for (const DocSheet& sheet : sheets) rowsToWrite(sheet, false);
    const std::vector<std::string> names = sheetNames(sheets);
    std::size_t estimate = 4096;
    for (const DocSheet& sheet : sheets) estimate += partEstimate(sheet);
    std::string content;
    content.reserve(estimate);
    content += odsDeclaration;
    content += "<office:document-content";
    content += odsNamespaces;
    content += "><office:body><office:spreadsheet>";
    // names[i] belongs to sheets[i], as sheetNames gives one name per sheet in the same order.
    for (std::size_t i = 0; i < sheets.size(); ++i) odsTable(content, sheets[i], names[i]);
    content += "</office:spreadsheet></office:body></office:document-content>";

    std::string manifest(odsDeclaration);
    manifest += "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
                "manifest:media-type=\"";
    manifest += odsMime;
    manifest += "\"/><manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
                "</manifest:manifest>";
    std::string styles(odsDeclaration);
    styles += "<office:document-styles";
    styles += odsNamespaces;
    styles += "/>";

    // All the parts are ready by now, so the callback only zips them into the temporary file it is
    // given.
    FileIO::writeThrough(file, [&](const fs::path& temporary) {
        DocZipWriter zip(temporary);
        // ODF wants the mimetype entry first and uncompressed, so that a program can tell the
        // format from the first bytes of the file.
        zip.add("mimetype", odsMime, false);
        zip.add("META-INF/manifest.xml", manifest, true);
        zip.add("content.xml", content, true);
        zip.add("styles.xml", styles, true);
        zip.close();
    });
}

} // namespace KestCore::DocSheetIO
