// test-label: studio-folder
// The watch-folder and engines sections inside a studio on the offscreen
// platform: a real desk, a real watcher over a temporary folder (polled by
// hand), stand-in choosers and installer scripts, injected availability.
// Pictures under build/test-artefacts/studio-folder/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/EnginesSection.hpp"
#include "Kestrand/Studio/FileChooser.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/WatchSection.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace DS = KestCore::DeskSections;
using KestTest::pumpUntil;

// Answers inside folder() itself, so the section has its choice before the click that asked for it
// returns. With answer unset the section receives nullopt, which stands for a cancelled choice.
struct Chooser final : FileChooser {
    std::optional<fs::path> answer;
    // Counts the questions, so a test can tell a click that asked from one that acted directly.
    int asked = 0;
    void folder(QWidget*, Chosen chosen) override {
        ++asked;
        chosen(answer);
    }
};

// Everything a studio needs, in an order that matters: members are built top to bottom and
// destroyed in reverse. The defaults path comes before the desk and settings that read it, the
// context before the queue that points to it, the clock before the watcher. A test fills missing,
// missingIDs and engineParts first and then calls open().
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    std::shared_ptr<QtMainQueue> main = std::make_shared<QtMainQueue>(&context);
    // Runs end at once: the sections are about what starts them.
    KestCore::Desk desk{{main, defaults,
                         [](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                            const KestCore::RunOptions& options, const KestCore::CancelQuery&,
                            const KestCore::ProgressSink&) { return *options.destination / files.front().filename(); },
                         nullptr}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    // Time stands still here, so no poll happens unless a test calls watcher->poll() itself.
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    std::shared_ptr<KestCore::FolderWatcher> watcher = std::make_shared<KestCore::FolderWatcher>(clock);
    // Shared with the studio, so a test can change the answer between two clicks.
    std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
    // Tools reported missing; read at each catalogue rebuild.
    std::set<std::string> missing;
    // Refuses single actions by id, where missing refuses every action of a tool. With {"webp"}
    // here, other actions that use the same tool stay available.
    std::set<std::string> missingIDs;
    // Read when the engines section is built, so script and confirm must be set before engines()
    // is called.
    EnginesSection::Parts engineParts;
    QMainWindow window;
    Studio* studio = nullptr;

    Bench() {
        KestCore::RecipeSetup::install();
        engineParts.main = main;
    }
    // The studio holds the desk and settings by reference, so it is deleted here while both still
    // exist. The watcher stops before that, so it cannot hand another file to a desk that is
    // shutting down.
    ~Bench() {
        watcher->stop();
        desk.stopAll();
        delete studio;
    }
    void open(const std::string& theme = "라이트") {
        // The palette is set on the window before the studio is created as its child, so the
        // studio's widgets start out in the theme under test.
        window.setPalette(ColorScheme::palette(ColorScheme::resolve(theme)));
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.chooser = chooser;
        parts.watcher = watcher;
        // Captures the bench and not a copy of the sets, so a test that empties missing halfway
        // through changes the answer at the next rebuild.
        parts.available = [this](const KestCore::Recipe& recipe) {
            return !missing.count(recipe.tool) && !missingIDs.count(recipe.id);
        };
        // The studio calls this with the host widget for the section. The host becomes the Qt
        // parent and also leads back to the studio through Studio::of.
        parts.sections[Studio::Section::engines] = [this](QWidget* host) -> QWidget* {
            return new EnginesSection(*Studio::of(host), engineParts, host);
        };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        // A fixed size keeps pictures comparable between runs. The scrolling test at the end also
        // depends on it: the engines list has to be taller than the window.
        window.resize(1080, 700);
        window.show();
        QApplication::processEvents();
    }
    // Switches section through the desk, as stored state, without touching the sidebar. The result
    // is null when the studio shows a view of another type.
    template <class View> View* show(std::string_view section) {
        desk.setSection(std::string(section));
        // The sections look again once the studio took its snapshot.
        QApplication::processEvents();
        QApplication::processEvents();
        return dynamic_cast<View*>(studio->sectionView());
    }
    WatchSection& watch() { return *show<WatchSection>(DS::watchFolder); }
    EnginesSection& engines() { return *show<EnginesSection>(DS::engines); }
    // Checks that the button is enabled first, because a disabled one would swallow the click and
    // the test would fail later for a less obvious reason. A failed assertion here ends this
    // helper, not the calling test.
    void click(QAbstractButton* button) {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QApplication::processEvents();
    }
    // Returns the image as well as saving it, since the colour test reads pixels from it. That
    // test uses widget coordinates as pixel coordinates, which holds at a device pixel ratio of 1.
    QImage picture(const std::string& name) {
        QApplication::processEvents();
        QImage image = studio->grab().toImage();
        image.save(QString::fromStdString(KestTest::artefact("studio-folder", name).string()));
        return image;
    }
};

