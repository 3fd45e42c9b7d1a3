// test-label: clipwindow
// The clip editor window's view offscreen over an editor whose media work is the test's own
// (files probe by name, workers held until released): the footer's title and enabling, the
// export's status and cancel, the sliders' mappings and one undo step per drag, the one-shot
// changes, zoom and pinch, the ringtone length's range, the sound file's frame button and
// timeline, the hooks; only the spinner while a file loads. Through the launcher with real
// ffmpeg files: closing removes the preview's proxies, the window in ko, en and ja, and a file
// that fails to open shows none of the last file's edit.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"
#include "Kestrand/Tools/Clip/ClipToolView.hpp"
#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/ToolViews.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/ToolViewProbes.hpp"
#include "Support/ClipMedia.hpp"
#include "Support/TestSupport.hpp"
#include "Support/WorkGate.hpp"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using KestTest::pumpUntil;

K::MediaInfo info(double duration, bool video) {
    K::MediaInfo out;
    out.duration = duration;
    K::MediaStream stream;
    if (video) {
        stream.kind = K::MediaStream::Kind::video;
        out.streams.push_back(stream);
    }
    stream.kind = K::MediaStream::Kind::audio;
    out.streams.push_back(stream);
    return out;
}

// A grey 16 × 9 picture, what a poster would show.
std::shared_ptr<const K::VisualKit::PixelBuffer> grey() {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 16;
    buffer->height = 9;
    buffer->data.assign(16 * 9 * 4, 200);
    return buffer;
}

// Files probe by name: "v12.mp4" is 12 s of video with sound, "a3.m4a" 3 s of sound; levels
// for every file unless `quiet`. Workers wait in `gate` until `settle`.
struct Window {
    std::shared_ptr<K::ToolContext> context;
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    KestTest::Gate gate;
    std::shared_ptr<K::ClipEditor> editor;
    std::unique_ptr<ClipToolView> view;
    std::optional<K::ToolResult> result;
    std::optional<K::fs::path> chosen; // what the music chooser answers
    int chooserAsked = 0;
    bool quiet;

    explicit Window(std::vector<K::fs::path> files, std::optional<K::PresetOptions> initial = std::nullopt,
                    bool silent = false)
        : quiet(silent) {
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        context = std::make_shared<K::ToolContext>(K::ToolWindowKind::clip, std::move(files), std::move(initial));
        context->completion = [this](const K::ToolResult& done) { result = done; };
        K::ClipEditor::Services s;
        s.queue = queue;
        s.background = [this](std::function<void()> work) { gate.waiting.push_back(std::move(work)); };
        s.media.probe = [](const K::fs::path& url, K::CancelToken&) {
            const std::string stem = url.stem().string();
            return info(std::stod(stem.substr(1)), stem[0] == 'v');
        };
        s.media.levels = [this](const K::fs::path&, double, K::CancelToken&) {
            return quiet ? std::vector<float>{} : std::vector<float>(100, 0.5f);
        };
        s.media.thumbnails = [](const K::fs::path&, double duration, int count, int, K::CancelToken&) {
            std::vector<K::MediaThumbnail> out;
            for (int i = 0; i < count; ++i) out.push_back({duration * (i + 0.5) / count, grey()});
            return out;
        };
        s.media.compose = [](const K::ClipAsset& asset, const K::ClipEdit& edit, K::CancelToken& cancel) {
            return K::ClipEngine::compose(asset.url, asset.info, edit, cancel);
        };
        s.media.export_ = [this](const K::ClipComposed&, const K::fs::path&, const std::optional<K::ClipRange>&,
                                 const K::ClipEditor::Progress& progress, K::CancelToken& cancel) {
            progress(0.4);
            cancel.check();
        };
        editor = K::ClipEditor::make(std::move(s));
        view = std::make_unique<ClipToolView>(context, editor, nullptr, [this](QWidget*) {
            ++chooserAsked;
            return chosen;
        });
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1120, 760);
        view->show();
        settle();
    }
    // Runs the workers (but a held export's) and what they post, until nothing is left.
    void settle() {
        for (int round = 0; round < 50; ++round) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
            QApplication::processEvents();
            if (gate.waiting.empty() && !queue->pending()) break;
        }
    }
    bool primaryOn() const { return view->footer()->primaryButton()->isEnabled(); }
    std::string primary() const { return view->footer()->primaryButton()->text().toStdString(); }
    std::size_t steps() const { return editor->history().past.size(); }
    void press(QAbstractButton* button) {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        settle();
    }
    // A whole slider drag: press, values on the way, release.
    void drag(ToolSlider* slider, std::initializer_list<double> values) {
        Q_EMIT slider->slider()->sliderPressed();
        slider->slider()->setSliderDown(true);
        for (const double v : values) slider->drag(v);
        slider->slider()->setSliderDown(false);
        Q_EMIT slider->slider()->sliderReleased();
        settle();
    }
};

