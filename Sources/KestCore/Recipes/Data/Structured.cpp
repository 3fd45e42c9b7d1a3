/*
 * Converts between tables, JSON, GPX and GeoJSON, with an id choosing the converter; mesh and
 * package ids are handed on to other code. Delimited text goes through one scanner that reports
 * fields and row ends to callbacks, which either stream into JSON or collect a table. CSV output
 * shares one cell writer, so quoting is the same for all of it. The converters here build their
 * result in memory and write it as their last step, so an error thrown on the way comes before any
 * output.
 */
#include "KestCore/Recipes/Data/Structured.hpp"

#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Xml/XmlWalk.hpp"
#include "KestCore/Recipes/Data/DataFiles.hpp"
#include "KestCore/Recipes/Data/Meshes.hpp"

#include <set>

namespace KestCore::Structured {

namespace {

// Takes a whole character, so CR LF arrives as one unit and counts as one break. The longer byte
// strings are the UTF-8 forms of U+0085, U+2028 and U+2029.
bool isLineBreak(std::string_view c) {
    return c == "\n" || c == "\r" || c == "\r\n" || c == "\v" || c == "\f" || c == "\xC2\x85" || c == "\xE2\x80\xA8" ||
           c == "\xE2\x80\xA9";
}

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The user-perceived characters of the text, in order. Two ASCII bytes other
// than CR LF always have a character boundary between them, so the text is
// cut there into pieces of bounded size, and pieces of ASCII alone need no
// break iterator at all.
template <class Visit> void characters(std::string_view text, Visit&& visit) {
    constexpr std::size_t piece = 1 << 16;
    std::size_t start = 0;
    while (start < text.size()) {
        // A piece starts at 65536 bytes, or whatever is left, and its end moves forward until it
        // stands between two ASCII bytes that are not CR LF. Text without such a place stays in
        // one piece.
        std::size_t end = std::min(text.size(), start + piece);
        while (end < text.size() &&
               !(ascii(text[end - 1]) && ascii(text[end]) && !(text[end - 1] == '\r' && text[end] == '\n')))
            ++end;
        const std::string_view part = text.substr(start, end - start);
        bool plain = true;
        for (char c : part)
            if (!ascii(c)) {
                plain = false;
                break;
            }
        if (plain) {
            for (std::size_t i = 0; i < part.size(); ++i) {
                // CR LF is given out as one character of length 2. Looking inside the piece is
                // enough, because the cut above does not separate the pair.
                const std::size_t length = part[i] == '\r' && i + 1 < part.size() && part[i + 1] == '\n' ? 2 : 1;
                visit(part.substr(i, length));
                i += length - 1;
            }
        } else {
            for (std::string_view character : Graphemes::split(part)) visit(character);
        }
        start = end;
    }
}

// One CSV text written as it goes: every cell quoted, rows joined by CR LF.
class CsvOut {
public:
    // Call this before a row's cells. The break goes in front of every row but the first, so the
    // text does not end in one.
    void row() {
        if (!firstRow_) out += "\r\n";
        firstRow_ = false;
        firstCell_ = true;
    }
    void cell(std::string_view text) {
        if (!firstCell_) out += ',';
        firstCell_ = false;
        appendCSVCell(out, text);
    }
    std::string out;

private:
    bool firstRow_ = true, firstCell_ = true;
};

const JsonText::WriteOptions prettyJSON{2, true}, compactJSON{-1, true};

// Every field becomes a JSON string, numbers included, so "a,1" turns into a row holding "a" and
// "1".
void tableToJSON(std::string_view separator, const fs::path& input, const fs::path& output) {
    const std::string text = read(input);
    // The rows go straight into the text the JSON writer would make of them.
    std::string out = "[";
    bool firstRow = true, firstCell = true;
    scan(
        text, separator,
        [&](std::string&& field) {
            // The row's bracket is opened by its first field, which works because scan reports at
            // least one field before each row end.
            if (firstCell) {
                out += firstRow ? "\n  [" : ",\n  [";
                firstRow = false;
            } else {
                out += ',';
            }
            firstCell = false;
            out += "\n    ";
            JsonText::appendString(out, field, prettyJSON);
        },
        [&] {
            out += "\n  ]";
            firstCell = true;
        });
    // With no rows the brackets close on the same line and the output is "[]".
    out += firstRow ? "]" : "\n]";
    DataFiles::write(output, out);
}

void jsonToCSV(const fs::path& input, const fs::path& output) {
    const Json value = JsonText::parseKeepingNumbers(read(input));
    if (!value.is_array()) throw WorkError("JSON 배열을 선택하세요.");
    // Both flags start true and fall at the first item that does not fit. An empty array keeps
    // both, takes the object branch and gives an empty text.
    bool objects = true, arrays = true;
    std::int64_t cells = 0;
    for (const Json& item : value) {
        objects = objects && item.is_object();
        arrays = arrays && item.is_array();
        if (arrays) cells += static_cast<std::int64_t>(item.size());
    }
    CsvOut csv;
    if (objects) {
        // The header is the union of all keys in sorted order. [{"b":1},{"a":2}] gives the header
        // a, b and then the rows "", 1 and 2, "".
        std::set<std::string> keys;
        for (const Json& item : value) {
            // The size is checked after each object, before any row is written. The extra 1 stands
            // for the header: 3 keys and 10 objects are 33 cells.
            for (const auto& [key, unused] : item.items()) keys.insert(key);
            // Padding every object to every key is what can outgrow the input.
            if (static_cast<std::int64_t>(keys.size()) * (static_cast<std::int64_t>(value.size()) + 1) >
                tableCellBudget)
                throw WorkError(tableTooLargeText);
        }
        csv.row();
        for (const std::string& key : keys) csv.cell(key);
        for (const Json& item : value) {
            csv.row();
            for (const std::string& key : keys) {
                const auto found = item.find(key);
                // A key the object lacks gives an empty cell, the same as a null value.
                csv.cell(scalar(found == item.end() ? nullptr : &*found));
            }
        }
    } else if (arrays) {
        if (cells > tableCellBudget) throw WorkError(tableTooLargeText);
        for (const Json& item : value) {
            csv.row();
            for (const Json& element : item) csv.cell(scalar(&element));
        }
    } else {
        throw WorkError("JSON 배열을 선택하세요.");
    }
    DataFiles::write(output, csv.out);
}

void gpxToGeoJSON(const fs::path& input, const fs::path& output) {
    const Xml::Document document = Xml::Document::parse(read(input));
    Json features = Json::array();
    XmlWalk::descendants(document.node(), [&](const Xml::Node& node) {
        if (!node.isElement()) return;
        const std::string name = XmlWalk::localName(node);
        // Waypoints, track points and route points all become separate Point features in document
        // order.
        if (name != "wpt" && name != "trkpt" && name != "rtept") return;
        // Only finite decimals: GeoJSON has no place for "nan", "inf" or hexadecimal.
        const auto lon = Numbers::parseDouble(node.attribute("lon").value_or(""));
        const auto lat = Numbers::parseDouble(node.attribute("lat").value_or(""));
        // A point without two usable coordinates is left out, and the conversion fails only if no
        // point remains.
        if (!lon || !lat) return;
        const Xml::Node label = XmlWalk::child(node, "name");
        // GeoJSON puts longitude before latitude, so the pair must keep this order.
        Json feature = {{"type", "Feature"},
                        {"properties", {{"name", label ? XmlWalk::text(label) : std::string()}}},
                        {"geometry", {{"type", "Point"}, {"coordinates", Json::array({*lon, *lat})}}}};
        features.push_back(std::move(feature));
    });
    if (features.empty()) throw WorkError("좌표를 찾지 못했어요.");
    const Json collection = {{"type", "FeatureCollection"}, {"features", std::move(features)}};
    DataFiles::write(output, JsonText::write(collection, prettyJSON));
}

void geoJSONToCSV(const fs::path& input, const fs::path& output) {
    const Json value = JsonText::parse(read(input));
    CsvOut csv;
    csv.row();
    for (const char* head : {"name", "longitude", "latitude"}) csv.cell(head);
    bool any = false;
    // value.end() stands for "not found". Input without a proper feature list skips the loop and
    // ends in the error for having no points.
    const auto features = value.is_object() ? value.find("features") : value.end();
    const bool usable = features != value.end() && features->is_array() &&
                        std::all_of(features->begin(), features->end(), [](const Json& f) { return f.is_object(); });
    if (usable) {
        for (const Json& feature : *features) {
            const auto geometry = feature.find("geometry");
            bool point = geometry != feature.end() && geometry->is_object();
            const Json* coordinates = nullptr;
            if (point) {
                const auto type = geometry->find("type");
                const auto found = geometry->find("coordinates");
                // The order of the tests matters: found is dereferenced only after it is known to
                // exist, and its size and number checks protect the reads of items 0 and 1 below.
                point = type != geometry->end() && *type == "Point" && found != geometry->end() && found->is_array() &&
                        found->size() >= 2 &&
                        std::all_of(found->begin(), found->end(), [](const Json& n) { return n.is_number(); });
                coordinates = point ? &*found : nullptr;
            }
            // One feature that is not a Point stops the whole conversion, so no feature is dropped
            // in silence.
            if (!point) throw WorkError("Point 피처 컬렉션을 선택하세요.");
            std::string name;
            // A name that is missing or not a string leaves the cell empty.
            if (const auto properties = feature.find("properties");
                properties != feature.end() && properties->is_object())
                if (const auto label = properties->find("name"); label != properties->end() && label->is_string())
                    name = label->get<std::string>();
            csv.row();
            csv.cell(name);
            // Further numbers, such as an altitude, are ignored.
            csv.cell(Numbers::dataText((*coordinates)[0].get<double>()));
            csv.cell(Numbers::dataText((*coordinates)[1].get<double>()));
            any = true;
        }
    }
    if (!any) throw WorkError("점 피처가 없어요.");
    DataFiles::write(output, csv.out);
}

} // namespace

std::string read(const fs::path& path) {
    return DataFiles::readText(path, textLimit, "32MB 이하의 텍스트를 선택하세요.");
}

void scan(std::string_view text, std::string_view separator, const std::function<void(std::string&&)>& field,
          const std::function<void()>& rowEnd) {
    // The field being built, with its quotes already removed. The text "a""b",c gives the fields
    // a"b and c.
    std::string current;
    bool quoted = false, quoteWaits = false, rowHasCells = false;
    characters(text, [&](std::string_view c) {
        // A quote inside quotes is one quote when another follows, else the closing one.
        if (quoteWaits) {
            quoteWaits = false;
            if (c == "\"") {
                current += '"';
                return;
            }
            // The earlier quote was the closing one. The current character has not been used yet,
            // so it falls through and may end the field or the row.
            quoted = false;
        }
        if (c == "\"") {
            // Whether this quote closes the field or is half of a pair depends on the next
            // character, so the decision waits.
            if (quoted) quoteWaits = true;
            else quoted = true;
        } else if (!quoted && c == separator) {
            field(std::move(current));
            // The callback may or may not have moved the string out, so it is cleared explicitly
            // before the next field.
            current.clear();
            rowHasCells = true;
        } else if (!quoted && isLineBreak(c)) {
            // Every line break ends a field and a row, so a blank line is a row with one empty
            // field.
            field(std::move(current));
            current.clear();
            rowEnd();
            rowHasCells = false;
        } else {
            current += c;
        }
    });
    // The text ended right after a closing quote, so no following character came to settle it.
    if (quoteWaits) quoted = false;
    if (quoted) throw WorkError("닫지 않은 따옴표가 있어요.");
    // Delivers a last row that has no line break. "a,b\n" adds nothing here, while "a," still gets
    // its empty second cell because a separator was seen.
    if (rowHasCells || !current.empty()) {
        field(std::move(current));
        rowEnd();
    }
}

Table table(std::string_view text, std::string_view separator) {
    Table rows;
    Row row;
    scan(
        text, separator, [&](std::string&& cell) { row.push_back(std::move(cell)); },
        [&] { rows.push_back(std::exchange(row, {})); });
    return rows;
}

// A null pointer and a JSON null both give empty text. Strings come without JSON quotes; the rest
// is compact JSON, so true stays true and a nested array becomes its JSON text.
std::string scalar(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return JsonText::write(*value, compactJSON);
}

// Quotes inside are doubled, so a"b becomes "a""b". Since the cell is quoted whatever it holds,
// commas and line breaks need no special care.
void appendCSVCell(std::string& out, std::string_view cell) {
    out += '"';
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string csvText(const Table& table) {
    CsvOut csv;
    for (const Row& row : table) {
        csv.row();
        for (const std::string& cell : row) csv.cell(cell);
    }
    // A member is not moved automatically on return, so without std::move the whole text would be
    // copied.
    return std::move(csv.out);
}

void writeCSV(const Table& table, const fs::path& path) { DataFiles::write(path, csvText(table)); }

void run(std::string_view id, const fs::path& input, const fs::path& output, const fs::path& work,
         const CancelQuery& cancelled) {
    // An id not matched here goes to runPackage, which throws if it does not know it either. The
    // work folder and the cancel query are used on that path alone.
    if (id.starts_with("mesh-")) Meshes::convert(input, output);
    else if (id == "csv-json") tableToJSON(",", input, output);
    else if (id == "tsv-json") tableToJSON("\t", input, output);
    else if (id == "json-csv") jsonToCSV(input, output);
    else if (id == "geo-points") gpxToGeoJSON(input, output);
    else if (id == "geo-coordinates") geoJSONToCSV(input, output);
    else runPackage(id, input, output, work, cancelled);
}

} // namespace KestCore::Structured
