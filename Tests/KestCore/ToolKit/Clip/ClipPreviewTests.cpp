// test-label: clippreview
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipTime.hpp"
#include "KestCore/ToolKit/Clip/ClipTransportState.hpp"
#include "KestCore/ToolKit/Clip/PreviewClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KestCore;

namespace {

ClipPiece piece(double start, double end, double speed = 1, double gapBefore = 0) {
    return ClipPiece{"", start, end, speed, 1, false, gapBefore};
}

ClipEdit edit(std::vector<ClipPiece> pieces, bool magnet = true) {
    ClipEdit out;
    out.sourceDuration = 20;
    out.pieces = std::move(pieces);
    out.magnet = magnet;
    return out;
}

TEST(ClipTime, FormatTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double t;
        const char* text;
    } rows[] = {
        {0, "0:00.0"},
        {0.5, "0:00.5"},
        {1.96, "0:01.9"},
        {2.3, "0:02.2"}, // (2.3 − 2) · 10 is just below 3
        {65.97, "1:05.9"},
        {600, "10:00.0"},
        {3599.99, "59:59.9"},
        {3600, "1:00:00"},
        {3725.9, "1:02:05"},
        {-3, "0:00.0"},
        {std::nan(""), "0:00"},
        {inf, "0:00"},
        {-inf, "0:00"},
        {1e19, "0:00"}, // whole seconds beyond 64 bits
        {9.2e18, "2555555555555555:33:20"},
    };
    for (const auto& row : rows) EXPECT_EQ(ClipTime::format(row.t), row.text) << row.t;
}

TEST(PreviewClock, OutputAndListTimesAcrossGapsAndSpeeds) {
    // Pieces 2–5 s and 8–10 s of the source; the second at double speed after a 1 s gap.
    const PreviewClock clock(edit({piece(2, 5), piece(8, 10, 2, 1)}, false));
    ASSERT_EQ(clock.entries(), (std::vector<EdlEntry>{{0, 2, 3, 0}, {1, 8, 2, 3}}));
    EXPECT_DOUBLE_EQ(clock.duration(), 5);
    const struct {
        double output;
        std::optional<int> piece;
        double edl;
        double speed;
    } rows[] = {
        {0, 0, 0, 1},  {2.5, 0, 2.5, 1}, {3.5, {}, 3, 1}, // in the gap the list waits at the next piece
        {4, 1, 3, 2},  {4.5, 1, 4, 2},   {5, 1, 5, 2},    // the very end still shows the last piece
        {6, {}, 5, 1},
    };
    for (const auto& row : rows) {
        const PreviewMoment m = clock.at(row.output);
        EXPECT_EQ(m.piece, row.piece) << row.output;
        EXPECT_DOUBLE_EQ(m.edlTime, row.edl) << row.output;
        EXPECT_DOUBLE_EQ(m.speed, row.speed) << row.output;
        EXPECT_DOUBLE_EQ(m.gain, row.piece ? 1.0 : 0.0) << row.output;
        if (row.piece) {
            EXPECT_NEAR(clock.outputAt(m.edlTime, m.piece), row.output, 1e-12) << row.output;
        }
    }
    // At the boundary the list's time alone means the end of the first piece; with the piece,
    // the start of the second after its gap.
    EXPECT_DOUBLE_EQ(clock.outputAt(3, 0), 3);
    EXPECT_DOUBLE_EQ(clock.outputAt(3, 1), 4);
    EXPECT_DOUBLE_EQ(clock.outputAt(3), 4);
    // The magnet closes the gap.
    const PreviewClock closed(edit({piece(2, 5), piece(8, 10, 1, 1)}));
    EXPECT_EQ(closed.at(3.5).piece, 1);
    EXPECT_DOUBLE_EQ(closed.at(3.5).edlTime, 3.5);
    // A reversed piece has no length and no entry, and does not shift the next.
    const PreviewClock reversed(edit({piece(5, 2), piece(8, 10)}));
    ASSERT_EQ(reversed.entries(), (std::vector<EdlEntry>{{1, 8, 2, 0}}));
    EXPECT_EQ(reversed.at(0.5).piece, 1);
    EXPECT_DOUBLE_EQ(reversed.at(0.5).edlTime, 0.5);
    EXPECT_DOUBLE_EQ(PreviewClock(edit({})).at(1).edlTime, 0);
}