class ClipToolViewTest : public ::testing::Test {
protected:
    void SetUp() override { K::L10n::setLanguage("ko"); }
};

} // namespace

TEST_F(ClipToolViewTest, ThePrimaryButtonFollowsTheBatchTheRingtoneAndTheOutput) {
    struct Row {
        std::vector<K::fs::path> files;
        int index;
        bool askRingtone;
        std::string title, detail;
        bool enabled;
    };
    const Row rows[] = {
        {{"/m/v12.mp4"}, 0, false, "내보내기", "결과 0:12.0", true},
        {{"/m/v12.mp4", "/m/a3.m4a", "/m/v4.mp4"}, 0, false, "내보내고 다음", "결과 0:12.0", true},
        {{"/m/v12.mp4", "/m/a3.m4a", "/m/v4.mp4"}, 1, false, "내보내고 다음", "결과 0:03.0", true},
        {{"/m/v12.mp4", "/m/a3.m4a", "/m/v4.mp4"}, 2, false, "내보내기", "결과 0:04.0", true},
        {{"/m/v12.mp4", "/m/a3.m4a"}, 0, true, "벨소리 저장", "결과 0:12.0", true},
        // Nothing to write: no output time, no detail, nothing to hand on.
        {{"/m/v0.mp4"}, 0, false, "내보내기", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.files[std::size_t(row.index)].string());
        std::optional<K::PresetOptions> initial;
        if (row.askRingtone) {
            initial = K::PresetOptions{};
            initial->media = K::MediaOptions{};
            initial->media->askRingtone = true;
        }
        Window w(row.files, initial);
        w.context->setIndex(row.index);
        w.settle();
        EXPECT_EQ(w.primary(), row.title);
        EXPECT_EQ(w.primaryOn(), row.enabled);
        EXPECT_EQ(w.view->handOffButton()->isEnabled(), row.enabled);
        EXPECT_EQ(w.view->fileLabel()->detail().toStdString(), row.detail);
        EXPECT_EQ(w.view->ringSection()->isVisibleTo(w.view.get()), row.askRingtone);
    }
}

TEST_F(ClipToolViewTest, WhileAFileLoadsOnlyTheSpinnerShows) {
    Window w({"/m/v12.mp4", "/m/v6.mp4"});
    ClipPreviewView& preview = *w.view->preview();
    // The first file's poster is up.
    const QImage shown = preview.grab().toImage();
    EXPECT_NE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::black));
    // The next file is asked for and its probe held.
    w.context->setIndex(1);
    QApplication::processEvents();
    ASSERT_TRUE(w.editor->loading());
    EXPECT_FALSE(w.primaryOn());
    EXPECT_FALSE(w.view->handOffButton()->isEnabled());
    EXPECT_EQ(w.view->fileLabel()->detail().toStdString(), "") << "the last file's length";
    ToolSpinner* spinner = nullptr;
    for (QWidget* child : preview.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<ToolSpinner*>(child)) spinner = found;
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisibleTo(&preview));
    const QImage loading = preview.grab().toImage();
    loading.save(QString::fromStdString(KestTest::artefact("clipwindow", "loading-preview.png")));
    const QRect around = spinner->geometry().adjusted(-2, -2, 2, 2);
    int lit = 0, spokes = 0;
    for (int y = 0; y < loading.height(); ++y)
        for (int x = 0; x < loading.width(); ++x) {
            if (loading.pixelColor(x, y) == QColor(Qt::black)) continue;
            ++(around.contains(x, y) ? spokes : lit);
        }
    EXPECT_EQ(lit, 0) << "something besides the spinner shows while loading";
    EXPECT_GT(spokes, 50) << "the spinner shows on the black";
    w.view->grab().save(QString::fromStdString(KestTest::artefact("clipwindow", "loading-window.png")));
    w.settle();
    EXPECT_FALSE(spinner->isVisibleTo(&preview));
}

