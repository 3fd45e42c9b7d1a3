// test-label: cliphandoff
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Shell/ShellActions.hpp"

#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipHandOff.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/ClipMedia.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using namespace KestTest;

namespace {

// Follows one edit of a five-minute film down two routes and expects the same length from both:
// the editor's own export, and a job handed through the shell's completion to the application
// kernel. The editor works on threads and delivers into a manual queue that the test drains, while
// the kernel delivers through Qt's event loop. The film is opened between two other files, so the
// job's history also shows which inputs were taken. One frame of this rate is the tolerance for
// the rendered lengths.
constexpr double rate = 4; // frames a second of the long fixture, so one frame is 0.25 s

// Five minutes of 1080p video with a tone: ten seconds encoded, then repeated without re-encoding.
fs::path longFixture(const TempFolder& folder) {
    // Ten seconds at 4 frames a second is 40 frames, and -g 40 allows a key frame interval that
    // long.
    const fs::path piece =
        ClipMedia::make(folder, "piece.mkv",
                        "-f lavfi -i 'testsrc=s=1920x1080:r=4:d=10' -f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=10' "
                        "-c:v libx264 -preset ultrafast -g 40 -crf 40 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest "
                        "-f matroska");
    const fs::path out = folder / "film.mp4";
    // -stream_loop 29 plays the piece once and repeats it 29 times: 30 × 10 s = 300 s. Sending
    // stderr to stdout puts ffmpeg's messages in run.out for the failure text.
    const auto run = runShell(ClipMedia::ffmpeg() + "-stream_loop 29 -i " + quoted(piece) + " -c copy " + quoted(out) +
                              " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    fs::remove(piece);
    return out;
}

} // namespace

// The window's way from an edit to a job: the editor's own export, then the hand-off through the
// shell's tool completion into the application's job queue and history.
TEST(ClipHandOffJob, AnEditIsExportedThenHandedToTheQueueForTheOpenFileOnly) {
    L10n::setLanguage("ko");
    if (!ClipMedia::available()) GTEST_SKIP() << "needs the programs ffmpeg and ffprobe";
    TempFolder folder;
    const fs::path film = longFixture(folder);
    ASSERT_NEAR(ClipMedia::duration(film), 300, 0.5);
    const fs::path intro = ClipMedia::make(folder, "intro.mp4", ClipMedia::patternWithTone(1));
    const fs::path outro = ClipMedia::make(folder, "outro.m4a", ClipMedia::tone(1));
    const fs::path music = ClipMedia::make(folder, "loop.m4a", ClipMedia::tone(3));

    // The editor over ffmpeg, its work on threads of their own.
    const auto editorQueue = std::make_shared<ManualMainQueue>();
    ClipEditor::Services services;
    services.queue = editorQueue;
    services.clock = std::make_shared<ManualClock>();
    services.background = [](std::function<void()> work) { startThread(std::move(work)); };
    const auto editor = ClipEditor::make(std::move(services));
    // Runs the editor's results on the test's thread until the condition holds. With nothing
    // arriving, 3000 waits of 0.1 s give up after about five minutes, and the last call reports
    // whether the condition was met.
    const auto settled = [&](const std::function<bool()>& until) {
        for (int i = 0; i < 3000 && !until(); ++i) {
            editorQueue->waitForPending(1, Seconds(0.1));
            editorQueue->runPending();
        }
        return until();
    };

    const Preset preset = *BuiltInPresets::preset("tool-clip");
    ToolContext context(ToolWindowKind::clip, {intro, film, outro});
    context.setIndex(1);
    editor->load(*context.current(), false);
    // The queue must be empty too, so that no late result of the load lands in the middle of the
    // edit.
    ASSERT_TRUE(settled([&] { return editor->ready() && !editor->loading() && !editorQueue->pending(); }));
    ASSERT_FALSE(editor->error()) << *editor->error();

    // Split at 100 s, the rest at 1.5×, fades and looped music.
    editor->seek(100);
    editor->split();
    ASSERT_TRUE(editor->selection());
    // Changes the selected piece, which the split has to leave as the one after 100 s; the length
    // check below relies on that.
    editor->setPiece([](ClipPiece& p) { p.speed = 1.5; }, true);
    editor->changeEdit(
        [&](ClipEdit& e) {
            e.fadeIn = 2;
            e.fadeOut = 3;
            e.music = music.string();
            e.loopMusic = true;
        },
        true);
    // For a film of exactly 300 s this is 100 + 200 / 1.5 = 233.33 s. The real source length is
    // used because the fixture is only known to within half a second.
    const double D = editor->edit().outputDuration();
    ASSERT_NEAR(D, 100 + (editor->edit().sourceDuration - 100) / 1.5, 1e-9);

    std::vector<fs::path> exported;
    editor->export_([&](const fs::path& file) { exported.push_back(file); });
    ASSERT_TRUE(settled([&] { return !editor->exporting(); }));
    ASSERT_FALSE(editor->error()) << *editor->error();
    // film.mp4 already exists in the folder, so the export gets a numbered name beside it, and the
    // callback must have run exactly once.
    ASSERT_EQ(exported, std::vector<fs::path>{folder / "film (2).mp4"});
    EXPECT_NEAR(ClipMedia::duration(exported[0]), D, 1 / rate);

    // The application's kernel, and the shell's completion as the tool window's opener wires it.
    QObject owner;
    const auto kernel =
        Kestrand::AppKernel::create(Kestrand::AppKernel::standardParts(std::make_shared<Kestrand::QtMainQueue>(&owner)));
    // The kernel fills its snapshot while events are pumped, so the test waits for the conversion
    // part before handing anything over.
    ASSERT_TRUE(pumpUntil([&] { return !kernel->snapshot().conversion.empty(); }, std::chrono::seconds(60)));
    Kestrand::ShellActions::Parts actions;
    actions.library = [kernel] { return kernel->library()->library(); };
    actions.submit = [kernel](JobRequest request, Kestrand::ShellActions::Completion completion) {
        kernel->submit(std::move(request), std::move(completion));
    };
    actions.formatOf = [](const fs::path& file) { return FormatRegistry::shared().formatFor(file); };
    const std::vector<fs::path> windowFiles = context.files;
    // The completion gets all three of the window's files, so the single input in the history
    // below has to come from the result and not from this list.
    context.completion = [&](const ToolResult& result) {
        Kestrand::ShellActions::toolFinished(preset, windowFiles, result, actions);
    };

    // Taken before finishing, to compare with the settings the history keeps for a retry.
    const MediaOptions handed = ClipHandOff::media(*editor);
    context.finish(ClipHandOff::result(*editor, context));
    // Pumping Qt's events lets the kernel's queue run; an entry in the history marks the end of
    // the job.
    ASSERT_TRUE(pumpUntil([&] { return !kernel->history()->entries().empty(); }, std::chrono::seconds(600)));

    const auto entries = kernel->history()->entries();
    ASSERT_EQ(entries.size(), 1u);
    const HistoryEntry& entry = entries[0];
    EXPECT_EQ(entry.outcome, JobState::completed);
    EXPECT_TRUE(entry.failures.empty());
    EXPECT_EQ(entry.inputs, std::vector<std::string>{film.string()}) << "the other files of the window stay out";
    ASSERT_TRUE(entry.retrySettings);
    EXPECT_EQ(entry.retrySettings->preset.options.media, handed);
    ASSERT_EQ(entry.outputs.size(), 1u);
    const fs::path made = entry.outputs[0].url();
    ASSERT_TRUE(fs::exists(made)) << made;
    // The queue's engine renders the same cuts, speed, fades and music.
    EXPECT_NEAR(ClipMedia::duration(made), D, 1 / rate) << made;
    EXPECT_EQ(ClipMedia::streams(made, "video"), 1);
    EXPECT_EQ(ClipMedia::streams(made, "audio"), 1);
}
