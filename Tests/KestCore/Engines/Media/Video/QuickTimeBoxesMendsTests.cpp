// test-label: mends
#include "KestCore/Engines/Media/Video/QuickTimeBoxes.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

std::string be32(std::uint32_t v) {
    std::string out;
    ByteOrder::appendBE32(out, v);
    return out;
}

std::string box(const std::string& type, const std::string& payload) {
    return be32(std::uint32_t(8 + payload.size())) + type + payload;
}

} // namespace

// Found by fuzzing: a second movie header too short for the next-track field
// made the writer replace bytes past its end.
TEST(QuickTimeBoxesMends, OnlyTheHeaderReadIsRenumbered) {
    std::string mvhd(100, '\0');
    mvhd.replace(12, 4, be32(600));
    mvhd.replace(96, 4, be32(2));
    for (const std::string& second : {std::string(), std::string(40, 'x'), mvhd}) {
        SCOPED_TRACE(second.size());
        const std::string moov = box("moov", box("mvhd", mvhd) + box("trak", "") + box("mvhd", second));
        std::optional<std::string> rewritten;
        ASSERT_NO_THROW(rewritten = QuickTimeBoxes::withStillTimeTrack(moov, 900, 4096));
        ASSERT_TRUE(rewritten);
        const auto header = QuickTimeBoxes::movieHeader(*rewritten);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->nextTrackID, 3u);
        const auto inner = QuickTimeBoxes::children(*rewritten, 8, rewritten->size());
        ASSERT_TRUE(inner);
        ASSERT_EQ(inner->size(), 4u); // mvhd, trak, the new trak, the second mvhd
        EXPECT_EQ(inner->back().type, "mvhd");
        EXPECT_EQ(rewritten->substr(inner->back().offset + 8), second);
    }
}
