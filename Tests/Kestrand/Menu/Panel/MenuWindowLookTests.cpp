// test-label: menuframe
// What the cursor menu's window takes from its look and from the desktop, offscreen: a look
// that fixes light or dark wins over the desktop's scheme, and without a compositor (a window
// cut to its panes, no alpha) nothing fades. Pictures go to build/test-artefacts/menuframe/.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Panel/MenuPanel.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/StudioFixtures.hpp"
#include "Support/StillMenuHost.hpp"
#include "Support/ImageDifference.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace KestCore;
using namespace KestCore::MenuKit;
using namespace std::chrono_literals;
using Kestrand::MenuPanel;
namespace ColorScheme = Kestrand::ColorScheme;

// GSettings from memory: the desktop's scheme is switched below.
[[maybe_unused]] const bool desktopIsolated = KestTest::isolateDesktopSettings("memory");

fs::path artefact(const std::string& name) {
    return KestTest::artefact("menuframe", name);
}

struct CompositorFor {
    explicit CompositorFor(bool running) {
        Kestrand::PaneDrawing::setCompositorProbe([running] { return running; });
    }
    ~CompositorFor() { Kestrand::PaneDrawing::setCompositorProbe(nullptr); }
};

// The widget alone on a clear image, straight alpha.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Mean lightness of what the menu covers well: its panes, hub and labels.
double meanLightness(const QImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200) continue;
            sum += c.lightness();
            ++count;
        }
    return count ? sum / count : -1;
}

TEST(MenuWindowLook, TheLookFixesTheSchemeElseTheDesktopDecides) {
    if (!KestTest::desktopSchemeKeyInstalled())
        GTEST_SKIP() << "needs GNOME's interface schema with color-scheme (gsettings-desktop-schemas)";
    const auto listening = ColorScheme::listen({});
    if (!KestTest::pumpUntil([] { return ColorScheme::source() == ColorScheme::Source::gsettings; }, 5s))
        GTEST_SKIP() << "the desktop's scheme is not read from GSettings here";
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");

    struct Case {
        const char* appearance;
        bool desktopDark, drawsDark;
        // The window's own palette is fixed only by a look that fixes the scheme.
        bool fixesWindow;
    };
    const Case cases[] = {
        {"dark", false, true, true},
        {"light", true, false, true},
        {"system", true, true, false},
        {"system", false, false, false},
        // Only the look's own two words fix it.
        {"Dark", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.appearance) + (c.desktopDark ? " on a dark desktop" : " on a light desktop"));
        g_settings_set_string(settings, "color-scheme", c.desktopDark ? "prefer-dark" : "default");
        const auto desktop = c.desktopDark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light;
        ASSERT_TRUE(KestTest::pumpUntil([&] { return ColorScheme::system() == desktop; }, 5s));

        MenuPanel panel(nullptr, Kestrand::SessionKind::none);
        MenuLook look;
        look.appearance = c.appearance;
        panel.present(CursorLayout::radial, MenuSamples::image().faces, look, {"/tmp/a b.png"}, {400, 300},
                      MenuPanel::Mode::click);
        ASSERT_TRUE(panel.window() && panel.view());
        // Past the appear animation.
        const auto settled = std::chrono::steady_clock::now() + 400ms;
        KestTest::pumpUntil([&] { return std::chrono::steady_clock::now() > settled; });
        const QImage image = rendered(*panel.view());
        const double lightness = meanLightness(image);
        if (c.drawsDark) {
            EXPECT_LT(lightness, 100);
        } else {
            EXPECT_GT(lightness, 170);
        }
        image.save(QString::fromStdString(
            artefact(std::string("look-") + c.appearance + (c.desktopDark ? "-on-dark.png" : "-on-light.png"))
                .string()));

        const QColor window = panel.window()->palette().color(QPalette::Window);
        const auto drawn = c.drawsDark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light;
        if (c.fixesWindow) {
            EXPECT_EQ(window, ColorScheme::palette(drawn).color(QPalette::Window));
        } else {
            EXPECT_EQ(window, QApplication::palette().color(QPalette::Window));
        }
        panel.close(false);
    }
    g_settings_reset(settings, "color-scheme");
    g_object_unref(settings);
}

