// test-label: cliptimeline
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/TimelineGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace KestCore;

namespace {

// Pins down the clip timeline's layout in exact numbers: scale, ruler, blocks, gaps, badges,
// waveform bars, thumbnails, ringtone window, playhead and pointer gestures. Most tests build a
// TimelineGeometry from the view size, zoom and duration, pass it with a piece or an edit to a
// free function, and compare the returned rectangles, times or texts. Time t lies at x = 14 + t *
// pps, and most expected numbers follow from that. Infinite strip bounds ask for the whole
// timeline, finite ones for an exposed part. Only the pointer gestures carry state from call to
// call, in a TimelineDrag.
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Every piece gets the same id, so tests here tell pieces apart by their times and not by id.
ClipPiece piece(double start, double end, double speed = 1, double gap = 0) {
    return ClipPiece{"p", start, end, speed, 1, false, gap};
}

// The magnet flag decides whether gaps and trailing time take up room: with it on, both are kept
// in the edit but ignored in the layout.
ClipEdit edit(std::vector<ClipPiece> pieces, bool magnet, double trailing = 0) {
    ClipEdit out;
    out.sourceDuration = 100;
    out.pieces = std::move(pieces);
    out.magnet = magnet;
    out.trailing = trailing;
    return out;
}

// 828 visible points at zoom 1 give W = 800; a 40 s edit then has pps 20.
TimelineGeometry at20(bool video = true) { return TimelineGeometry::make(828, 118, 1, 40, video); }

// Reduces ticks to their texts so that a whole ruler can be compared in one line.
std::vector<std::string> labels(const std::vector<TimelineTick>& ticks) {
    std::vector<std::string> out;
    for (const TimelineTick& t : ticks) out.push_back(t.label);
    return out;
}

// The badge, ringtone and accessibility texts are compared with Korean strings, so the language is
// set before each test rather than left to the machine's setting.
class ClipTimeline : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }
};

} // namespace

TEST_F(ClipTimeline, ScaleAndBands) {
    // Width is (visible - 28) * zoom with a floor of 10, and pps is width divided by duration with
    // a floor of 0.1 s. For 20 visible points, 20 - 28 is negative, so the width becomes 10 and
    // pps 10 / 40 = 0.25.
    const struct {
        double visible, zoom, duration;
        double width, pps;
    } rows[] = {
        {828, 1, 40, 800, 20},
        {828, 2, 40, 1600, 40},   // zoom doubles the canvas
        {20, 1, 40, 10, 0.25},    // never narrower than 10
        {828, 1, 0.05, 800, 8000}, // under 0.1 s scaled as 0.1 s
        {828, 1, 0, 800, 8000},
    };
    for (const auto& r : rows) {
        const auto g = TimelineGeometry::make(r.visible, 118, r.zoom, r.duration, true);
        EXPECT_DOUBLE_EQ(g.width, r.width) << r.visible << " " << r.zoom;
        EXPECT_DOUBLE_EQ(g.canvasWidth(), r.width + 28);
        EXPECT_DOUBLE_EQ(g.pps, r.pps) << r.duration;
    }
    // The ruler and margins take 34 points of the height, so 118 leaves 84 and 150 leaves 116. The
    // picture strip takes 62% of the track when there is video and nothing otherwise.
    const auto video = at20(true);
    EXPECT_DOUBLE_EQ(video.trackHeight(), 84);
    EXPECT_DOUBLE_EQ(video.strip, 0.62 * 84);
    const auto sound = TimelineGeometry::make(828, 150, 1, 40, false);
    EXPECT_DOUBLE_EQ(sound.trackHeight(), 116);
    EXPECT_EQ(sound.strip, 0);
    EXPECT_DOUBLE_EQ(video.x(2.5), 64);
    EXPECT_DOUBLE_EQ(video.timeAt(64), 2.5);
}

