// test-label: clipmodel
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Clip/ClipSilence.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace KestCore;

namespace {

ClipPiece piece(double start, double end, double speed = 1, double gap = 0) {
    return ClipPiece{makeUUID(), start, end, speed, 1, false, gap};
}

ClipEdit edit(std::vector<ClipPiece> pieces, bool magnet = true) {
    ClipEdit out;
    out.pieces = std::move(pieces);
    out.magnet = magnet;
    return out;
}

} // namespace

TEST(ClipSilence, RmsWindows) {
    struct Row {
        std::size_t samples;
        double window;
        std::size_t levels;
    };
    for (const Row& row : {Row{8000, 0.02, 50}, Row{8001, 0.02, 51}, Row{5, 0.0001, 5}, Row{0, 0.02, 0},
                           Row{159, 0.02, 1}, Row{10, 0, 10}})
        EXPECT_EQ(ClipSilence::rms(std::vector<float>(row.samples, 0.5f), 8000, row.window).size(), row.levels)
            << row.samples << " at " << row.window;

    // The last window is shorter and averages only what it holds.
    std::vector<float> samples(161, 0.5f);
    samples.back() = -1.0f;
    const auto levels = ClipSilence::rms(samples, 8000, 0.02);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_FLOAT_EQ(levels[0], 0.5f);
    EXPECT_FLOAT_EQ(levels[1], 1.0f);
    std::vector<float> square{3, -4, 0, 0};
    EXPECT_FLOAT_EQ(ClipSilence::rms(square, 2, 1)[0], std::sqrt(12.5f));
}

TEST(ClipSilence, AccumulatorInChunksEqualsWholeRms) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1, 1);
    std::vector<float> samples(48'321);
    for (float& s : samples) s = sample(random);
    for (double window : {0.02, 0.0001, 0.013}) {
        RmsAccumulator accumulator(8000, window);
        std::uniform_int_distribution<std::size_t> chunk(0, 700);
        for (std::size_t at = 0; at < samples.size();) {
            const std::size_t n = std::min(chunk(random), samples.size() - at);
            accumulator.add(std::span(samples).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(accumulator.levels(), ClipSilence::rms(samples, 8000, window)) << window;
    }
    // The same samples as the bytes a decoder writes, cut anywhere, floats split between chunks.
    const std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    RmsAccumulator fromBytes(8000, 0.02);
    std::uniform_int_distribution<std::size_t> cut(0, 999);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(cut(random), bytes.size() - at);
        fromBytes.addBytes(std::string_view(bytes).substr(at, n));
        at += n;
    }
    EXPECT_EQ(fromBytes.levels(), ClipSilence::rms(samples, 8000, 0.02));
}

TEST(ClipSilence, SilentRanges) {
    const auto ranges = [](std::vector<float> levels, float threshold, double minDuration) {
        return ClipSilence::silentRanges(levels, 0.02, threshold, minDuration);
    };
    // Level 0 is −140 dB.
    EXPECT_EQ(ranges({0}, -40, 0).size(), 1u);
    EXPECT_TRUE(ranges({0}, -150, 0).empty());
    // Exactly at the threshold is not silent: 0.01 is −40 dB.
    EXPECT_TRUE(ranges({0.01f}, -40, 0).empty());
    EXPECT_EQ(ranges({0.0099f}, -40, 0).size(), 1u);
    EXPECT_TRUE(ranges({}, -40, 0).empty());

    std::vector<float> levels(40, 0.5f);
    for (int i = 10; i < 30; ++i) levels[i] = 0.001f;
    const auto found = ranges(levels, -40, 0.4);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].lower, 0.2);
    EXPECT_DOUBLE_EQ(found[0].upper, 0.6);
    EXPECT_TRUE(ranges(levels, -40, 0.41).empty());

    // A run open at the end closes there; runs come out in order.
    levels.resize(45, 0.0f);
    const auto two = ranges(levels, -40, 0.05);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[1].lower, 0.8);
    EXPECT_DOUBLE_EQ(two[1].upper, 0.9);
}

