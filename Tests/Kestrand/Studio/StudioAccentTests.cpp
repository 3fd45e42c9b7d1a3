// test-label: one-look
// The studio's filled buttons on the offscreen platform: each shows the accent of the sidebar's
// swatches, also when it was made before its window and when the accent changes after it was
// made. Pictures under build/test-artefacts/one-look/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/PresetsSection.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/Studio/WatchSection.hpp"
#include "Kestrand/Studio/WorkflowEditor.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace DS = KestCore::DeskSections;

// Puts a whole studio in an offscreen window, once per colour scheme, and judges its filled
// buttons by pixels read back from a grab. Bench owns the desk, the settings and the window, and
// show() switches sections through the desk rather than through the studio. The test visits its
// three sections in the first accent, clicks a swatch, then visits them again and compares each
// fill with accentColor. That first visit has to come before the click, or no button would have
// been made in the old accent.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    // Desk and settings work on the same defaults file, so its path is declared above both. The
    // window comes last and is therefore destroyed first, taking the studio with it while the desk
    // and settings it refers to still exist.
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults, {}, {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    std::shared_ptr<KestCore::FolderWatcher> watcher = std::make_shared<KestCore::FolderWatcher>(clock);
    QMainWindow window;
    Studio* studio = nullptr;

    Bench(const std::string& theme) {
        KestCore::RecipeSetup::install();
        window.setPalette(ColorScheme::palette(ColorScheme::resolve(theme)));
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.watcher = watcher;
        parts.sections[Studio::Section::workflows] = [this](QWidget* host) -> QWidget* {
            return new WorkflowEditor(desk, host);
        };
        parts.sections[Studio::Section::presets] = [](QWidget* host) -> QWidget* {
            return new PresetsSection(*Studio::of(host), host);
        };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 760);
        window.show();
        QApplication::processEvents();
    }
    ~Bench() {
        // The destructor's body runs before any member is destroyed, so the watcher and the desk's
        // work stop while the studio is still there.
        watcher->stop();
        desk.stopAll();
    }
    void show(std::string_view section) {
        desk.setSection(std::string(section));
        QApplication::processEvents();
        // The second pass delivers events that were posted while the first one ran.
        QApplication::processEvents();
    }
    QPushButton* button(const QString& text) {
        // Sections already visited may keep their buttons, so the text alone is not enough:
        // isVisibleTo passes over those hidden within the studio. Without a match the result is
        // null, which the test asserts on.
        for (QPushButton* each : studio->findChildren<QPushButton*>())
            if (each->text() == text && each->isVisibleTo(studio)) return each;
        return nullptr;
    }
};

bool near(const QColor& a, const QColor& b) {
    // Per channel, so 200 against 203 passes and 200 against 204 does not.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

TEST(StudioAccent, EveryFilledButtonTakesTheChosenAccent) {
    struct Case {
        std::string_view section;
        QString text;
        const char* picture;
    };
    const Case cases[] = {
        {DS::watchFolder, QStringLiteral("감시할 폴더 선택…"), "watch"},
        {DS::workflows, QStringLiteral("워크플로 저장"), "workflow"},
        {DS::presets, QStringLiteral("저장"), "presets"},
    };
    for (const char* theme : {"라이트", "다크"}) {
        Bench bench(theme);
        bench.desk.setRecipe(*KestCore::Recipe::find("webp"));
        // Made in the first accent, each section is shown again after the swatch changed it.
        for (const Case& c : cases) bench.show(c.section);
        const auto swatches = bench.studio->sidebar()->swatches()->buttons();
        ASSERT_EQ(swatches.size(), 4u);
        QTest::mouseClick(swatches[3], Qt::LeftButton, {}, swatches[3]->rect().center());
        QApplication::processEvents();
        ASSERT_EQ(bench.settings.config().accent, "주황");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + c.text.toStdString());
            bench.show(c.section);
            QPushButton* button = bench.button(c.text);
            ASSERT_TRUE(button);
            // Its state depends on what the section holds; the fill of an enabled one is what is looked at.
            button->setEnabled(true);
            const QImage picture = button->grab().toImage();
            // Two rows below the top edge at half width: inside the fill, yet above the line of
            // text in the middle.
            const QColor fill = picture.pixelColor(picture.width() / 2, 2);
            EXPECT_TRUE(near(fill, accentColor("주황"))) << fill.name().toStdString();
            bench.studio->grab().save(QString::fromStdString(
                KestTest::artefact("one-look", std::string("studio-") + c.picture +
                                                   (theme == std::string("다크") ? "-dark" : "-light") + ".png")
                    .string()));
        }
    }
}