// A menu drawn on its own clock, on a clear image.
struct Still {
    double now = 100;
    KestTest::StillMenuHost host{{520, 520}, false};
    std::unique_ptr<MenuSurfaceState> state;

    explicit Still(MenuLook look = {}) {
        const auto& sample = MenuSamples::image();
        state = std::make_unique<MenuSurfaceState>(CursorLayout::radial, sample.faces, std::move(look), sample.summary,
                                                   MenuSurfaceState::Mode::click,
                                                   std::make_shared<Kestrand::MenuFontMeasurer>(), &host);
        state->clock = [this] { return now; };
    }

    QImage draw() {
        QImage image(520, 520, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Kestrand::MenuDrawing::drawFrame(painter, *state, {});
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }
};

// How much of the resting menu's alpha a frame keeps where the menu is opaque at rest. The
// pane's layers each take the pass's opacity, so half the opacity keeps more than half.
double alphaShare(const QImage& drawn, const QImage& rest) {
    double drawnSum = 0, restSum = 0;
    for (int y = 0; y < rest.height(); y += 3)
        for (int x = 0; x < rest.width(); x += 3) {
            const int a = qAlpha(rest.pixel(x, y));
            if (a < 250) continue;
            restSum += a;
            drawnSum += qAlpha(drawn.pixel(x, y));
        }
    return restSum > 0 ? drawnSum / restSum : -1;
}

TEST(MenuWindowLook, WithoutACompositorNothingFadesButTheClosingKeepsItsTime) {
    struct Case {
        const char* what;
        bool compositor;
        std::optional<double> closingFor;
        double lookOpacity;
        // The glass seam's pane opacity, and whether the pixels match the menu at rest.
        double paneOpacity;
        bool whole;
    };
    const Case cases[] = {
        {"closing half way, no compositor", false, 0.09, 1, 1, true},
        {"closing half way, compositor", true, 0.09, 1, 0.5, false},
        {"look opacity, no compositor", false, std::nullopt, 0.8, 1, true},
        {"look opacity, compositor", true, std::nullopt, 0.8, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompositorFor compositor(c.compositor);
        // Drawn twice, so that the resting frame comes from the same kept pane and label images
        // as the frame it is compared with.
        Still().draw();
        const QImage rest = Still().draw();
        MenuLook look;
        look.opacity = c.lookOpacity;
        Still menu(look);
        int finished = 0;
        menu.state->onFinished = [&] { ++finished; };
        if (c.closingFor) menu.state->closingSince = menu.now - *c.closingFor;
        const QImage drawn = menu.draw();
        const double share = alphaShare(drawn, rest);
        if (c.whole) {
            // Parts kept as images differ from freshly painted ones by a few levels at their
            // edges; a fade would take half the alpha away.
            ASSERT_EQ(drawn.size(), rest.size());
            EXPECT_LE(KestTest::largestDifference(drawn, rest), 16) << "kept " << share << " of the resting alpha";
            EXPECT_GT(share, 0.995);
        } else {
            // 0.5 gives about 0.78, 0.8 about 0.96.
            EXPECT_LT(share, c.closingFor ? 0.85 : 0.98);
            EXPECT_GT(share, 0.3);
        }
        if (c.closingFor) {
            drawn.save(QString::fromStdString(
                artefact(c.compositor ? "closing-half-faded.png" : "closing-opaque.png").string()));
            // A glass host is handed the same fade (it takes the look's opacity itself).
            std::vector<Kestrand::MenuGlass::MenuGlassPiece> pieces;
            Kestrand::MenuDrawing::FrameSettings hosted;
            hosted.presentGlass = [&](const auto& got) { pieces = got; };
            Kestrand::MenuDrawing::collectGlass(*menu.state, hosted);
            ASSERT_FALSE(pieces.empty());
            for (const auto& piece : pieces) EXPECT_NEAR(piece.opacity, c.paneOpacity, 1e-9);
        }
        if (!c.closingFor) continue;
        // The closing's end comes on the state's clock, faded or not.
        menu.now += 0.18 - *c.closingFor - 0.01;
        menu.state->tick();
        EXPECT_EQ(finished, 0);
        menu.now += 0.02;
        menu.state->tick();
        EXPECT_EQ(finished, 1);
    }
}

} // namespace