TEST_F(ClipTimeline, RulerStepTable) {
    // A step is chosen so that ticks stand at least 70 points apart: at pps 140 half a second is
    // exactly 70, while at 139.9 it is 69.95 and the step grows to 1. The 600 s step is also the
    // fallback, as pps 0.1 shows, where it spans just 60 points.
    const struct {
        double pps, step;
    } rows[] = {{20, 5}, {0.1, 600}, {140, 0.5}, {139.9, 1}, {70, 1}, {7, 10}, {70.0 / 300, 300}, {0.2333, 600}};
    for (const auto& r : rows) EXPECT_EQ(timelineRulerStep(r.pps), r.step) << r.pps;
}

TEST_F(ClipTimeline, RulerTicksAndLabels) {
    // 65 s over W = 455 gives pps 7: step 10.
    const auto g10 = TimelineGeometry::make(483, 118, 1, 65, true);
    const auto ticks = timelineTicks(g10, 65, -inf, inf);
    EXPECT_EQ(labels(ticks), (std::vector<std::string>{"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00"}));
    // The tick at 10 s stands at 14 + 10 * 7 = 84, and its label starts 3 points to the right of
    // the mark.
    EXPECT_EQ(ticks[1].mark, Rect(84, 14, 1, 6));
    EXPECT_EQ(ticks[1].labelAnchor, (Point{87, 7}));

    // pps 140: step 0.5, the halves keep their digit.
    const auto gHalf = TimelineGeometry::make(9128, 118, 1, 65, true);
    const auto half = labels(timelineTicks(gHalf, 65, -inf, inf));
    // 65 s in halves gives 130 intervals, and the tick at 0 makes 131.
    ASSERT_EQ(half.size(), 131u);
    EXPECT_EQ(std::vector<std::string>(half.begin(), half.begin() + 4),
              (std::vector<std::string>{"0:00", "0:00.5", "0:01", "0:01.5"}));
    EXPECT_EQ(half.back(), "1:05");
    EXPECT_EQ(timelineRulerLabel(3600), "1:00:00");
    EXPECT_EQ(timelineRulerLabel(600), "10:00");

    // An empty edit still shows the tick at 0.
    EXPECT_EQ(labels(timelineTicks(TimelineGeometry::make(828, 118, 1, 0, true), 0, -inf, inf)),
              (std::vector<std::string>{"0:00"}));

    // An exposed strip gets the ticks whose label may reach into it, the same values as the full ruler.
    const auto strip = timelineTicks(gHalf, 65, 1000, 1400);
    ASSERT_FALSE(strip.empty());
    // Labels are drawn to the right of their marks, so a tick left of the strip can still have
    // text inside it. The first tick must therefore start at 990 or earlier, although the strip
    // begins at 1000. On the right no such margin is needed.
    EXPECT_LE(strip.front().mark.minX() + 80, 1000 + 70);
    EXPECT_LT(strip.back().mark.minX(), 1400);
    const auto all = timelineTicks(gHalf, 65, -inf, inf);
    // The full ruler starts at 0 in steps of 0.5, so time / 0.5 is the index of the same tick
    // there. The exact comparison makes a partial redraw land on the same points as a full one.
    for (const TimelineTick& t : strip) EXPECT_EQ(all[std::size_t(t.time / 0.5)].mark, t.mark);
}

