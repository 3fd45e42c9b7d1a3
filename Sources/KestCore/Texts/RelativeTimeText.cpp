/*
 * Turns an age in seconds into a short localized phrase through ICU's relative date formatter. The
 * largest unit that fits at least once is picked and its whole count goes in as a negative,
 * meaning past, offset. An age that fits no unit takes the wording for zero seconds. If the
 * formatter cannot be opened, the result is empty.
 */
#include "KestCore/Texts/RelativeTimeText.hpp"
#include "KestCore/Platform/Text/Utf16.hpp"

#include <unicode/ureldatefmt.h>

#include <cmath>
#include <memory>

namespace KestCore {

namespace {
struct Close {
    void operator()(URelativeDateTimeFormatter* formatter) const { ureldatefmt_close(formatter); }
};
} // namespace

std::string relativeTimeText(double secondsAgo, std::string_view language) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URelativeDateTimeFormatter, Close> formatter(ureldatefmt_open(
        std::string(language).c_str(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, &status));
    if (U_FAILURE(status) || !formatter) return {};
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Kept from largest to smallest, since the loop takes the first that fits. A month is 30 days
    // and a year 365, so 364 days reads as 12 months.
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    };
    // A count of whole units in the past ("3 days ago"); "now" under a second.
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    bool counted = false;
    // NaN compares false with every step, so without this check it would be counted in years.
    if (std::isfinite(secondsAgo))
        for (const Step& step : steps) {
            if (secondsAgo < step.seconds) continue;
            // 7000 seconds is 1.94 hours, which floors to 1 and gives -1.
            offset = -std::floor(secondsAgo / step.seconds);
            unit = step.unit;
            counted = true;
            break;
        }
    const auto text = Utf16::filled([&](UChar* buffer, int32_t capacity, UErrorCode& failure) {
        return counted ? ureldatefmt_formatNumeric(formatter.get(), offset, unit, buffer, capacity, &failure)
                       : ureldatefmt_format(formatter.get(), 0.0, UDAT_REL_UNIT_SECOND, buffer, capacity, &failure);
    });
    return text ? Utf16::toUTF8(*text) : std::string();
}

} // namespace KestCore
