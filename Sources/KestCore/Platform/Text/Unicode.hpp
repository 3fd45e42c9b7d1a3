#pragma once
#include <string>
#include <string_view>

namespace KestCore::Unicode {

// Full case mapping in the root locale ("straße" upper-cases to "STRASSE").
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);
// Full case folding, for comparing without regard to case ("Straße" and "STRASSE" fold alike).
std::string foldCase(std::string_view text);
// Canonical composition (NFC); text that is not valid UTF-8 comes back unchanged.
std::string nfc(std::string_view text);
// Removes Unicode space separators (general category Zs, and tab) from both ends.
std::string trimSpaces(std::string_view text);
// Removes white space and line breaks (Unicode White_Space) from both ends.
std::string trimWhitespace(std::string_view text);
// Drops leading white space (Unicode White_Space), turns each inner stretch
// into one space and a trailing stretch into one trailing space. Ill-formed
// bytes are kept as they are.
std::string collapseWhitespace(std::string_view text);
// True when the text is well-formed UTF-8.
bool isValidUTF8(std::string_view text);
// Decodes UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

// The scalar that starts at byte `pos` and its length in bytes; an ill-formed
// byte gives U+FFFD with length 1. `pos` must be inside the text.
struct ScalarAt {
    char32_t scalar;
    std::size_t length;
};
ScalarAt scalarAt(std::string_view text, std::size_t pos);
void appendUTF8(std::string& out, char32_t scalar);

// General categories of any script: letters (L*), marks (M*), numbers (N*).
bool isLetter(char32_t scalar);
bool isMark(char32_t scalar);
bool isNumber(char32_t scalar);
// The value of a decimal digit of any script (Nd, what a regex's \d takes); -1 for anything else.
int decimalDigit(char32_t scalar);
// Unicode White_Space (spaces, tabs, line breaks, no-break spaces).
bool isWhitespace(char32_t scalar);
// General category Zs (the space, no-break and the typographic spaces; not the tab).
bool isSpaceSeparator(char32_t scalar);
// General category Cc or Cf: control characters and invisible format marks.
bool isControlOrFormat(char32_t scalar);
// The text with every White_Space scalar taken out; ill-formed bytes kept.
std::string withoutWhitespace(std::string_view text);

} // namespace KestCore::Unicode
