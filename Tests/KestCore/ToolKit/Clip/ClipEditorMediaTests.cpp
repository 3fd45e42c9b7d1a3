// test-label: clipeditor
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "Support/ClipMedia.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using namespace KestTest::ClipMedia;
using KestTest::TempFolder;

namespace {

// The editor over ffmpeg and ffprobe, its work run where it is started unless `threaded`.
class ClipEditorMediaTest : public ::testing::Test {
protected:
    // The language is fixed because the tests compare Korean messages. A skip raised in SetUp
    // keeps the test body from running, so machines without the two programs report skipped tests,
    // not failed ones.
    void SetUp() override {
        L10n::setLanguage("ko");
        if (!available()) GTEST_SKIP() << "needs the programs ffmpeg and ffprobe";
    }

    // Nothing here advances the manual clock, so work that waits for time to pass stays out of
    // these tests.
    std::shared_ptr<ClipEditor> make() {
        ClipEditor::Services s;
        s.queue = queue;
        s.clock = std::make_shared<ManualClock>();
        // The flag is read when work is started, not when the editor is made. A test can therefore
        // open a file in place and switch to threads for the export alone.
        s.background = [this](std::function<void()> work) {
            if (threaded) startThread(std::move(work));
            else work();
        };
        s.annotate = [this](const fs::path& file) { annotated.push_back(file); };
        return ClipEditor::make(std::move(s));
    }

    // Runs what the main queue holds until `until` holds, waiting for workers.
    template <class Until> void pump(Until until) {
        // Gives up after 600 waits of at most 0.1 s, about a minute, so a worker that never
        // reports fails the test instead of hanging it.
        for (int i = 0; i < 600 && !until(); ++i) {
            queue->waitForPending(1, Seconds(0.1));
            queue->runPending();
        }
        // A failed assertion returns from pump alone; the calling test goes on with its next line.
        ASSERT_TRUE(until());
    }

    std::shared_ptr<ClipEditor> opened(const fs::path& file, bool ringtone = false) {
        auto editor = make();
        editor->load(file, ringtone);
        // The empty queue matters as well as the end of loading, since levels and thumbnails may
        // still be waiting there. That is enough because work runs in place here; with threads the
        // queue could be empty while a worker is still busy.
        pump([&] { return !editor->loading() && !queue->pending(); });
        EXPECT_FALSE(editor->error()) << *editor->error();
        return editor;
    }

    std::string brand(const fs::path& file) {
        const auto tags = ffprobe(file)["format"]["tags"];
        return tags.contains("major_brand") ? tags["major_brand"].get<std::string>() : "";
    }

    // Shared with the editors, and kept by the fixture so that a test decides when main-queue work
    // runs.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    bool threaded = false;
    std::vector<fs::path> annotated;
    TempFolder folder;
};

} // namespace

TEST_F(ClipEditorMediaTest, ExportsBesideTheSourceInTheContainerItsNameSays) {
    struct Row {
        const char* source;
        std::string make;
        bool ringtone;
        const char* output;
        const char* brand;
        int videoStreams;
        double seconds;
    };
    // A name that would equal the source's gets a number, also when it differs just in case:
    // clip.MOV gives clip (2).mov. WebM becomes talk.mp4, which is free, so it needs no number.
    // The 45 s song is exported as a ringtone and must come out 30 s long.
    const Row rows[] = {
        {"clip.MOV", patternWithTone(2), false, "clip (2).mov", "qt  ", 1, 2},
        {"voice.m4a", tone(2), false, "voice (2).m4a", "M4A ", 0, 2},
        {"talk.webm", "-f lavfi -i 'testsrc2=s=160x120:r=25:d=2' " + tone(2, "libopus") + " -c:v libvpx -deadline realtime",
         false, "talk.mp4", "isom", 1, 2},
        {"song.mp3", tone(45, "libmp3lame"), true, "song.m4r", "M4A ", 0, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        // The full name is needed because the fixture has a make of its own, which hides the one
        // from the namespace.
        const fs::path source = KestTest::ClipMedia::make(folder, row.source, row.make);
        auto editor = opened(source, row.ringtone);
        ASSERT_TRUE(editor->ready());
        // Moves the ringtone range to 12 to 42 s. The rows that are no ringtone must ignore it and
        // keep their full two seconds.
        editor->moveRing(12);
        std::vector<fs::path> written;
        editor->export_([&](const fs::path& file) { written.push_back(file); });
        pump([&] { return !editor->exporting(); });
        EXPECT_FALSE(editor->error()) << *editor->error();
        ASSERT_EQ(written, std::vector<fs::path>{folder / row.output});
        EXPECT_EQ(editor->progress(), 1);
        EXPECT_EQ(brand(written[0]), row.brand);
        EXPECT_EQ(streams(written[0], "video"), row.videoStreams);
        EXPECT_EQ(streams(written[0], "audio"), 1);
        // Encoded sound and pictures come in whole frames, so the length is not exact to the
        // sample.
        EXPECT_NEAR(duration(written[0]), row.seconds, 0.1);
    }
}

TEST_F(ClipEditorMediaTest, ACancelledExportLeavesNothingAndTheNextStartsAfresh) {
    const fs::path source = KestTest::ClipMedia::make(folder, "long.mp4", patternWithTone(20, "320x240"));
    auto editor = opened(source);
    // Set after opening: the export must run on another thread, or export_ would not return until
    // it was finished and there would be nothing to cancel.
    threaded = true;
    bool done = false;
    editor->export_([&](const fs::path&) { done = true; });
    // Cancelled as the window's button does, once the render reports.
    ASSERT_TRUE(queue->waitForPending(1, Seconds(60)));
    // Cancelling the token just asks the worker to stop. The editor leaves its exporting state
    // through the main queue, which is why the pump follows.
    editor->token()->cancel();
    pump([&] { return !editor->exporting(); });
    EXPECT_FALSE(editor->error());
    EXPECT_FALSE(done);
    // No partial output may remain; it would also take the name that the next export expects to
    // find free.
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"long.mp4"});

    // One second of it this time, which is quicker to write.
    threaded = false;
    // The split at 1 selects the right-hand piece, so deleting the selection leaves the first
    // second.
    editor->seek(1);
    editor->split();
    editor->deleteSelected();
    editor->export_([&](const fs::path&) { done = true; });
    // The work has already run inside export_, but its reports still wait in the main queue, so
    // the old progress must be gone and no new one visible yet.
    EXPECT_EQ(editor->progress(), 0);
    pump([&] { return !editor->exporting(); });
    EXPECT_TRUE(done);
    EXPECT_EQ(KestTest::fileNames(folder.path()), (std::vector<std::string>{"long (2).mp4", "long.mp4"}));
    EXPECT_NEAR(duration(folder / "long (2).mp4"), 1, 0.1);
}