// A missing button becomes the text "(none)", so a case table can expect absence just as it
// expects a label.
std::string text(const QAbstractButton* button) { return button ? button->text().toStdString() : "(none)"; }
std::string text(const QLabel* label) { return label ? label->text().toStdString() : "(none)"; }

// Within two steps per channel.
bool near(const QColor& a, const QColor& b) {
    // The tolerance absorbs rounding differences between the painter and over(): 100 against 102
    // passes, 100 against 103 fails. Alpha is not compared.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The colour expected when a translucent fill is painted on an opaque one, channel by channel.
// Black at 0.032 over white gives 255 * 0.968 = 246.84, rounded to 247. In the lambda, b is the
// value below and a the one above.
QColor over(const QColor& below, const QColor& above, double alpha) {
    auto mix = [&](int b, int a) { return int(std::lround(b * (1 - alpha) + a * alpha)); };
    return QColor(mix(below.red(), above.red()), mix(below.green(), above.green()), mix(below.blue(), above.blue()));
}

} // namespace

TEST(WatchSection, TheChooseButtonIsOnlyForActionsThatRunFileByFileAndCanRunNow) {
    Bench bench;
    // Set before open(), so the first catalogue build already leaves the action out.
    bench.missingIDs = {"webp"};
    bench.open();
    WatchSection& section = bench.watch();
    EXPECT_EQ(text(section.button()), "감시할 폴더 선택…");
    EXPECT_FALSE(section.folderRow()->isVisible());
    struct Case {
        const char* recipe;
        bool enabled;
    };
    // After a refused action, the next runnable one enables the button again.
    const Case cases[] = {{"pdf-merge", false}, {"gray", true}, {"crop-region", false},
                          {"webp", false},      {"resize", true}};
    // One section goes through all the cases in order, so each result also shows that the state of
    // the case before did not stick.
    for (const Case& c : cases) {
        const KestCore::Recipe* recipe = KestCore::Recipe::find(c.recipe);
        ASSERT_TRUE(recipe) << c.recipe;
        bench.desk.setRecipe(*recipe);
        QApplication::processEvents();
        EXPECT_EQ(section.button()->isEnabled(), c.enabled) << c.recipe;
    }
}

// One button both starts and stops the watch. The test takes it through a cancelled choice, a real
// one, a change of action on the desk and a stop, checking the watcher and the section side by
// side.
TEST(WatchSection, AChosenFolderIsWatchedWithTheActionOfThatMomentAndStopsOnTheButton) {
    Bench bench;
    bench.open();
    bench.desk.setRecipe(*KestCore::Recipe::find("webp"));
    WatchSection& section = bench.watch();
    const fs::path watched = bench.folder / "감시 폴더";
    fs::create_directories(watched);
    // Present before the watch starts. The single job expected further down shows that such a file
    // is left alone.
    std::ofstream(watched / "old.png") << "old";

    // A cancelled chooser changes nothing.
    bench.click(section.button());
    EXPECT_EQ(bench.chooser->asked, 1);
    EXPECT_FALSE(bench.watcher->directory());
    EXPECT_EQ(text(section.button()), "감시할 폴더 선택…");

    bench.chooser->answer = watched;
    bench.click(section.button());
    // The section has to hand the chosen path on unchanged. An assertion, because the checks after
    // it make no sense without a running watch.
    ASSERT_EQ(bench.watcher->directory(), watched);
    EXPECT_EQ(text(section.button()), "감시 중지");
    EXPECT_TRUE(section.folderRow()->isVisible());
    EXPECT_EQ(text(section.folderPath()), watched.string());
    EXPECT_EQ(text(section.folderStatus()), "WebP로 압축");
    EXPECT_TRUE(section.folderPath()->textInteractionFlags() & Qt::TextSelectableByMouse);
    bench.picture("watching-light.png");

    // Another action now: the capsule follows the desk, the watch keeps its own.
    bench.desk.setRecipe(*KestCore::Recipe::find("gray"));
    QApplication::processEvents();
    EXPECT_EQ(text(section.folderStatus()), "WebP로 압축");
    std::ofstream(watched / "new.png") << "new";
    // Two polls, because a file counts as arrived once it has stopped growing, and that takes two
    // looks to compare.
    bench.watcher->poll();
    bench.watcher->poll();
    ASSERT_EQ(bench.desk.jobs().size(), 1u);
    // The desk is on "gray" by now. A job with "webp" proves that the watch kept the action it was
    // started with.
    EXPECT_EQ(bench.desk.jobs()[0].recipe.id, "webp");
    EXPECT_EQ(bench.desk.jobs()[0].inputs, std::vector<fs::path>{watched / "new.png"});
    bench.picture("watching-other-action-light.png");

    bench.click(section.button());
    EXPECT_FALSE(bench.watcher->directory());
    EXPECT_EQ(text(section.button()), "감시할 폴더 선택…");
    EXPECT_FALSE(section.folderRow()->isVisible());
    // The two questions are the cancelled one and the chosen one. A third would mean that the stop
    // click had opened the chooser.
    EXPECT_EQ(bench.chooser->asked, 2) << "stopping asks for nothing";
}

