#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>
#include <string_view>

namespace KestCore::NaturalOrder {

namespace {

const icu::Collator* collator() {
    // Comparing through a const collator is safe from several threads at once.
    static const std::unique_ptr<icu::Collator> shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Without a language setting ICU picks its POSIX locale, whose order is by code
        // point (every capital before every small letter); the root order suits people better.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (c) {
            status = U_ZERO_ERROR;
            c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        return c;
    }();
    return shared.get();
}

} // namespace

int compare(std::string_view a, std::string_view b) {
    const icu::Collator* c = collator();
    if (c) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    }
    // Equal to the collator (or no collator at all): bytes decide, so the order is total.
    return a < b ? -1 : a > b ? 1 : 0;
}

bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

} // namespace KestCore::NaturalOrder