TEST_F(ClipToolViewTest, TheExportShowsItsBarAndCancelThenMovesOn) {
    Window w({"/m/v12.mp4", "/m/a3.m4a"});
    // The export is started, and its worker held.
    w.view->exportNow();
    QApplication::processEvents();
    ASSERT_TRUE(w.editor->exporting());
    EXPECT_TRUE(w.view->progressBar()->isVisibleTo(w.view.get()));
    EXPECT_TRUE(w.view->cancelButton()->isVisibleTo(w.view.get()));
    EXPECT_FALSE(w.view->handOffButton()->isEnabled());
    EXPECT_FALSE(w.view->footer()->primaryButton()->isEnabled());
    EXPECT_TRUE(w.view->footer()->spinner()->isVisibleTo(w.view.get()));
    // Cancelled: nothing saved, the window stays on the file.
    w.view->cancelButton()->click();
    w.settle();
    EXPECT_FALSE(w.editor->exporting());
    EXPECT_TRUE(w.context->saved.empty());
    EXPECT_EQ(w.context->index(), 0);
    EXPECT_FALSE(w.view->progressBar()->isVisibleTo(w.view.get()));
    // Again, to the end: saved and on to the sound, whose frame button is off and timeline taller.
    EXPECT_EQ(w.view->timeline()->height(), ClipToolView::timelineWithVideo);
    w.view->exportNow();
    w.settle();
    ASSERT_EQ(w.context->saved.size(), 1u);
    EXPECT_EQ(w.context->saved[0], K::fs::path("/m/v12 (2).mp4"));
    EXPECT_EQ(w.context->index(), 1);
    EXPECT_EQ(w.primary(), "내보내기");
    EXPECT_FALSE(w.view->frameButton()->isEnabled());
    EXPECT_EQ(w.view->timeline()->height(), ClipToolView::timelineWithoutVideo);
    w.view->exportNow();
    w.settle();
    ASSERT_TRUE(w.result);
    EXPECT_EQ(std::get<K::ToolResults::Saved>(*w.result).files,
              (std::vector<K::fs::path>{"/m/v12 (2).mp4", "/m/a3 (2).m4a"}));
}