TEST_F(ClipTimeline, BlocksAndGaps) {
    const auto g = at20();
    // Blocks are inset by one point on each side and gaps are not. In the row with both gaps, the
    // first piece covers x 14 to 54 and is drawn from 15, 38 wide. The 3 s gap fills 54 to 114,
    // the second piece ends at 154, and the 1.5 s of trailing time adds 30 points from there.
    const struct {
        const char* name;
        ClipEdit edit;
        std::vector<Rect> blocks;
        std::vector<Rect> gaps; // before pieces, then the trailing one
    } rows[] = {
        {"speed 2 halves the block", edit({piece(0, 10, 2)}, true), {Rect(15, 24, 98, 84)}, {}},
        {"under 4 points stays 2 wide", edit({piece(0, 0.1)}, true), {Rect(15, 24, 2, 84)}, {}},
        {"reversed piece has no length", edit({piece(5, 3)}, true), {Rect(15, 24, 2, 84)}, {}},
        {"gap before and trailing",
         edit({piece(0, 2), piece(2, 4, 1, 3)}, false, 1.5),
         {Rect(15, 24, 38, 84), Rect(115, 24, 38, 84)},
         {Rect(54, 24, 60, 84), Rect(154, 24, 30, 84)}},
        {"magnet on: no gaps", edit({piece(0, 2), piece(2, 4, 1, 3)}, true, 1.5),
         {Rect(15, 24, 38, 84), Rect(55, 24, 38, 84)}, {}},
        {"no pieces: no trailing gap", edit({}, false, 5), {}, {}},
    };
    for (const auto& r : rows) {
        std::vector<Rect> blocks, gaps;
        for (const ClipSegment& s : r.edit.segments()) {
            if (auto gap = timelineGapBefore(g, s)) gaps.push_back(*gap);
            if (auto b = timelinePieceBlock(g, s)) blocks.push_back(*b);
        }
        // The trailing gap belongs to the edit and not to a segment, so it is asked for once,
        // after the loop, which also puts it last in the expected list.
        if (auto t = timelineTrailingGap(g, r.edit)) gaps.push_back(*t);
        EXPECT_EQ(blocks, r.blocks) << r.name;
        EXPECT_EQ(gaps, r.gaps) << r.name;
    }
    // The ruler of an empty edit with trailing time still runs to its duration.
    const ClipEdit empty = edit({}, false, 5);
    EXPECT_EQ(empty.outputDuration(), 5);
    EXPECT_EQ(timelineTicks(g, empty.outputDuration(), -inf, inf).back().time, 5);
}

TEST_F(ClipTimeline, GapBlockLabelAndHatching) {
    // The limit is strict: a gap of exactly 60 points is still too narrow for its label.
    EXPECT_FALSE(timelineGapLabelled(Rect(0, 24, 60, 84)));
    EXPECT_TRUE(timelineGapLabelled(Rect(0, 24, 61, 84)));
    const Rect r(100, 24, 20, 84);
    EXPECT_EQ(timelineGapShape(r), Rect(101, 24, 18, 84));
    const auto starts = timelineHatchStarts(r);
    ASSERT_FALSE(starts.empty());
    // The first stripe starts one block height to the left, at 100 - 84 = 16, because a slanted
    // stripe from there still reaches the block's left edge. Stripes follow every 8 points until
    // the right edge at 120, so the last start lies within 8 points of it.
    EXPECT_EQ(starts.front(), 16);
    EXPECT_LT(starts.back(), 120);
    EXPECT_GE(starts.back() + 8, 120);
}

TEST_F(ClipTimeline, BadgeTable) {
    // Normal speed and full volume add nothing to the text. When a piece is muted, the mute word
    // replaces the percentage, so a muted piece at volume 0 shows no "0%".
    const struct {
        double speed, volume;
        bool muted;
        const char* text;
    } rows[] = {
        {2, 1, false, "2×"},        {1, 0.5, false, "50%"},   {0.5, 1, true, "0.5× · 음소거"},
        {1, 1, false, ""},          {0.25, 1, false, "0.25×"}, {1, 1.5, false, "150%"},
        {1, 0.999, false, "99%"}, // truncated, not rounded
        {1, 0, true, "음소거"},
    };
    for (const auto& r : rows) {
        ClipPiece p = piece(0, 1, r.speed);
        p.volume = r.volume;
        p.muted = r.muted;
        EXPECT_EQ(timelineBadgeText(p), r.text) << r.speed << " " << r.volume;
    }
    // The badge sits 5 points in from the block's corner and adds 10 points of width and 4 of
    // height around the text.
    EXPECT_EQ(timelineBadgeRect(Rect(15, 24, 98, 84), Size{30, 12}), Rect(20, 29, 40, 16));
}

