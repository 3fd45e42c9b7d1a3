/*
 * Handles UTF-8 text scalar by scalar: case, composition, trimming, repair and category tests.
 * Trimming, collapsing and validation decode the bytes in place with ICU's macros, where a
 * negative scalar marks an ill-formed sequence. Case mapping and NFC instead convert to UTF-16,
 * let ICU fill a buffer and convert back, and return the original text if ICU fails there. Several
 * functions answer ASCII directly, where the result is the same.
 */
#include "KestCore/Platform/Text/Unicode.hpp"

#include "KestCore/Platform/Text/Utf16.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace KestCore::Unicode {

namespace {

// A case mapping of the whole text in the root locale; the text itself when
// ICU refuses it.
template <class Map> std::string mapped(std::string_view text, Map map) {
    // Ill-formed bytes become U+FFFD here, so a case mapping does not keep them as trimming does.
    const std::u16string source = Utf16::fromUTF8(text);
    // A mapping can lengthen the text: "straße" has 6 units and "STRASSE" 7, which fits the 8
    // spare ones. Larger growth costs a second call.
    const auto result = Utf16::filled(
        [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
            return map(buffer, capacity, source.data(), static_cast<int32_t>(source.size()), &status);
        },
        static_cast<int32_t>(source.size()) + 8);
    return result ? Utf16::toUTF8(*result) : std::string(text);
}

// Moves start forward over blank scalars, then end backward, but not past start, so text that is
// all blank gives an empty string. An ill-formed sequence stops either scan and stays in the
// result.
template <class Predicate> std::string trim(std::string_view text, Predicate isBlank) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isBlank(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // This steps back to the first byte of the scalar, so a no-break space, C2 A0, is removed
        // as two bytes and never split.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

bool isASCII(std::string_view text) {
    // Empty text counts as ASCII.
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return ascii;
}

// Plain ASCII, the common case (extensions, ids, format labels), changes case
// the same without ICU's round trip.
std::string shiftedASCII(std::string_view text, char first, char last, int by) {
    // The step is signed: 32 towards lower case, so 'A' (65) becomes 'a' (97), and -32 towards
    // upper case.
    std::string out(text);
    for (char& c : out)
        if (c >= first && c <= last) c = static_cast<char>(c + by);
    return out;
}

} // namespace

std::string lowercase(std::string_view text) {
    if (isASCII(text)) return shiftedASCII(text, 'A', 'Z', 'a' - 'A');
    return mapped(text, [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* status) {
        return u_strToLower(out, capacity, in, length, "", status);
    });
}

std::string uppercase(std::string_view text) {
    if (isASCII(text)) return shiftedASCII(text, 'a', 'z', 'A' - 'a');
    return mapped(text, [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* status) {
        return u_strToUpper(out, capacity, in, length, "", status);
    });
}

std::string foldCase(std::string_view text) {
    return mapped(text, [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* status) {
        return u_strFoldCase(out, capacity, in, length, U_FOLD_CASE_DEFAULT, status);
    });
}

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Overlong forms, encoded surrogates and sequences cut off by the end all make c negative.
        // Empty text is valid.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string nfc(std::string_view text) {
    // ASCII is composed already, and most names are.
    if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::string(text);
    const std::u16string source = Utf16::fromUTF8(text);
    const auto length = static_cast<int32_t>(source.size());
    // Text already composed is returned without a rewrite. If the check itself fails, normalising
    // is still tried, with a status of its own.
    if (unorm2_isNormalized(normalizer, source.data(), length, &status) && U_SUCCESS(status))
        return std::string(text);
    // For example, "e" followed by U+0301 comes out as the single scalar U+00E9.
    const auto result = Utf16::filled(
        [&](UChar* buffer, int32_t capacity, UErrorCode& failure) {
            return unorm2_normalize(normalizer, source.data(), length, buffer, capacity, &failure);
        },
        length + 8);
    return result ? Utf16::toUTF8(*result) : std::string(text);
}

std::string trimSpaces(std::string_view text) {
    // Line breaks are not blank here, unlike in trimWhitespace(): "\t a\n" becomes "a\n".
    return trim(text, [](UChar32 c) { return c == '\t' || isSpaceSeparator(static_cast<char32_t>(c)); });
}

std::string trimWhitespace(std::string_view text) {
    return trim(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

std::string collapseWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    std::string out;
    // Set while white space is pending. It is written as one space before the next kept scalar,
    // but not while out is empty, which drops the leading stretch: "  a \n b " gives "a b ".
    bool gap = false;
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    if (gap && !out.empty()) out += ' ';
    return out;
}

std::string repairedUTF8(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    // The replacing happens on the way into UTF-16; the way back only encodes the repaired text.
    return Utf16::toUTF8(Utf16::fromUTF8(text));
}

ScalarAt scalarAt(std::string_view text, std::size_t pos) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The byte at pos is read without a range check, which is why pos must be inside the text.
    if (bytes[pos] < 0x80) return {bytes[pos], 1};
    int32_t at = static_cast<int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(bytes, at, static_cast<int32_t>(text.size()), c);
    // The length is 1 even where the decoder took several bytes as one bad sequence. A caller
    // stepping by length then meets the next byte by itself: E2 82 at the end of the text gives
    // U+FFFD twice.
    if (c < 0) return {0xFFFD, 1};
    return {static_cast<char32_t>(c), static_cast<std::size_t>(at) - pos};
}

void appendUTF8(std::string& out, char32_t scalar) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(scalar), error);
    // Surrogates and values above U+10FFFF cannot be encoded. U+FFFD can, so the call goes only
    // one level deep.
    if (error) return appendUTF8(out, 0xFFFD);
    out.append(buffer, static_cast<std::size_t>(length));
}

// Names are mostly ASCII, whose categories are answered here without ICU.
bool isSpaceSeparator(char32_t scalar) {
    if (scalar < 0x80) return scalar == ' ';
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isControlOrFormat(char32_t scalar) {
    // ASCII has no format characters, so the controls are the whole answer: those below the space,
    // and 0x7F.
    if (scalar < 0x80) return scalar < 0x20 || scalar == 0x7F;
    const int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// The macro turns the scalar's category into a single bit, and the L mask joins the bits of the
// letter categories, so one AND tests them together. Marks and numbers work the same way.
bool isLetter(char32_t scalar) { return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_L_MASK) != 0; }
bool isMark(char32_t scalar) { return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_M_MASK) != 0; }
bool isNumber(char32_t scalar) { return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_N_MASK) != 0; }

int decimalDigit(char32_t scalar) {
    // Other kinds of number stop here: U+0665, an Arabic-Indic digit, gives 5, while the
    // superscript U+00B2 gives -1.
    if (u_charType(static_cast<UChar32>(scalar)) != U_DECIMAL_DIGIT_NUMBER) return -1;
    return u_charDigitValue(static_cast<UChar32>(scalar));
}

bool isWhitespace(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0; }

std::string withoutWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // The ASCII white space: tab, line feed, vertical tab, form feed, return, space.
            if (byte != ' ' && (byte < '\t' || byte > '\r')) out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const ScalarAt at = scalarAt(text, i);
        // The original bytes are appended, not the decoded scalar. An ill-formed byte reads as
        // U+FFFD, which is not white space, and so passes through unchanged.
        if (!isWhitespace(at.scalar)) out.append(text.substr(i, at.length));
        i += at.length;
    }
    return out;
}

} // namespace KestCore::Unicode
