#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Reading and writing the whole files of the built-in data conversions.
namespace KestCore::DataFiles {

// The bytes of a file of at most `maxBytes`; a larger file, or one whose size
// cannot be read, fails with WorkError `tooLarge` before anything is read.
// Other read failures are FileError.
std::string read(const fs::path& path, std::uint64_t maxBytes, const char* tooLarge);
// The same, and the bytes must be UTF-8 (else WorkError "UTF-8 텍스트가 아니에요.").
std::string readText(const fs::path& path, std::uint64_t maxBytes, const char* tooLarge);

// The result, whole or not at all.
void write(const fs::path& path, std::string_view bytes);

} // namespace KestCore::DataFiles
