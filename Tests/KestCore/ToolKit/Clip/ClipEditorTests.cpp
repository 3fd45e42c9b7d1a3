// test-label: clipeditor
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "Support/FakeClipPreview.hpp"
#include "Support/WorkGate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

using namespace KestCore;

namespace {

using KestTest::FakeClipPreview;
using KestTest::Gate;

// The stream is stored by copy, so the same object can be reused for the sound after the video.
// Sound is present in both cases.
MediaInfo info(double duration, bool video) {
    MediaInfo out;
    out.duration = duration;
    MediaStream stream;
    if (video) {
        stream.kind = MediaStream::Kind::video;
        out.streams.push_back(stream);
    }
    stream.kind = MediaStream::Kind::audio;
    out.streams.push_back(stream);
    return out;
}

// The arguments stand in a different order from the fields of ToolKey, so that modifiers can be
// left out in most calls.
ToolKey key(std::uint16_t code, std::string characters = {}, std::uint8_t modifiers = 0) {
    return ToolKey{code, modifiers, std::move(characters)};
}
// Used with Korean letters, so that the key can be recognised by its typed character and not by
// its code.
constexpr std::uint16_t noCode = 0xFF;

// Nothing here happens by itself. Background work waits in the gate, main-thread work in the queue
// and timed work on the clock, so a test chooses the order in which results arrive and can check
// the state between any two steps.
class ClipEditorTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }

    // Files probe by name: "v12.mov" is 12 s of video with sound, "a95.m4a" 95 s of sound,
    // "broken.mov" cannot be read. Levels come from `levels` by file, else none.
    std::shared_ptr<ClipEditor> make() {
        ClipEditor::Services s;
        s.queue = queue;
        s.clock = clock;
        s.preview = preview;
        // Work is stored, not run, until a test calls gate.run with its position in the list.
        s.background = [this](std::function<void()> work) { gate.waiting.push_back(std::move(work)); };
        // The number after the first letter is the duration. "vnan" really yields NaN through
        // std::stod and "v0.5" yields half a second, so bad and very short lengths can be tested
        // without any media file.
        s.media.probe = [this](const fs::path& url, CancelToken&) {
            ++probes;
            const std::string stem = url.stem().string();
            if (stem == "broken") throw MediaFailure("손상된 파일이에요.");
            return info(std::stod(stem.substr(1)), stem[0] == 'v');
        };
        // Looked up by the path as given, so a test must fill levelsOf with exactly the path that
        // it loads.
        s.media.levels = [this](const fs::path& url, double, CancelToken&) {
            const auto it = levelsOf.find(url);
            if (it == levelsOf.end()) throw ToolError("소리를 읽지 못했어요.");
            return it->second;
        };
        // Times lie in the middle of equal parts: 48 thumbnails of 96 s begin at 96 × 0.5 / 48 = 1
        // s. The images stay null, since the tests look at counts and sizes only.
        s.media.thumbnails = [this](const fs::path&, double duration, int count, int height, CancelToken&) {
            thumbnailAsks.push_back({count, height});
            std::vector<MediaThumbnail> out;
            for (int i = 0; i < count; ++i) out.push_back({duration * (i + 0.5) / count, nullptr});
            return out;
        };
        // The real composition runs unless a test asks for a failure, so the preview receives what
        // the engine makes of the edit.
        s.media.compose = [this](const ClipAsset& asset, const ClipEdit& edit, CancelToken& cancel) {
            if (composeFails) throw MediaFailure("못 만들어요.");
            return ClipEngine::compose(asset.url, asset.info, edit, cancel);
        };
        // The call is recorded before anything can fail, so failed exports are listed as well.
        // After cancel, check is expected to leave by throwing, so the disk error below is reached
        // in the failing case that was not cancelled.
        s.media.export_ = [this](const ClipComposed& composed, const fs::path& to, const std::optional<ClipRange>& range,
                                 const ClipEditor::Progress& progress, CancelToken& cancel) {
            exports.push_back({composed.edit, to, range});
            progress(0.4);
            if (exportFails) {
                if (cancelInExport) cancel.cancel();
                cancel.check();
                throw ToolError("디스크가 가득 찼어요.");
            }
            progress(1);
        };
        s.annotate = [this](const fs::path& file) { annotated.push_back(file); };
        return ClipEditor::make(std::move(s));
    }

    // The two drains feed each other: finished work posts to the queue, and queued steps start new
    // work. Hence the outer loop, until both are empty. The clock is not touched, so delayed work
    // stays scheduled.
    void settle() {
        while (!gate.waiting.empty() || queue->pending()) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
        }
    }

    // Returns with levels, thumbnails and the first preview already delivered, not just the probe.
    std::shared_ptr<ClipEditor> opened(const fs::path& file, bool ringtone = false) {
        auto editor = make();
        editor->load(file, ringtone);
        settle();
        return editor;
    }

    // Holds its own copy of the edit, so later changes in the editor do not alter what was
    // recorded.
    struct Export {
        ClipEdit edit;
        fs::path to;
        std::optional<ClipRange> range;
    };

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeClipPreview> preview = std::make_shared<FakeClipPreview>();
    Gate gate;
    int probes = 0;
    std::map<fs::path, std::vector<float>> levelsOf;
    std::vector<std::pair<int, int>> thumbnailAsks;
    bool composeFails = false, exportFails = false, cancelInExport = false;
    std::vector<Export> exports;
    std::vector<fs::path> annotated;
};

} // namespace