TEST(WatchSection, AWatchThatCannotStartSaysWhyInTheStatusLine) {
    Bench bench;
    bench.open();
    bench.desk.setRecipe(*KestCore::Recipe::find("webp"));
    WatchSection& section = bench.watch();
    // The results folder cannot be made, even by root: a file holds its name.
    const fs::path blocked = bench.folder / "막힌 폴더";
    fs::create_directories(blocked);
    // The watcher needs a directory of this name inside the watched folder. A plain file in its
    // place makes the start fail without relying on permissions, which root would pass.
    std::ofstream(blocked / "Kestrand Results") << "x";
    bench.chooser->answer = blocked;
    bench.click(section.button());
    EXPECT_FALSE(bench.watcher->directory());
    EXPECT_FALSE(section.folderRow()->isVisible());
    EXPECT_EQ(text(section.button()), "감시할 폴더 선택…");
    EXPECT_FALSE(bench.studio->info().empty());
    // The status line has to carry the watcher's own wording, not a second text written in the
    // section. The next check makes sure that wording names the folder.
    EXPECT_EQ(bench.studio->info(), bench.watcher->title());
    EXPECT_NE(bench.studio->info().find("막힌 폴더"), std::string::npos) << bench.studio->info();
    bench.picture("failed-start-light.png");
}

// Measures painted pixels instead of asking for colours. For each scheme it samples the background
// beside an element, computes what the given opacity would make of it, and compares that with a
// pixel inside the element.
TEST(WatchSection, CapsuleAndFolderRowTakeTheirSchemesOpacities) {
    struct Case {
        const char* theme;
        // Opacity of the studio's accent colour in the capsule's fill.
        double capsule;
        QColor rowInk;
        // Opacity of rowInk in the folder row's fill: black ink darkens the light scheme, white
        // ink lightens the dark one.
        double row;
    };
    const Case cases[] = {{"라이트", 0.10, Qt::black, 0.032}, {"다크", 0.18, Qt::white, 0.055}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        Bench bench;
        bench.open(c.theme);
        bench.desk.setRecipe(*KestCore::Recipe::find("webp"));
        WatchSection& section = bench.watch();
        const fs::path watched = bench.folder / "w";
        fs::create_directories(watched);
        bench.chooser->answer = watched;
        bench.click(section.button());
        ASSERT_TRUE(section.folderRow()->isVisible());
        // The theme is compared as a std::string, since == on two const char* would compare
        // addresses and not the text.
        const QImage image = bench.picture(std::string("watching-") + (c.theme == std::string("다크") ? "dark" : "light") + ".png");
        // Takes a point in the widget's own coordinates and reads it from the picture of the whole
        // studio. Negative values are allowed and land just outside the widget.
        auto at = [&](QWidget* widget, QPoint local) { return image.pixelColor(widget->mapTo(bench.studio, local)); };
        // The card's own fill, just left of the capsule; then inside the capsule, past its round end.
        QWidget* capsule = section.capsule();
        const QColor card = at(capsule, QPoint(-4, capsule->height() / 2));
        const QColor accent = bench.studio->accent();
        // The sample lies as far in as the capsule is high. A rounded end takes up at most half
        // the height, so at a height of 30 the curve is over by x = 15 and the point is at x = 30.
        // Two pixels below the top edge keeps it clear of the text.
        EXPECT_TRUE(near(at(capsule, QPoint(capsule->height(), 2)), over(card, accent, c.capsule)))
            << at(capsule, QPoint(capsule->height(), 2)).name().toStdString() << " over "
            << card.name().toStdString();
        QWidget* row = section.folderRow();
        // Three pixels above the row shows what the row is painted on; two pixels below its top
        // edge, in the next check, shows the row's fill without its text.
        const QColor beside = at(row, QPoint(row->width() / 2, -3));
        EXPECT_TRUE(near(at(row, QPoint(row->width() / 2, 2)), over(beside, c.rowInk, c.row)))
            << at(row, QPoint(row->width() / 2, 2)).name().toStdString() << " over " << beside.name().toStdString();
    }
}

