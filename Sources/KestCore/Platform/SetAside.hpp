#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace KestCore::SetAside {

std::int64_t unixSeconds();

// Moves a file that does not decode out of the way, beside itself, as
// "<kind>.broken-<secs>.json" ("settings.broken-1700000000.json"), then "-2",
// "-3", … on a clash; an earlier set-aside file is never replaced. Answers the
// new path, or nothing with `error` set to the errno value.
std::optional<std::filesystem::path> brokenFile(const std::filesystem::path& file, std::string_view kind,
                                                std::int64_t nowSeconds, int& error);

} // namespace KestCore::SetAside
