/*
 * Converts between structured data and table formats, for the general case by reading the input
 * into one DocValue tree and writing that tree in the target format. convert chooses the route:
 * contacts, calendars, plain text, and HAR or property lists bound for CSV have their own table
 * functions, while other pairs run read and then write. Rows is the shape shared by the table
 * routes, and csvText turns it into the file's text. The whole output is built in memory before
 * the file is written, so a failure while reading or formatting leaves the output path untouched.
 */
#include "KestCore/Engines/Docs/Data/DocDataEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Data/DocICal.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Engines/Docs/Data/DocPropertyList.hpp"
#include "KestCore/Engines/Docs/Data/DocTOML.hpp"
#include "KestCore/Engines/Docs/Data/DocTreeTable.hpp"
#include "KestCore/Engines/Docs/Data/DocVCard.hpp"
#include "KestCore/Engines/Docs/Data/DocXMLTree.hpp"
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <algorithm>
#include <optional>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr const char* unreadableText = "데이터로 읽을 수 없는 형식이에요.";
constexpr const char* unwritableText = "이 형식으로는 저장할 수 없어요.";
constexpr const char* noRootText = "XML 루트 요소가 없어요.";
constexpr const char* noEntriesText = "HAR 파일의 log.entries를 찾지 못했어요.";

using Rows = DocDataEngine::Rows;

// The callback may be empty, and calling an empty std::function would throw.
void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

std::string text(const fs::path& file) { return DocFiles::decode(DocFiles::read(file, DocFiles::documentCap)); }

std::string csvText(const Rows& rows) { return DocCSV::write(rows, ',', true); }

// Blank after spaces and tabs (Unicode space separators included) are gone.
bool blank(std::string_view piece) {
    // An ASCII byte other than space or tab settles the answer at once. Bytes from 0x80 up only
    // clear `ascii`, so trimSpaces runs just for pieces whose ASCII part is all spaces and tabs.
    // An empty piece is blank.
    bool ascii = true;
    for (char c : piece) {
        if (c == ' ' || c == '\t') continue;
        if (static_cast<unsigned char>(c) < 0x80) return false;
        ascii = false;
    }
    return ascii || Unicode::trimSpaces(piece).empty();
}

// The pieces between line breaks of every kind; CR LF leaves an empty piece.
std::vector<std::string_view> lineBreakPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length in bytes of the break at `i`, or 0 for none: LF, VT, FF and CR take one byte,
        // U+0085 two, U+2028 and U+2029 three. The size is tested before each look ahead, so a
        // sequence cut off by the end of the text is not read past it.
        std::size_t width = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (!width) {
            ++i;
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    // The rest after the last break is added even when empty, so "a\n" gives "a" and an empty
    // piece, and empty text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

DocValue jsonLines(std::string_view text) {
    DocArray values;
    std::int64_t position = 0;
    for (std::string_view piece : lineBreakPieces(text)) {
        if (blank(piece)) continue;
        ++position;
        try {
            values.push_back(DocJSON::parse(piece));
        } catch (const DocError&) {
            throw DocError("JSON Lines " + Numbers::decimal(position) + "번째 줄을 읽지 못했어요.");
        }
    }
    return DocValue(std::move(values));
}

DocValue xmlTree(std::string_view bytes) {
    // Optional so that it can be filled inside the try and still live after it; `root` is a node
    // of this document and is used further down.
    std::optional<Xml::Document> document;
    try {
        document.emplace(Xml::Document::parse(bytes));
    } catch (const Xml::XmlError&) {
        throw DocError(DocXML::malformedText);
    }
    const Xml::Node root = document->root();
    if (!root) throw DocError(noRootText);
    std::string name = root.qualifiedName();
    if (name.empty()) name = "root";
    // The tree keeps the root's name as the single key of an outer object, so `<a>` becomes an
    // object with one member "a".
    DocObject object;
    object.set(name, DocXMLTree::element(root, 0));
    return DocValue(std::move(object));
}

std::string jsonLinesText(const DocValue& value) {
    // An array gives a line per element as it stands; other values are first turned into records.
    // `records` is a named local because `list` may refer to it until the end.
    const std::vector<DocValue> records = value.array() ? std::vector<DocValue>{} : DocTreeTable::records(value);
    const DocArray& list = value.array() ? *value.array() : records;
    std::string out;
    // Line breaks go between the records and one more follows the last, so an empty list still
    // gives a single line break.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += '\n';
        DocJSON::write(out, list[i], false, 0);
    }
    out += '\n';
    return out;
}

