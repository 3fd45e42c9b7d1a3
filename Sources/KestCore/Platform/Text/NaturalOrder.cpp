#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <string_view>

namespace KestCore::NaturalOrder {

namespace {

// Comparing through one collator is safe from several threads at once.
const UCollator* collator() {
    static const UCollator* const shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Without a language setting ICU picks its POSIX locale, whose order is by code
        // point (every capital before every small letter); the root order suits people better.
        const char* locale = uloc_getDefault();
        char variant[ULOC_FULLNAME_CAPACITY] = {};
        uloc_getVariant(locale, variant, sizeof variant, &status);
        if (U_SUCCESS(status) && std::string_view(variant) == "POSIX") locale = "";
        status = U_ZERO_ERROR;
        UCollator* c = ucol_open(locale, &status);
        if (U_FAILURE(status) || !c) {
            if (c) ucol_close(c);
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
            if (U_FAILURE(status)) c = nullptr;
        }
        if (c) {
            status = U_ZERO_ERROR;
            ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        }
        return c;
    }();
    return shared;
}

} // namespace

int compare(std::string_view a, std::string_view b) {
    if (const UCollator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                    static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    }
    // Equal to the collator (or no collator at all): bytes decide, so the order is total.
    return a < b ? -1 : a > b ? 1 : 0;
}

bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

} // namespace KestCore::NaturalOrder
