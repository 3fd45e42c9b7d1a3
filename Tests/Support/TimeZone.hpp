#pragma once
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace KestTest {

// Runs `body` with the process in the given time zone (a zone name or a POSIX TZ text).
template <class F> void inZone(const char* zone, F&& body) {
    const char* saved = std::getenv("TZ");
    const std::string keep = saved ? saved : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    body();
    if (saved) ::setenv("TZ", keep.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

// A moment given in UTC.
inline std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

} // namespace KestTest
