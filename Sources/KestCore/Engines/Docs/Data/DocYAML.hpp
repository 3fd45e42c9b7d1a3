#pragma once
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include <string>
#include <string_view>

// The YAML that configuration and data files use: block mappings and
// sequences by indentation, flow collections, plain, quoted and block
// scalars, anchors, aliases and merge keys. Only the first document is read.
namespace KestCore::DocYAML {

// Throws DocError.
DocValue parse(std::string_view text);

// Block-style text ending with a line feed, read back by `parse` to the same tree.
std::string write(const DocValue& value);

// The text of a scalar for the writer; containers give compact JSON.
std::string scalar(const DocValue& value);
// Whether a key or string value must be written quoted to read back as itself.
bool needsQuote(std::string_view text);

// One line without its comment, trimmed.
std::string stripComment(std::string_view line);

} // namespace KestCore::DocYAML
