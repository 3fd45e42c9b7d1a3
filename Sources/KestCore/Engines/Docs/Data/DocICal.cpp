/*
 * Turns iCalendar text into a table with one row per event, and such a table back into iCalendar
 * text. Reading unfolds the text into content lines, tracks which component each line belongs to,
 * and cuts date values into separate date and time cells. Writing finds its columns by header
 * name, reads each row's cells into compact stamps, and emits one event per row whose start can be
 * read. Both directions lean on DocVCard for folding, escaping and property parsing, and share the
 * column order fixed by the header names.
 */
#include "KestCore/Engines/Docs/Data/DocICal.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <array>
#include <chrono>
#include <cstdio>

namespace KestCore::DocICal {

namespace {

// substr throws when the start lies past the end, so that case gives an empty view here. A count
// reaching past the end is merely clipped.
std::string_view at(std::string_view text, std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string_view();
}

// The whole-number pieces of `text` cut at any of `separators`.
std::vector<std::int64_t> numbers(std::string_view text, std::string_view separators) {
    // Empty pieces and pieces that are no integer are dropped, so callers must check how many
    // numbers came back. "2025-01-31" cut at "-/." gives 2025, 1 and 31. A separator never reaches
    // the integer parser, so a date cut at "-" cannot yield a negative number.
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start)
            if (auto n = Numbers::parseInteger(text.substr(start, end - start))) out.push_back(*n);
        start = end + 1;
    }
    return out;
}

// Callers pass values already checked to lie between 0 and 60, so the result is exactly two
// digits.
std::string twoDigits(std::int64_t n) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(n));
    return buffer;
}

std::string yyyymmdd(std::chrono::year_month_day day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

// The order here must match the Col enum below, which indexes the cells of a row.
constexpr std::array<const char*, 10> headerNames{"Subject", "Start Date", "Start Time", "End Date",    "End Time",
                                                  "All Day", "Time Zone",  "Location",   "Description", "UID"};
enum Col { subject, startDate, startTime, endDate, endTime, allDay, timeZone, location, description, uid };

// A zone name as a parameter value: quoted when it holds a separator, and no
// character that could end the quotes or the line.
std::string zoneParameter(std::string_view zone) {
    std::string clean = DocVCard::flat(zone);
    std::erase(clean, '"');
    if (clean.find_first_of(";:,") != std::string::npos) return "\"" + clean + "\"";
    return clean;
}

// The date-only case comes first, so an all-day event never carries a zone. "UTC" is written as a
// trailing Z, another name as a TZID parameter, as in "DTSTART;TZID=Asia/Seoul:20250131T090000".
// With no zone the time stays floating, meaning local time wherever it is read.
std::string dt(const char* name, const Stamp& value, std::string_view zone) {
    if (value.dateOnly) return std::string(name) + ";VALUE=DATE:" + value.text;
    if (zone == "UTC") return std::string(name) + ":" + value.text + "Z";
    if (!zone.empty()) return std::string(name) + ";TZID=" + zoneParameter(zone) + ":" + value.text;
    return std::string(name) + ":" + value.text;
}

} // namespace

Split split(std::string_view value) {
    value = trimmedSpacesAndTabs(value);
    Split out;
    // Eight characters are needed for YYYYMMDD. Anything shorter is handed on unchanged as the
    // date, with neither flag set.
    if (value.size() <= 7) {
        out.date = std::string(value);
        return out;
    }
    out.date.append(at(value, 0, 4)).append("-").append(at(value, 4, 2)).append("-").append(at(value, 6, 2));
    // "20250131T090000" has 15 characters, the least that reaches the seconds. It becomes
    // "2025-01-31" and "09:00", since seconds are shown only when they are not "00". One more
    // character, a final Z, marks the value as UTC.
    if (value.size() > 14 && value[8] == 'T') {
        out.time.append(at(value, 9, 2)).append(":").append(at(value, 11, 2));
        if (at(value, 13, 2) != "00") out.time.append(":").append(at(value, 13, 2));
        out.utc = value.back() == 'Z';
        return out;
    }
    out.allDay = true;
    return out;
}

