// test-label: browser-drop
#include "Kestrand/ViewKit/BrandMark.hpp"
#include "Kestrand/ViewKit/DropView.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

// Tests the drop view and the brand mark by sending Qt events directly and reading pixels of what
// they draw. Drag and Fixture supply the events and record what the view hands on, while render(),
// ink() and borderGaps() turn its look into numbers that can be compared. The intake is shared by
// all drop views and not held by one, so a test has to set it, through Fixture or by itself,
// before it drags anything.
const QColor accent(0, 80, 255);

// The view over white, as the window would show it.
QImage render(QWidget& view, const std::string& artefact) {
    QImage image(view.size(), QImage::Format_ARGB32);
    // The white ground makes translucent painting measurable: ink() reads how far each pixel has
    // moved away from it.
    image.fill(Qt::white);
    view.render(&image);
    image.save(QString::fromStdString(KestTest::artefact("browser-drop", artefact + ".png").string()));
    return image;
}

// How far a pixel is from white, 0 to 255.
int ink(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    // The weakest channel decides, so a saturated colour counts in full: the accent (0, 80, 255)
    // gives 255 and white gives 0.
    return 255 - std::min({c.red(), c.green(), c.blue()});
}

// How often the top border breaks along its straight part: each dash's gap.
int borderGaps(const QImage& image, int row) {
    int low = 255, high = 0;
    // The 30 pixels at either end are left out so that the rounded corners do not disturb the
    // measure.
    for (int x = 30; x < image.width() - 30; ++x) low = std::min(low, ink(image, x, row)), high = std::max(high, ink(image, x, row));
    // So little difference along the row means an unbroken line, for which there are no gaps to
    // count.
    if (high - low < 30) return 0;
    int gaps = 0;
    // The threshold is halfway between the weakest and strongest pixel, so it adapts to each look:
    // with low 20 and high 120, a pixel is on above 70.
    bool on = ink(image, 30, row) * 2 > low + high;
    for (int x = 31; x < image.width() - 30; ++x) {
        const bool now = ink(image, x, row) * 2 > low + high;
        // Only the step from on to off counts, so each gap is counted once however wide it is.
        if (on && !now) ++gaps;
        on = now;
    }
    return gaps;
}

void send(QWidget& view, QEvent& event) { QApplication::sendEvent(&view, &event); }

// Owns the dragged data. The events carry only a pointer to it, so a Drag must outlive the events
// it sends.
struct Drag {
    QMimeData data;
    Qt::DropActions actions = Qt::CopyAction;
    bool enter(DropView& view) {
        QDragEnterEvent event(QPoint(20, 20), actions, &data, Qt::LeftButton, Qt::NoModifier);
        send(view, event);
        return event.isAccepted();
    }
    bool drop(DropView& view) {
        QDropEvent event(QPointF(20, 20), actions, &data, Qt::LeftButton, Qt::NoModifier);
        send(view, event);
        return event.isAccepted();
    }
};

// A drop view and what its intake and submit saw.
struct Fixture {
    DropView::Files submitted;
    std::vector<QString> alerts;
    int clicks = 0;
    std::unique_ptr<DropView> view;

    explicit Fixture(bool clickable) {
        // Building a Fixture replaces the shared intake, and its alert callback captures this
        // object. Views must therefore not be used with this intake after the Fixture is gone.
        DropView::setIntake({{"text/uri-list", "image/png"},
                             [](const QMimeData& data, const DropView::Submit& submit) {
                                 // A picture stands for the failing case: its type is registered,
                                 // so the drag is let in, but taking the data throws.
                                 if (data.hasFormat("image/png")) throw KestCore::UserError("too large");
                                 submit({"/tmp/a.png"});
                                 return true;
                             },
                             [this](const QString& text) { alerts.push_back(text); }});
        // Without `clickable` the view gets an empty function, which is how it knows that it takes
        // drops only.
        view = std::make_unique<DropView>([this](DropView::Files files) { submitted = std::move(files); },
                                          QStringLiteral("PDF로 합치기"), QStringLiteral("파일을 끌어 놓거나 눌러서 고르세요"),
                                          accent, clickable ? std::function<void()>([this] { ++clicks; }) : nullptr);
        // The pixel positions in the tests rely on this size: x = 160 is the middle of the top
        // edge and y = 44 is half the height.
        view->resize(320, 88);
    }
};

} // namespace

