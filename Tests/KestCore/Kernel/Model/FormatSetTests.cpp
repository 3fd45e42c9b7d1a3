// test-label: engines
#include "KestCore/Kernel/Model/ConversionEdge.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace KestCore;

// Checks a format set whose copies share one body until either is changed, and which compares and
// hashes by its members. Conversion edges carry such a set, so edges built separately must still
// count as equal.
TEST(FormatSet, CopiesShareUntilOneChangesAndCompareByMembers) {
    FormatSet a{"mp4", "mov"};
    FormatSet b = a;
    EXPECT_TRUE(b.sharesBodyWith(a));
    b.insert("mkv");
    EXPECT_FALSE(b.sharesBodyWith(a));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_TRUE(b.contains("mkv"));
    EXPECT_FALSE(a.contains("mkv"));

    // Built apart, equal by members: equal edges hash alike and collapse in a set.
    const FormatSet c{"mov", "mp4", "mkv"};
    EXPECT_EQ(b, c);
    EXPECT_EQ(b.hash(), c.hash());
    EXPECT_NE(a, c);
    EXPECT_EQ(FormatSet(), FormatSet(std::set<FormatID>{}));

    ConversionEdge one{"mp4", "mp3", 10, EdgeMode::convert, false, std::nullopt, b};
    ConversionEdge two{"mp4", "mp3", 10, EdgeMode::convert, false, std::nullopt, c};
    ConversionEdge none{"mp4", "mp3", 10, EdgeMode::convert, false, std::nullopt, std::nullopt};
    ConversionEdge empty{"mp4", "mp3", 10, EdgeMode::convert, false, std::nullopt, FormatSet()};
    // one and two collapse into a single element. An absent set and an empty one stay distinct,
    // which makes three.
    std::unordered_set<ConversionEdge> seen{one, two, none, empty};
    EXPECT_EQ(seen.size(), 3u);
}
