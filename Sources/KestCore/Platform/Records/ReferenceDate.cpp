/*
 * Converts between clock times, whole-microsecond dates and JSON seconds, where unixOffset shifts
 * between the two epochs on the way out and back.
 */
#include "KestCore/Platform/Records/ReferenceDate.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <cmath>

namespace KestCore::ReferenceDate {

using std::chrono::microseconds;

StoredDate stored(std::chrono::system_clock::time_point date) { return std::chrono::floor<microseconds>(date); }

StoredDate now() { return stored(std::chrono::system_clock::now()); }

double seconds(StoredDate date) {
    std::int64_t micros = date.time_since_epoch().count() - unixOffset * 1'000'000;
    return static_cast<double>(micros) / 1e6;
}

Json toJson(StoredDate date) { return Json(seconds(date)); }

StoredDate fromJson(const Json& value, const std::string& path) {
    double s = JsonReader::decode<double>(value, path);
    // NaN compares false with 1e11, so isfinite must catch it. The bound keeps llround in range:
    // 1e11 seconds is 1e17 microseconds, which still fits 64 bits with the offset added.
    if (!std::isfinite(s) || std::fabs(s) > 1e11) throw JsonError("expected a date in range", path);
    auto micros = static_cast<std::int64_t>(std::llround(s * 1e6)) + unixOffset * 1'000'000;
    return StoredDate(microseconds(micros));
}

} // namespace KestCore::ReferenceDate