TEST(DropView, TheThreeLooksDrawTheirBorders) {
    Fixture fixture(true);
    DropView& view = *fixture.view;
    const QImage idle = render(view, "drop-idle");
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    send(view, enter);
    EXPECT_EQ(view.look(), DropView::Look::hovered);
    const QImage hovered = render(view, "drop-hovered");
    Drag drag;
    drag.data.setData("text/uri-list", "file:///tmp/a.png\r\n");
    ASSERT_TRUE(drag.enter(view));
    EXPECT_EQ(view.look(), DropView::Look::dragInside);
    EXPECT_EQ(view.detailText(), QStringLiteral("여기에 놓으면 바로 추가돼요"));
    const QImage inside = render(view, "drop-inside");

    // The border sits on the top pixel row, stronger with each look; the
    // strongest pixel of a stretch is a dash's middle.
    const auto strongest = [](const QImage& image) {
        // Twenty pixels span two full dash periods of 9, so the middle of at least one dash is
        // always among them.
        int best = 0;
        for (int x = 150; x < 170; ++x) best = std::max(best, ink(image, x, 0));
        return best;
    };
    EXPECT_LT(strongest(idle), strongest(hovered));
    EXPECT_LT(strongest(hovered), strongest(inside));
    // 0.88 × 255 is about 224, so anything from about 195 to 254 passes.
    EXPECT_NEAR(strongest(inside), 0.88 * 255, 30);
    // The accent shows in hover and drag, the label colour when idle.
    EXPECT_GT(inside.pixelColor(160, 0).blue(), inside.pixelColor(160, 0).red() + 100);
    // Nearly equal red and blue mean a grey, without the accent's strong blue.
    EXPECT_NEAR(idle.pixelColor(160, 0).red(), idle.pixelColor(160, 0).blue(), 8);
    // Dashed (5 on, 4 off: about 29 gaps along 260 pixels) when idle and hovered, solid with a drag inside.
    EXPECT_NEAR(borderGaps(idle, 0), 29, 3);
    EXPECT_NEAR(borderGaps(hovered, 0), 29, 3);
    EXPECT_EQ(borderGaps(inside, 0), 0);
    // The drag background is tinted more than the hover one.
    EXPECT_LT(ink(hovered, 8, 44), ink(inside, 8, 44));

    // Leaving restores the hint; a drop hands the files on.
    QDragLeaveEvent leave;
    // The pointer entered earlier and no leave event for it was sent, so the view falls back to
    // hovered and not to idle.
    send(view, leave);
    EXPECT_EQ(view.detailText(), QStringLiteral("파일을 끌어 놓거나 눌러서 고르세요"));
    EXPECT_EQ(view.look(), DropView::Look::hovered);
    // The drag has to enter again, because the leave event ended the previous one.
    ASSERT_TRUE(drag.enter(view));
    EXPECT_TRUE(drag.drop(view));
    EXPECT_EQ(fixture.submitted, DropView::Files{"/tmp/a.png"});
    EXPECT_EQ(view.look(), DropView::Look::hovered);
}

