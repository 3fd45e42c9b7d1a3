#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace KestCore::SetAside {

enum class How { move, copy };

// Keeps `file` in its own folder as "<stem><seconds><extension>", or with
// "-2", "-3", ... after the seconds when that name is taken; never replaces
// anything. Answers the new path, or nothing with the errno value in `error`.
std::optional<std::filesystem::path> keep(const std::filesystem::path& file, std::string_view stem,
                                          std::int64_t seconds, How how, int& error);

// Like keep with How::copy, but the bytes come from `content` (the file a
// link at `file` leads to): the copy is a file beside `file`, never a link.
std::optional<std::filesystem::path> keepCopyOf(const std::filesystem::path& file, const std::filesystem::path& content,
                                                std::string_view stem, std::int64_t seconds, int& error);

// Whole seconds since 1970.
std::int64_t unixSeconds();

} // namespace KestCore::SetAside
