// test-label: foundation-look
// File sizes in the interface language: the number and unit chosen once, the
// words around them from the text tables.
#include "KestCore/Platform/Text/ByteCount.hpp"
#include "KestCore/Texts/ByteCountText.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/InterfaceLanguage.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace KestCore;

using Language = KestTest::InterfaceLanguage;

} // namespace

// Checks that a byte count gets one number and unit, and that only the words around them change
// with the interface language. Each row is run in Korean, English and Japanese. The second test
// looks at ByteCount::parts alone, where no language is involved.
TEST(ByteCountText, SpeaksTheInterfaceLanguage) {
    struct Case {
        std::int64_t bytes;
        const char *ko, *en, *ja;
    };
    // Decimals grow with the unit: none for KB (500.4 gives 500), one for MB (4.550773 gives 4.6),
    // two for GB (2.345 gives 2.35). Zeros at the end are dropped.
    const Case cases[] = {
        {147, "147바이트", "147 bytes", "147 バイト"},
        {1, "1바이트", "1 byte", "1 バイト"},
        {0, "0바이트", "0 bytes", "0 バイト"},
        {-5, "0바이트", "0 bytes", "0 バイト"},
        {999, "999바이트", "999 bytes", "999 バイト"},
        {1000, "1 KB", "1 KB", "1 KB"},
        {27'000, "27 KB", "27 KB", "27 KB"},
        {500'400, "500 KB", "500 KB", "500 KB"},
        // Rounded up to the next unit, never "1000 KB".
        {999'600, "1 MB", "1 MB", "1 MB"},
        {1'500'000, "1.5 MB", "1.5 MB", "1.5 MB"},
        {4'550'773, "4.6 MB", "4.6 MB", "4.6 MB"},
        {999'960'000, "1 GB", "1 GB", "1 GB"},
        {2'345'000'000, "2.35 GB", "2.35 GB", "2.35 GB"},
        {7'000'000'000'000, "7 TB", "7 TB", "7 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        for (const auto& [code, expected] : {std::pair{"ko", c.ko}, {"en", c.en}, {"ja", c.ja}}) {
            Language language(code);
            EXPECT_EQ(byteCountText(c.bytes), expected) << code;
        }
    }
}

TEST(ByteCount, TheLargestCountStaysInTerabytes) {
    // 9,223,372,036,854,775,807 / 10^12 is about 9,223,372.037, rounded to two decimals. Past tera
    // the number just grows, without digit grouping.
    const ByteCount::Parts parts = ByteCount::parts(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parts.unit, ByteCount::Unit::tera);
    EXPECT_EQ(parts.number, "9223372.04");
}
