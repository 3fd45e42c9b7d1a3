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

// Whole seconds since 1970.
std::int64_t unixSeconds();

} // namespace KestCore::SetAside
