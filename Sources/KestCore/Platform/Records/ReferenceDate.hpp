#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace KestCore {

// Dates the app's files keep: whole microseconds, so that a date survives its
// trip through a JSON number (seconds since 2001-01-01 00:00:00 UTC) unchanged.
using StoredDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

namespace ReferenceDate {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
inline constexpr std::int64_t unixOffset = 978307200;

StoredDate stored(std::chrono::system_clock::time_point date);
StoredDate now();

double seconds(StoredDate date);
Json toJson(StoredDate date);
// A number of seconds within ±10¹¹ (some three thousand years); anything else fails with JsonError.
StoredDate fromJson(const Json& value, const std::string& path);

} // namespace ReferenceDate
} // namespace KestCore
