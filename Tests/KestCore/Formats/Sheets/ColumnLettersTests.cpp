// test-label: platform
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// Checks both directions between column letters and numbers. Reading takes the leading letters of
// a cell reference and gives a column counted from 1, the number of letters, and an overflow flag
// past XFD; writing takes an index counted from 0. For example, XFD is 24 * 676 + 6 * 26 + 4 =
// 16,384.
TEST(ColumnLetters, ReadsLeadingLettersAndFlagsColumnsPastXFD) {
    struct Case {
        const char* reference;
        bool anyCase;
        std::int64_t column;
        bool overflow;
        std::size_t length;
    };
    const Case cases[] = {
        {"A1", false, 1, false, 1},        {"Z9", false, 26, false, 1},      {"AA10", false, 27, false, 2},
        {"XFD1", false, 16'384, false, 3}, {"XFE1", false, 0, true, 3},      {"AAAAAAAAAAAAA1", false, 0, true, 13},
        {"b12", false, 0, false, 0},       {"b12", true, 2, false, 1},       {"", false, 0, false, 0},
        {"12", true, 0, false, 0},         {"xfd7", true, 16'384, false, 3},
    };
    for (const Case& c : cases) {
        const ColumnLetters::Lead lead = ColumnLetters::leading(c.reference, c.anyCase);
        EXPECT_EQ(lead.overflow, c.overflow) << c.reference;
        EXPECT_EQ(lead.length, c.length) << c.reference;
        // On overflow the column carries no promise, so only the flag and the length are checked.
        if (!c.overflow) {
            EXPECT_EQ(lead.column, c.column) << c.reference;
        }
    }
}

TEST(ColumnLetters, WritesBijectiveBase26AndReadsItBack) {
    EXPECT_EQ(ColumnLetters::letters(0), "A");
    EXPECT_EQ(ColumnLetters::letters(25), "Z");
    EXPECT_EQ(ColumnLetters::letters(26), "AA");
    EXPECT_EQ(ColumnLetters::letters(701), "ZZ");
    EXPECT_EQ(ColumnLetters::letters(702), "AAA");
    EXPECT_EQ(ColumnLetters::letters(16'383), "XFD");
    EXPECT_EQ(ColumnLetters::letters(-1), "");
    // Every valid index makes the round trip; the + 1 bridges the zero-based index and the
    // one-based column.
    for (std::int64_t i = 0; i < ColumnLetters::maxColumns; ++i)
        ASSERT_EQ(ColumnLetters::leading(ColumnLetters::letters(i), false).column, i + 1) << i;
}
