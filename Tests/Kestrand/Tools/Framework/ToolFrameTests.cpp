// test-label: toolwindow
// The tool window's frame, checkerboard and scheme colours, painted on Qt's
// offscreen platform. Grabs go to build/test-artefacts/toolwindow/.
#include "Kestrand/Tools/Framework/Checkerboard.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/StudioFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

// GSettings from memory, so the scheme switch below never reaches the desktop's store.
[[maybe_unused]] const bool desktopIsolated = KestTest::isolateDesktopSettings("memory");

fs::path artefact(const std::string& name) {
    return KestTest::artefact("toolwindow", name);
}

// Allows a difference of 1 in each channel, because a fraction such as 0.96 falls between two
// 8-bit steps (0.96 × 255 = 244.8) and may be rounded either way. Alpha is not compared.
bool sameColour(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1;
}

// With a cell of 8, the 20 x 10 board has columns starting at 0, 8 and 16 and rows starting at 0
// and 8, the last of each cut short. A square is dark when column plus row is odd: pixel (12, 4)
// is in column 1, row 0 and dark, while (12, 9) is in column 1, row 1 and light. Cells too small
// to draw must give a plain light board, so those rows sample pixels that would be dark with a
// cell of 8.
TEST(Checkerboard, DarkSquaresAlternateFromALightCorner) {
    // The two colours are about 26 steps of 255 apart, so the tolerance of sameColour cannot take
    // one for the other.
    const QColor light = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
    const QColor dark = QColor::fromRgbF(0.86f, 0.86f, 0.86f);
    struct Case {
        const char* name;
        double cell;
        QPoint pixel;
        bool isDark;
    };
    // Pixel centres of the squares of a 20 x 10 board.
    const Case cases[] = {
        {"c0 r0", 8, {4, 4}, false},
        {"c1 r0", 8, {12, 4}, true},
        {"c2 r0, cut", 8, {18, 4}, false},
        {"c0 r1, cut", 8, {4, 9}, true},
        {"c1 r1, cut", 8, {12, 9}, false},
        {"c2 r1, cut", 8, {18, 9}, true},
        {"zero cell", 0, {12, 4}, false},
        {"negative cell", -8, {4, 9}, false},
        {"sub-pixel cell", 1e-6, {12, 4}, false},
    };
    for (const Case& c : cases) {
        Checkerboard board(c.cell);
        board.resize(20, 10);
        const QImage image = board.grab().toImage();
        // A grab is measured in device pixels. With a scale factor other than 1 the size would
        // differ and the sampled pixels would fall in other squares, so the test stops here.
        ASSERT_EQ(image.size(), QSize(20, 10)) << c.name;
        const QColor got = image.pixelColor(c.pixel);
        EXPECT_TRUE(sameColour(got, c.isDark ? dark : light)) << c.name << ": " << got.name().toStdString();
    }
}