TEST_F(ClipEditorTest, LoadsOneFileAsOnePieceOrSaysWhyNot) {
    const std::string unreadable = "길이를 읽지 못해 이 파일은 여기서 편집할 수 없어요. 파일이 비어 있거나 손상되었을 수 있어요.";
    struct Row {
        const char* file;
        std::optional<std::string> error;
        double ringLength; // of a file that opened
        bool hasVideo;
    };
    // The ringtone length is 30 s or the whole file if that is shorter, so 12 for v12 and 30 for
    // a95. Durations of 0 and NaN are refused, yet the probe itself succeeded, so hasVideo follows
    // the new file; for broken.mov there is no probe result and it is false.
    const Row rows[] = {
        {"v12.mov", {}, 12, true},
        {"a95.m4a", {}, 30, false},
        {"v30.mp4", {}, 30, true},
        {"v0.mov", unreadable, 0, true},
        {"a0.m4a", unreadable, 0, false},
        {"vnan.mov", unreadable, 0, true},
        {"broken.mov", "미디어를 열 수 없어요: 손상된 파일이에요.", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Cleared before the earlier file is opened, so that file accounts for one load and a
        // successful second file for another.
        preview->loads.clear();
        // An earlier file with an edit of its own.
        auto editor = opened("a5.m4a");
        editor->seek(2);
        editor->split();
        const ClipEdit earlier = editor->edit();

        editor->load(row.file, false);
        // Nothing has run yet, so these checks show what load does at once: it resets playhead,
        // selection and history before the probe gives an answer.
        EXPECT_TRUE(editor->loading());
        EXPECT_FALSE(editor->ready());
        EXPECT_EQ(editor->playhead(), 0);
        EXPECT_FALSE(editor->selection());
        EXPECT_TRUE(editor->history().past.empty());
        settle();
        EXPECT_FALSE(editor->loading());
        EXPECT_EQ(editor->error(), row.error);
        if (!row.error) {
            EXPECT_TRUE(editor->ready());
            ASSERT_EQ(editor->edit().pieces.size(), 1u);
            EXPECT_EQ(editor->edit().pieces[0].end, editor->edit().sourceDuration);
            EXPECT_EQ(editor->ringStart(), 0);
            EXPECT_EQ(editor->ringLength(), row.ringLength);
            EXPECT_EQ(editor->hasVideo(), row.hasVideo);
            // The preview is built at once, without the pause after edits.
            ASSERT_EQ(preview->loads.size(), 2u);
            EXPECT_EQ(preview->loads.back().edit, editor->edit());
        } else {
            EXPECT_FALSE(editor->ready()) << "the earlier edit must not be taken for this file's";
            // A failed load keeps the old pieces in view, but ready is false, which keeps them
            // from being edited or exported under the new file's name.
            EXPECT_EQ(editor->edit(), earlier);
            EXPECT_EQ(preview->loads.size(), 1u);
        }
        EXPECT_EQ(editor->hasVideo(), row.hasVideo);
    }
}

TEST_F(ClipEditorTest, ReloadingTheOpenFileChangesNothing) {
    auto editor = opened("v10.mov");
    editor->seek(4);
    editor->split();
    editor->seek(6);
    const ClipEdit edit = editor->edit();
    const auto selection = editor->selection();
    // Makes sure that something is selected, since two empty selections would also compare equal
    // further down.
    ASSERT_TRUE(selection);
    // Asks for the ringtone mode as well. The call is ignored as a whole, so that mode stays off
    // and the probe count stays 1.
    editor->load("v10.mov", true);
    settle();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(editor->edit(), edit);
    EXPECT_EQ(editor->selection(), selection);
    EXPECT_EQ(editor->playhead(), 6);
    EXPECT_EQ(editor->history().past.size(), 1u);
    EXPECT_FALSE(editor->ringtone());
}

TEST_F(ClipEditorTest, AnEarlierFileArrivingLateAppliesNothing) {
    struct Row {
        const char* first;
        const char* second;
    };
    const Row rows[] = {
        {"v20.mov", "a12.m4a"},
        {"broken.mov", "a12.m4a"}, // its failure is not shown either
        {"v0.mov", "a12.m4a"},
        {"a12.m4a", "v20.mov"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " then " + row.second);
        preview->loads.clear();
        levelsOf = {{row.first, std::vector<float>(50, 0.5f)}, {row.second, std::vector<float>(10, 0.25f)}};
        auto editor = make();
        editor->load(row.first, false);
        editor->load(row.second, false);
        // Both probes are waiting, the first file's at position 0 and the second's at position 1.
        ASSERT_EQ(gate.waiting.size(), 2u);
        // The second file's work first, the first file's probe last.
        while (gate.waiting.size() > 1) {
            // Position 0 stays untouched, so all steps of the second file finish, including those
            // started by its own probe, while the first probe is still held back.
            gate.run(1);
            queue->runPending();
        }
        const ClipEdit second = editor->edit();
        const bool video = editor->hasVideo();
        EXPECT_EQ(editor->levels(), levelsOf[row.second]);
        // Now the stale probe answers. Whether it succeeds, fails or reports a length of 0,
        // nothing of the second file may change.
        gate.run(0);
        settle();
        EXPECT_FALSE(editor->error());
        EXPECT_FALSE(editor->loading());
        EXPECT_EQ(editor->edit(), second);
        EXPECT_EQ(editor->edit().sourceDuration, std::string(row.second)[0] == 'a' ? 12 : 20);
        EXPECT_EQ(editor->hasVideo(), video);
        EXPECT_EQ(editor->levels(), levelsOf[row.second]);
        EXPECT_EQ(editor->url(), fs::path(row.second));
        EXPECT_EQ(preview->loads.size(), 1u);
    }

    // Levels and thumbnails of a file that is no longer open are dropped too.
    levelsOf = {{"v20.mov", std::vector<float>(50, 0.5f)}, {"a12.m4a", std::vector<float>(10, 0.25f)}};
    preview->loads.clear();
    auto editor = make();
    editor->load("v20.mov", false);
    gate.run(0);
    queue->runPending(); // probed: levels and thumbnails asked for
    ASSERT_EQ(gate.waiting.size(), 3u); // the rebuild, the levels, the thumbnails
    editor->load("a12.m4a", false);
    // Runs the three jobs of the file just replaced. The new file's probe was added behind them
    // and is still waiting, so any level or thumbnail seen now would belong to the wrong file.
    for (int i = 0; i < 3; ++i) gate.run(0);
    queue->runPending();
    EXPECT_TRUE(editor->levels().empty());
    EXPECT_TRUE(editor->thumbs().empty());
    EXPECT_TRUE(preview->loads.empty());
    settle();
    EXPECT_EQ(editor->levels(), levelsOf["a12.m4a"]);
    // Empty for a different reason than above: a sound file gets no thumbnails.
    EXPECT_TRUE(editor->thumbs().empty());

    // The same file asked for again: only the newest of its loads applies.
    editor->load("v20.mov", false);
    editor->load("a12.m4a", false);
    editor->load("v20.mov", false);
    // This is the probe of the older of the two v20 loads. Its path equals the one now wanted, so
    // comparing paths is not enough to recognise a stale answer.
    gate.run(0);
    queue->runPending();
    EXPECT_TRUE(editor->loading()) << "the first of two loads of one file was taken for the second";
    settle();
    EXPECT_FALSE(editor->loading());
}

TEST_F(ClipEditorTest, LevelsAndThumbnailsArriveTogether) {
    struct Row {
        const char* file;
        double pixelRatio;
        std::pair<int, int> asked; // count, height
    };
    // The height is 90 times the pixel ratio but stops at 180, as ratio 3 shows. Sound is still
    // asked for, with a count of 0.
    const Row rows[] = {
        {"v96.mov", 1, {48, 90}},
        {"v96.mov", 2, {48, 180}},
        {"v96.mov", 3, {48, 180}},
        {"a96.m4a", 1, {0, 90}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " at " + std::to_string(row.pixelRatio));
        thumbnailAsks.clear();
        levelsOf = {{row.file, std::vector<float>(4800, 0.1f)}};
        auto editor = make();
        editor->devicePixelRatio = row.pixelRatio;
        editor->load(row.file, false);
        gate.run(0);
        queue->runPending();
        ASSERT_EQ(gate.waiting.size(), 3u);
        // The waiting order is rebuild, levels, thumbnails, so position 1 is the levels. Their
        // result reaches the main queue first and must still be held back.
        gate.run(1); // levels
        queue->runPending();
        EXPECT_TRUE(editor->levels().empty()) << "levels are stored with the thumbnails";
        settle();
        EXPECT_EQ(editor->levels().size(), 4800u);
        EXPECT_EQ(editor->thumbs().size(), std::size_t(row.asked.first));
        EXPECT_EQ(thumbnailAsks, (std::vector<std::pair<int, int>>{row.asked}));
    }
    // Unreadable sound leaves the levels empty; the thumbnails still come.
    levelsOf.clear();
    auto editor = opened("v10.mov");
    EXPECT_TRUE(editor->levels().empty());
    EXPECT_EQ(editor->thumbs().size(), 48u);
    // Without levels there is nothing to search, which gives the ordinary message and no error.
    editor->removeSilence();
    EXPECT_EQ(editor->message(), "지울 무음 구간이 없어요.");
}

TEST_F(ClipEditorTest, SplitSelectsTheRightHandPieceAsOneStep) {
    struct Row {
        double at;
        bool splits;
    };
    // A cut needs 0.05 s on both sides: 0.06 leaves enough, while 0.04 and 9.96 leave 0.04 on one
    // side. The outer ends of the file are refused with the same message.
    const Row rows[] = {{4, true}, {0.06, true}, {0.04, false}, {9.96, false}, {0, false}, {10, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        auto editor = opened("v10.mov");
        editor->seek(row.at);
        editor->split();
        if (row.splits) {
            ASSERT_EQ(editor->edit().pieces.size(), 2u);
            EXPECT_EQ(editor->selection(), editor->edit().pieces[1].id);
            EXPECT_EQ(editor->edit().pieces[1].start, row.at);
            EXPECT_EQ(editor->history().past.size(), 1u);
            EXPECT_FALSE(editor->message());
        } else {
            EXPECT_EQ(editor->edit().pieces.size(), 1u);
            EXPECT_FALSE(editor->selection());
            EXPECT_TRUE(editor->history().past.empty());
            EXPECT_EQ(editor->message(), "조각 끝에 너무 가까워요.");
        }
    }
}

TEST_F(ClipEditorTest, QuickEditsRebuildThePreviewOnceAfterTheLast) {
    auto editor = opened("v10.mov");
    ASSERT_EQ(preview->loads.size(), 1u);
    // The splits happen at 0, 0.05 and 0.10 s on the clock. After the loop it reads 0.15, so every
    // split has come within the pause started by the one before it.
    for (double at : {2.0, 4.0, 6.0}) {
        editor->seek(at);
        editor->split();
        clock->advance(Seconds(0.05));
        settle();
    }
    // The clock reads 0.21: more than 0.12 after the second split but 0.11 after the last. Had the
    // timer not been restarted by the last split, the preview would have been rebuilt by now.
    clock->advance(Seconds(0.06));
    settle();
    EXPECT_EQ(preview->loads.size(), 1u) << "a rebuild 0.12 s after an edit that was not the last";
    // At 0.23 the last split is 0.13 s old, so the one rebuild comes, with all three cuts in it.
    clock->advance(Seconds(0.02));
    settle();
    ASSERT_EQ(preview->loads.size(), 2u);
    EXPECT_EQ(preview->loads.back().edit.pieces.size(), 4u);
    EXPECT_EQ(preview->seeks.back(), 6) << "the rebuilt preview shows the playhead";
    EXPECT_EQ(clock->scheduled(), 0u);

    // A composition still running when the next edit comes is thrown away.
    editor->seek(8);
    editor->split();
    clock->advance(Seconds(0.12));
    // The pause is over and the composition has been handed to the background, but it has not run
    // yet. The undo that follows makes it stale.
    ASSERT_EQ(gate.waiting.size(), 1u);
    editor->undo();
    gate.run(0);
    queue->runPending();
    EXPECT_EQ(preview->loads.size(), 2u);
    // Also one whose composition came back but is not yet shown.
    clock->advance(Seconds(0.12));
    // Here the composition finishes and its result waits in the queue when redo changes the edit,
    // so the check for staleness has to happen on the main queue, at the moment of showing.
    gate.run(0);
    editor->redo();
    queue->runPending();
    EXPECT_EQ(preview->loads.size(), 2u);
    // Undoing once more returns to three splits, so the rebuild that finally gets through has four
    // pieces.
    editor->undo();
    clock->advance(Seconds(0.12));
    settle();
    ASSERT_EQ(preview->loads.size(), 3u);
    EXPECT_EQ(preview->loads.back().edit.pieces.size(), 4u);

    // A failed composition keeps the old preview; playing resumes after a rebuild.
    composeFails = true;
    editor->flipMagnet();
    clock->advance(Seconds(0.2));
    settle();
    EXPECT_EQ(preview->loads.size(), 3u);
    composeFails = false;
    editor->seek(1);
    editor->togglePlay();
    // Counted after playing has started, so the increase below is the restart that follows the
    // rebuild.
    const int plays = preview->plays;
    editor->flipMagnet();
    clock->advance(Seconds(0.12));
    settle();
    ASSERT_EQ(preview->loads.size(), 4u);
    EXPECT_EQ(preview->plays, plays + 1);
    EXPECT_TRUE(preview->on);
}

TEST_F(ClipEditorTest, SliderDragsAreOneUndoStep) {
    struct Row {
        std::vector<double> speeds; // during the drag
        std::size_t steps;
    };
    // A step is made by comparing the edit at the start and at the end of the drag. Going to 2 and
    // back to 1 changes nothing and adds none, and neither does a drag without movement.
    const Row rows[] = {{{1.5, 2}, 1}, {{2, 1}, 0}, {{}, 0}, {{3}, 1}};
    for (const Row& row : rows) {
        auto editor = opened("v10.mov");
        editor->selectAt(1);
        editor->sliderEditing(true);
        for (double speed : row.speeds) {
            editor->setPiece([speed](ClipPiece& p) { p.speed = speed; }, false);
            // If a second start replaced the remembered edit, undo would return to the middle of
            // the drag instead of speed 1.
            editor->beginDrag(); // a second start keeps the first
        }
        EXPECT_TRUE(editor->history().past.empty());
        editor->sliderEditing(false);
        EXPECT_EQ(editor->history().past.size(), row.steps);
        // The drag is already over, so a second end must not add the step again.
        editor->sliderEditing(false);
        EXPECT_EQ(editor->history().past.size(), row.steps);
        editor->undo();
        EXPECT_EQ(editor->edit().pieces[0].speed, 1);
    }
    // The preview follows every movement after the pause, without a step.
    auto editor = opened("v10.mov");
    editor->selectAt(1);
    // With false as the second argument the edit changes without a history step.
    editor->setPiece([](ClipPiece& p) { p.speed = 2; }, false);
    clock->advance(Seconds(0.12));
    settle();
    EXPECT_EQ(preview->loads.back().edit.pieces[0].speed, 2);
    EXPECT_TRUE(editor->history().past.empty());
}

TEST_F(ClipEditorTest, HistoryKeepsTheNewest200AndAChangeEndsRedo) {
    auto editor = opened("v10.mov");
    editor->selectAt(1);
    // Each volume differs from the one before, so all 201 calls are steps. The history holds the
    // state before each change: first volume 1, then 0.005, 0.01 and so on. The limit of 200
    // pushes out the first, which leaves 0.005 at the front.
    for (int i = 1; i <= 201; ++i) editor->setPiece([i](ClipPiece& p) { p.volume = i / 200.0; }, true);
    ASSERT_EQ(editor->history().past.size(), 200u);
    EXPECT_EQ(editor->history().past.front().pieces[0].volume, 1 / 200.0) << "the oldest step is dropped";
    // Five more undos than there are steps; the surplus must do nothing, so 200 states are ready
    // for redo.
    for (int i = 0; i < 205; ++i) editor->undo();
    EXPECT_EQ(editor->edit().pieces[0].volume, 1 / 200.0);
    EXPECT_EQ(editor->history().future.size(), 200u);
    editor->redo();
    // After one redo the history has one step and 199 states are left to redo. The new change
    // makes it two steps and discards those 199.
    editor->setPiece([](ClipPiece& p) { p.muted = true; }, true);
    EXPECT_TRUE(editor->history().future.empty());
    // A change that changes nothing is no step.
    editor->setPiece([](ClipPiece& p) { p.muted = true; }, true);
    EXPECT_EQ(editor->history().past.size(), 2u);
}

TEST_F(ClipEditorTest, UndoDropsAVanishedSelectionAndPullsThePlayheadBack) {
    auto editor = opened("v10.mov");
    editor->seek(5);
    editor->split();
    const std::string right = *editor->selection();
    editor->setPiece([](ClipPiece& p) { p.speed = 0.5; }, true);
    // The left half lasts 5 s and the right half 5 / 0.5 = 10 s.
    EXPECT_EQ(editor->edit().outputDuration(), 15);
    editor->seek(14);
    // Takes back the speed, so the output shrinks from 15 to 10 s and the playhead at 14 is pulled
    // to the new end. The selected piece still exists, so it stays selected.
    editor->undo();
    EXPECT_EQ(editor->playhead(), 10);
    EXPECT_EQ(editor->selection(), right);
    // Takes back the split, and with it the selected piece, so the selection has to go.
    editor->undo();
    EXPECT_FALSE(editor->selection());
    editor->redo();
    EXPECT_FALSE(editor->selection()) << "redo brings the piece back, not the selection";

    // Deleting: never the last piece, and nothing without a selection.
    editor->selectAt(7);
    // Deletes the right half. The output is now 5 s long, which moves the playhead back to 5.
    editor->deleteSelected();
    EXPECT_EQ(editor->edit().pieces.size(), 1u);
    EXPECT_FALSE(editor->selection());
    EXPECT_EQ(editor->playhead(), 5);
    editor->deleteSelected();
    // Two steps, the redone split and the deletion. Deleting with nothing selected added none.
    EXPECT_EQ(editor->history().past.size(), 2u);
    editor->selectAt(1);
    editor->deleteSelected();
    EXPECT_EQ(editor->message(), "마지막 조각은 지울 수 없어요.");
    EXPECT_EQ(editor->selection(), editor->edit().pieces[0].id);
    editor->selectAt(9); // beyond the end
    EXPECT_FALSE(editor->selection());
}

TEST_F(ClipEditorTest, PlaybackRestartsAtTheEndAndStopsByItself) {
    struct Row {
        double from;
        bool ringtone;
        double restartsAt; // where playing starts
    };
    // 9.97 is close enough to the end of 10 to count as finished, so playing starts over, at 0 or
    // at the start of the ringtone range. From 9.9 it simply goes on.
    const Row rows[] = {{9.97, false, 0}, {9.97, true, 3}, {10, false, 0}, {9.9, false, 9.9}, {9.9, true, 9.9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        auto editor = opened("v10.mov", row.ringtone);
        // The length comes first. The range begins as long as the whole 10 s output, which would
        // leave moveRing no room and hold the start at 0 instead of 3.
        editor->setRingLength(5);
        editor->moveRing(3);
        editor->seek(row.from);
        EXPECT_TRUE(editor->handleKey(key(KeyCode::space, " ")));
        EXPECT_TRUE(editor->playing());
        EXPECT_EQ(editor->playhead(), row.restartsAt);
        EXPECT_EQ(preview->at, row.restartsAt);
        EXPECT_EQ(clock->scheduled(), 1u) << "the tick runs while playing";

        // While playing, the playhead is taken from the preview at each tick, not counted by the
        // editor.
        preview->at = row.restartsAt + 0.05;
        clock->advance(Seconds(1.0 / 30));
        EXPECT_EQ(editor->playhead(), row.restartsAt + 0.05);
        // 0.015 s before the end is treated as the end. Playing stops there, and the playhead
        // keeps the reported time without jumping to 10.
        preview->at = 9.985;
        clock->advance(Seconds(1.0 / 30));
        EXPECT_FALSE(editor->playing());
        EXPECT_FALSE(preview->on);
        EXPECT_EQ(editor->playhead(), 9.985);
        EXPECT_EQ(clock->scheduled(), 0u) << "no periodic tick while paused";
    }
    auto editor = opened("v10.mov");
    editor->togglePlay();
    preview->at = 12; // a player running past the end
    clock->advance(Seconds(1.0 / 30));
    // The reported 12 is held to the output length, so the playhead does not leave the timeline.
    EXPECT_EQ(editor->playhead(), 10);
    // The playhead is at the end, so this starts again from 0. The next call pauses before any
    // tick has run, which leaves it at 0.
    editor->togglePlay();
    editor->togglePlay();
    EXPECT_EQ(editor->playhead(), 0);
    EXPECT_EQ(clock->scheduled(), 0u);
    // Opening another file stops playback.
    editor->togglePlay();
    editor->load("a3.m4a", false);
    EXPECT_FALSE(editor->playing());
    EXPECT_EQ(clock->scheduled(), 0u);
}

TEST_F(ClipEditorTest, ArrowsStepAFrameOrASecondWithinTheOutput) {
    struct Row {
        double from;
        std::uint16_t code;
        bool shift;
        double to;
    };
    // An arrow moves by 1/30 s, with Shift by one second, and the result is held within 0 to 10:
    // from 9.99 a frame to the right gives 10, from 0.5 a second to the left gives 0.
    const Row rows[] = {
        {0, KeyCode::right, false, 1.0 / 30}, {0, KeyCode::right, true, 1},  {5, KeyCode::left, false, 5 - 1.0 / 30},
        {5, KeyCode::left, true, 4},          {0, KeyCode::left, false, 0},  {0.5, KeyCode::left, true, 0},
        {9.99, KeyCode::right, false, 10},    {9.5, KeyCode::right, true, 10},
    };
    auto editor = opened("v10.mov");
    for (const Row& row : rows) {
        editor->seek(row.from);
        EXPECT_TRUE(editor->handleKey(key(row.code, {}, row.shift ? ToolKey::shift : 0)));
        EXPECT_DOUBLE_EQ(editor->playhead(), row.to) << row.from;
        EXPECT_DOUBLE_EQ(preview->seeks.back(), row.to);
    }
    editor->seek(-3);
    EXPECT_EQ(editor->playhead(), 0);
    // NaN compares false with both limits, so an ordinary clamp could let it through; the playhead
    // has to remain a number.
    editor->seek(std::nan(""));
    EXPECT_EQ(editor->playhead(), 0);
}

TEST_F(ClipEditorTest, ZoomKeysStayWithinOneAndForty) {
    auto editor = opened("v10.mov");
    for (int i = 0; i < 5; ++i) editor->handleKey(key(6, "z"));
    // Each key press multiplies by 1.5, and 1.5 to the fifth power is 7.59375.
    EXPECT_DOUBLE_EQ(editor->zoom(), 7.59375);
    // Five more steps would reach about 57.7, so the upper limit of 40 is what shows. The letter
    // is the one on the Z key of a Korean keyboard.
    for (int i = 0; i < 5; ++i) editor->handleKey(key(noCode, "ㅋ"));
    EXPECT_EQ(editor->zoom(), 40);
    // Far more presses than the ten needed to come down from 40, so the lower limit is reached and
    // held.
    for (int i = 0; i < 30; ++i) editor->handleKey(key(6, "Z", ToolKey::shift));
    EXPECT_EQ(editor->zoom(), 1);
    editor->setZoom(100);
    EXPECT_EQ(editor->zoom(), 40);
    editor->setZoom(0.2);
    EXPECT_EQ(editor->zoom(), 1);
}

TEST_F(ClipEditorTest, Keys) {
    struct Row {
        const char* name;
        ToolKey key;
        bool handled;
        std::size_t pieces; // after the key, from two pieces with the right one selected and one step
        std::size_t steps;
        bool magnet;
        // Undoes the prepared split before the key, so that redo has something to bring back.
        bool undoneFirst = false;
    };
    const auto ctrl = ToolKey::control, shift = ToolKey::shift, alt = ToolKey::alt;
    // With Control, just undo and redo belong to the editor; the other Control keys must be
    // reported as not handled and change nothing. A plain key is recognised by its code or by its
    // character: one C row types nothing and one Korean row has no usable code.
    const Row rows[] = {
        {"Ctrl+C", key(8, "c", ctrl), false, 2, 1, true},
        {"Ctrl+A", key(0, "a", ctrl), false, 2, 1, true},
        {"Ctrl+M", key(46, "m", ctrl), false, 2, 1, true},
        {"Ctrl+Z", key(6, "z", ctrl), true, 1, 0, true},
        {"Ctrl+Shift+Z", key(6, "Z", ctrl | shift), true, 2, 1, true, true},
        {"C", key(8, "c"), true, 3, 2, true},
        {"ㅊ", key(noCode, "ㅊ"), true, 3, 2, true},
        {"the C key typing nothing", key(8, ""), true, 3, 2, true},
        {"Alt+C", key(8, "c", alt), true, 3, 2, true},
        {"M", key(46, "m"), true, 2, 2, false},
        {"ㅡ", key(noCode, "ㅡ"), true, 2, 2, false},
        {"Backspace", key(KeyCode::deleteBackward, "\x7f"), true, 1, 2, true},
        {"Delete", key(KeyCode::deleteForward), true, 1, 2, true},
        {"X", key(7, "x"), false, 2, 1, true},
        {"Escape", key(KeyCode::escape), false, 2, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto editor = opened("v10.mov");
        editor->seek(4);
        editor->split();
        // Puts the playhead inside the selected right-hand piece, 3 s from either end, so that the
        // C key can split it.
        editor->seek(7);
        if (row.undoneFirst) editor->undo();
        EXPECT_EQ(editor->handleKey(row.key), row.handled);
        EXPECT_EQ(editor->edit().pieces.size(), row.pieces);
        EXPECT_EQ(editor->history().past.size(), row.steps);
        EXPECT_EQ(editor->edit().magnet, row.magnet);
    }
    // F grabs a frame; on a sound file that is only the message.
    auto editor = opened("a10.m4a");
    // The key counts as handled although there is no frame to save, and the check below shows that
    // no background work was started.
    EXPECT_TRUE(editor->handleKey(key(3, "f")));
    EXPECT_TRUE(editor->handleKey(key(noCode, "ㄹ")));
    EXPECT_EQ(editor->message(), "영상 조각 위에서 눌러 주세요.");
    EXPECT_TRUE(gate.waiting.empty());
}

TEST_F(ClipEditorTest, RingtoneRangeStaysInsideTheOutput) {
    struct Row {
        const char* file;
        double length, to;
        double start, expectedLength;
    };
    // The length is held within 1 to 40 s and to the output, and the start to what room remains.
    // With 60 s and a length of 30, a move to 100 ends at 60 − 30 = 30; with a length of 12, a
    // move to 50 ends at 48. A file of half a second gives up the lower limit and is used whole.
    const Row rows[] = {
        {"v60.mov", 30, 100, 30, 30}, {"v0.5.mov", 30, 100, 0, 0.5}, {"v60.mov", 30, -5, 0, 30},
        {"v60.mov", 0.2, 10, 10, 1},  {"v60.mov", 50, 0, 0, 40},     {"v20.mov", 30, 5, 0, 20},
        {"v60.mov", 12, 50, 48, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " to " + std::to_string(row.to));
        auto editor = opened(row.file, true);
        editor->setRingLength(row.length);
        editor->moveRing(row.to);
        EXPECT_DOUBLE_EQ(editor->ringStart(), row.start);
        EXPECT_DOUBLE_EQ(editor->ringLength(), row.expectedLength);
    }
    auto editor = opened("v60.mov");
    // A file not opened as a ringtone, and no moveRing afterwards: here a negative length is held
    // at 0, not at 1.
    editor->setRingLength(-4);
    EXPECT_EQ(editor->ringLength(), 0);
}

TEST_F(ClipEditorTest, SilenceRemovalCountsRangesAndPlaces) {
    // 10 s of sound with silence at 2–3 s and 6–7 s, in 0.02 s windows.
    std::vector<float> levels(500, 0.5f);
    // Windows 100 to 149 at 0.02 s each are the seconds 2 to 3.
    for (int i = 100; i < 150; ++i) levels[std::size_t(i)] = 0;
    for (int i = 300; i < 350; ++i) levels[std::size_t(i)] = 0;
    levelsOf = {{"v10.mov", levels}};
    auto editor = opened("v10.mov");
    editor->removeSilence();
    EXPECT_EQ(editor->edit().pieces.size(), 3u);
    EXPECT_EQ(editor->message(), "무음 2곳을 찾아 4군데 정리했어요.");
    EXPECT_EQ(editor->history().past.size(), 1u);
    // The silence ends at 3, but the piece begins 0.08 s earlier, so a little of the silence is
    // kept before the sound returns.
    EXPECT_NEAR(editor->edit().pieces[1].start, 2.92, 1e-9);
    // Again: the same ranges, no more pieces.
    editor->removeSilence();
    EXPECT_EQ(editor->edit().pieces.size(), 3u);
    // The first number counts the silent ranges in the source, so it is still 2; the second, the
    // places tidied, falls from 4 to 2.
    EXPECT_EQ(editor->message(), "무음 2곳을 찾아 2군데 정리했어요.");
    // Silences shorter than the setting are not ranges.
    editor->setSilenceMin(1.5);
    editor->removeSilence();
    EXPECT_EQ(editor->message(), "지울 무음 구간이 없어요.");
    // Brings the minimum back below the one-second silences, so that the threshold alone decides
    // the next result.
    editor->setSilenceMin(0.6);
    editor->setSilenceThreshold(-200); // nothing is below
    editor->removeSilence();
    EXPECT_EQ(editor->message(), "지울 무음 구간이 없어요.");
}

TEST_F(ClipEditorTest, AFailedLoadLeavesNothingToWrite) {
    auto editor = opened("v10.mov");
    editor->seek(4);
    editor->split();
    ASSERT_TRUE(editor->ready());
    editor->load("broken.mov", false);
    settle();
    EXPECT_EQ(editor->edit().pieces.size(), 2u) << "the earlier edit stays in view";
    EXPECT_FALSE(editor->ready());
    // Seeking to the middle of a piece makes the cut a valid one by position; it must be refused
    // because no file is open.
    editor->seek(6);
    editor->split();
    EXPECT_EQ(editor->edit().pieces.size(), 2u);
    // The failed load had already cleared the history, and the refused split adds nothing to it.
    EXPECT_TRUE(editor->history().past.empty());
    bool done = false;
    editor->export_([&](const fs::path&) { done = true; });
    settle();
    EXPECT_FALSE(editor->exporting());
    EXPECT_TRUE(exports.empty());
    EXPECT_FALSE(done);
    editor->markFrame();
    EXPECT_EQ(editor->message(), "영상 조각 위에서 눌러 주세요.");
    EXPECT_EQ(preview->loads.size(), 1u);

    // The same while the next file is still opening.
    auto opening = opened("v10.mov");
    opening->load("v20.mov", false);
    // The earlier file's edit is still in the editor while the new one is being probed, so
    // exporting now would write old pieces from a new source.
    opening->export_([&](const fs::path&) { done = true; });
    EXPECT_FALSE(opening->exporting());
}

TEST_F(ClipEditorTest, ExportWritesTheEditAsItWasWhenStarted) {
    struct Row {
        const char* name;
        bool ringtone, fails, cancelled;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {"whole", false, false, false, {}},
        {"ringtone", true, false, false, {}},
        {"failed", false, true, false, "내보내지 못했어요: 디스크가 가득 찼어요."},
        {"cancelled", false, true, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        exports.clear();
        exportFails = row.fails;
        cancelInExport = row.cancelled;
        // No such folder is needed: the probe reads the name, and the export is only recorded.
        auto editor = opened("/nowhere/v60.mov", row.ringtone);
        editor->setRingLength(30);
        editor->moveRing(12);
        // Started so that the check below can show that exporting stops the playback.
        editor->togglePlay();
        std::vector<fs::path> written;
        editor->export_([&](const fs::path& file) { written.push_back(file); });
        EXPECT_TRUE(editor->exporting());
        EXPECT_FALSE(editor->playing());
        EXPECT_EQ(editor->progress(), 0);
        // Copied before the split, to compare with what the export receives once it finally runs.
        const ClipEdit started = editor->edit();
        editor->seek(5);
        editor->split(); // after the start: not in this export
        // Refused because one export is running, so its callback must not add a second file to the
        // list.
        editor->export_([&](const fs::path& file) { written.push_back(file); });
        // The split also asked for a new preview, but that waits for the clock, which is not
        // advanced here, so the export is the one job in the gate.
        ASSERT_EQ(gate.waiting.size(), 1u) << "a second export while one runs";
        gate.run(0);
        queue->runPending();
        EXPECT_FALSE(editor->exporting());
        EXPECT_EQ(editor->error(), row.error);
        ASSERT_EQ(exports.size(), 1u);
        EXPECT_EQ(exports[0].edit, started);
        // The ringtone changes the extension, so its name cannot meet the source's. The whole
        // export keeps .mov and needs the number.
        EXPECT_EQ(exports[0].to, fs::path(row.ringtone ? "/nowhere/v60.m4r" : "/nowhere/v60 (2).mov"));
        EXPECT_EQ(exports[0].range, row.ringtone ? std::optional<ClipRange>(ClipRange{12, 42}) : std::nullopt);
        EXPECT_EQ(written, row.fails ? std::vector<fs::path>{} : std::vector<fs::path>{exports[0].to});
        // After a failure or a cancellation the last reported progress stays until the next export
        // resets it.
        EXPECT_EQ(editor->progress(), row.fails ? 0.4 : 1);
        // The next one starts from nothing.
        editor->export_({});
        EXPECT_EQ(editor->progress(), 0);
        EXPECT_FALSE(editor->error());
        // Lets this export finish with its empty callback, which the editor must tolerate when it
        // succeeds.
        settle();
    }
}

TEST_F(ClipEditorTest, OutputNames) {
    struct Row {
        const char* probeAs; // what the file holds
        const char* source;
        bool ringtone;
        const char* output;
    };
    // MOV, MP4 and M4A keep their container, with the extension in lower case; other video becomes
    // MP4 and other sound M4A. A ringtone is .m4r whatever the source. A number already in the
    // name is replaced, not added to: clip (4).mov gives clip (2).mov, not clip (4) (2).mov.
    const Row rows[] = {
        {"v3.mov", "/f/clip.MOV", false, "/f/clip (2).mov"},    {"v3.mov", "/f/talk.webm", false, "/f/talk.mp4"},
        {"v3.mov", "/f/talk.mkv", false, "/f/talk.mp4"},        {"v3.mov", "/f/talk.mp4", false, "/f/talk (2).mp4"},
        {"a3.m4a", "/f/voice.m4a", false, "/f/voice (2).m4a"}, {"a3.m4a", "/f/song.mp3", false, "/f/song.m4a"},
        {"a3.m4a", "/f/song.mp3", true, "/f/song.m4r"},        {"v3.mov", "/f/clip.mov", true, "/f/clip.m4r"},
        {"v3.mov", "/f/clip (4).mov", false, "/f/clip (2).mov"},
    };
    for (const Row& row : rows) {
        auto editor = opened(row.probeAs, row.ringtone);
        EXPECT_EQ(editor->outputURL(row.source), fs::path(row.output)) << row.source;
    }
    // Frames treat the name differently: the (4) stays, so pictures from numbered copies of a clip
    // remain apart.
    EXPECT_EQ(ClipEditor::frameURL("/f/clip (4).mov"), fs::path("/f/clip (4) 프레임.png"));
}