TEST_F(ClipToolViewTest, SlidersMapTheirPositionsAndADragIsOneUndoStep) {
    Window w({"/m/v12.mp4"});
    ToolSlider* speed = w.view->speedSlider();
    EXPECT_FALSE(w.view->speedSlider()->isVisibleTo(w.view.get())) << "no piece selected";
    // Without a selection the speed slider changes nothing.
    speed->drag(0.9);
    w.settle();
    EXPECT_EQ(w.editor->edit().pieces[0].speed, 1);
    w.editor->selectAt(3);
    w.settle();
    ASSERT_TRUE(speed->isVisibleTo(w.view.get()));
    EXPECT_EQ(w.view->pieceSection()->title().toStdString(), "선택한 조각");
    struct Row {
        double position, stored;
        std::string shown;
    };
    const Row rows[] = {{0, 0.25, "0.25×"}, {1, 4, "4×"},     {0.5, 1, "1×"},      {0.505, 1, "1×"},
                        {0.75, 2, "2×"},    {0.6, 1.3, "1.3×"}, {0.45, 0.85, "0.85×"}, {0.9, 3.05, "3×"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        speed->drag(row.position);
        w.settle();
        EXPECT_DOUBLE_EQ(w.editor->selected()->speed, row.stored);
        EXPECT_EQ(speed->shownValue().toStdString(), row.shown);
        EXPECT_EQ(w.steps(), 0u) << "a slider's movement alone is no undo step";
    }
    // A whole drag is one step; undo brings the speed before it back.
    speed->drag(0.5);
    w.settle();
    w.drag(speed, {0.6, 0.7, 0.8});
    EXPECT_EQ(w.steps(), 1u);
    EXPECT_DOUBLE_EQ(w.editor->selected()->speed, 2.3);
    w.press(w.view->undoButton());
    EXPECT_DOUBLE_EQ(w.editor->selected()->speed, 1);
    EXPECT_EQ(speed->slider()->value(), speed->slider()->maximum() / 2) << "the knob follows the model";
    // The presets are recorded steps.
    w.press(w.view->speedPresets()[0]);
    EXPECT_DOUBLE_EQ(w.editor->selected()->speed, 0.5);
    EXPECT_EQ(w.steps(), 1u);
    // A piece at 150% shows 100%; moving the slider stores at most 1.
    w.editor->setPiece([](K::ClipPiece& p) { p.volume = 1.5; }, false);
    w.settle();
    EXPECT_EQ(w.view->volumeSlider()->shownValue().toStdString(), "100%");
    w.drag(w.view->volumeSlider(), {99.7, 100});
    EXPECT_DOUBLE_EQ(w.editor->selected()->volume, 1);
    EXPECT_EQ(w.steps(), 2u);
    // Fades and music volume are drags too; the silence settings make no step.
    w.drag(w.view->fadeInSlider(), {0.5, 1.23});
    EXPECT_NEAR(w.editor->edit().fadeIn, 1.2, 1e-9);
    EXPECT_EQ(w.view->fadeInSlider()->shownValue().toStdString(), "1.2초");
    EXPECT_EQ(w.steps(), 3u);
    w.drag(w.view->thresholdSlider(), {-33.4});
    EXPECT_EQ(w.editor->silenceThreshold(), -33);
    EXPECT_EQ(w.view->thresholdSlider()->shownValue().toStdString(), "-33 dB");
    w.drag(w.view->minLengthSlider(), {1.04});
    EXPECT_NEAR(w.editor->silenceMin(), 1.0, 1e-9);
    EXPECT_EQ(w.steps(), 3u);
    // The mute switch is a recorded step.
    w.press(w.view->muteToggle()->toggle());
    EXPECT_TRUE(w.editor->selected()->muted);
    EXPECT_EQ(w.steps(), 4u);
}

TEST_F(ClipToolViewTest, OneShotChangesAreOneStepEachAndPullThePlayheadBack) {
    Window w({"/m/v12.mp4"});
    w.chosen = K::fs::path("/m/song.m4a");
    // Magnet off, a piece cut out of the middle: the output keeps its length with a gap.
    w.press(w.view->magnetButton());
    EXPECT_FALSE(w.editor->edit().magnet);
    EXPECT_FALSE(w.view->magnetButton()->isOn());
    EXPECT_EQ(w.view->magnetButton()->toolTip().toStdString(), "자석 꺼짐: 빈틈은 검은 화면·무음 (M)");
    EXPECT_EQ(w.steps(), 1u);
    w.editor->seek(11);
    w.press(w.view->splitButton());
    ASSERT_TRUE(w.view->deleteButton()->isEnabled());
    w.press(w.view->deleteButton());
    EXPECT_FALSE(w.view->deleteButton()->isEnabled());
    w.editor->seek(11.5);
    w.settle();
    // The magnet on: the output shrinks to 11 s and the playhead comes back to its end.
    w.press(w.view->magnetButton());
    EXPECT_DOUBLE_EQ(w.editor->edit().outputDuration(), 11);
    EXPECT_DOUBLE_EQ(w.editor->playhead(), 11);
    const std::size_t before = w.steps();

    // Music: chosen, chosen again (no step), loop, remove.
    EXPECT_FALSE(w.view->loopToggle()->isVisibleTo(w.view.get()));
    EXPECT_EQ(w.view->musicName()->text().toStdString(), "없음");
    w.view->pickMusic();
    w.settle();
    EXPECT_EQ(w.editor->edit().music, std::optional<std::string>("/m/song.m4a"));
    EXPECT_EQ(w.view->musicName()->text().toStdString(), "song.m4a");
    EXPECT_TRUE(w.view->loopToggle()->isVisibleTo(w.view.get()));
    EXPECT_EQ(w.steps(), before + 1);
    w.view->pickMusic();
    w.settle();
    EXPECT_EQ(w.steps(), before + 1) << "the same file again";
    w.chosen.reset();
    w.view->pickMusic();
    w.settle();
    EXPECT_EQ(w.editor->edit().music, std::optional<std::string>("/m/song.m4a")) << "a cancelled chooser";
    EXPECT_EQ(w.chooserAsked, 3);
    w.press(w.view->loopToggle()->toggle());
    EXPECT_TRUE(w.editor->edit().loopMusic);
    EXPECT_EQ(w.steps(), before + 2);
    w.press(w.view->musicClearButton());
    EXPECT_FALSE(w.editor->edit().music);
    EXPECT_EQ(w.steps(), before + 3);
    EXPECT_FALSE(w.view->musicClearButton()->isVisibleTo(w.view.get()));
}

TEST_F(ClipToolViewTest, ZoomButtonsAndPinchStayWithinOneToForty) {
    Window w({"/m/v12.mp4"});
    EXPECT_FALSE(w.view->zoomOutButton()->isEnabled());
    w.press(w.view->zoomInButton());
    EXPECT_DOUBLE_EQ(w.editor->zoom(), 1.5);
    EXPECT_TRUE(w.view->zoomOutButton()->isEnabled());
    for (int i = 0; i < 12; ++i) w.press(w.view->zoomInButton());
    EXPECT_DOUBLE_EQ(w.editor->zoom(), 40);
    w.press(w.view->zoomInButton());
    EXPECT_DOUBLE_EQ(w.editor->zoom(), 40);
    struct Row {
        double magnification, after;
    };
    const Row rows[] = {{0.1, 40}, {-0.5, 20}, {0.1, 22}, {-0.99, 1}, {-0.5, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.magnification);
        EXPECT_TRUE(w.context->magnifyHandler(K::ToolMagnify{row.magnification}));
        w.settle();
        EXPECT_NEAR(w.editor->zoom(), row.after, 1e-9);
    }
    EXPECT_FALSE(w.view->zoomOutButton()->isEnabled());
}

TEST_F(ClipToolViewTest, TheRingtoneLengthRunsFromFiveToTheOutputWithinForty) {
    struct Row {
        const char* file;
        double upper, length;
        std::string trailing;
    };
    const Row rows[] = {{"/m/v3.mp4", 5, 3, "0:00.0 – 0:03.0"},
                        {"/m/v60.mp4", 40, 30, "0:00.0 – 0:30.0"},
                        {"/m/a20.m4a", 20, 20, "0:00.0 – 0:20.0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Window w({row.file});
        EXPECT_FALSE(w.view->ringSection()->isVisibleTo(w.view.get()));
        w.press(w.view->ringtoneButton());
        EXPECT_TRUE(w.view->ringtoneButton()->isOn());
        EXPECT_TRUE(w.view->ringSection()->isVisibleTo(w.view.get()));
        EXPECT_EQ(w.view->ringLengthUpper(), row.upper);
        EXPECT_DOUBLE_EQ(w.editor->ringLength(), row.length);
        EXPECT_EQ(w.primary(), "벨소리 저장");
        EXPECT_EQ(w.steps(), 0u);
    }
    // The bell places the window at the playhead, as far as it fits; the length keeps its start.
    Window w({"/m/v60.mp4"});
    w.editor->seek(50);
    w.press(w.view->ringtoneButton());
    EXPECT_DOUBLE_EQ(w.editor->ringStart(), 30);
    w.view->ringLengthSlider()->drag(20.4);
    w.settle();
    EXPECT_DOUBLE_EQ(w.editor->ringLength(), 20);
    EXPECT_DOUBLE_EQ(w.editor->ringStart(), 30);
    EXPECT_EQ(w.view->ringLengthSlider()->shownValue().toStdString(), "20초");
    w.press(w.view->ringtoneButton());
    EXPECT_FALSE(w.view->ringSection()->isVisibleTo(w.view.get()));
    EXPECT_EQ(w.primary(), "내보내기");
}

TEST_F(ClipToolViewTest, HooksAnswerForTheEditorAndSilenceNeedsLevels) {
    Window w({"/m/v12.mp4"});
    EXPECT_FALSE(w.context->hasUnsavedChanges());
    EXPECT_TRUE(w.view->removeSilenceButton()->isEnabled());
    // The key hook drives the editor: "c" at 6 s splits, Ctrl+C is the window's.
    w.editor->seek(6);
    EXPECT_TRUE(w.context->keyHandler(K::ToolKey{8, 0, "c"}));
    w.settle();
    EXPECT_EQ(w.editor->edit().pieces.size(), 2u);
    EXPECT_FALSE(w.context->keyHandler(K::ToolKey{8, K::ToolKey::control, "c"}));
    EXPECT_TRUE(w.context->hasUnsavedChanges());
    EXPECT_TRUE(w.view->undoButton()->isEnabled());
    EXPECT_FALSE(w.view->redoButton()->isEnabled());
    // No control takes the focus from the editor's keys.
    for (QWidget* child : w.view->findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QSlider*>(child))
            EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className() << " "
                                                         << child->accessibleName().toStdString();
    // A sound without levels cannot lose its silence.
    Window silent({"/m/a5.m4a"}, std::nullopt, true);
    EXPECT_TRUE(silent.editor->levels().empty());
    EXPECT_FALSE(silent.view->removeSilenceButton()->isEnabled());
}

namespace {

// The window the launcher opens for a clip preset, over real files; its view once laid out.
struct Opened {
    ToolWindowController* window = nullptr;
    ClipToolView* view = nullptr;
    std::shared_ptr<std::optional<K::ToolResult>> result = std::make_shared<std::optional<K::ToolResult>>();

    explicit Opened(std::vector<K::fs::path> files, std::optional<K::PresetOptions> initial = std::nullopt) {
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        // mpv starts only under the C numeric locale, as the application sets it.
        std::setlocale(LC_NUMERIC, "C");
        registerToolViews();
        // As the shell opens a preset's tool.
        ToolLauncher::open(K::ToolKind::clip, std::move(files), std::move(initial),
                           [result = result](const K::ToolResult& done) { *result = done; });
        for (const auto& [key, live] : ToolLauncher::live())
            if (live->context->kind == K::ToolWindowKind::clip) window = live;
        if (!window) return;
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<ClipToolView*>(child)) view = found;
    }
    void close() {
        window->context->hasUnsavedChanges = [] { return false; }; // no question box to block the close
        window->close();
        QApplication::processEvents();
    }
};

} // namespace

// The window closes its preview's proxies: a heavy source's proxy folder is gone after the close.
TEST(ClipToolViewWindow, ClosingRemovesThePreviewsProxies) {
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path heavy =
        KestTest::ClipMedia::make(folder, "heavy.mp4", KestTest::ClipMedia::patternWithTone(4, "2048x1152"));
    const K::fs::path root = K::Paths::cacheFolder() / "clip-proxy";
    Opened w({heavy});
    ASSERT_TRUE(w.view);
    // The proxy's folder appears once the preview starts making it.
    ASSERT_TRUE(pumpUntil([&] { return K::fs::exists(root) && !K::fs::is_empty(root); }, std::chrono::seconds(30)));
    w.close();
    ASSERT_TRUE(pumpUntil([&] { return !K::fs::exists(root) || K::fs::is_empty(root); }, std::chrono::seconds(10)));
}

// The real window with a piece selected, music and ringtone mode, in each language: the
// inspector fits its column and every one-line text keeps its whole width. Pictures go to
// build/test-artefacts/clipwindow/.
TEST(ClipToolViewWindow, EveryTextFitsInThreeLanguages) {
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path a = KestTest::ClipMedia::make(folder, "a.mp4", KestTest::ClipMedia::patternWithTone(8, "320x240"));
    const K::fs::path b = KestTest::ClipMedia::make(folder, "b.m4a", KestTest::ClipMedia::tone(3));
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        K::L10n::setLanguage(language);
        Opened w({a, b});
        ASSERT_TRUE(w.view);
        K::ClipEditor& e = *w.view->editor();
        ASSERT_TRUE(pumpUntil([&] { return e.ready() && !e.thumbs().empty() && !e.levels().empty(); },
                              std::chrono::seconds(30)));
        e.seek(3);
        e.split();
        e.changeEdit([&](K::ClipEdit& edit) { edit.music = b.string(); }, true);
        QApplication::processEvents();
        auto* inspector = w.window->findChild<QScrollArea*>(QStringLiteral("toolInspector"));
        ASSERT_TRUE(inspector);
        for (const bool ringtone : {false, true}) {
            if (ringtone) w.view->ringtoneButton()->click();
            for (const QSize size : {w.window->minimumSize(), QSize(1120, 760)}) {
                w.window->resize(size);
                QApplication::processEvents();
                EXPECT_LE(inspector->widget()->width(), inspector->viewport()->width())
                    << "at " << size.width() << "×" << size.height();
                for (QLabel* label : w.window->findChildren<QLabel*>()) {
                    if (!label->isVisibleTo(w.window) || label->wordWrap() || label->text().isEmpty()) continue;
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                        << label->text().toStdString() << " at " << size.width() << "×" << size.height();
                }
                for (QAbstractButton* button : w.window->findChildren<QAbstractButton*>()) {
                    if (!button->isVisibleTo(w.window) || button->text().isEmpty()) continue;
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
                        << button->text().toStdString() << " at " << size.width() << "×" << size.height();
                }
                w.window->grab().save(QString::fromStdString(
                    KestTest::artefact("clipwindow", std::string("window-") + language + (ringtone ? "-ring-" : "-") +
                                                         std::to_string(size.width()) + ".png")
                        .string()));
            }
        }
        w.close();
    }
    K::L10n::setLanguage("ko");
}

