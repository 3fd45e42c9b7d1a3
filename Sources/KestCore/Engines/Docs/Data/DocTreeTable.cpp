/*
 * Converts between nested values and rows of text cells. On the way out, table asks records for
 * the list of records, flattens each into dotted keys and lines the leaves up under a shared
 * header. On the way back, tree splits dotted headers into paths, infers a typed value from each
 * cell and nests it through setFrom. Columns keep the order in which their keys first appear.
 */
#include "KestCore/Engines/Docs/Data/DocTreeTable.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <unordered_set>

namespace KestCore::DocTreeTable {

namespace {

// tree nests one level per header part, and setFrom recurses once per part, so this also bounds
// that recursion. A header with more parts stays one flat key.
constexpr std::size_t maxNestedParts = 31;

std::string joined(const std::vector<std::string>& path, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (i > from) out.push_back('.');
        out += path[i];
    }
    return out;
}

// Walks down the path, moving each nested object out, filling it and putting it back under the
// same key. If a value that is not an object already sits on the way, it is kept and the rest of
// the path becomes one dotted key: with a = 1 present, the path a, b stores "a.b" beside it.
void setFrom(DocObject& object, const std::vector<std::string>& path, std::size_t from, DocValue value) {
    const std::string& key = path[from];
    if (from + 1 == path.size()) {
        object.set(key, std::move(value));
        return;
    }
    DocObject inner;
    if (DocValue* present = object.find(key)) {
        DocObject* nested = present->object();
        if (!nested) {
            object.set(joined(path, from), std::move(value));
            return;
        }
        inner = std::move(*nested);
    }
    setFrom(inner, path, from + 1, std::move(value));
    object.set(key, DocValue(std::move(inner)));
}

} // namespace

std::vector<DocValue> records(const DocValue& value) {
    if (const DocArray* array = value.array()) return *array;
    const DocObject* object = value.object();
    if (!object) return {value};
    const DocArray* only = nullptr;
    std::size_t arrays = 0;
    for (const auto& [key, member] : object->pairs())
        if (const DocArray* array = member.array()) {
            ++arrays;
            only = array;
        }
    // A second member beside the array is taken as side data and left out; with three or more
    // members the object itself is the record.
    if (arrays == 1 && object->size() <= 2) return *only;
    if (object->size() == 1 && object->pairs().front().second.object()) {
        std::vector<DocValue> inner = records(object->pairs().front().second);
        // A single inner record is not unwrapped, so the outer key stays visible in the column
        // names.
        if (inner.size() > 1) return inner;
    }
    return {value};
}

void flatten(const DocValue& value, const std::string& prefix, DocObject& flat) {
    // An empty object counts as a leaf, as does an array, so its key still gets a column.
    if (const DocObject* object = value.object(); object && !object->empty()) {
        for (const auto& [key, member] : object->pairs())
            flatten(member, prefix.empty() ? key : prefix + "." + key, flat);
        return;
    }
    flat.set(prefix.empty() ? "value" : prefix, value);
}

Table table(const DocValue& value) {
    const std::vector<DocValue> list = records(value);
    Table out;
    const bool allArrays = std::all_of(list.begin(), list.end(), [](const DocValue& v) { return v.array(); });
    // This also holds for an empty list, which therefore gives a table without even a header row.
    if (allArrays) {
        for (const DocValue& record : list) {
            std::vector<std::string> row;
            for (const DocValue& element : *record.array()) row.push_back(element.scalarText());
            out.push_back(std::move(row));
        }
        return out;
    }
    std::vector<DocObject> flats(list.size());
    std::vector<std::string> columns;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        flatten(list[i], "", flats[i]);
        for (const auto& [key, leaf] : flats[i].pairs())
            if (seen.insert(key).second) columns.push_back(key);
    }
    out.push_back(columns);
    for (const DocObject& flat : flats) {
        std::vector<std::string> row;
        row.reserve(columns.size());
        for (const std::string& column : columns) {
            const DocValue* leaf = flat.find(column);
            row.push_back(leaf ? leaf->scalarText() : std::string());
        }
        out.push_back(std::move(row));
    }
    return out;
}

DocValue tree(const Table& rows) {
    DocArray out;
    if (rows.size() < 2) return DocValue(std::move(out));
    const std::vector<std::string>& header = rows.front();
    std::vector<std::vector<std::string>> paths;
    paths.reserve(header.size());
    for (const std::string& name : header) {
        std::vector<std::string> pieces;
        // Empty pieces are dropped, so "a..b" gives a and b. The last piece sets at to size + 1,
        // which ends the loop.
        for (std::size_t at = 0; at <= name.size();) {
            std::size_t end = name.find('.', at);
            if (end == std::string::npos) end = name.size();
            if (end > at) pieces.push_back(name.substr(at, end - at));
            at = end + 1;
        }
        paths.push_back(std::move(pieces));
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        DocObject object;
        for (std::size_t i = 0; i < header.size(); ++i) {
            // A row shorter than the header is filled with empty strings; cells beyond the header
            // are ignored.
            const std::string cell = i < rows[r].size() ? rows[r][i] : std::string();
            DocValue value = DocValue::infer(cell);
            if (paths[i].size() >= 2 && paths[i].size() <= maxNestedParts)
                setFrom(object, paths[i], 0, std::move(value));
            else
                object.set(header[i].empty() ? "column" + Numbers::decimal(static_cast<std::int64_t>(i) + 1)
                                             : header[i],
                           std::move(value));
        }
        out.push_back(DocValue(std::move(object)));
    }
    return DocValue(std::move(out));
}

void set(DocObject& object, const std::vector<std::string>& path, DocValue value) {
    if (path.empty()) return;
    setFrom(object, path, 0, std::move(value));
}

} // namespace KestCore::DocTreeTable