// Recurses once per nesting level, two spaces deeper each time. An object with a = [1, {b: 2}]
// prints "a:", then "[0] 1" and "[1]" indented by two, then "b: 2" indented by four. An empty
// container inside another leaves only its key or index line.
void emit(std::string& out, const DocValue& value, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    auto container = [](const DocValue& v) { return v.array() || v.object(); };
    if (const DocArray* array = value.array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            const DocValue& item = (*array)[i];
            out += indent + "[" + Numbers::decimal(static_cast<std::int64_t>(i)) + "]";
            if (container(item)) {
                out += '\n';
                emit(out, item, depth + 1);
            } else {
                out += " " + item.scalarText() + "\n";
            }
        }
    } else if (const DocObject* object = value.object()) {
        for (const auto& [key, member] : object->pairs()) {
            out += indent + key + ":";
            if (container(member)) {
                out += '\n';
                emit(out, member, depth + 1);
            } else {
                out += " " + member.scalarText() + "\n";
            }
        }
    } else {
        out += indent + value.scalarText() + "\n";
    }
}

const DocObject& member(const DocObject& object, std::string_view key) {
    // A shared empty object stands in for a missing or non-object member, so lookups can be
    // chained without null checks. Being static, it outlives the call that returns a reference to
    // it.
    static const DocObject none;
    const DocValue* found = object.find(key);
    return found && found->object() ? *found->object() : none;
}

std::string cell(const DocObject& object, std::string_view key) {
    const DocValue* found = object.find(key);
    return found ? found->scalarText() : std::string();
}

// Counts cells against the table budget as rows are made.
struct CellCount {
    std::int64_t cells = 0;
    // Called after each row, so an oversized table stops soon after passing the budget; a total
    // exactly at the budget still passes.
    void add(std::size_t n) {
        cells += static_cast<std::int64_t>(n);
        if (cells > docCellBudget) throw DocError(docTableTooLargeText);
    }
};

// Empty cells are kept: "a,,b" gives three and an empty line gives one, so the number of cells
// equals fieldCount for the same line. Quotes have no meaning here.
std::vector<std::string> splitAt(std::string_view line, char delimiter) {
    std::vector<std::string> cells;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(delimiter, start);
        cells.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return cells;
        start = end + 1;
    }
}

std::size_t fieldCount(std::string_view line, char delimiter) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), delimiter)) + 1;
}

// Matches x 10 >= lines x 8: at least 80 %, in whole numbers.
bool mostly(std::size_t matches, std::size_t lines) { return matches * 10 >= lines * 8; }

// Two spaces or more part the columns and a single one stays inside its cell: "New York   30"
// gives "New York" and "30". Empty pieces are dropped, so a wider gap adds no column, but neither
// does a column left blank.
std::vector<std::string> alignedCells(std::string_view line) {
    std::vector<std::string> cells;
    std::string_view rest = trimmedSpacesAndTabs(line);
    while (true) {
        const std::size_t gap = rest.find("  ");
        const std::string_view piece = trimmedSpacesAndTabs(rest.substr(0, gap));
        if (!piece.empty()) cells.emplace_back(piece);
        if (gap == std::string_view::npos) return cells;
        rest.remove_prefix(gap + 2);
    }
}

Rows plistTable(const DocValue& value) {
    // An array or a value with several records becomes an ordinary table. Anything else is
    // flattened into one key and value row per leaf, which avoids a single very wide row.
    if (value.array() || DocTreeTable::records(value).size() > 1) return DocTreeTable::table(value);
    DocObject flat;
    DocTreeTable::flatten(value, "", flat);
    Rows rows{{"key", "value"}};
    for (const auto& [key, leaf] : flat.pairs()) rows.push_back({key, leaf.scalarText()});
    return rows;
}

} // namespace

const std::vector<ConversionEdge>& DocDataEngine::edgeList() {
    // Built once, on the first call; initialisation of a static local is thread-safe, and callers
    // share the same list afterwards.
    static const std::vector<ConversionEdge> list = [] {
        auto edges = ConversionEdge::matrix(DocEdges::f("json jsonl yaml toml xml csv"),
                                            DocEdges::f("json jsonl yaml toml xml csv"), 10);
        struct Row {
            const char* from;
            const char* to;
            int cost;
            bool directOnly;
        };
        // Each pair needs a route in convert: either a branch of its own there, or a source that
        // read knows and a target that write knows. An edge without one would be offered and then
        // fail with a DocError.
        static constexpr Row more[] = {
            {"vcf", "csv", 10, false},    {"csv", "vcf", 10, true},    {"ics", "csv", 10, false},
            {"csv", "ics", 10, true},     {"har", "json", 10, false},  {"har", "csv", 10, false},
            {"plist", "json", 10, false}, {"plist", "csv", 10, false}, {"plist", "txt", 10, false},
            {"json", "plist", 12, false}, {"txt", "csv", 10, true},
        };
        for (const Row& row : more) {
            ConversionEdge edge;
            edge.from = FormatID(row.from);
            edge.to = FormatID(row.to);
            edge.cost = row.cost;
            edge.directOnly = row.directOnly;
            edges.push_back(edge);
        }
        return edges;
    }();
    return list;
}