TEST(WatchSection, PicturesInEachInterfaceLanguage) {
    // The studio's texts are its own; the pictures show they stay so whatever the language.
    for (const char* language : KestTest::interfaceLanguages) {
        // Declared before the bench, so the language is in force before the first widget is built
        // and until the last one is gone.
        KestTest::InterfaceLanguage scope(language);
        Bench bench;
        bench.open();
        bench.desk.setRecipe(*KestCore::Recipe::find("webp"));
        WatchSection& section = bench.watch();
        bench.picture(std::string("idle-") + language + ".png");
        const fs::path watched = bench.folder / "폴더";
        fs::create_directories(watched);
        bench.chooser->answer = watched;
        bench.click(section.button());
        // The same Korean text is expected on every pass of the loop, which turns the remark about
        // the studio's own texts into a check.
        EXPECT_EQ(text(section.button()), "감시 중지");
        bench.picture(std::string("watching-") + language + ".png");
    }
}

namespace {

// A stand-in installer: says how it was started, then waits at a gate the test opens.
struct Script {
    KestTest::TempFolder folder;
    // Appears once the script has written down its arguments, so its existence means that the
    // script has started.
    fs::path said = folder / "said";
    // A named pipe. The script blocks reading it, which holds the installation in its running
    // state for as long as the test needs to look at it.
    fs::path gate = folder / "gate";
    fs::path file;
    // The status is what the script exits with after the gate opens: 0 for success, another value
    // for a failed installation.
    explicit Script(int status) {
        EXPECT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        // The script writes its argument count, its own path and its first argument to said.part
        // and then renames it. The rename happens in one step, so a test that sees "said" finds
        // all three lines in it. The paths stand in single quotes so that spaces in them do no
        // harm.
        file = folder.write("install-engine.sh",
                            "{ echo \"$#\"; echo \"$0\"; echo \"$1\"; } > '" + said.string() + ".part'\n" +
                                "mv '" + said.string() + ".part' '" + said.string() + "'\n" + "read -r _ < '" +
                                gate.string() + "'\nexit " + std::to_string(status) + "\n");
    }
    // Opening a pipe for writing blocks until a reader has it open. Call this after "said" has
    // appeared; with no script running it would hang the test.
    void open() const { std::ofstream(gate) << "go\n"; }
};

} // namespace

// Separates a missing tool with an install button from a missing tool without one. Both show the
// same status; the second kind gets a hint in place of the button.
TEST(EnginesSection, OneCardPerToolWithTheBuiltInWorkFirstAndButtonsOnlyForWhatDebianInstalls) {
    Bench bench;
    bench.missing = {"pandoc", "rhwp", "soffice", "ffmpeg"};
    bench.open();
    EnginesSection& section = bench.engines();
    const auto tools = section.tools();
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools.front(), "");
    EXPECT_TRUE(std::is_sorted(tools.begin(), tools.end()));
    EXPECT_EQ(text(section.nameLabel("")), "기본 제공 기능");
    struct Case {
        const char* tool;
        const char* button;
        const char* status;
    };
    // "rhwp" and "ffmpeg" are missing just like "pandoc" and "soffice" but must offer no button.
    // "cwebp" is not in the missing set, so it counts as available whatever the machine has
    // installed.
    const Case cases[] = {
        {"pandoc", "설치", "설치 필요"}, {"soffice", "설치", "설치 필요"}, {"rhwp", "(none)", "설치 필요"},
        {"ffmpeg", "(none)", "설치 필요"}, {"cwebp", "(none)", "사용 가능"}, {"", "(none)", "사용 가능"},
    };
    for (const Case& c : cases) {
        if (std::find(tools.begin(), tools.end(), c.tool) == tools.end()) continue; // not in this catalogue
        EXPECT_EQ(text(section.installButton(c.tool)), c.button) << c.tool;
        EXPECT_EQ(text(section.statusLabel(c.tool)), c.status) << c.tool;
    }
    // Without a button the card has to tell the user what to get, so the hint must name the tool.
    // "pandoc" has a button and therefore no hint.
    ASSERT_TRUE(section.hintLabel("rhwp"));
    EXPECT_NE(text(section.hintLabel("rhwp")).find("rhwp"), std::string::npos);
    EXPECT_FALSE(section.hintLabel("pandoc"));
    bench.picture("engines-light.png");
}