TEST_F(ClipEditorMediaTest, FramesAreSavedUnderFreeNamesAndOpenedForAnnotation) {
    const fs::path source = KestTest::ClipMedia::make(folder, "t.mp4", patternWithTone(3));
    auto editor = opened(source);
    editor->seek(0.5);
    // The same frame is saved twice. The first file takes the plain name, so the second has to
    // move on to (2).
    for (const char* name : {"t 프레임.png", "t 프레임 (2).png"}) {
        editor->markFrame();
        pump([&] { return !queue->pending(); });
        EXPECT_EQ(editor->message(), std::string(name) + "을(를) 저장했어요.");
        ASSERT_EQ(annotated.back(), folder / name);
        const auto size = ToolImageIO::pixelSize(folder / name);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 160);
        EXPECT_EQ(size->height, 120);
    }
    EXPECT_EQ(annotated.size(), 2u);
    EXPECT_FALSE(editor->error());

    // Over a gap: only the message.
    editor->seek(1);
    editor->split();
    // The split selected the right-hand piece, so it gets the gap. Turning the magnet off makes
    // the gap count: output 1 to 2 is empty, and 1.5 lies inside it.
    editor->setPiece([](ClipPiece& p) { p.gapBefore = 1; }, true);
    editor->flipMagnet();
    editor->seek(1.5);
    editor->markFrame();
    EXPECT_EQ(editor->message(), "영상 조각 위에서 눌러 주세요.");

    // A sound file has no frames.
    const fs::path sound = KestTest::ClipMedia::make(folder, "s.m4a", tone(2));
    auto listening = opened(sound);
    listening->seek(0.5);
    listening->markFrame();
    EXPECT_EQ(listening->message(), "영상 조각 위에서 눌러 주세요.");
    // Runs whatever is still waiting first, so that a frame saved by mistake would show up in the
    // two checks that follow.
    pump([&] { return !queue->pending(); });
    EXPECT_EQ(annotated.size(), 2u);
    EXPECT_EQ(KestTest::fileNames(folder.path()),
              (std::vector<std::string>{"s.m4a", "t 프레임 (2).png", "t 프레임.png", "t.mp4"}));
}

TEST_F(ClipEditorMediaTest, OpensRealFilesWithTheirLevelsAndThumbnails) {
    const fs::path video = KestTest::ClipMedia::make(folder, "v.mp4", patternWithTone(4));
    auto editor = opened(video);
    EXPECT_TRUE(editor->hasVideo());
    EXPECT_NEAR(editor->edit().sourceDuration, 4, 0.05);
    EXPECT_EQ(editor->thumbs().size(), 48u);
    // One level covers 0.02 s, so four seconds give about 200; the margin of 2 allows for the
    // encoder's padding.
    EXPECT_NEAR(double(editor->levels().size()), 200, 2);
    ASSERT_TRUE(editor->thumbs().front().image);
    EXPECT_EQ(editor->thumbs().front().image->height, 90);

    // A file holding no media: the probe's reason after the prefix, nothing open.
    const fs::path junk = folder.write("junk.mp4", std::string(4096, 'x'));
    editor->load(junk, false);
    pump([&] { return !editor->loading(); });
    ASSERT_TRUE(editor->error());
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the message begins with the prefix. The next check makes sure that a reason follows it.
    EXPECT_EQ(editor->error()->rfind("미디어를 열 수 없어요: ", 0), 0u) << *editor->error();
    EXPECT_GT(editor->error()->size(), std::string("미디어를 열 수 없어요: ").size());
    // The video opened before must not count as open any more, or its edit could be exported as if
    // it belonged to the junk file.
    EXPECT_FALSE(editor->ready());
}
