// test-label: browser-drop-x11
// Files dragged from another program onto a drop area bound to the browser-drop
// intake, on a virtual display (Tests/QtSupport/x11-session.sh): xdnd-source plays
// the file manager, xdotool the user. Screenshots go to build/test-artefacts/browser-drop/.
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/ViewKit/DropView.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fcntl.h>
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

} // namespace

TEST(BrowserDropX11, TwoDraggedFilesLightTheAreaAndReachSubmit) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("import");
    KestTest::TempFolder folder;
    const fs::path first = folder / "first photo.png", second = folder / "둘째.png";
    KestTest::runShell("convert -size 8x8 xc:red " + KestTest::quoted(first) + " && convert -size 8x8 xc:blue " +
                       KestTest::quoted(second));
    ASSERT_TRUE(fs::exists(first) && fs::exists(second));

    DropView::setIntake({BrowserDrop::types(),
                         [](const QMimeData& data, const DropView::Submit& submit) { return BrowserDrop::receive(data, submit); },
                         [](const QString& text) { ADD_FAILURE() << text.toStdString(); }});
    std::optional<DropView::Files> submitted;
    DropArea area({[&](DropView::Files files) { submitted = std::move(files); }, QStringLiteral("PDF로 합치기"),
                   QStringLiteral("파일을 끌어 놓으세요"), QColor(13, 148, 136), nullptr});
    area.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    area.setGeometry(400, 300, 420, 110);
    area.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return area.isVisible(); }));

    FileSource source({KEST_XDND_SOURCE, first.string(), second.string()});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    KestTest::runShell("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140 mousemove 600 350");
    // The drag is inside once the area has said so; the pointer moves once more so the source sends its position.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        if (area.view().look() == DropView::Look::dragInside) return true;
        KestTest::runShell("xdotool mousemove_relative 1 0");
        return false;
    }, 30s)) << source.printed;
    EXPECT_EQ(area.view().detailText(), QStringLiteral("여기에 놓으면 바로 추가돼요"));
    // Painted before the picture is taken.
    area.view().repaint();
    QApplication::processEvents();
    const QImage look = area.view().grab().toImage();
    look.save(QString::fromStdString(KestTest::artefact("browser-drop", "x11-drag-inside.png").string()));
    KestTest::runShell("import -window root '" + KestTest::artefact("browser-drop", "x11-drag-inside-screen.png").string() + "'");
    // The border is solid accent along the top.
    int accentPixels = 0;
    for (int x = 30; x < look.width() - 30; ++x) {
        const QColor c = look.pixelColor(x, 0);
        accentPixels += c.green() > c.red() + 60 && c.blue() > c.red() + 40;
    }
    EXPECT_EQ(accentPixels, look.width() - 60);

    KestTest::runShell("xdotool mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return submitted.has_value(); }, 30s)) << source.printed;
    EXPECT_EQ(*submitted, (DropView::Files{first, second}));
    EXPECT_NE(area.view().look(), DropView::Look::dragInside);
    EXPECT_TRUE(KestTest::pumpUntil([&] { return source.said("drag copy"); }, 10s)) << source.printed;
}
