#pragma once
// Calendar files (iCalendar) to an event table and a table back to an
// iCalendar 2.0 file, on the content-line tools of DocVCard.
#include "KestCore/Engines/Docs/Data/DocVCard.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::DocICal {

struct Split {
    std::string date, time;
    bool allDay = false, utc = false;
    bool operator==(const Split&) const = default;
};
Split split(std::string_view value);

// One row per complete event under the 10-column header. Never fails.
DocVCard::Table table(std::string_view text);

// A date and an optional time as "YYYYMMDD" or "YYYYMMDDTHHMMSS"; nothing
// when the date does not read or either lies off the calendar.
struct Stamp {
    std::string text;
    bool dateOnly = true;
};
std::optional<Stamp> stamp(std::string_view date, std::string_view time);

// iCalendar text with CR LF line ends. `now` is the DTSTAMP of every event;
// by default the current time. Throws DocError.
std::string write(const DocVCard::Table& rows, std::optional<std::time_t> now = std::nullopt);

} // namespace KestCore::DocICal
