// test-label: tiles-x11
// Drop tiles under a drag from another program, on a virtual display
// (Tests/QtSupport/x11-session.sh): xdnd-source plays the file manager, xdotool the user.
// Screenshots go to build/test-artefacts/tiles-x11/.
#include "Kestrand/Surfaces/TargetTile.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace Kestrand;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// xdnd-source dragging files, and what it has printed so far.
struct FileSource {
    KestTest::Background program;
    std::string printed;
    explicit FileSource(std::vector<std::string> arguments) : program(std::move(arguments), {}, {}, true) {
        if (program.out >= 0) ::fcntl(program.out, F_SETFL, O_NONBLOCK);
    }
    bool said(const std::string& line) {
        char buffer[256];
        for (ssize_t n; program.out >= 0 && (n = ::read(program.out, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, std::size_t(n));
        return printed.find(line + "\n") != std::string::npos;
    }
};

// Moves the pointer to (x, y) until `reached`; the source sends a position only when the
// pointer moves, so it is nudged by a pixel while waiting.
bool pointAt(int x, int y, const std::function<bool()>& reached) {
    KestTest::runShell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    return KestTest::pumpUntil(
        [&] {
            if (reached()) return true;
            KestTest::runShell("xdotool mousemove_relative 1 0");
            return false;
        },
        30s);
}

} // namespace

TEST(TilesX11, ARestingDragFiresTheDwellOnceAndTheNextTileTakesTheDrop) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KestTest::TempFolder folder;
    const fs::path file = folder / "여름 사진.png";
    std::ofstream(file) << "not really a picture";

    // A hexagon with a dwell (it never takes the drop) and a plain tile beside it.
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(400, 300, 300, 100);
    window.setStyleSheet("background: #10131f");
    TargetTile hexagon(&window), plain(&window);
    hexagon.setGeometry(20, 20, 110, 60);
    plain.setGeometry(160, 20, 120, 60);
    std::vector<bool> hexagonTargeting;
    int dwelt = 0;
    std::vector<TargetTile::Files> executed;
    TargetTile::Values values;
    values.title = QStringLiteral("더 보기");
    values.hexagon = true;
    values.color = QColor(13, 148, 136);
    values.targeting = [&](bool on) { hexagonTargeting.push_back(on); };
    values.dwell = [&] { ++dwelt; };
    values.execute = [&](const TargetTile::Files& files) { executed.push_back(files); };
    hexagon.apply(values);
    values = {};
    values.title = QStringLiteral("PDF");
    values.execute = [&](const TargetTile::Files& files) { executed.push_back(files); };
    plain.apply(values);
    window.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return window.isVisible(); }));

    FileSource source({KEST_XDND_SOURCE, file.string()});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    KestTest::runShell("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    ASSERT_TRUE(pointAt(475, 350, [&] { return hexagon.over(); })) << source.printed;

    // Still now: no more positions arrive, and the dwell fires on the tile's own timer.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return dwelt == 1; })) << source.printed;
    EXPECT_EQ(hexagonTargeting, (std::vector<bool>{true}));
    EXPECT_TRUE(hexagon.over());
    window.repaint();
    window.grab().save(QString::fromStdString(KestTest::artefact("tiles-x11", "hexagon-tinted.png").string()));
    const QColor tinted = hexagon.grab().toImage().pixelColor(55, 45);
    EXPECT_NEAR(tinted.green(), 148, 8) << tinted.name().toStdString();

    ASSERT_TRUE(pointAt(620, 350, [&] { return plain.over(); })) << source.printed;
    EXPECT_FALSE(hexagon.over());
    EXPECT_EQ(hexagonTargeting, (std::vector<bool>{true, false}));
    window.repaint();
    window.grab().save(QString::fromStdString(KestTest::artefact("tiles-x11", "hexagon-plain.png").string()));
    const QColor dark = hexagon.grab().toImage().pixelColor(55, 45);
    EXPECT_LT(dark.green(), 60) << dark.name().toStdString();

    KestTest::runShell("xdotool mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !executed.empty(); }, 30s)) << source.printed;
    EXPECT_EQ(executed, (std::vector<TargetTile::Files>{{file}}));
    EXPECT_TRUE(KestTest::pumpUntil([&] { return source.said("drag copy"); }, 10s)) << source.printed;
    EXPECT_EQ(dwelt, 1) << "once per hover";
    EXPECT_FALSE(plain.over());
}

TEST(TilesX11, ADropOnADwellTileIsRefused) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KestTest::TempFolder folder;
    const fs::path file = folder / "a.png";
    std::ofstream(file) << "x";

    TargetTile tile;
    tile.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    tile.setGeometry(400, 300, 110, 60);
    int dwelt = 0, executed = 0;
    TargetTile::Values values;
    values.title = QStringLiteral("다음");
    values.hexagon = true;
    values.dwell = [&] { ++dwelt; };
    values.execute = [&](const TargetTile::Files&) { ++executed; };
    tile.apply(values);
    tile.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return tile.isVisible(); }));

    FileSource source({KEST_XDND_SOURCE, file.string()});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    KestTest::runShell("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    ASSERT_TRUE(pointAt(455, 330, [&] { return tile.over(); })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return dwelt == 1; }));
    KestTest::runShell("xdotool mouseup 1");
    // The source's own answer follows the tile's last status (copy), not the refused drop.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("drag copy") || source.said("drag none"); }, 30s))
        << source.printed;
    // The source may end before the drop reaches the tile; hovering ends either way.
    EXPECT_TRUE(KestTest::pumpUntil([&] { return !tile.over(); }));
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(dwelt, 1) << "the drag rested on it";
}
