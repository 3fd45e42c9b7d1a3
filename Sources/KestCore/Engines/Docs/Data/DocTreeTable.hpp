#pragma once
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include <string>
#include <string_view>
#include <vector>

// Value trees as tables of dotted-path columns, and tables back as trees.
namespace KestCore::DocTreeTable {

using Table = std::vector<std::vector<std::string>>;

// The records a value stands for: an array's elements, the one array of a
// small object ({"items": [...]}, {"meta": {...}, "items": [...]}), the
// records of a lone inner object when there are several, else the value.
std::vector<DocValue> records(const DocValue& value);

// A header of the columns in order of first appearance, then one row per
// record; records that are all arrays give their rows without a header.
Table table(const DocValue& value);

// Adds the leaves of `value` to `flat`, keyed by their dotted paths below `prefix`.
void flatten(const DocValue& value, const std::string& prefix, DocObject& flat);

// An array of one object per row after the header; dotted headers of 2 to 31
// parts nest.
DocValue tree(const Table& table);

// Stores `value` at the key path inside `object`; `path` is not empty.
void set(DocObject& object, const std::vector<std::string>& path, DocValue value);

} // namespace KestCore::DocTreeTable
