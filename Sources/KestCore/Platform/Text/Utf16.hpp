#pragma once
#include <unicode/utypes.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text forms ICU's C functions take: the executable opens ICU at their
// first call (Kestrand/Start/LateLibraries.cpp), which its C++ classes
// would not allow, as they carry ICU's own type data into the caller.
namespace KestCore::Utf16 {

// Ill-formed bytes become U+FFFD, as ICU's own strings do.
std::u16string fromUTF8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string toUTF8(std::u16string_view text);

// The text an ICU function writes into a buffer of the capacity given, asked
// again with the size it says it needs; nothing when it fails.
template <class Fill> std::optional<std::u16string> filled(Fill fill, int32_t guess = 64) {
    std::u16string out(static_cast<std::size_t>(guess), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = fill(out.data(), guess, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = fill(out.data(), length, status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace KestCore::Utf16