TEST(DropView, DragsWithoutARegisteredTypeOrCopyAreRefused) {
    struct Case {
        const char* name;
        const char* type;
        Qt::DropActions actions;
        bool accepted;
    };
    // A drag needs both a registered type and the copy action. Copy together with move is enough,
    // move alone is not.
    const Case cases[] = {
        {"file list, copy", "text/uri-list", Qt::CopyAction, true},
        {"text only", "text/plain", Qt::CopyAction, false},
        {"move only", "text/uri-list", Qt::MoveAction, false},
        {"picture, copy or move", "image/png", Qt::CopyAction | Qt::MoveAction, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(false);
        Drag drag;
        // The content does not matter here, because these cases only enter and never drop.
        drag.data.setData(c.type, "x");
        drag.actions = c.actions;
        EXPECT_EQ(drag.enter(*fixture.view), c.accepted);
        EXPECT_EQ(fixture.view->look(), c.accepted ? DropView::Look::dragInside : DropView::Look::idle);
    }
    // The intake's failure is shown and the drop refused.
    Fixture fixture(false);
    Drag drag;
    drag.data.setData("image/png", "x");
    // Entering succeeds, since the intake's function runs only on the drop; the error therefore
    // shows up one step later.
    ASSERT_TRUE(drag.enter(*fixture.view));
    EXPECT_FALSE(drag.drop(*fixture.view));
    EXPECT_EQ(fixture.alerts, std::vector<QString>{"too large"});
    EXPECT_TRUE(fixture.submitted.empty());
    EXPECT_EQ(fixture.view->look(), DropView::Look::idle);
}

TEST(DropView, ClicksRunOnlyWhenReleasedInsideAClickableView) {
    struct Case {
        const char* name;
        bool clickable;
        QPointF release;
        int clicks;
        bool hand;
    };
    // The view is 320 wide, so a release at x = 400 falls outside it although the press was
    // inside.
    const Case cases[] = {
        {"inside", true, {40, 40}, 1, true},
        {"released outside", true, {400, 40}, 0, true},
        {"not clickable", false, {40, 40}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.clickable);
        DropView& view = *fixture.view;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 40), QPointF(40, 40), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        send(view, press);
        QMouseEvent release(QEvent::MouseButtonRelease, c.release, view.mapToGlobal(c.release), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        send(view, release);
        EXPECT_EQ(fixture.clicks, c.clicks);
        // The attribute tells whether the view has a cursor of its own; cursor() alone would also
        // return an inherited one.
        EXPECT_EQ(view.testAttribute(Qt::WA_SetCursor), c.hand);
        if (c.hand) EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    }
}

TEST(DropView, TheAreaUpdatesItsOneView) {
    int firstRuns = 0, secondRuns = 0;
    DropArea area({[&](DropView::Files) { ++firstRuns; }, "A", "hint a", accent, nullptr});
    DropView* view = &area.view();
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
    // Replaces the callback, texts, colour and click action together. The click action was null
    // before, so the hand cursor has to appear now.
    area.apply({[&](DropView::Files) { ++secondRuns; }, "B", "hint b", QColor(255, 0, 0), [] {}});
    EXPECT_EQ(&area.view(), view) << "never rebuilt";
    EXPECT_EQ(view->title(), "B");
    EXPECT_EQ(view->detailText(), "hint b");
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    DropView::setIntake({{"text/uri-list"},
                         [](const QMimeData&, const DropView::Submit& submit) {
                             // An empty list is enough, as the test only counts which callback
                             // runs.
                             submit({});
                             return true;
                         },
                         nullptr});
    Drag drag;
    drag.data.setData("text/uri-list", "file:///x\r\n");
    ASSERT_TRUE(drag.enter(*view));
    EXPECT_TRUE(drag.drop(*view));
    // Only the second callback may run: the view must not hold on to the one it was built with.
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
    area.resize(360, 96);
    render(area, "drop-area-updated");
}

TEST(BrandMark, FitsItsFrameAndFallsBackToTheSymbol) {
    ASSERT_TRUE(BrandMark::fromFile()) << "Resources/BrandMark.svg is read";
    const QImage wide = BrandMark::fitted(QSize(120, 44));
    wide.save(QString::fromStdString(KestTest::artefact("browser-drop", "brand-120x44.png").string()));
    ASSERT_EQ(wide.size(), QSize(120, 44));
    // A square mark: the whole height, centred, empty at the sides.
    const auto opaque = [](const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() > 200; };
    // A 44-pixel square centred in 120 runs from x = 38 to x = 82. So 42 and 78 must be drawn,
    // while 34 and 86, just past the edges, must be empty.
    EXPECT_FALSE(opaque(wide, 10, 22));
    EXPECT_FALSE(opaque(wide, 110, 22));
    EXPECT_TRUE(opaque(wide, 60, 3)) << "top edge reaches the frame";
    EXPECT_TRUE(opaque(wide, 60, 40)) << "bottom edge reaches the frame";
    EXPECT_TRUE(opaque(wide, 42, 22));
    EXPECT_TRUE(opaque(wide, 78, 22));
    EXPECT_FALSE(opaque(wide, 34, 22));
    EXPECT_FALSE(opaque(wide, 86, 22));
    // One image per size, kept.
    EXPECT_EQ(BrandMark::fitted(QSize(120, 44)).constBits(), BrandMark::fitted(QSize(120, 44)).constBits());

    // A missing or broken file: the symbol, never an empty mark.
    KestTest::TempFolder folder;
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before it is read.
    std::ofstream(folder / "broken.svg") << "<svg";
    for (const fs::path& file : {folder / "missing.svg", folder / "broken.svg"}) {
        SCOPED_TRACE(file.filename().string());
        const QImage fallback = BrandMark::fitted(file, QSize(120, 44));
        fallback.save(QString::fromStdString(KestTest::artefact("browser-drop", "brand-fallback.png").string()));
        int drawn = 0;
        for (int y = 0; y < fallback.height(); ++y)
            for (int x = 0; x < fallback.width(); ++x) drawn += fallback.pixelColor(x, y).alpha() > 100;
        // A low bar on purpose, 100 of 5280 pixels: it shows that something was drawn without
        // fixing the symbol's shape.
        EXPECT_GT(drawn, 100);
        EXPECT_FALSE(opaque(fallback, 5, 22));
    }

    // The application's icon, as the start sets it, is the mark: a window shows it.
    QApplication::setWindowIcon(BrandMark::icon());
    // The window sets no icon itself, so windowIcon() returns the application's.
    QWidget window;
    const QImage shown = window.windowIcon().pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage mark = BrandMark::fitted(QSize(48, 48)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // QImage equality also depends on the format, which is why both sides were converted to the
    // same one.
    EXPECT_EQ(shown, mark);
}
