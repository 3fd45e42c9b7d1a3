// test-label: studio-x11
// The studio in the running application (KEST_PROGRAM) on a virtual display with a
// window manager: its window, the sidebar driven by xdotool, and the theme kept across
// a restart. Screenshots go to build/test-artefacts/studio-x11/.
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QLayout>

#include <chrono>
#include <cstdio>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;

// Where the studio lays out its sidebar in a window of that height.
Kestrand::StudioSidebar& layoutSidebar(int height) {
    static Kestrand::StudioSidebar sidebar({});
    sidebar.resize(Kestrand::StudioSidebar::width, height);
    sidebar.ensurePolished();
    sidebar.layout()->activate();
    // Nested layouts place their widgets only when asked too (the sidebar is never shown).
    for (QWidget* child : sidebar.findChildren<QWidget*>())
        if (child->layout()) child->layout()->activate();
    return sidebar;
}

QPoint rowCentre(std::string_view title) { return layoutSidebar(700).row(title)->geometry().center(); }

QPoint themeButton(int index) {
    Kestrand::StudioSidebar& sidebar = layoutSidebar(700);
    QWidget* button = sidebar.themeToggle()->buttons().at(index);
    return button->mapTo(&sidebar, button->rect().center());
}

std::string size(const std::string& window) {
    const std::string where = shell("xdotool getwindowgeometry " + window);
    int w = 0, h = 0;
    std::sscanf(where.c_str() + where.find("Geometry: "), "Geometry: %dx%d", &w, &h);
    return std::to_string(w) + "x" + std::to_string(h);
}

struct Window {
    std::string id;
    QImage shot(const std::string& name) const {
        const fs::path file = KestTest::artefact("studio-x11", name);
        shell("import -window " + id + " " + KestTest::quoted(file));
        return QImage(QString::fromStdString(file.string()));
    }
    void click(QPoint at) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click 1");
    }
};

// The header's title, as drawn: the dark pixels of its band.
QImage titleBand(const QImage& image) {
    return image.copy(Kestrand::Studio::sectionOrigin.x(), 22, 300, 34).convertToFormat(QImage::Format_RGB32);
}

bool near(const QColor& a, const QColor& b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A pixel of the workspace's own background: its left padding, beside the section's cards.
constexpr QPoint workspaceProbe{Kestrand::Studio::sectionOrigin.x() - 10, 600};

// A pixel of the row's fill, left of its symbol.
QColor rowFill(const QImage& image, std::string_view title) {
    const QPoint centre = rowCentre(title);
    return image.pixelColor(12 + 4, centre.y());
}

} // namespace

TEST(StudioX11, TheWorkspaceShowsTheStudioAndItsSidebarChoosesTheSection) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    EXPECT_EQ(shell("xdotool getwindowname " + window.id), title + "\n");
    EXPECT_EQ(size(window.id), "1080x700");

    const QColor sidebar = Kestrand::StudioVibrancyBackdrop::fill(Kestrand::VisualMaterial::sidebar, false);
    QImage first;
    // The first frame may still be on its way.
    ASSERT_TRUE(eventually([&] {
        first = window.shot("convert-ko.png");
        return !first.isNull() && near(first.pixelColor(6, 400), sidebar) && near(first.pixelColor(workspaceProbe), Qt::white);
    }, 10s)) << "sidebar " << first.pixelColor(6, 400).name().toStdString() << ", workspace "
             << first.pixelColor(workspaceProbe).name().toStdString();
    const QColor idle = rowFill(first, "프리셋");
    EXPECT_TRUE(near(idle, sidebar)) << idle.name().toStdString();
    EXPECT_FALSE(near(rowFill(first, "변환"), sidebar)) << "the conversion row is the chosen one";

    window.click(rowCentre("프리셋"));
    QImage presets;
    ASSERT_TRUE(eventually([&] {
        presets = window.shot("presets-ko.png");
        return titleBand(presets) != titleBand(first);
    }, 10s)) << "the title did not change";
    EXPECT_FALSE(near(rowFill(presets, "프리셋"), sidebar)) << "the presets row is the chosen one";
    EXPECT_TRUE(near(rowFill(presets, "변환"), sidebar));

    // Back to the conversion section: the same title as at first.
    window.click(rowCentre("변환"));
    EXPECT_TRUE(eventually([&] { return titleBand(window.shot("convert-again-ko.png")) == titleBand(first); }, 10s));

    shell("xdotool windowsize " + window.id + " 500 400");
    EXPECT_TRUE(eventually([&] { return size(window.id) == "880x560"; }, 5s)) << size(window.id);
    QImage small;
    EXPECT_TRUE(eventually([&] {
        small = window.shot("minimum-ko.png");
        return small.width() == 880 && near(small.pixelColor(Kestrand::StudioSidebar::width - 6, 300), sidebar);
    }, 5s)) << "the sidebar keeps its width at the minimum size";
    EXPECT_EQ(app->stop(), 0);
}

TEST(StudioX11, TheChosenThemeHoldsAfterARestart) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    const QColor dark(22, 24, 29);
    {
        auto app = desktop.start();
        Window window;
        ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
        ASSERT_TRUE(eventually([&] { return near(window.shot("light-ko.png").pixelColor(workspaceProbe), Qt::white); }, 10s));
        window.click(themeButton(1));
        EXPECT_TRUE(eventually([&] { return near(window.shot("dark-ko.png").pixelColor(workspaceProbe), dark); }, 10s));
        EXPECT_EQ(app->stop(), 0);
    }
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    QImage again;
    EXPECT_TRUE(eventually([&] {
        again = window.shot("dark-again-ko.png");
        return near(again.pixelColor(workspaceProbe), dark);
    }, 10s)) << again.pixelColor(workspaceProbe).name().toStdString();
    EXPECT_EQ(app->stop(), 0);
}
