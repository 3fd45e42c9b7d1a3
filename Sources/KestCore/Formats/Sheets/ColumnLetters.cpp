/*
 * Turns column letters into numbers and back, as base 26 with digits 1 to 26 and no zero.
 */
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"

namespace KestCore::ColumnLetters {

Lead leading(std::string_view reference, bool anyCase) {
    Lead lead;
    for (char c : reference) {
        int value = 0;
        if (c >= 'A' && c <= 'Z') value = c - 'A' + 1;
        else if (anyCase && c >= 'a' && c <= 'z') value = c - 'a' + 1;
        else break;
        ++lead.length;
        // Past the limit the letters are just counted, so a long run cannot overflow the column.
        if (lead.overflow) continue;
        lead.column = lead.column * 26 + value;
        if (lead.column > maxColumns) lead.overflow = true;
    }
    return lead;
}

std::string letters(std::int64_t index) {
    std::string out;
    if (index < 0) return out;
    // Taking one off first makes up for the missing zero: 27 gives 'A', then 1 gives 'A'.
    for (std::int64_t k = index + 1; k > 0; k = (k - 1) / 26)
        out.insert(out.begin(), static_cast<char>('A' + (k - 1) % 26));
    return out;
}

} // namespace KestCore::ColumnLetters