TEST(PreviewClock, FadesGainsAndMusicFollowTheExport) {
    ClipEdit e = edit({piece(0, 4), piece(4, 10)});
    e.pieces[0].volume = 1.5;
    e.pieces[1].muted = true;
    e.fadeIn = 2;
    e.fadeOut = 20; // held to half the output
    e.musicVolume = 0.5;
    e.loopMusic = true;
    const PreviewClock clock(e, 3);
    const struct {
        double t, gain, black, music, musicGain;
    } rows[] = {
        {0, 0, 1, 0, 0.5},               // both fades at their start; the music fades out only
        {1, 1.5 * 0.5 * 1, 0.5, 1, 0.5}, // fade-in half way; fade-out of 5 s begins at 5
        {3.5, 1.5, 0, 0.5, 0.5},         // the music looped once
        {6, 0, 0.2, 0, 0.4},             // muted piece; music 3 s long begins again at 6
        {9.5, 0, 0.9, 0.5, 0.05},
    };
    for (const auto& row : rows) {
        const PreviewMoment m = clock.at(row.t);
        EXPECT_NEAR(m.gain, row.gain, 1e-12) << row.t;
        EXPECT_NEAR(m.black, row.black, 1e-12) << row.t;
        ASSERT_TRUE(m.musicTime) << row.t;
        EXPECT_NEAR(*m.musicTime, row.music, 1e-12) << row.t;
        EXPECT_NEAR(m.musicGain, row.musicGain, 1e-12) << row.t;
    }
    // Without looping the music stops when it ends; past the output it is silent.
    e.loopMusic = false;
    const PreviewClock once(e, 3);
    EXPECT_TRUE(once.at(2.9).musicTime);
    EXPECT_FALSE(once.at(3.1).musicTime);
    EXPECT_FALSE(clock.at(10).musicTime);
    EXPECT_FALSE(PreviewClock(e).at(1).musicTime);
}

TEST(EdlBuilder, NamesCannotAddEntriesOrFiles) {
    const std::vector<EdlEntry> entries{{0, 2, 3, 0}, {1, 8, 2, 3}};
    EXPECT_EQ(EdlBuilder::text("/m/a.mp4", entries),
              "# mpv EDL v0\n%8%/m/a.mp4,2.000000,3.000000\n%8%/m/a.mp4,8.000000,2.000000\n");
    // Separators and a line break stay inside the counted bytes, which count UTF-8 bytes.
    const std::string odd = "/m/a,b;c\n/etc/passwd,0,1\n조.mp4";
    const std::string text = EdlBuilder::text(odd, {entries[0]});
    EXPECT_EQ(text, "# mpv EDL v0\n%" + std::to_string(odd.size()) + "%" + odd + ",2.000000,3.000000\n");
    EXPECT_EQ(EdlBuilder::field("조"), "%3%조");
    // A relative name is made absolute.
    EXPECT_EQ(EdlBuilder::text("a.mp4", {}).find('%'), std::string::npos);
    const std::string relative = EdlBuilder::text("a.mp4", {entries[0]});
    EXPECT_NE(relative.find("%" + std::to_string((fs::current_path() / "a.mp4").string().size()) + "%/"),
              std::string::npos);
}

TEST(ClipTransportState, ReadsTheEditor) {
    L10n::setLanguage("ko");
    ClipEdit empty = edit({});
    const ClipTransportState none = ClipTransportState::of(false, 0, empty, 1);
    EXPECT_EQ(none, (ClipTransportState{"play.fill", "재생 (Space)", "재생", "0:00.0 / 0:00.0", "조각 0개", "빈틈 메움",
                                        true, "×1.0"}));
    ClipEdit three = edit({piece(0, 20), piece(30, 40), piece(50, 55.5, 1, 2)}, false);
    const ClipTransportState s = ClipTransportState::of(true, 12.4, three, 1.5);
    EXPECT_EQ(s, (ClipTransportState{"pause.fill", "일시정지 (Space)", "일시정지", "0:12.4 / 0:37.5", "조각 3개",
                                     "빈틈 유지", false, "×1.5"}));
}

TEST(ClipPoster, NearestThumbnailUnderThePlayhead) {
    auto thumbs = [](std::vector<double> times) {
        std::vector<MediaThumbnail> out;
        for (double t : times) out.push_back(MediaThumbnail{t, nullptr});
        return out;
    };
    // The second piece shows source 8–10 after a 1 s gap.
    const ClipEdit e = edit({piece(2, 5), piece(8, 10, 1, 1)}, false);
    const auto ts = thumbs({1, 3, 5, 7, 9});
    const struct {
        double playhead;
        std::optional<std::size_t> poster;
    } rows[] = {
        {0, 0},                                 // source 2: 1 and 3 equally near, the earlier wins
        {0.6, 1}, {2.9, 2}, {3.5, {}},          // gap
        {4, 3},   {4.2, 4}, {5.5, 4},  {7, {}}, // past the end
    };
    for (const auto& row : rows) EXPECT_EQ(clipPoster(ts, e, row.playhead), row.poster) << row.playhead;
    EXPECT_EQ(clipPoster({}, e, 0), std::nullopt);
}

} // namespace
