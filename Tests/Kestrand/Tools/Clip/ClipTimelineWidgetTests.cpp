// test-label: cliptimeline
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/ClipMedia.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

using namespace KestCore;

namespace {

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

void click(QWidget* w, QPointF at, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Pieces 0…4 s and, after a 2 s gap, 4…8 s: 10 s on 400 points, pps 40.
std::shared_ptr<ClipEditor> twoPieces() {
    auto editor = ClipEditor::make();
    editor->changeEdit(
        [](ClipEdit& e) {
            e.sourceDuration = 8;
            e.magnet = false;
            e.pieces = {ClipPiece{"a", 0, 4, 1, 1, false, 0}, ClipPiece{"b", 4, 8, 1, 1, false, 2}};
        },
        false);
    return editor;
}

} // namespace

TEST(ClipTimelineWidget, PaintsAndTurnsClicksIntoEditorCalls) {
    if (!qApp) GTEST_SKIP() << "no application object";
    L10n::setLanguage("ko");
    auto editor = twoPieces();
    ASSERT_DOUBLE_EQ(editor->edit().outputDuration(), 10);
    Kestrand::ClipTimeline timeline(editor);
    timeline.resize(428, 118);
    timeline.show();
    QApplication::processEvents();
    QWidget* canvas = timeline.canvas();
    EXPECT_EQ(canvas->width(), 428);
    EXPECT_EQ(timeline.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A click moving under 3 points on the second piece: playhead there, piece selected.
    click(canvas, QPointF(294, 60), QPointF(295, 60));
    EXPECT_NEAR(editor->playhead(), 281.0 / 40, 1e-9);
    ASSERT_TRUE(editor->selection());
    EXPECT_EQ(*editor->selection(), "b");
    QImage shot = canvas->grab().toImage();
    const QColor accent = Kestrand::toolAccent();
    EXPECT_TRUE(near(shot.pixelColor(295, 80), accent)) << shot.pixelColor(295, 80).name().toStdString();
    EXPECT_TRUE(near(shot.pixelColor(255, 80), accent)) << "selected outline"; // block b starts at 255
    EXPECT_FALSE(near(shot.pixelColor(15, 80), accent)) << "unselected outline";
    // The gap 174 … 254 is dark.
    const QColor gap = shot.pixelColor(200, 104);
    EXPECT_LT(gap.lightness(), 90) << gap.name().toStdString();

    // A drag scrubs and keeps the selection; a click in the gap clears it.
    click(canvas, QPointF(100, 60), QPointF(140, 60));
    EXPECT_NEAR(editor->playhead(), 126.0 / 40, 1e-9);
    EXPECT_TRUE(editor->selection());
    click(canvas, QPointF(214, 60), QPointF(214, 60));
    EXPECT_NEAR(editor->playhead(), 5, 1e-9);
    EXPECT_FALSE(editor->selection());

    // A playhead tick repaints two 12-point strips, nothing else.
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } painted;
    QApplication::processEvents();
    canvas->installEventFilter(&painted);
    editor->seek(8);
    QApplication::processEvents();
    canvas->removeEventFilter(&painted);
    EXPECT_EQ(painted.region, QRegion(QRect(208, 0, 12, 118)) + QRegion(QRect(328, 0, 12, 118)))
        << painted.region.boundingRect().x() << " " << painted.region.boundingRect().width();

    // Zoom 2 doubles the canvas and allows the scroll bar.
    editor->setZoom(2);
    QApplication::processEvents();
    EXPECT_EQ(canvas->width(), 828);
    EXPECT_EQ(timeline.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(timeline.accessibleName().toStdString(), "타임라인");
}

// Each piece's waveform path is made once and kept through repaints and playhead ticks; the
// levels of another file of the same length, the piece's volume, the zoom and the size each make
// it again, and the strip then paints as one that never drew before. Real files by ffmpeg.
TEST(ClipTimelineWidget, WaveformsAreKeptUntilTheirInputsChange) {
    if (!qApp) GTEST_SKIP() << "no application object";
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    const auto loud = KestTest::ClipMedia::make(folder, "loud.m4a", KestTest::ClipMedia::tone(4));
    const auto soft = KestTest::ClipMedia::make(
        folder, "soft.m4a", "-f lavfi -i 'aevalsrc=0.02*sin(440*2*PI*t):s=48000:d=4' -c:a aac");
    auto queue = std::make_shared<ManualMainQueue>();
    ClipEditor::Services services;
    services.queue = queue;
    services.clock = std::make_shared<ManualClock>();
    services.background = [](std::function<void()> work) { work(); };
    auto editor = ClipEditor::make(std::move(services));
    const auto open = [&](const std::filesystem::path& file) {
        editor->load(file, false);
        while (queue->pending()) queue->runPending();
    };
    open(loud);
    const std::size_t count = editor->levels().size();
    ASSERT_GT(count, 150u);
    Kestrand::ClipTimeline timeline(editor);
    timeline.resize(428, 150);
    timeline.show();
    QApplication::processEvents();
    const auto shown = [&] { return timeline.canvas()->grab().toImage(); };
    // What a strip in the same state that never drew before paints.
    const auto fresh = [&] {
        Kestrand::ClipTimeline other(editor);
        other.resize(timeline.size());
        other.show();
        QApplication::processEvents();
        return other.canvas()->grab().toImage();
    };
    const auto& waves = timeline.waveforms();

    QImage before = shown();
    const std::size_t made = waves.builds();
    EXPECT_EQ(made, 1u);
    timeline.canvas()->repaint();
    editor->seek(2);
    QApplication::processEvents();
    EXPECT_EQ(waves.builds(), made) << "a repaint and a playhead tick keep the path";
    EXPECT_TRUE(shown() == fresh());

    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        // Nothing else changes with it: the same length gives the same piece.
        {"levels of the same count", [&] {
             const ClipEdit was = editor->edit();
             open(soft);
             EXPECT_EQ(editor->levels().size(), count);
             EXPECT_EQ(editor->edit().pieces.front().end, was.pieces.front().end);
         }},
        {"volume", [&] {
             editor->selectAt(1);
             editor->setPiece([](ClipPiece& p) { p.volume = 0.3; }, true);
         }},
        {"zoom", [&] { editor->setZoom(2); }},
        {"size", [&] { timeline.resize(428, 130); }},
    };
    for (const auto& c : changes) {
        const std::size_t was = waves.builds();
        c.change();
        QApplication::processEvents();
        const QImage now = shown();
        EXPECT_GT(waves.builds(), was) << c.name;
        EXPECT_TRUE(now != before) << c.name;
        EXPECT_TRUE(now == fresh()) << c.name << ": a stale waveform";
        before = now;
    }
}

// The kept picture is what filling the bars' path clipped to the block's rounded shape paints, at
// one and two pixels a point; a new colour or pixel ratio makes it again.
TEST(ClipTimelineWidget, WaveformPictureMatchesThePathFilled) {
    if (!qApp) GTEST_SKIP() << "no application object";
    // 10 s on 400 points, a piece 1 … 9 s at speed 1.5 and a loud, varied sound.
    const auto g = TimelineGeometry::make(428, 150, 1, 10, false);
    ClipPiece piece{"p", 1, 9, 1.5, 1, false, 0};
    const Rect block = *timelinePieceBlock(g, ClipSegment{0, piece, 0, 0});
    std::vector<float> levels;
    for (int i = 0; i < 500; ++i) levels.push_back(float(0.05 + 0.9 * std::abs(std::sin(i * 0.7))));
    const QColor colour(110, 90, 230, 191);
    Kestrand::ClipWaveforms waves;
    for (const qreal ratio : {1.0, 2.0}) {
        QImage kept(int(428 * ratio), int(150 * ratio), QImage::Format_ARGB32_Premultiplied);
        kept.setDevicePixelRatio(ratio);
        kept.fill(Qt::white);
        QImage filled = kept;
        {
            QPainter painter(&kept);
            painter.setRenderHint(QPainter::Antialiasing);
            waves.draw(painter, 0, g, block, piece, levels, 0, 428, colour);
        }
        {
            QPainter painter(&filled);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(block.minX(), block.minY(), block.width(), block.height()), 6, 6);
            painter.setClipPath(shape);
            QPainterPath wave;
            for (const Rect& bar : timelineBars(g, block, piece, levels, -1e9, 1e9))
                wave.addRect(QRectF(bar.minX(), bar.minY(), bar.width(), bar.height()));
            painter.fillPath(wave, colour);
        }
        int worst = 0, inked = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = filled.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                if (a != qRgb(255, 255, 255)) ++inked;
            }
        EXPECT_LE(worst, 4) << "at " << ratio;
        EXPECT_GT(inked, 1000) << "at " << ratio;
    }
    EXPECT_EQ(waves.builds(), 2u) << "the second pixel ratio";
    QImage again(428, 150, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&again);
    waves.draw(painter, 0, g, block, piece, levels, 0, 428, colour);
    EXPECT_EQ(waves.builds(), 3u) << "back to one pixel a point";
    waves.draw(painter, 0, g, block, piece, levels, 100, 200, colour);
    EXPECT_EQ(waves.builds(), 3u) << "a strip within the span";
    waves.draw(painter, 0, g, block, piece, levels, 0, 428, QColor(110, 90, 230, 64));
    EXPECT_EQ(waves.builds(), 4u) << "the muted colour";
}
