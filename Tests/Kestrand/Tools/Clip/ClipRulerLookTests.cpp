// test-label: one-look
// The clip timeline's last ruler label is drawn whole inside the timeline, before its tick,
// instead of running out past the right edge ("0:1" of "0:10").
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/TimelineGeometry.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace KestCore;

TEST(ClipRulerLook, TheLastLabelStaysInsideTheTimeline) {
    L10n::setLanguage("ko");
    auto editor = ClipEditor::make();
    editor->changeEdit(
        [](ClipEdit& e) {
            e.sourceDuration = 10;
            e.pieces = {ClipPiece{"a", 0, 10, 1, 1, false, 0}};
        },
        false);
    Kestrand::ClipTimeline timeline(editor);
    timeline.resize(428, 118);
    timeline.show();
    QApplication::processEvents();
    const QImage picture = timeline.grab().toImage();
    picture.save(QString::fromStdString(KestTest::artefact("one-look", "clip-ruler-end.png").string()));
    const QColor background = picture.pixelColor(picture.width() - 1, 1);
    // The ruler's label band, above the ticks; the right edge's last columns.
    int inkAtEdge = 0;
    for (int y = 0; y < 13; ++y)
        for (int x = picture.width() - 3; x < picture.width(); ++x) inkAtEdge += picture.pixelColor(x, y) != background;
    EXPECT_EQ(inkAtEdge, 0) << "a label cut by the edge";
    int inkedColumns = 0;
    for (int x = picture.width() - 40; x < picture.width(); ++x) {
        bool inked = false;
        for (int y = 0; y < 13; ++y) inked = inked || picture.pixelColor(x, y) != background;
        inkedColumns += inked;
    }
    EXPECT_GT(inkedColumns, 8) << "the last label is drawn near the end";
}