// A main area in a colour of its own, so that its extent shows in a grab.
QWidget* filled(QColor colour) {
    // The widget is returned without a parent, so whoever receives it has to take it over. Without
    // autoFillBackground a child widget would let its parent's background show through instead of
    // its own colour.
    auto* widget = new QWidget;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

// Runs the four combinations of the two optional regions. The object names say which regions
// exist, the geometry says where they should be, and the pixels confirm that the painting agrees
// with the geometry.
TEST(ToolScaffold, RegionsExistOnlyWithContent) {
    const QColor mainColour(255, 0, 255);
    struct Case {
        const char* name;
        bool inspector;
        bool footer;
    };
    const Case cases[] = {
        {"header-only", false, false},
        {"with-inspector", true, false},
        {"with-footer", false, true},
        {"everything", true, true},
    };
    const QSize size(640, 420);
    const int inspectorWidth = 240;
    for (const Case& c : cases) {
        ToolScaffold::Parts parts;
        // The null entry leaves one place of the header empty. The header must be there all the
        // same, as the checks below ask for it in each case.
        parts.header = {new QLabel(QStringLiteral("a.png")), nullptr, new QLabel(QStringLiteral("도구"))};
        parts.main = filled(mainColour);
        if (c.inspector) parts.inspector = {new QLabel(QStringLiteral("크기")), new QLabel(QStringLiteral("비율"))};
        if (c.footer) parts.footer = {nullptr, new QLabel(QStringLiteral("저장"))};
        // The parts are moved into the scaffold, so later lines reach the widgets through its
        // accessors.
        ToolScaffold scaffold(inspectorWidth, std::move(parts));
        scaffold.setPalette(KestTest::schemePalette(false));
        scaffold.resize(size);
        const QImage image = scaffold.grab().toImage();
        image.save(QString::fromStdString(artefact(std::string("scaffold-") + c.name + ".png").string()));

        // Found by object name, so renaming one of these objects in the scaffold breaks the test.
        EXPECT_EQ(scaffold.findChild<QWidget*>("toolHeaderBar") != nullptr, true) << c.name;
        EXPECT_EQ(scaffold.findChild<QWidget*>("toolHeaderDivider") != nullptr, true) << c.name;
        EXPECT_EQ(scaffold.findChild<QWidget*>("toolInspectorDivider") != nullptr, c.inspector) << c.name;
        EXPECT_EQ(scaffold.findChild<QWidget*>("toolInspector") != nullptr, c.inspector) << c.name;
        EXPECT_EQ(scaffold.findChild<QWidget*>("toolFooterDivider") != nullptr, c.footer) << c.name;
        EXPECT_EQ(scaffold.findChild<QWidget*>("toolFooterBar") != nullptr, c.footer) << c.name;

        // The main area takes all the room the other regions leave, and the grab shows exactly that.
        const int right = size.width() - (c.inspector ? inspectorWidth + 1 : 0);
        // The extra 1 here and for the inspector is the divider line. With both regions the main
        // area is 640 - 241 = 399 pixels wide, in columns 0 to 398.
        const int bottom = size.height() - (c.footer ? ToolScaffold::footerHeight + 1 : 0);
        const QRect expected(0, ToolScaffold::headerHeight + 1, right, bottom - ToolScaffold::headerHeight - 1);
        EXPECT_EQ(scaffold.main()->geometry(), expected) << c.name;
        // QRect's bottomRight is the last pixel inside the rectangle, so this samples the main
        // area's own corner. The checks below step one pixel out from it, onto the divider.
        EXPECT_EQ(image.pixelColor(expected.bottomRight()), mainColour) << c.name;
        // Past the main area: the inspector or footer when there is one, else the window's edge.
        if (c.inspector) {
            EXPECT_NE(image.pixelColor(expected.right() + 1, expected.bottom()), mainColour) << c.name;
        }
        if (c.footer) {
            EXPECT_NE(image.pixelColor(expected.right(), expected.bottom() + 1), mainColour) << c.name;
        }
        // One pixel above the main area is the header's divider, which the main colour must not
        // cover.
        EXPECT_NE(image.pixelColor(expected.topLeft() - QPoint(0, 1)), mainColour) << c.name;
        // The header keeps the full width even with an inspector, which begins below it.
        EXPECT_EQ(scaffold.headerBar()->geometry(), QRect(0, 0, size.width(), ToolScaffold::headerHeight)) << c.name;
        if (c.inspector) {
            EXPECT_EQ(scaffold.inspector()->width(), inspectorWidth) << c.name;
        }
        if (c.footer) {
            EXPECT_EQ(scaffold.footerBar()->height(), ToolScaffold::footerHeight) << c.name;
        }
    }
}

TEST(ToolScaffold, NeverSmallerThanItsMinimum) {
    ToolScaffold scaffold(200,
                          {{}, nullptr, {new QLabel(QStringLiteral("크기"))}, {new QLabel(QStringLiteral("저장"))}});
    // Qt holds a resize to the widget's minimum size, so asking for 120 x 90 gives 400 x 300 at
    // once, without showing the window.
    scaffold.resize(120, 90);
    EXPECT_EQ(scaffold.size(), QSize(400, 300));
}

// Paints the stage with a card on it, and remembers what it painted last.
class StageProbe : public QWidget {
public:
    // Counts the paints so that the test can tell a new paint from the colours of an earlier one.
    int paints = 0;
    QColor stage, card;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        // The colours are asked for on each paint and not kept from construction, so a repaint
        // alone is enough to pick up a new scheme.
        stage = toolStage();
        card = toolCard();
        QPainter painter(this);
        painter.fillRect(rect(), stage);
        // The card is inset by 20 on each side, so a 200 x 120 probe shows a 160 x 80 card with
        // the stage around it.
        painter.fillRect(rect().adjusted(20, 20, -20, -20), card);
    }
};

TEST(ToolPalette, SchemeSwitchRepaintsStageAndCardInPlace) {
    // Has to come first, because g_settings_new ends the program when the schema is not installed.
    if (!KestTest::desktopSchemeKeyInstalled())
        GTEST_SKIP() << "needs GNOME's interface schema with color-scheme (gsettings-desktop-schemas)";
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    // Starts from a known value, so that the later change to "prefer-dark" is a real change and
    // gives a signal.
    g_settings_set_string(settings, "color-scheme", "default");

    QWidget window;
    auto* probe = new StageProbe;
    probe->setParent(&window);
    probe->setGeometry(0, 0, 200, 120);
    window.resize(200, 120);
    // Registered on the window while the probe is its child, so the test also shows that the
    // repaint reaches child widgets.
    repaintOnSchemeChange(window);
    // A session bus may answer first: without a portal on it the watcher falls back to GSettings.
    if (!KestTest::pumpUntil([] { return ColorScheme::source() == ColorScheme::Source::gsettings; },
                             std::chrono::seconds(5))) {
        g_object_unref(settings);
        GTEST_SKIP() << "the scheme is not read from GSettings here";
    }
    window.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return probe->paints > 0; }));
    ASSERT_EQ(ColorScheme::system(), ColorScheme::Scheme::light);
    EXPECT_EQ(probe->stage, toolStage(ColorScheme::Scheme::light));
    EXPECT_EQ(probe->card, QColor(Qt::white));
    probe->grab().save(QString::fromStdString(artefact("stage-light.png").string()));

    // Read before the setting changes. Read afterwards, it could already include the repaint being
    // waited for.
    const int before = probe->paints;
    g_settings_set_string(settings, "color-scheme", "prefer-dark");
    // Waits for the new scheme first and the repaint second, so a failure shows which of the two
    // did not happen.
    ASSERT_TRUE(KestTest::pumpUntil([] { return ColorScheme::system() == ColorScheme::Scheme::dark; }));
    EXPECT_TRUE(KestTest::pumpUntil([&] { return probe->paints > before; })) << "no repaint after the switch";
    // The dark colours are written out as numbers, so a change to the palette has to be made here
    // too.
    EXPECT_EQ(probe->stage, QColor::fromRgbF(0.078f, 0.082f, 0.098f));
    EXPECT_EQ(probe->card, QColor::fromRgbF(0.16f, 0.165f, 0.19f));
    probe->grab().save(QString::fromStdString(artefact("stage-dark.png").string()));
    g_object_unref(settings);
}

} // namespace