// The hand-off through the launcher's window over three real files, the first exported: the
// result lists only the open file with its edit's parts, every other option family as it came
// in; in ringtone mode the parts are the ring's range and no ringtone start is set.
TEST(ClipToolViewWindow, TheHandOffListsTheOpenFileWithItsPartsAndKeepsTheOtherOptions) {
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    namespace M = KestTest::ClipMedia;
    const K::fs::path a = M::make(folder, "a.mp4", M::patternWithTone(4));
    const K::fs::path b = M::make(folder, "b.mp4", M::patternWithTone(10));
    const K::fs::path c = M::make(folder, "c.m4a", M::tone(3));
    K::PresetOptions initial;
    initial.image = K::ImageOptions{};
    initial.image->quality = 71;
    for (const bool ringtone : {false, true}) {
        SCOPED_TRACE(ringtone ? "ringtone" : "plain");
        Opened w({a, b, c}, initial);
        ASSERT_TRUE(w.view);
        K::ClipEditor& e = *w.view->editor();
        ASSERT_TRUE(pumpUntil([&] { return e.ready(); }, std::chrono::seconds(30)));
        w.view->exportNow();
        ASSERT_TRUE(pumpUntil([&] { return w.window->context->index() == 1 && e.ready(); }, std::chrono::seconds(60)));
        // On b: cut at 4 s, the second piece at double speed.
        e.seek(4);
        e.split();
        e.setPiece([](K::ClipPiece& p) { p.speed = 2; }, true);
        if (ringtone) {
            w.view->ringtoneButton()->click();
            w.view->ringLengthSlider()->drag(5);
            e.moveRing(2);
        }
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(e.edit().outputDuration(), 7);
        ASSERT_TRUE(w.view->handOffButton()->isEnabled());
        w.view->handOffButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return w.result->has_value(); }));
        const auto* chosen = std::get_if<K::ToolResults::Options>(&**w.result);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->files, std::optional<std::vector<K::fs::path>>(std::vector<K::fs::path>{b}));
        EXPECT_EQ(chosen->options.image, initial.image);
        ASSERT_TRUE(chosen->options.media);
        const K::MediaOptions& media = *chosen->options.media;
        EXPECT_FALSE(media.ringtoneStart);
        EXPECT_FALSE(media.askRingtone);
        ASSERT_TRUE(media.parts);
        std::vector<std::pair<double, double>> parts;
        for (const auto& part : *media.parts) parts.emplace_back(part.start, part.end);
        // Output 2 … 7 is source 2 … 4 at 1× and 4 … 10 at 2×.
        const std::vector<std::pair<double, double>> expected =
            ringtone ? std::vector<std::pair<double, double>>{{2, 4}, {4, 10}}
                     : std::vector<std::pair<double, double>>{{0, 4}, {4, 10}};
        EXPECT_EQ(parts, expected);
        EXPECT_EQ(media.parts->back().speed, 2);
        // The exported first file stays saved beside its source.
        EXPECT_TRUE(K::fs::exists(folder / "a (2).mp4"));
        K::fs::remove(folder / "a (2).mp4");
        QApplication::processEvents();
    }
}

