// test-label: clipeditor
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipHandOff.hpp"
#include "Support/FakeClipPreview.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

// An editor whose files probe by name: "v60.mov" is 60 s of video with sound. Its work runs
// where it starts and the main queue is run by hand.
class ClipHandOffTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }

    // Opens a real editor over fake services. Loading posts to the manual queue, which is drained
    // until empty because a task may post another. Readiness is checked with EXPECT, since ASSERT
    // cannot be used in a function that returns a value.
    std::shared_ptr<ClipEditor> opened(const fs::path& file, bool ringtone) {
        ClipEditor::Services s;
        s.queue = queue;
        s.clock = std::make_shared<ManualClock>();
        s.preview = std::make_shared<KestTest::FakeClipPreview>();
        s.background = [](std::function<void()> work) { work(); };
        s.media.probe = [](const fs::path& url, CancelToken&) {
            MediaInfo info;
            // Drops the first letter of the stem and reads the rest as seconds, so "v60" gives 60.
            // A name without a number there makes std::stod throw.
            info.duration = std::stod(url.stem().string().substr(1));
            for (auto kind : {MediaStream::Kind::video, MediaStream::Kind::audio}) {
                MediaStream stream;
                stream.kind = kind;
                info.streams.push_back(stream);
            }
            return info;
        };
        s.media.levels = [](const fs::path&, double, CancelToken&) { return std::vector<float>{}; };
        s.media.thumbnails = [](const fs::path&, double, int, int, CancelToken&) {
            return std::vector<MediaThumbnail>{};
        };
        auto editor = ClipEditor::make(std::move(s));
        editor->load(file, ringtone);
        while (queue->pending()) queue->runPending();
        EXPECT_TRUE(editor->ready());
        return editor;
    }

    // The same queue goes to each editor and is drained in opened(), so the posted work runs on
    // the test's own thread.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
};

// The volume is 0.8 rather than 1, so the expected parts show that a piece's own volume is carried
// over.
ClipPiece piece(double start, double end, double speed = 1, double gapBefore = 0, bool muted = false) {
    return ClipPiece{"", start, end, speed, 0.8, muted, gapBefore};
}

} // namespace

TEST_F(ClipHandOffTest, TheResultCarriesTheEditForTheOpenFileAloneAndKeepsTheOtherFamilies) {
    const std::vector<fs::path> files{"/clips/v40.mov", "/clips/v60.mov", "/clips/v30.mov"};
    // Image and upscale options must survive the hand-off. The media options are set to values
    // that must not: the edit replaces that family whole, including the ringtone request and its
    // start.
    PresetOptions initial;
    initial.image = ImageOptions();
    initial.image->quality = 70;
    initial.upscale = UpscaleOptions{std::nullopt, 2};
    initial.media = MediaOptions();
    initial.media->quality = 50;
    initial.media->askRingtone = true;
    initial.media->ringtoneStart = 3;

    struct Row {
        const char* name;
        std::optional<PresetOptions> initial;
    };
    const Row rows[] = {{"with initial options", initial}, {"without", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolContext context(ToolWindowKind::clip, files, row.initial);
        // The middle file is made current before the editor opens it, so a result that took the
        // first file or the full list would fail.
        context.setIndex(1);
        auto editor = opened(*context.current(), false);
        // The split happens at the playhead, so the seek must come first. Afterwards the second
        // piece is the one setPiece changes, as the expected parts confirm.
        editor->seek(10);
        editor->split();
        editor->setPiece([](ClipPiece& p) { p.speed = 1.5; }, true);
        editor->changeEdit(
            [](ClipEdit& e) {
                e.fadeIn = 1;
                e.fadeOut = 2;
                e.music = "/music/loop.m4a";
                e.loopMusic = true;
            },
            true);

        const ToolResult result = ClipHandOff::result(*editor, context);
        const auto* options = std::get_if<ToolResults::Options>(&result);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->files, std::vector<fs::path>{files[1]});
        // Only the media family is swapped in the expectation. Without initial options, the other
        // families keep the defaults of a new PresetOptions.
        PresetOptions expected = row.initial.value_or(PresetOptions());
        expected.media = editor->edit().mediaOptions();
        EXPECT_EQ(options->options, expected);
        // What the media engine reads: the two pieces, the second sped up; no ringtone.
        const auto& media = *options->options.media;
        ASSERT_TRUE(media.parts);
        // Splitting 60 s at 10 gives 0–10 and 10–60. The last two numbers of a part are speed and
        // volume.
        EXPECT_EQ(*media.parts, (std::vector<ClipPart>{{0, 10, 1, 1}, {10, 60, 1.5, 1}}));
        EXPECT_FALSE(media.ringtoneStart);
        EXPECT_FALSE(media.askRingtone);
        EXPECT_EQ(media.music, "/music/loop.m4a");
        EXPECT_EQ(media.fadeIn, 1.0);
        EXPECT_EQ(media.fadeOut, 2.0);
    }
}