TEST_F(ClipTimeline, WaveformBars) {
    const auto g = at20();
    const Rect block(15, 24, 98, 84); // piece 0…5 s at speed 1 (98 points)
    const double s = g.strip;
    // The wave is centred in the part of the track below the picture strip. With a strip of 52.08
    // that part is 31.92 high, its middle is at y 92.04, and a full bar reaches 12.96 each way,
    // leaving 3 points free above and below.
    const double centre = 24 + s + (84 - s) / 2;
    const double full = (84 - s - 6) / 2;
    // One level stands for 0.02 s, so 250 of them cover 5 s.
    const std::vector<float> loud(250, 1.0f); // 5 s of full scale
    const std::vector<float> floor_(250, 0.001f); // −60 dB
    // The last column is half a bar's height. It never falls below 1, so quiet or muted sound
    // still shows as a thin line, and it never exceeds the full height, even at volume 3.
    const struct {
        const char* name;
        double volume;
        bool muted;
        const std::vector<float>* levels;
        double half;
    } rows[] = {
        {"full scale", 1, false, &loud, full},
        {"half volume", 0.5, false, &loud, full / 2},
        {"muted is flat", 1, true, &loud, 1},
        {"−60 dB floor is flat", 1, false, &floor_, 1},
        {"louder than full stays full", 3, false, &loud, full},
    };
    for (const auto& r : rows) {
        // 4.9 s at 20 points a second is 98 points, the width of the block, so the bars read the
        // source at the scale the block is drawn in.
        ClipPiece p = piece(0, 4.9);
        p.volume = r.volume;
        p.muted = r.muted;
        const auto bars = timelineBars(g, block, p, *r.levels, -inf, inf);
        ASSERT_EQ(bars.size(), 40u) << r.name; // 0, 2.5 … 97.5
        for (const Rect& b : bars) {
            EXPECT_NEAR(b.height(), 2 * r.half, 1e-9) << r.name;
            EXPECT_NEAR(b.midY(), centre, 1e-9) << r.name;
            EXPECT_EQ(b.width(), 1.4);
        }
    }
    // Source times past the levels' end read the last level; before it, the first.
    std::vector<float> ramp = {0.001f, 1.0f};
    // Second 50 would be level 2500 of a list that holds two, so the index has to be clamped
    // before it is used.
    const auto late = timelineBars(g, block, piece(50, 55), ramp, -inf, inf);
    for (const Rect& b : late) EXPECT_NEAR(b.height(), 2 * full, 1e-9);
    const auto early = timelineBars(g, block, piece(-5, 0), ramp, -inf, inf);
    EXPECT_NEAR(early.front().height(), 2, 1e-9);
    EXPECT_TRUE(timelineBars(g, block, piece(0, 5), {}, -inf, inf).empty());

    // An exposed strip gets the same bars the whole block has there, and only those meeting it.
    std::vector<float> varied;
    for (int i = 0; i < 250; ++i) varied.push_back(float(0.001 + 0.004 * i));
    const auto all = timelineBars(g, block, piece(0, 5), varied, -inf, inf);
    const auto part = timelineBars(g, block, piece(0, 5), varied, 50, 60);
    std::vector<Rect> expected;
    for (const Rect& b : all)
        if (b.maxX() > 50 && b.minX() < 60) expected.push_back(b);
    EXPECT_EQ(part.size(), expected.size());
    // The size check above does not stop the test, so the loop runs to the shorter length to stay
    // inside both lists.
    for (std::size_t i = 0; i < std::min(part.size(), expected.size()); ++i) {
        EXPECT_DOUBLE_EQ(part[i].minX(), expected[i].minX());
        EXPECT_DOUBLE_EQ(part[i].height(), expected[i].height());
    }
}