TEST(EnginesSection, AConfirmedInstallRunsTheScriptAloneThenTheToolShowsAsThere) {
    Bench bench;
    bench.missing = {"pandoc", "soffice"};
    Script script(0);
    bench.engineParts.script = script.file;
    std::vector<std::string> asked;
    // Takes the place of the message box and says yes at once, so the click below goes straight on
    // to starting the script.
    bench.engineParts.confirm = [&](QWidget*, const std::string& tool, EnginesSection::Answer answer) {
        asked.push_back(tool);
        answer(true);
    };
    bench.open();
    EnginesSection& section = bench.engines();
    bench.click(section.installButton("pandoc"));
    EXPECT_EQ(asked, std::vector<std::string>{"pandoc"});
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(script.said); }, std::chrono::seconds(30)));
    // The 1 is the argument count: the script gets the tool name and nothing else.
    EXPECT_EQ(KestTest::readText(script.said), "1\n" + script.file.string() + "\npandoc\n");
    QApplication::processEvents();
    // Still set because the script is waiting at its gate. The checks up to the next picture
    // describe this running state.
    EXPECT_EQ(bench.studio->installing, std::optional<std::string>("pandoc"));
    EXPECT_EQ(text(section.installButton("pandoc")), "설치 중…");
    EXPECT_FALSE(section.installButton("pandoc")->isEnabled());
    EXPECT_EQ(text(section.installButton("soffice")), "설치");
    // The other tool keeps its usual label but cannot be pressed, which limits the studio to one
    // installation at a time.
    EXPECT_FALSE(section.installButton("soffice")->isEnabled());
    bench.picture("engines-installing-light.png");

    // The program is there once the script ends.
    bench.missing = {"soffice"};
    script.open();
    ASSERT_TRUE(pumpUntil([&] { return !bench.studio->installing; }, std::chrono::seconds(30)));
    EXPECT_EQ(bench.studio->info(), "pandoc 설치 완료");
    EXPECT_EQ(text(section.statusLabel("pandoc")), "사용 가능");
    // The button is looked up again after each step and not kept in a variable, because the card
    // of an available tool has none.
    EXPECT_FALSE(section.installButton("pandoc"));
    ASSERT_TRUE(section.installButton("soffice"));
    EXPECT_TRUE(section.installButton("soffice")->isEnabled());
    bench.picture("engines-installed-light.png");
}

