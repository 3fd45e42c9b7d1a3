#include "KestCore/Texts/RelativeTimeText.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>

namespace KestCore {

std::string relativeTimeText(double secondsAgo, std::string_view language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(std::string(language).c_str()), nullptr,
                                             UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    struct Step {
        double seconds;
        UDateRelativeUnit unit;
    };
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_RELATIVE_YEARS}, {30.0 * 86400, UDAT_RELATIVE_MONTHS},
        {7.0 * 86400, UDAT_RELATIVE_WEEKS},   {86400, UDAT_RELATIVE_DAYS},
        {3600, UDAT_RELATIVE_HOURS},          {60, UDAT_RELATIVE_MINUTES},
        {1, UDAT_RELATIVE_SECONDS},
    };
    icu::UnicodeString text;
    bool formatted = false;
    if (std::isfinite(secondsAgo)) {
        for (const Step& step : steps) {
            if (secondsAgo < step.seconds) continue;
            formatter.format(std::floor(secondsAgo / step.seconds), UDAT_DIRECTION_LAST, step.unit, text, status);
            formatted = true;
            break;
        }
    }
    if (!formatted) formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace KestCore
