#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Spreadsheet column letters (A … XFD), read from cell references and
// written from column numbers. Readers differ in what they do with a column
// past the last one (fail, or treat the cell as having no column), so the
// reading side reports the overflow and leaves the policy to the caller.
namespace KestCore::ColumnLetters {

// The widest sheet spreadsheet programs open: A to XFD.
inline constexpr std::int64_t maxColumns = 16'384;

struct Lead {
    // 1-based (A = 1, AA = 27); 0 when the text starts with no letter.
    std::int64_t column = 0;
    // The letters passed XFD; `column` is then meaningless.
    bool overflow = false;
    // How many letters were read.
    std::size_t length = 0;
};

// The leading letters of a reference such as "B12", up to the first other
// character. Only A to Z unless `anyCase`.
Lead leading(std::string_view reference, bool anyCase);

// The letters of a 0-based column (0 → "A", 25 → "Z", 26 → "AA",
// 16,383 → "XFD"); negative indices give "".
std::string letters(std::int64_t index);

} // namespace KestCore::ColumnLetters
