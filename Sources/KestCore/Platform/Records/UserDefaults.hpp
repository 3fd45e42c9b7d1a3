#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::UserDefaults {

// applicationFolder()/defaults.json: one JSON object of small values by key.
std::filesystem::path defaultPath();

// The whole object. A missing file is empty; an unreadable or broken one throws
// (FileError, JsonError), so no caller mistakes it for "no values".
Json load(const std::filesystem::path& file = defaultPath());
// One key's value; absent when the key is not there.
std::optional<Json> value(std::string_view key, const std::filesystem::path& file = defaultPath());
// Sets the keys of `values` (an object), keeping the others, in one atomic write.
// A file that cannot be read or decoded is never overwritten: this throws instead.
void write(const Json& values, const std::filesystem::path& file = defaultPath());
// Removes the key, keeping the others; a missing key writes nothing. Throws as write does.
void remove(std::string_view key, const std::filesystem::path& file = defaultPath());

} // namespace KestCore::UserDefaults
