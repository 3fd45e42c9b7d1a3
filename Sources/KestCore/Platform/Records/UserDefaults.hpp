#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::UserDefaults {

// applicationFolder()/defaults.json: one JSON object of small values by key.
std::filesystem::path defaultPath();

// The file is read once per process (StoredFile::open, at most
// StoredFile::settingsLimits) and kept; it is read again only when something
// else has replaced it since. A missing file is empty. A file that cannot be
// read, is no regular file, is too large or is no JSON object is set aside
// as "defaults.broken-<secs>.json" and reads as empty. One that cannot even
// be set aside throws (FileError) from every call, so that no caller mistakes
// it for "no values" and nothing writes over it.
Json load(const std::filesystem::path& file = defaultPath());
// One key's value; absent when the key is not there.
std::optional<Json> value(std::string_view key, const std::filesystem::path& file = defaultPath());
// Sets the keys of `values` (an object), keeping the others, in one atomic write.
void write(const Json& values, const std::filesystem::path& file = defaultPath());
// Removes the key, keeping the others; a missing key writes nothing. Throws as write does.
void remove(std::string_view key, const std::filesystem::path& file = defaultPath());

} // namespace KestCore::UserDefaults