TEST(ClipSilence, RemoveSilenceKeepsSoundAndTurnsSilenceIntoGaps) {
    // 0…10 with 2…5 silent.
    for (bool magnet : {true, false}) {
        ClipEdit e = edit({piece(0, 10)}, magnet);
        const std::string id = e.pieces[0].id;
        e.removeSilence({{2, 5}}, 0.08, 0.15);
        ASSERT_EQ(e.pieces.size(), 2u);
        EXPECT_EQ(e.pieces[0].id, id);
        EXPECT_DOUBLE_EQ(e.pieces[0].start, 0);
        EXPECT_DOUBLE_EQ(e.pieces[0].end, 2.08);
        EXPECT_NE(e.pieces[1].id, id);
        EXPECT_DOUBLE_EQ(e.pieces[1].start, 4.92);
        EXPECT_DOUBLE_EQ(e.pieces[1].end, 10);
        EXPECT_NEAR(e.pieces[1].gapBefore, 2.84, 1e-12);
        EXPECT_NEAR(e.outputDuration(), magnet ? 7.16 : 10, 1e-12);
    }

    // All silent: the tail survives as the piece itself.
    ClipEdit whole = edit({piece(0, 1, 1, 0.5)});
    const std::string id = whole.pieces[0].id;
    whole.removeSilence({{0, 1}}, 0.08, 0.15);
    ASSERT_EQ(whole.pieces.size(), 1u);
    EXPECT_EQ(whole.pieces[0].id, id);
    EXPECT_DOUBLE_EQ(whole.pieces[0].start, 0.92);
    EXPECT_DOUBLE_EQ(whole.pieces[0].end, 1);
    EXPECT_NEAR(whole.pieces[0].gapBefore, 1.42, 1e-12);

    // A piece inside a silence goes into the next gap, divided by its speed; at the end into trailing.
    ClipEdit inside = edit({piece(0, 1), piece(2, 3, 2), piece(20, 21)}, false);
    inside.removeSilence({{1.5, 10}}, 0.08, 0.15);
    ASSERT_EQ(inside.pieces.size(), 2u);
    EXPECT_NEAR(inside.pieces[1].gapBefore, 0.5, 1e-12);
    ClipEdit last = edit({piece(0, 1), piece(2, 3, 2)}, false);
    last.removeSilence({{1.5, 10}}, 0.08, 0.15);
    ASSERT_EQ(last.pieces.size(), 1u);
    EXPECT_NEAR(last.trailing, 0.5, 1e-12);
    EXPECT_NEAR(last.outputDuration(), 1.5, 1e-12);

    // Never emptied; a shrunk range of 0.01 s or less is ignored; speed travels with the kept part.
    ClipEdit edits[] = {edit({piece(2, 3)}), edit({piece(0, 3)})};
    const ClipEdit before0 = edits[0], before1 = edits[1];
    edits[0].removeSilence({{0, 10}}, 0.08, 0.15);
    edits[1].removeSilence({{1.0, 1.15}}, 0.08, 0.15);
    EXPECT_EQ(edits[0], before0);
    EXPECT_EQ(edits[1], before1);

    // A smallest kept length of zero or less and a negative pad never keep an empty piece: the
    // same ranges again leave the pieces as they were instead of adding empty ones each time.
    for (const double minKeep : {0.0, -1.0}) {
        ClipEdit repeated = edit({piece(0, 10)});
        repeated.removeSilence({{2, 5}, {2, 5}, {7, 8}}, -0.2, minKeep);
        const std::size_t count = repeated.pieces.size();
        for (int i = 0; i < 3; ++i) repeated.removeSilence({{2, 5}, {2, 5}, {7, 8}}, -0.2, minKeep);
        EXPECT_EQ(repeated.pieces.size(), count) << minKeep;
        for (const ClipPiece& kept : repeated.pieces) EXPECT_GT(kept.end, kept.start) << minKeep;
    }

    ClipEdit slow = edit({piece(0, 10, 0.5)});
    slow.pieces[0].muted = true;
    slow.removeSilence({{5, 6}, {2, 3}}, 0, 0.15); // out of order on purpose
    ASSERT_EQ(slow.pieces.size(), 3u);
    EXPECT_DOUBLE_EQ(slow.pieces[1].start, 3);
    EXPECT_DOUBLE_EQ(slow.pieces[1].end, 5);
    EXPECT_DOUBLE_EQ(slow.pieces[1].gapBefore, 2);
    EXPECT_TRUE(slow.pieces[2].muted);
    EXPECT_EQ(slow.pieces[2].speed, 0.5);
}

TEST(ClipSilence, ShortSoundBetweenSilencesIsDropped) {
    // 0.1 s of sound between two silences is below minKeep: it goes into the gap.
    ClipEdit e = edit({piece(0, 10)});
    e.removeSilence({{2, 4}, {4.1, 6}}, 0, 0.15);
    ASSERT_EQ(e.pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(e.pieces[0].end, 2);
    EXPECT_DOUBLE_EQ(e.pieces[1].start, 6);
    EXPECT_NEAR(e.pieces[1].gapBefore, 4, 1e-12);
    // Non-finite input changes nothing.
    const ClipEdit before = e;
    e.removeSilence({{std::nan(""), 3}}, 0.08, 0.15);
    e.removeSilence({{2, 3}}, std::nan(""), 0.15);
    EXPECT_EQ(e, before);
}

// Real sound with a quiet passage, made by ffmpeg and read back as 8000 Hz mono floats.
TEST(ClipSilence, FindsTheQuietPassageOfRealSound) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::TempFolder folder;
    const auto raw = folder / "sound.f32";
    const auto ffmpeg = *KestTest::findProgram("ffmpeg");
    // 2 s of tone, 3 s of silence, 2 s of tone.
    const auto run = KestTest::runShell(
        KestTest::quoted(ffmpeg) +
        " -v error -f lavfi -i 'aevalsrc=if(between(t\\,2\\,5)\\,0\\,sin(440*2*PI*t)):s=44100:d=7'"
        " -ac 1 -ar 8000 -f f32le " + KestTest::quoted(raw));
    ASSERT_EQ(run.status, 0);
    const std::string bytes = KestTest::readText(raw);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    ASSERT_NEAR(double(samples.size()), 56000, 10);

    const auto levels = ClipSilence::rms(samples, 8000, 0.02);
    EXPECT_EQ(levels.size(), (samples.size() + 159) / 160);
    EXPECT_NEAR(levels[20], 0.707, 0.01);
    const auto ranges = ClipSilence::silentRanges(levels, 0.02, -40, 0.5);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_NEAR(ranges[0].lower, 2, 0.06);
    EXPECT_NEAR(ranges[0].upper, 5, 0.06);

    ClipEdit e = ClipEdit::fresh(7);
    e.removeSilence(ranges, 0.08, 0.15);
    ASSERT_EQ(e.pieces.size(), 2u);
    EXPECT_NEAR(e.outputDuration(), 7 - 3 + 0.16, 0.1);
}