// The frame button writes the frame under the playhead beside the source and opens it in an
// annotate window of the launcher's.
TEST(ClipToolViewWindow, AMarkedFrameOpensInTheAnnotateWindow) {
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path a = KestTest::ClipMedia::make(folder, "a.mp4", KestTest::ClipMedia::patternWithTone(4));
    K::L10n::setLanguage("ko");
    Opened w({a});
    ASSERT_TRUE(w.view);
    K::ClipEditor& e = *w.view->editor();
    ASSERT_TRUE(pumpUntil([&] { return e.ready(); }, std::chrono::seconds(30)));
    e.seek(2);
    ASSERT_TRUE(w.view->frameButton()->isEnabled());
    w.view->frameButton()->click();
    const auto annotating = [] {
        for (const auto& [key, window] : ToolLauncher::live())
            if (window->context->kind == K::ToolWindowKind::annotate) return window;
        return static_cast<ToolWindowController*>(nullptr);
    };
    ASSERT_TRUE(pumpUntil([&] { return annotating() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(annotating()->context->files, (std::vector<K::fs::path>{folder / "a 프레임.png"}));
    EXPECT_TRUE(K::fs::exists(folder / "a 프레임.png"));
    annotating()->setAttribute(Qt::WA_DontShowOnScreen);
    annotating()->close();
    w.close();
}

// Exported and on to a cut mp4 that cannot be opened: the window shows the error and nothing
// of the last file's edit the editor keeps, no picture, no pieces, no length.
TEST(ClipToolViewWindow, AFileThatFailsToOpenShowsNoneOfTheLastFilesEdit) {
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    namespace M = KestTest::ClipMedia;
    const K::fs::path a = M::make(folder, "a.mp4", M::patternWithTone(4));
    // Its index sits at the end, so the first half alone is not a file ffprobe can read.
    const K::fs::path cut = M::make(folder, "cut.mp4", M::patternWithTone(4));
    K::fs::resize_file(cut, K::fs::file_size(cut) / 2);
    K::L10n::setLanguage("ko");
    Opened w({a, cut});
    ASSERT_TRUE(w.view);
    K::ClipEditor& e = *w.view->editor();
    ClipPreviewView& preview = *w.view->preview();
    const auto black = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::black)) return false;
        return true;
    };
    const auto plain = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0)) return false;
        return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return e.ready() && !e.thumbs().empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(pumpUntil([&] { return !black(preview.grab().toImage()); }, std::chrono::seconds(10)));
    e.seek(2);
    e.split();
    QApplication::processEvents();
    EXPECT_FALSE(plain(w.view->timeline()->grab().toImage()));
    EXPECT_FALSE(w.view->transport()->state().readout.empty());

    w.view->exportNow();
    ASSERT_TRUE(pumpUntil([&] { return w.window->context->index() == 1 && !e.loading() && e.error(); },
                          std::chrono::seconds(60)));
    QApplication::processEvents();
    EXPECT_FALSE(e.ready());
    ASSERT_EQ(e.edit().pieces.size(), 2u) << "the editor keeps the last file's edit";
    EXPECT_TRUE(w.view->transport()->state().readout.empty());
    EXPECT_TRUE(w.view->transport()->state().pieces.empty());
    EXPECT_EQ(w.view->fileLabel()->detail().toStdString(), "");
    EXPECT_FALSE(w.view->footer()->primaryButton()->isEnabled());
    const QImage timeline = w.view->timeline()->grab().toImage();
    EXPECT_TRUE(plain(timeline)) << "the last file's pieces, ruler or playhead";
    const QImage picture = preview.grab().toImage();
    EXPECT_TRUE(black(picture)) << "the last file's picture";
    w.view->grab().save(QString::fromStdString(KestTest::artefact("clipwindow", "failed-window.png")));
    w.close();
}