DocValue DocDataEngine::read(const fs::path& file, std::string_view format) {
    if (format == "json" || format == "har") return DocJSON::parse(text(file));
    if (format == "jsonl") return jsonLines(text(file));
    if (format == "yaml") return DocYAML::parse(text(file));
    if (format == "toml") {
        const std::string decoded = text(file);
        std::string_view body = decoded;
        // The byte order mark is not part of the TOML text, so it is skipped. `body` is a view
        // into `decoded`, which has to stay alive through the parse.
        if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
        return DocValue(DocTOML::parse(body));
    }
    // The parser gets the raw bytes, because an XML declaration may name an encoding that would no
    // longer be true of text already decoded.
    if (format == "xml") return xmlTree(DocFiles::read(file, DocFiles::documentCap));
    if (format == "csv") return DocTreeTable::tree(DocCSV::parse(text(file)));
    if (format == "plist") {
        DocPlist list = DocPropertyList::read(DocFiles::read(file, DocFiles::documentCap));
        return DocValue::from(std::move(list));
    }
    throw DocError(unreadableText);
}

std::string DocDataEngine::write(const DocValue& value, std::string_view format) {
    if (format == "json") {
        std::string out = DocJSON::write(value, true, 0);
        out += '\n';
        return out;
    }
    if (format == "jsonl") return jsonLinesText(value);
    if (format == "yaml") return DocYAML::write(value);
    if (format == "toml") return DocTOML::write(value);
    if (format == "xml") return DocXMLTree::write(value);
    if (format == "csv") return csvText(DocTreeTable::table(value));
    if (format == "txt") return treeText(value);
    if (format == "plist") return DocPropertyList::write(foundation(value));
    throw DocError(unwritableText);
}

DocPlist DocDataEngine::foundation(const DocValue& value) {
    DocPlist out;
    switch (value.kind()) {
    case DocValue::Kind::boolean: out.node = *value.boolean(); break;
    case DocValue::Kind::integer: out.node = *value.integer(); break;
    case DocValue::Kind::real: out.node = value.real()->value; break;
    case DocValue::Kind::string: out.node = *value.string(); break;
    // Property lists have no null, so it becomes an empty string and the key or array place is
    // kept.
    case DocValue::Kind::null: out.node = std::string(); break;
    case DocValue::Kind::array: {
        std::vector<DocPlist> items;
        items.reserve(value.array()->size());
        for (const DocValue& item : *value.array()) items.push_back(foundation(item));
        out.node = std::move(items);
        break;
    }
    case DocValue::Kind::object: {
        DocPlist::Dictionary members;
        members.reserve(value.object()->size());
        for (const auto& [key, member] : value.object()->pairs()) members.push_back({key, foundation(member)});
        out.node = std::move(members);
        break;
    }
    }
    return out;
}

std::string DocDataEngine::treeText(const DocValue& value) {
    std::string out;
    emit(out, value, 0);
    return out;
}

Rows DocDataEngine::harTable(const DocValue& value) {
    const DocValue* log = value.object() ? value.object()->find("log") : nullptr;
    const DocValue* entries = log && log->object() ? log->object()->find("entries") : nullptr;
    // A missing "log", a "log" that is no object and "entries" that is no array all end in the
    // same message; an empty array is fine and gives the header row alone.
    if (!entries || !entries->array()) throw DocError(noEntriesText);
    Rows rows{{"startedDateTime", "method", "url", "status", "mimeType", "bodySize", "time", "serverIPAddress"}};
    for (const DocValue& item : *entries->array()) {
        const DocObject* entry = item.object();
        // An entry that is not an object gives no row, whereas an object lacking some fields gives
        // a row with empty cells.
        if (!entry) continue;
        const DocObject& request = member(*entry, "request");
        const DocObject& response = member(*entry, "response");
        const DocObject& content = member(response, "content");
        // The size of the content is preferred to the response's own bodySize. The presence of the
        // key decides, not its value, so a content size of 0 is still used.
        const std::string size = content.find("size")        ? cell(content, "size")
                                 : response.find("bodySize") ? cell(response, "bodySize")
                                                             : std::string();
        rows.push_back({cell(*entry, "startedDateTime"), cell(request, "method"), cell(request, "url"),
                        cell(response, "status"), cell(content, "mimeType"), size, cell(*entry, "time"),
                        cell(*entry, "serverIPAddress")});
    }
    return rows;
}