DocVCard::Table table(std::string_view text) {
    DocVCard::Table rows{std::vector<std::string>(headerNames.begin(), headerNames.end())};
    std::optional<std::vector<std::string>> event;
    int depth = 0;
    for (const std::string& raw : DocVCard::unfold(text)) {
        const std::string_view line = trimmedSpacesAndTabs(raw);
        const std::string key = asciiUpper(line);
        if (key == "BEGIN:VEVENT") {
            // A second BEGIN:VEVENT before the matching end discards the unfinished event, because
            // only END:VEVENT adds a row.
            event.emplace(headerNames.size());
            depth = 0;
            continue;
        }
        if (!event) continue;
        if (key.rfind("BEGIN:", 0) == 0) {
            // Components nested in an event, such as alarms, have a DESCRIPTION of their own.
            // Counting the depth keeps their properties from overwriting the cells of the event.
            ++depth;
            continue;
        }
        // Tested before the general END: case, which would otherwise take this line as the close
        // of a nested component and never store the row.
        if (key == "END:VEVENT") {
            rows.push_back(std::move(*event));
            event.reset();
            continue;
        }
        if (key.rfind("END:", 0) == 0) {
            --depth;
            continue;
        }
        if (depth != 0) continue;
        const auto prop = DocVCard::props(line);
        if (!prop) continue;
        auto& row = *event;
        // A property that occurs twice in an event overwrites its cell, so the last one wins.
        if (prop->name == "SUMMARY") row[subject] = DocVCard::unescape(prop->value);
        else if (prop->name == "LOCATION") row[location] = DocVCard::unescape(prop->value);
        else if (prop->name == "DESCRIPTION") row[description] = DocVCard::unescape(prop->value);
        else if (prop->name == "UID") row[uid] = prop->value;
        else if (prop->name == "DTSTART") {
            const Split s = split(prop->value);
            row[startDate] = s.date;
            row[startTime] = s.time;
            row[allDay] = s.allDay ? "TRUE" : "FALSE";
            const auto zone = prop->params.find("TZID");
            // An explicit TZID wins over a trailing Z. With neither, the zone cell stays empty.
            row[timeZone] = zone != prop->params.end() ? zone->second : s.utc ? "UTC" : "";
        } else if (prop->name == "DTEND") {
            const Split s = split(prop->value);
            row[endDate] = s.date;
            row[endTime] = s.time;
        }
    }
    return rows;
}

std::optional<Stamp> stamp(std::string_view date, std::string_view time) {
    std::string text(trimmedSpacesAndTabs(date));
    // With T turned into a space, "2025-01-31T09:00" and "2025-01-31 09:00" split into the same
    // two pieces, the date and a possible time.
    for (char& c : text)
        if (c == 'T') c = ' ';
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    if (pieces.empty()) return std::nullopt;
    const std::vector<std::int64_t> ymd = numbers(pieces[0], "-/.");
    // The order is taken as year, month, day. "1/2/2025" therefore fails the range check below,
    // with 2025 as its day, instead of being read as some other date.
    if (ymd.size() != 3) return std::nullopt;
    // Off the calendar is unreadable: a month 13 or a day 32 would give a
    // stamp no calendar program reads, and years past 9999 overflow the form.
    if (ymd[0] < 0 || ymd[0] > 9999 || ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(ymd[0])),
                                          std::chrono::month(static_cast<unsigned>(ymd[1])),
                                          std::chrono::day(static_cast<unsigned>(ymd[2]))};
    // The ranges above let 2025-02-30 through; this check knows the length of each month and leap
    // years.
    if (!day.ok()) return std::nullopt;
    Stamp out{yyyymmdd(day), true};
    std::string_view timeText = time;
    // A time inside the date cell counts only when the caller gave no separate time.
    if (timeText.empty() && pieces.size() > 1) timeText = pieces[1];
    const std::vector<std::int64_t> hms = numbers(timeText, ":");
    // Hour and minute are the least that makes a time; with fewer numbers the stamp stays a plain
    // date.
    if (hms.size() < 2) return out;
    const std::int64_t seconds = hms.size() > 2 ? hms[2] : 0;
    // Second 60 is allowed for leap seconds. A time out of range rejects the whole stamp and does
    // not fall back to the date.
    if (hms[0] < 0 || hms[0] > 23 || hms[1] < 0 || hms[1] > 59 || seconds < 0 || seconds > 60) return std::nullopt;
    out.text.append("T").append(twoDigits(hms[0])).append(twoDigits(hms[1])).append(twoDigits(seconds));
    out.dateOnly = false;
    return out;
}