TEST_F(ClipHandOffTest, InRingtoneModeThePartsAreClippedToTheRingInSourceSeconds) {
    struct Row {
        const char* name;
        std::vector<ClipPiece> pieces;
        bool magnet;
        // Both are seconds on the output timeline, while the expected parts are in source seconds.
        double ringLength, ringStart;
        std::vector<ClipPart> parts;
    };
    // Output of the first edit: 0–10 from source 0–10, 10–20 from 10–30 at speed 2, 20–50 from 30–60.
    const std::vector<ClipPiece> three{piece(0, 10), piece(10, 30, 2), piece(30, 60)};
    // A ring time maps to source as piece start + (time − piece's output start) · speed. The ring
    // 12–17 lies in the second piece, giving 10 + 2 · 2 = 14 to 10 + 7 · 2 = 24. A ring that
    // starts on a boundary leaves no empty part from the piece before. In the gap row the second
    // piece starts at output 20, so a ring ending at 35 reaches source 35, and the hole itself
    // yields no part.
    const Row rows[] = {
        {"across three pieces", three, true, 30, 5, {{5, 10, 1, 0.8}, {10, 30, 2, 0.8}, {30, 45, 1, 0.8}}},
        {"inside the sped-up piece", three, true, 5, 12, {{14, 24, 2, 0.8}}},
        {"moved back to end with the output", three, true, 30, 40, {{30, 60, 1, 0.8}}},
        {"starting on a boundary", three, true, 10, 10, {{10, 30, 2, 0.8}}},
        // Magnet off: a 10 s hole before the second piece sits on the output timeline.
        {"over a gap", {piece(0, 10), piece(20, 60, 1, 10)}, false, 30, 5, {{5, 10, 1, 0.8}, {20, 35, 1, 0.8}}},
        {"a muted piece is silent",
         {piece(0, 10), piece(10, 30, 1, 0, true)},
         true,
         10,
         5,
         {{5, 10, 1, 0.8}, {10, 15, 1, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolContext context(ToolWindowKind::clip, {"/clips/v60.mov"});
        auto editor = opened("/clips/v60.mov", true);
        // The pieces go in before the ring is placed, because the output length they give limits
        // where the ring can start.
        editor->changeEdit(
            [&](ClipEdit& e) {
                e.pieces = row.pieces;
                e.magnet = row.magnet;
                e.fadeIn = 1;
            },
            true);
        editor->setRingLength(row.ringLength);
        // A 30 s ring on a 50 s output can start at 20 at the latest, so asking for 40 lands on
        // 20. The length must therefore be set before the move.
        editor->moveRing(row.ringStart);

        const MediaOptions media = ClipHandOff::media(*editor);
        ASSERT_TRUE(media.parts);
        EXPECT_EQ(*media.parts, row.parts);
        EXPECT_FALSE(media.ringtoneStart) << "the engine reads parts in source seconds";
        EXPECT_FALSE(media.askRingtone);
        // The magnet travels as its own flag beside the parts, false only in the gap row.
        EXPECT_EQ(media.closeGaps, row.magnet);
        EXPECT_EQ(media.fadeIn, 1.0);

        const ToolResult result = ClipHandOff::result(*editor, context);
        // The full result must carry the same media options as the direct call. std::get throws if
        // the result holds another alternative.
        EXPECT_EQ(std::get<ToolResults::Options>(result).options.media, media);
    }
}

TEST(ToolResultFiles, AListNarrowsTheWindowsFilesAndNeverAddsOne) {
    const std::vector<fs::path> window{"/a.mp4", "/b.mp4", "/c.mp3"};
    struct Row {
        const char* name;
        std::optional<std::vector<fs::path>> listed;
        std::vector<fs::path> files;
    };
    // No list and an empty list mean opposite things: the first keeps every file, the second none.
    // The output follows the window's order even when the list names /c.mp3 before /a.mp4.
    const Row rows[] = {
        {"absent: every file", std::nullopt, window},
        {"the current one", std::vector<fs::path>{"/b.mp4"}, {"/b.mp4"}},
        {"in the window's order", std::vector<fs::path>{"/c.mp3", "/a.mp4"}, {"/a.mp4", "/c.mp3"}},
        {"a stranger is dropped", std::vector<fs::path>{"/elsewhere.mp4", "/b.mp4"}, {"/b.mp4"}},
        {"empty: none", std::vector<fs::path>{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolResults::Options options{PresetOptions(), row.listed};
        EXPECT_EQ(options.filesOf(window), row.files);
    }
}