// Guesses the columns in three stages: a delimiter that fits most lines, then columns aligned with
// spaces, then one cell per line. An earlier stage that fits ends the search, so plain prose
// without a regular pattern ends up as a single column.
Rows DocDataEngine::textTable(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    // Drops a CR only when an LF follows; a lone CR stays in its line.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) unified += text[i];
    std::vector<std::string_view> kept;
    // Views into `unified`, kept untrimmed.
    for (std::size_t start = 0; start <= unified.size();) {
        // A missing final line break gives npos, which the min turns into the end of the text;
        // `start` then passes the size and the loop ends.
        const std::size_t end = std::min(unified.find('\n', start), unified.size());
        const std::string_view line = std::string_view(unified).substr(start, end - start);
        // Trimming serves the blank test alone. The line is kept whole because a leading tab marks
        // an empty first cell, and losing it would change the field count.
        if (!trimmedSpacesAndTabs(line).empty()) kept.push_back(line);
        start = end + 1;
    }
    if (kept.empty()) return {};
    const std::size_t sample = std::min<std::size_t>(kept.size(), 50);

    CellCount count;
    for (char delimiter : {'\t', ',', ';', '|'}) {
        // The first line sets the expected count, and a delimiter absent from it is passed over.
        // With 50 lines sampled, 40 must agree (400 >= 400), while 39 are too few (390).
        // Candidates are tried in the order listed and the first to pass wins.
        const std::size_t first = fieldCount(kept[0], delimiter);
        if (first < 2) continue;
        std::size_t matches = 0;
        for (std::size_t i = 0; i < sample; ++i) matches += fieldCount(kept[i], delimiter) == first;
        if (!mostly(matches, sample)) continue;
        // Joined again from the kept lines, so the CSV parser sees no blank ones.
        std::string joined;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i) joined += '\n';
            joined += kept[i];
        }
        try {
            return DocCSV::parse(joined, delimiter);
        } catch (const DocError&) {
            // An unpaired quote: the plain split below still gives the columns.
        }
        Rows rows;
        for (std::string_view line : kept) {
            rows.push_back(splitAt(line, delimiter));
            count.add(rows.back().size());
        }
        return rows;
    }

    // Unlike the delimiter test, this one compares all the lines with the first, as they have to
    // be split anyway.
    Rows rows;
    std::size_t matches = 0;
    for (std::string_view line : kept) {
        rows.push_back(alignedCells(line));
        count.add(rows.back().size());
        matches += rows.back().size() == rows[0].size();
    }
    // A first line of one cell would match other unsplit lines just as well, so it must have at
    // least two for the layout to count as aligned.
    if (rows[0].size() > 1 && mostly(matches, rows.size())) return rows;
    rows.clear();
    for (std::string_view line : kept) rows.push_back({std::string(line)});
    return rows;
}

std::vector<fs::path> DocDataEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                             CancelToken& cancel) const {
    DocRun::check(request, false);
    report(progress, 0.1);
    const std::string& from = request.edge.from.raw;
    const std::string& to = request.edge.to.raw;
    std::string out;
    // The named pairs must come before the general branch: read has no case for vcf, ics or txt,
    // write has none for vcf or ics, and HAR and property lists would lose their own CSV layouts.
    if (from == "vcf" && to == "csv") {
        out = csvText(DocVCard::table(text(request.input)));
    } else if (from == "csv" && to == "vcf") {
        out = DocVCard::write(DocCSV::parse(text(request.input)));
    } else if (from == "ics" && to == "csv") {
        out = csvText(DocICal::table(text(request.input)));
    } else if (from == "csv" && to == "ics") {
        out = DocICal::write(DocCSV::parse(text(request.input)));
    } else if (from == "har" && to == "csv") {
        out = csvText(harTable(read(request.input, "har")));
    } else if (from == "txt" && to == "csv") {
        out = csvText(textTable(text(request.input)));
    } else if (from == "plist" && to == "csv") {
        out = csvText(plistTable(read(request.input, "plist")));
    } else {
        const DocValue value = read(request.input, from);
        // A cancellation between parsing and formatting stops the work before the output is built.
        cancel.check();
        report(progress, 0.6);
        out = write(value, to);
    }
    // The job makes the placed result durable.
    FileIO::writeAtomically(request.output, out, 0644, 0700, FileIO::Durability::whenPlaced);
    // Reported only once the file has been written, so a failed write never shows as complete.
    report(progress, 1.0);
    return {request.output};
}

} // namespace KestCore