std::string write(const DocVCard::Table& rows, std::optional<std::time_t> now) {
    if (rows.empty()) throw DocError("빈 CSV예요.");
    const auto& header = rows.front();
    auto find = [&](std::vector<std::string> names) { return DocVCard::column(header, names); };
    const auto cSummary = find({"Subject", "Summary", "Title", "제목", "일정"});
    const auto cStartDate = find({"Start Date", "Start", "시작", "시작일", "날짜", "Date"});
    const auto cStartTime = find({"Start Time", "시작 시간"});
    const auto cEndDate = find({"End Date", "End", "종료", "종료일"});
    const auto cEndTime = find({"End Time", "종료 시간"});
    const auto cAllDay = find({"All Day", "All Day Event", "종일"});
    const auto cZone = find({"Time Zone", "TZID", "시간대"});
    const auto cLocation = find({"Location", "장소"});
    const auto cDescription = find({"Description", "Notes", "설명", "메모"});
    const auto cUID = find({"UID"});
    // The start date is the one column that must exist, since an event is built around it.
    if (!cStartDate) throw DocError("시작 날짜 열(Start Date)을 찾지 못했어요.");

    // Taken once before the loop, so every event in the output carries the same DTSTAMP. It is
    // broken down as UTC to match the Z at its end.
    const std::time_t moment = now.value_or(std::time(nullptr));
    std::tm utc{};
    gmtime_r(&moment, &utc);
    char stampText[64];
    std::snprintf(stampText, sizeof stampText, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);

    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kestrand//KO\r\nCALSCALE:GREGORIAN\r\n";
    int events = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::string startDateCell = DocVCard::cell(row, cStartDate);
        auto start = stamp(startDateCell, DocVCard::cell(row, cStartTime));
        // A row without a readable start is skipped silently; the call fails only when no row at
        // all is left.
        if (!start) continue;
        const std::string allDayCell = Unicode::lowercase(DocVCard::cell(row, cAllDay));
        if (allDayCell == "true" || allDayCell == "yes" || allDayCell == "1" || allDayCell == "예") {
            // A stamp always begins with the eight digits of its date, so cutting
            // "20250131T090000" to eight leaves "20250131".
            start->text.resize(8);
            start->dateOnly = true;
        }
        std::string endText = DocVCard::cell(row, cEndDate);
        // An empty end date falls back to the start date, so a row giving only an end time ends on
        // the same day.
        if (endText.empty()) endText = startDateCell;
        auto end = stamp(endText, DocVCard::cell(row, cEndTime));
        // The end date of an all-day event is exclusive in iCalendar. A one-day event on 20250131
        // must therefore end on 20250201, not on its own start date.
        if (start->dateOnly && end && (end->text == start->text || !end->dateOnly)) {
            using namespace std::chrono;
            const int y = std::stoi(start->text.substr(0, 4));
            const unsigned m = static_cast<unsigned>(std::stoi(start->text.substr(4, 2)));
            const unsigned d = static_cast<unsigned>(std::stoi(start->text.substr(6, 2)));
            // Adding the day on sys_days carries over month and year ends: 20251231 becomes
            // 20260101.
            end = Stamp{yyyymmdd(year_month_day(sys_days(year_month_day(year(y), month(m), day(d))) + days(1))), true};
        }
        // A timed start with a date-only end has no end the calendar would accept.
        if (end && !start->dateOnly && end->dateOnly) end.reset();
        std::string id = DocVCard::flat(DocVCard::cell(row, cUID));
        // Every event needs a UID. A generated one differs on each run, so only rows with their
        // own UID keep their identity across exports.
        if (id.empty()) id = makeUUID() + "@kestrand";
        const std::string zone = DocVCard::cell(row, cZone);
        out += "BEGIN:VEVENT\r\n";
        out += DocVCard::fold("UID:" + id);
        // Not folded, as this line has a short fixed length.
        out += std::string("DTSTAMP:") + stampText + "\r\n";
        out += DocVCard::fold(dt("DTSTART", *start, zone));
        if (end) out += DocVCard::fold(dt("DTEND", *end, zone));
        // The summary line is written even when the cell is empty, while location and description
        // are left out then.
        out += DocVCard::fold("SUMMARY:" + DocVCard::escape(DocVCard::cell(row, cSummary)));
        if (auto v = DocVCard::cell(row, cLocation); !v.empty())
            out += DocVCard::fold("LOCATION:" + DocVCard::escape(v));
        if (auto v = DocVCard::cell(row, cDescription); !v.empty())
            out += DocVCard::fold("DESCRIPTION:" + DocVCard::escape(v));
        out += "END:VEVENT\r\n";
        ++events;
    }
    if (events == 0) throw DocError("변환할 일정이 없어요. 시작 날짜 형식(예: 2025-01-31)을 확인하세요.");
    out += "END:VCALENDAR\r\n";
    return out;
}

} // namespace KestCore::DocICal
