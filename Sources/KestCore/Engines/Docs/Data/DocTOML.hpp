#pragma once
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include <string>
#include <string_view>

// TOML documents as value trees and value trees as TOML: tables, dotted
// keys, arrays of tables, inline values. Dates and times stay text.
namespace KestCore::DocTOML {

// The root table; throws DocError with the line of the failure.
DocObject parse(std::string_view text);

// Plain keys first, then sub-tables and arrays of tables under headers. An
// array becomes the key "items", any other non-table the key "value".
std::string write(const DocValue& value);
// The inline form of one value.
std::string inlineText(const DocValue& value);

} // namespace KestCore::DocTOML
