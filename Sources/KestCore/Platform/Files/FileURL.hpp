#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::FileURL {

// "file:///home/me/a%20b.png": the absolute path, percent-encoded byte by byte
// except for the characters a URL path may carry as they are. A relative path
// is taken from the current folder; `folder` adds the trailing "/".
std::string encode(const std::filesystem::path& path, bool folder = false);

// The path of a "file:" URL with an empty or "localhost" host; nothing for any
// other text (another scheme, a query or fragment, a bad or NUL escape, a
// character that must have been escaped). A trailing "/" is dropped.
std::optional<std::filesystem::path> decode(std::string_view url);

} // namespace KestCore::FileURL