// A piece's kept bars serve while nothing they were made from changes and the exposed strip stays
// within their span: 1 h at zoom 40 on 1028 points (pps 100/9), exposed 5000 … 6000.
TEST_F(ClipTimeline, WaveformKeyServesUntilAnInputChanges) {
    const auto g = TimelineGeometry::make(1028, 150, 40, 3600, false);
    const ClipPiece p = piece(0, 3600);
    // The block comes from the same function the timeline uses, so the key is tested with a
    // rectangle that really belongs to this piece and geometry.
    const Rect block = *timelinePieceBlock(g, ClipSegment{0, p, 0, 0});
    std::vector<float> levels;
    // 180,000 levels of 0.02 s fill the hour. The pattern repeats every 97 levels, so neighbours
    // differ and a change under the strip can be noticed.
    for (int i = 0; i < 180'000; ++i) levels.push_back(float(0.001 + 0.9 * (i % 97) / 97.0));
    const TimelineSpan span = timelineWaveSpan(5000, 6000);
    // Both ends are multiples of 1024 and lie well outside the strip, by 1928 points on the left
    // and 1168 on the right, so short scrolls need no new bars.
    EXPECT_EQ(span.fromX, 3072);
    EXPECT_EQ(span.toX, 7168);
    const TimelineWaveKey key = timelineWaveKey(g, block, p, levels, span);
    // x = 5500 reads level 24682 (493.65 s).
    const std::size_t under = std::size_t(std::floor((5500 - 15) / g.pps / 0.02));
    struct Row {
        const char* name;
        // Each row edits its own copies through these references: geometry, block, piece, levels,
        // and the exposed strip's two ends.
        std::function<void(TimelineGeometry&, Rect&, ClipPiece&, std::vector<float>&, double&, double&)> change;
        bool serves;
    };
    // The strip rows turn on the span 3072 to 7168: 6100 to 7100 still fits, 7500 does not. Level
    // 150,000 is second 3000, near x 33,348, so its change may go unnoticed. A changed number of
    // levels refuses the key even when the extra one is added at the far end. The video strip row
    // keeps the same pps but moves the area the bars are drawn in.
    const Row rows[] = {
        {"nothing changed", [](auto&, auto&, auto&, auto&, auto&, auto&) {}, true},
        {"a playhead strip within the span", [](auto&, auto&, auto&, auto&, double& f, double& t) { f = 5500, t = 5512; }, true},
        {"scrolled within the span", [](auto&, auto&, auto&, auto&, double& f, double& t) { f = 6100, t = 7100; }, true},
        {"scrolled past the span", [](auto&, auto&, auto&, auto&, double& f, double& t) { f = 6500, t = 7500; }, false},
        {"a level under the strip", [&](auto&, auto&, auto&, auto& l, auto&, auto&) { l[under] *= 0.5f; }, false},
        {"a level far from the span", [](auto&, auto&, auto&, auto& l, auto&, auto&) { l[150'000] *= 0.5f; }, true},
        {"one level more", [](auto&, auto&, auto&, auto& l, auto&, auto&) { l.push_back(1); }, false},
        {"no levels", [](auto&, auto&, auto&, auto& l, auto&, auto&) { l.clear(); }, false},
        {"volume", [](auto&, auto&, ClipPiece& q, auto&, auto&, auto&) { q.volume = 0.5; }, false},
        {"muted", [](auto&, auto&, ClipPiece& q, auto&, auto&, auto&) { q.muted = true; }, false},
        {"speed", [](auto&, auto&, ClipPiece& q, auto&, auto&, auto&) { q.speed = 2; }, false},
        {"start", [](auto&, auto&, ClipPiece& q, auto&, auto&, auto&) { q.start = 1; }, false},
        {"zoom", [](TimelineGeometry& h, auto&, auto&, auto&, auto&, auto&) { h = TimelineGeometry::make(1028, 150, 20, 3600, false); }, false},
        {"video strip", [](TimelineGeometry& h, auto&, auto&, auto&, auto&, auto&) { h = TimelineGeometry::make(1028, 150, 40, 3600, true); }, false},
        {"block height", [](auto&, Rect& b, auto&, auto&, auto&, auto&) { b.size.height -= 10; }, false},
        {"block moved", [](auto&, Rect& b, auto&, auto&, auto&, auto&) { b.origin.x += 1; }, false},
    };
    for (const Row& r : rows) {
        // Fresh copies for each row keep one row's change from leaking into the next, while the
        // key stays the one made from the original inputs.
        TimelineGeometry h = g;
        Rect b = block;
        ClipPiece q = p;
        std::vector<float> l = levels;
        double from = 5000, to = 6000;
        r.change(h, b, q, l, from, to);
        EXPECT_EQ(timelineWaveServes(key, h, b, q, l, from, to), r.serves) << r.name;
    }

    // Any one level changed: whenever the span's bars differ the key must not serve, and it
    // refuses at most a level or two whose change leaves them alike. 10 s at zoom 40, speed 2.
    const auto z = TimelineGeometry::make(1028, 150, 40, 10, false);
    // 10 s of source at speed 2 takes 5 s, which is 20,000 points at 4000 points a second. One
    // level then covers 40 points, so several neighbouring bars read the same level.
    const ClipPiece fast = piece(1, 11, 2);
    const Rect fastBlock = *timelinePieceBlock(z, ClipSegment{0, fast, 0, 0});
    std::vector<float> small;
    // 600 levels cover 12 s while the piece reads seconds 1 to 11, so the loop below also changes
    // levels the piece never uses.
    for (int i = 0; i < 600; ++i) small.push_back(float(0.01 + 0.9 * (i % 13) / 13.0));
    const TimelineSpan near = timelineWaveSpan(5000, 5010);
    const TimelineWaveKey fastKey = timelineWaveKey(z, fastBlock, fast, small, near);
    const auto bars = timelineBars(z, fastBlock, fast, small, near.fromX, near.toX);
    ASSERT_FALSE(bars.empty());
    int needless = 0;
    // Halves one level at a time and compares two answers: whether the bars in the span really
    // changed, and whether the key still serves.
    for (std::size_t i = 0; i < small.size(); ++i) {
        std::vector<float> changed = small;
        changed[i] *= 0.5f;
        const auto now = timelineBars(z, fastBlock, fast, changed, near.fromX, near.toX);
        bool same = now.size() == bars.size();
        for (std::size_t k = 0; same && k < now.size(); ++k) same = now[k].height() == bars[k].height();
        const bool serves = timelineWaveServes(fastKey, z, fastBlock, fast, changed, 5000, 5010);
        // Serving after a visible change would leave an outdated waveform on screen, so that fails
        // at once. Refusing without need only costs a rebuild, so those cases are counted and a
        // small number is allowed.
        if (!same) {
            EXPECT_FALSE(serves) << "level " << i;
        }
        if (same && !serves) ++needless;
    }
    EXPECT_LE(needless, 2);
}

TEST_F(ClipTimeline, ThumbnailTiles) {
    const auto g = at20();
    auto image = std::make_shared<VisualKit::PixelBuffer>();
    image->width = 96;
    image->height = 54;
    // The four thumbnails share one image, so a tile's choice is checked by its index and not by
    // its picture.
    const std::vector<MediaThumbnail> thumbs = {{0, image}, {2, image}, {4, image}, {10, image}};
    const Rect block(15, 24, 398, 84); // piece 0…20 s at speed 1
    // Tiles keep the image's proportions: 52.08 * 96 / 54 is about 92.6 points, or 4.63 s at this
    // scale. The block of 398 points therefore needs five, the last one partly filled.
    const double tile = g.strip * (96.0 / 54);
    const auto tiles = timelineTiles(g, block, piece(0, 20), thumbs, -inf, inf);
    ASSERT_EQ(tiles.size(), std::size_t(std::ceil(398 / tile)));
    EXPECT_EQ(tiles[0].rect, Rect(15, 24, tile, g.strip));
    // Source times 0, 4.63, 9.26, 13.9 …: nearest thumbnails.
    EXPECT_EQ(tiles[0].thumb, 0u);
    // Each tile takes the thumbnail nearest to the source time at its left edge: 4.63 is closer to
    // 4 than to 10, and 9.26 is closer to 10. Past the last thumbnail, the last one repeats.
    EXPECT_EQ(tiles[1].thumb, 2u);
    EXPECT_EQ(tiles[2].thumb, 3u);
    EXPECT_EQ(tiles[3].thumb, 3u);
    // A tie goes to the earlier thumbnail: source time 1 sits between 0 and 2.
    const auto tie = timelineTiles(g, block, piece(1, 21), thumbs, -inf, inf);
    EXPECT_EQ(tie[0].thumb, 0u);
    // Speed 2 reads the source twice as fast.
    const auto fast = timelineTiles(g, block, piece(0, 40, 2), thumbs, -inf, inf);
    EXPECT_EQ(fast[1].thumb, 3u); // source 9.26
    // Only the tiles meeting an exposed strip.
    const auto part = timelineTiles(g, block, piece(0, 20), thumbs, 15 + tile * 2.5, 15 + tile * 2.6);
    // The strip lies between 2.5 and 2.6 tile widths, inside the third tile, which keeps the
    // rectangle it has in the full layout instead of being cut to the strip.
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].rect, tiles[2].rect);
    // No strip without video, nothing without thumbnails.
    EXPECT_TRUE(timelineTiles(at20(false), block, piece(0, 20), thumbs, -inf, inf).empty());
    EXPECT_TRUE(timelineTiles(g, block, piece(0, 20), {}, -inf, inf).empty());
}

TEST_F(ClipTimeline, RingtoneWindowAndPlayhead) {
    const auto g = at20();
    // Start 2 s and length 5 s give x = 14 + 40 = 54 and a width of 100. The window stays 2 points
    // clear of the top and bottom of the 118-point view.
    EXPECT_EQ(timelineRingRect(g, 2, 5), Rect(54, 2, 100, 114));
    // Seconds are cut, not rounded, so the label never claims more time than the window has.
    EXPECT_EQ(timelineRingLabel(29.9), "벨소리 29초");
    const auto head = timelinePlayhead(g, 2.5);
    ASSERT_TRUE(head);
    // Time 2.5 is x 64, and both the line, 2 wide, and the knob, 10 wide, are centred on it.
    EXPECT_EQ(head->line, Rect(63, 12, 2, 104));
    EXPECT_EQ(head->knob, Rect(59, 8, 10, 10));
    EXPECT_EQ(timelineAccessibleValue(5, 3), "재생 위치 0:05.0, 조각 3개");

    // The window spans x 54 … 154: both tests are strict.
    const struct {
        // A grab must start above y 22 and strictly between the window's sides. A press at y 0
        // counts too, although the window is drawn from y 2.
        Point start;
        bool grab;
    } rows[] = {
        {{104, 10}, true}, {{104, 21.9}, true}, {{104, 22}, false}, {{54, 10}, false},
        {{54.5, 10}, true}, {{154, 10}, false}, {{153.5, 0}, true},  {{200, 10}, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(timelineInRingGrab(g, r.start, 2, 5), r.grab) << r.start.x << "," << r.start.y;
}

TEST_F(ClipTimeline, PointerGestures) {
    using K = TimelineAction::Kind;
    const auto g = at20();
    {
        // A click: seek on the press, select at the end.
        TimelineDrag d;
        // x 114 is (114 - 14) / 20 = 5 s. The press already seeks, before any movement, so the
        // playhead follows at once.
        EXPECT_EQ(d.changed(g, {114, 60}, {114, 60}, false, 0, 0), (TimelineAction{K::seek, 5}));
        EXPECT_EQ(d.changed(g, {114, 60}, {116, 61}, false, 0, 0), (TimelineAction{K::seek, 5.1}));
        // A movement of 2 points across and 1 down still counts as a click, and the selection uses
        // the point of release, 5.1 s, not the point of the press.
        EXPECT_EQ(d.ended(g, {114, 60}, {116, 61}), (TimelineAction{K::select, 5.1}));
    }
    {
        // A drag of 3 points scrubs and does not select.
        TimelineDrag d;
        EXPECT_EQ(d.changed(g, {114, 60}, {117, 60}, false, 0, 0).kind, K::seek);
        EXPECT_EQ(d.ended(g, {114, 60}, {117, 60}).kind, K::none);
    }
    {
        // Ringtone mode, press in the top band: the window slides by travel ÷ pps from its start
        // at the press, even once the pointer has left the band and the window has moved.
        TimelineDrag d;
        EXPECT_EQ(d.changed(g, {104, 10}, {104, 10}, true, 2, 5), (TimelineAction{K::moveRing, 2}));
        EXPECT_EQ(d.dragRingFrom, 2);
        // The pointer moved 40 points, which is 2 s, so the window goes from 2 to 4. Adding the
        // travel to the current start of 3.5 would give 5.5 and make the window run ahead of the
        // pointer.
        EXPECT_EQ(d.changed(g, {104, 10}, {144, 80}, true, 3.5, 5), (TimelineAction{K::moveRing, 4}));
        // The release is at the press point on purpose: without the remembered ring drag this
        // would look like a click and select a piece.
        EXPECT_EQ(d.ended(g, {104, 10}, {104, 10}).kind, K::none); // no select after a ring drag
        // The remembered start must be cleared at the end, because it marks a drag as a ring drag
        // and the same object handles the next press.
        EXPECT_FALSE(d.dragRingFrom);
        // The next press below the band scrubs.
        EXPECT_EQ(d.changed(g, {104, 30}, {104, 30}, true, 2, 5), (TimelineAction{K::seek, 4.5}));
        EXPECT_EQ(d.ended(g, {104, 30}, {104, 30}), (TimelineAction{K::select, 4.5}));
    }
}

TEST_F(ClipTimeline, NonFiniteTimesPlaceNothing) {
    const auto g = at20();
    // NaN and both infinities are tried, since a check for one of them can miss the others: NaN
    // fails every ordered comparison, while infinity passes some.
    for (double bad : {nan_, inf, -inf}) {
        SCOPED_TRACE(bad);
        const auto broken = TimelineGeometry::make(828, 118, 1, bad, true);
        EXPECT_FALSE(broken.valid());
        EXPECT_TRUE(timelineTicks(broken, bad, -inf, inf).empty());
        EXPECT_TRUE(timelineTicks(g, bad, -inf, inf).empty());
        EXPECT_FALSE(timelinePlayhead(g, bad));
        EXPECT_FALSE(timelineRingRect(g, bad, 5));
        EXPECT_FALSE(timelineRingRect(g, 2, bad));
        // The bad value is placed in the piece's own end here and in the segment's position on the
        // next line, because either one can spoil the rectangle.
        EXPECT_FALSE(timelinePieceBlock(g, ClipSegment{0, piece(0, bad), 0, 0}));
        EXPECT_FALSE(timelinePieceBlock(g, ClipSegment{0, piece(0, 1), bad, bad}));
        EXPECT_FALSE(timelineGapBefore(g, ClipSegment{0, piece(0, 1), bad, 3}));
        EXPECT_FALSE(timelinePieceBlock(broken, ClipSegment{0, piece(0, 1), 0, 0}));
        EXPECT_FALSE(timelineTrailingGap(g, edit({piece(0, 1)}, false, bad)));
        // A piece whose source time cannot index the levels draws no bars.
        EXPECT_TRUE(timelineBars(g, Rect(15, 24, 98, 84), piece(bad, 5), {1.0f, 1.0f}, -inf, inf).empty());
        // With an unusable scale, x cannot be turned into a time, so the press yields no action
        // instead of a seek to a meaningless position.
        EXPECT_EQ(TimelineDrag{}.changed(broken, {10, 10}, {10, 10}, false, 0, 0).kind, TimelineAction::Kind::none);
    }
    // A label has to show some number, and converting NaN to an integer is undefined in C++, so it
    // falls back to 0.
    EXPECT_EQ(timelineRingLabel(nan_), "벨소리 0초");
}
