/*
 * Converts text between named character sets and UTF-8, with UTF-16 as the middle step that ICU
 * works in. Each call opens its own converter, set to stop at errors, and a smart pointer closes
 * it on every return. Unknown names, oversized input and failed conversions all come back as
 * nothing.
 */
#include "KestCore/Platform/Text/Charset.hpp"

#include "KestCore/Platform/Text/Utf16.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace KestCore::Charset {

namespace {

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open(std::string_view charset) {
    // ICU wants a zero-terminated name, which a string_view does not promise.
    const std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    // Stop at the first unmappable or ill-formed sequence in both directions.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // A converter without both callbacks would substitute characters silently, so it is not handed
    // out; the smart pointer closes it.
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

} // namespace

std::optional<std::string> canonical(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const std::string text(name);
    UErrorCode status = U_ZERO_ERROR;
    const char* found = ucnv_getCanonicalName(text.c_str(), "IANA", &status);
    if (U_FAILURE(status) || !found) {
        // ICU calls do nothing when handed a status that already failed, so it is reset before
        // each further attempt.
        status = U_ZERO_ERROR;
        found = ucnv_getCanonicalName(text.c_str(), "", &status);
    }
    if (U_FAILURE(status) || !found) {
        // Names that only the converter table knows (its own aliases).
        status = U_ZERO_ERROR;
        found = ucnv_getAlias(text.c_str(), 0, &status);
    }
    if (U_FAILURE(status) || !found || !*found) return std::nullopt;
    return std::string(found);
}

std::optional<std::string> decode(std::string_view bytes, std::string_view charset) {
    // ICU counts lengths in int32_t; a longer input would be cut or turn negative in the cast.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    Converter converter = open(charset);
    if (!converter) return std::nullopt;
    const auto text = Utf16::filled(
        [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
            return ucnv_toUChars(converter.get(), buffer, capacity, bytes.data(), static_cast<int32_t>(bytes.size()),
                                 &status);
        },
        static_cast<int32_t>(std::min<size_t>(bytes.size() + 1, INT32_MAX)));
    // The capacity above is one UTF-16 unit per byte plus a terminating zero; the min keeps that
    // sum within int32_t.
    if (!text) return std::nullopt;
    return Utf16::toUTF8(*text);
}

std::optional<std::string> encode(std::string_view text, std::string_view charset) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    Converter converter = open(charset);
    if (!converter) return std::nullopt;
    const std::u16string unicode = Utf16::fromUTF8(text);
    const auto units = static_cast<int32_t>(unicode.size());
    UErrorCode status = U_ZERO_ERROR;
    // With no buffer this call only measures, and reports an overflow whenever there is something
    // to write. That status is therefore the expected one, while other failures, such as a
    // character without a mapping, end the encode.
    const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, unicode.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    // The buffer has exactly the measured size and no room for a terminating zero, which ICU
    // reports as a warning and not as a failure.
    ucnv_fromUChars(converter.get(), out.data(), needed, unicode.data(), units, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return out;
}

} // namespace KestCore::Charset