TEST(EnginesSection, AMissingScriptAFailingScriptAndACancelAreToldOrChangeNothing) {
    struct Case {
        const char* what;
        int status;
        bool scriptThere;
        bool confirm;
        // Whether the script is expected to start. That takes both a script on disk and a yes to
        // the question.
        bool runs;
        std::string info;
    };
    const Case cases[] = {
        {"script missing", 0, false, true, false, "설치 스크립트를 찾지 못했어요."},
        {"script fails", 3, true, true, true, "설치 실패 · 네트워크와 저장 공간을 확인하세요."},
        {"cancelled", 0, true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        bench.missing = {"pandoc"};
        Script script(c.status);
        // "gone.sh" is a path in an existing folder where no file was written, so just the script
        // is missing.
        bench.engineParts.script = c.scriptThere ? script.file : script.folder / "gone.sh";
        int asked = 0;
        bench.engineParts.confirm = [&](QWidget*, const std::string&, EnginesSection::Answer answer) {
            ++asked;
            answer(c.confirm);
        };
        bench.open();
        EnginesSection& section = bench.engines();
        bench.click(section.installButton("pandoc"));
        // The script is looked for before the user is asked, so nobody confirms an installation
        // that cannot begin.
        EXPECT_EQ(asked, c.scriptThere ? 1 : 0) << "no question without a script";
        // The gate is opened only for a script that was started. In the other two cases no reader
        // would come and open() would block.
        if (c.runs) {
            ASSERT_TRUE(pumpUntil([&] { return fs::exists(script.said); }, std::chrono::seconds(30)));
            script.open();
            ASSERT_TRUE(pumpUntil([&] { return !bench.studio->installing; }, std::chrono::seconds(30)));
        } else {
            EXPECT_FALSE(bench.studio->installing);
        }
        QApplication::processEvents();
        EXPECT_EQ(bench.studio->info(), c.info);
        // Fails when the script left its mark in a case where it should not have run; where it
        // should, the wait above has already covered it.
        EXPECT_FALSE(fs::exists(script.said) && !c.runs);
        // However the attempt ended, the button is back in its first state, so the user can try
        // again.
        EXPECT_EQ(text(section.installButton("pandoc")), "설치");
        EXPECT_TRUE(section.installButton("pandoc")->isEnabled());
    }
}

TEST(EnginesSection, TheStandardQuestionNamesTheToolAndTheDebianPackages) {
    Bench bench;
    bench.missing = {"ebook-convert"};
    Script script(0);
    // No confirm function is set here, which leaves the section with its own message box.
    bench.engineParts.script = script.file;
    bench.open();
    EnginesSection& section = bench.engines();
    ASSERT_TRUE(section.installButton("ebook-convert"));
    // The click has to return while the question is still open. A box running its own event loop
    // would keep control here and the search below would not begin.
    bench.click(section.installButton("ebook-convert"));
    QMessageBox* box = nullptr;
    // The box is not handed out by the section, so it is looked for among the top-level windows.
    // The visibility check passes over boxes that exist but are not shown.
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if ((box = qobject_cast<QMessageBox*>(top)) && box->isVisible()) return true;
        return false;
    }));
    EXPECT_EQ(box->text().toStdString(), "ebook-convert 엔진을 설치할까요?");
    EXPECT_EQ(box->informativeText().toStdString(), "Debian 패키지로 설치해요. 관리자 암호를 물을 수 있어요.");
    std::vector<std::string> buttons;
    for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text().toStdString());
    // Compared as a set, because Qt orders message box buttons according to the platform's style.
    EXPECT_EQ(std::set<std::string>(buttons.begin(), buttons.end()), (std::set<std::string>{"설치", "취소"}));
    EXPECT_EQ(text(box->defaultButton()), "설치");
    box->grab().save(QString::fromStdString(KestTest::artefact("studio-folder", "engines-question.png").string()));
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "취소") button->click();
    QApplication::processEvents();
    EXPECT_FALSE(bench.studio->installing);
    // The script leaves its mark as soon as it starts, so the missing file shows that the
    // cancelled question launched nothing.
    EXPECT_FALSE(fs::exists(script.said));
}

TEST(EnginesSection, PicturesInEachSchemeAndLanguage) {
    for (const char* theme : {"라이트", "다크"})
        for (const char* language : KestTest::interfaceLanguages) {
            KestTest::InterfaceLanguage scope(language);
            Bench bench;
            bench.missing = {"pandoc", "rhwp"};
            bench.open(theme);
            // Called to bring the section up for the picture; the reference it returns is not
            // needed.
            bench.engines();
            bench.picture(std::string("engines-") + (theme == std::string("다크") ? "dark-" : "light-") + language + ".png");
        }
}

// The cards change when an installation starts and again when it ends. Both times the scroll
// position has to survive, or the button just pressed would jump out of sight.
TEST(EnginesSection, AnInstallPressedLowInTheListLeavesTheListWhereItWas) {
    Bench bench;
    // The last installable tool in byte order, with every card above it.
    bench.missing = {"soffice"};
    Script script(0);
    bench.engineParts.script = script.file;
    bench.engineParts.confirm = [&](QWidget*, const std::string&, EnginesSection::Answer answer) { answer(true); };
    bench.open();
    EnginesSection& section = bench.engines();
    QScrollBar* bar = section.verticalScrollBar();
    // Checks the precondition: in a list that fits the window the position would be 0 throughout
    // and the test would prove nothing.
    ASSERT_GT(bar->maximum(), 0) << "the list is longer than the window";
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const int bottom = bar->value();
    bench.click(section.installButton("soffice"));
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(script.said); }, std::chrono::seconds(30)));
    QApplication::processEvents();
    EXPECT_EQ(text(section.installButton("soffice")), "설치 중…");
    EXPECT_EQ(bar->value(), bottom);
    bench.picture("engines-installing-low-light.png");
    script.open();
    ASSERT_TRUE(pumpUntil([&] { return !bench.studio->installing; }, std::chrono::seconds(30)));
    QApplication::processEvents();
    // "soffice" is still in the missing set after the script ends, so its card gets its install
    // button back and the list can return to the same position.
    EXPECT_EQ(bar->value(), bottom);
}
