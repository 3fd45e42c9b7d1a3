#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <string_view>

// Tidying JSON, and turning arrays into JSON Lines and back.
namespace KestCore::JsonReshape {

// Inputs must be smaller than this.
inline constexpr std::uint64_t inputLimit = 64'000'000;

// "json-lines": an array to one compact line per element; "lines-json": one
// value per line to a pretty array; any other id pretty-prints the value.
// Keys come out sorted, "/" as "\/", numbers as they were written. Throws
// WorkError, JsonError, FileError.
void write(std::string_view id, const fs::path& input, const fs::path& output);

} // namespace KestCore::JsonReshape
