#include "KestCore/Platform/Text/Utf16.hpp"

#include <unicode/ustring.h>

namespace KestCore::Utf16 {

namespace {
constexpr UChar32 replacement = 0xFFFD;
}

std::u16string fromUTF8(std::string_view text) {
    // UTF-16 never needs more units than UTF-8 has bytes.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), replacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string toUTF8(std::u16string_view text) {
    // At most three bytes per unit (a pair of units makes four).
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), replacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace KestCore::Utf16
