// test-label: interfacepage-x11
// The interface page in the running application (KEST_PROGRAM) under openbox, driven by
// xdotool: the studio's "인터페이스" row, then a layout row of the drag-mode list; the choice
// must reach the user's defaults file. Where to click comes from a twin studio laid out
// offscreen at the window's size. Screenshots under build/test-artefacts/interfacepage-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Settings/InterfacePage.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QLayout>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;
namespace DS = KestCore::DeskSections;

// The application's studio, offscreen and never shown on the display, to read where its controls sit.
struct Twin {
    KestTest::TempFolder folder;
    QObject context;
    KestCore::Desk desk{{std::make_shared<Kestrand::QtMainQueue>(&context), folder / "defaults.json", {}, {}}};
    KestCore::InterfaceSettings settings{folder / "defaults.json", Kestrand::recipeCatalogue()};
    Kestrand::Studio* studio = nullptr;
    Twin() {
        KestCore::RecipeSetup::install();
        Kestrand::Studio::Parts parts;
        parts.defaults = folder / "defaults.json";
        parts.sections[Kestrand::Studio::Section::interface] = [this](QWidget* host) -> QWidget* {
            return new Kestrand::InterfacePage(settings, desk, {}, host);
        };
        studio = new Kestrand::Studio(desk, settings, std::move(parts));
        studio->setAttribute(Qt::WA_DontShowOnScreen);
        studio->resize(1080, 700);
        studio->show();
        QApplication::processEvents();
    }
    ~Twin() { delete studio; }
    Kestrand::InterfacePage* page() {
        desk.setSection(std::string(DS::interface));
        QApplication::processEvents();
        for (QWidget* child : studio->findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
        QApplication::processEvents();
        return dynamic_cast<Kestrand::InterfacePage*>(studio->sectionView());
    }
    QPoint at(const QWidget* widget) const { return widget->mapTo(studio, widget->rect().center()); }
};

struct Window {
    std::string id;
    QImage shot(const std::string& name) const {
        const fs::path file = KestTest::artefact("interfacepage-x11", name);
        shell("import -window " + id + " " + KestTest::quoted(file));
        return QImage(QString::fromStdString(file.string()));
    }
    void click(QPoint at) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click 1");
    }
};

// The interface record the application stored, or none yet.
std::optional<KestCore::Json> storedInterface(const Desktop& desktop) {
    const fs::path file = desktop.home.path() / ".local/share/Kestrand/defaults.json";
    try {
        const auto values = KestCore::JsonText::parse(KestTest::readText(file));
        if (values.contains("interface.v1")) return values["interface.v1"];
    } catch (const std::exception&) {
        // Not there yet, or being written: read again.
    }
    return std::nullopt;
}

QImage sectionBand(const QImage& image) {
    return image.copy(Kestrand::Studio::sectionOrigin.x(), Kestrand::Studio::sectionOrigin.y(), 400, 60)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(InterfacePageX11, ALayoutRowChosenInTheStudioIsStored) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    shell("xdotool windowactivate --sync " + window.id + " windowmove --sync " + window.id + " 0 0 2>/dev/null");
    QImage convert;
    ASSERT_TRUE(eventually([&] { return !(convert = window.shot("convert-ko.png")).isNull(); }, 10s));

    Twin twin;
    Kestrand::InterfacePage* page = twin.page();
    ASSERT_TRUE(page);
    window.click(twin.at(twin.studio->sidebar()->row(DS::interface)));
    ASSERT_TRUE(eventually([&] { return sectionBand(window.shot("interface-ko.png")) != sectionBand(convert); }, 10s))
        << "the interface section did not show";
    // A fresh record has the island as its drag mode.
    window.shot("interface-island-ko.png");

    const QPoint grid = twin.at(page->modeRow(KestCore::MenuKit::CursorLayout::grid));
    window.click(grid);
    std::optional<KestCore::Json> stored;
    ASSERT_TRUE(eventually(
        [&] {
            stored = storedInterface(desktop);
            return stored && stored->value("layout", "") == "Grid";
        },
        10s))
        << "\"카드 그리드\" at " << grid.x() << "," << grid.y() << " stored nothing; see "
        << KestTest::artefact("interfacepage-x11", "interface-island-ko.png");
    EXPECT_EQ(stored->at("notchPrimary"), false);
    window.shot("interface-grid-ko.png");
    EXPECT_EQ(app->stop(), 0);
}
