// test-label: studio-folder-x11
// The watch-folder and engines sections on the virtual display (Tests/QtSupport/x11-session.sh,
// with openbox), clicked with xdotool: a picture copied slowly into a watched folder becomes
// one WebP file once it stops growing, with the watcher on the real 2-second clock; a folder
// whose results cannot be made says so in the status line; an engine installed through the
// real question and a stand-in installer. Screenshots under build/test-artefacts/studio-folder-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/EnginesSection.hpp"
#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/Studio/WatchSection.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using namespace std::chrono_literals;
using KestTest::pumpUntil;
namespace DS = KestCore::DeskSections;

// Answers during the call, like a user who decides at once; an unset answer counts as cancelled.
struct FakeChooser final : FileChooser {
    std::optional<fs::path> answer;
    void folder(QWidget*, Chosen chosen) override { chosen(answer); }
};

// The steady clock, with a say before each of its ticks and a count of them.
struct WatchedClock final : KestCore::Clock {
    // The clock that does the timing; this class only wraps the callbacks it is given.
    std::shared_ptr<KestCore::Clock> real;
    // Looked up at each tick and not when the timer is made, so a test can set it while the
    // watcher is already running.
    std::function<void()> beforeTick;
    int ticks = 0;
    explicit WatchedClock(std::shared_ptr<KestCore::Clock> real) : real(std::move(real)) {}
    TimePoint now() const override { return real->now(); }
    // The wrapper runs the hook, then counts, then lets the watcher poll, so whatever the hook
    // does to the folder is there for that same poll. The callback holds a bare pointer to this
    // clock, which must therefore outlive the timer.
    std::unique_ptr<KestCore::Timer> every(KestCore::Seconds interval, std::function<void()> tick) override {
        return real->every(interval, [this, tick = std::move(tick)] {
            if (beforeTick) beforeTick();
            ++ticks;
            tick();
        });
    }
    // Single-shot timers pass straight through: they neither call the hook nor add to the count.
    std::unique_ptr<KestCore::Timer> after(KestCore::Seconds delay, std::function<void()> fire) override {
        return real->after(delay, std::move(fire));
    }
};

// Sends a real pointer click through the X server. For a point at 400,300 on the screen the
// command is "xdotool mousemove 400 300 click 1". The event comes back to Qt later, so callers
// have to wait with pumpUntil for its effect and cannot check it on the next line.
void clickAt(QWidget* widget, QPoint local) {
    ASSERT_TRUE(widget);
    // Pending layout work is finished first. Otherwise the position could be worked out from the
    // old layout and the pointer would land beside the widget.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    const QPoint global = widget->mapToGlobal(local);
    const std::string command =
        "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1";
    ASSERT_EQ(KestTest::runShell(command).status, 0) << command;
}
// Accepts null and leaves it to clickAt to report, so a lookup that found nothing fails the test
// instead of crashing it.
void click(QWidget* widget) { clickAt(widget, widget ? widget->rect().center() : QPoint()); }

// The counterpart of a real session: real runs, a real clock, real tools. What stays replaced is
// the folder chooser, and the set of tools reported missing. Members are destroyed in reverse
// order, so the window takes the studio with it while the desk and settings still exist.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    std::shared_ptr<QtMainQueue> main = std::make_shared<QtMainQueue>(&context);
    // No run function is given, so jobs do the actual conversion; the first test opens the WebP
    // file that comes out.
    KestCore::Desk desk{{main, defaults, {}, {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    // The system clock works through the main queue, so the test has to keep pumping events for
    // polls to happen.
    std::shared_ptr<WatchedClock> clock = std::make_shared<WatchedClock>(KestCore::Clock::system(main));
    std::shared_ptr<KestCore::FolderWatcher> watcher = std::make_shared<KestCore::FolderWatcher>(clock);
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    std::set<std::string> missing;
    EnginesSection::Parts engineParts;
    QMainWindow window;
    Studio* studio = nullptr;

    Bench() {
        KestCore::RecipeSetup::install();
        engineParts.main = main;
    }
    // The hook refers to local variables of the test, which are gone by the time the bench is
    // destroyed, also when an assertion ended the test early. The watcher is stopped and the hook
    // dropped before anything else goes.
    ~Bench() {
        watcher->stop();
        clock->beforeTick = nullptr;
        desk.stopAll();
    }
    void open() {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.chooser = chooser;
        parts.watcher = watcher;
        // A tool counts as there when the test has not listed it as missing and the action itself
        // reports that it can run on this machine.
        parts.available = [this](const KestCore::Recipe& recipe) {
            return !missing.count(recipe.tool) && recipe.available();
        };
        parts.sections[Studio::Section::engines] = [this](QWidget* host) -> QWidget* {
            return new EnginesSection(*Studio::of(host), engineParts, host);
        };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.setWindowTitle(QStringLiteral("studio folder test"));
        window.setGeometry(60, 60, 1080, 700);
        window.show();
        // The pointer hits whatever the server shows at that place, so the window must be on the
        // screen and active before the first click.
        ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        window.raise();
        window.activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); })) << "the window was activated";
    }
    // The sidebar row clicked, and the section's view once it shows.
    template <class View> View* show(std::string_view section) {
        // Goes through the sidebar as a user would, in place of setting the section on the desk.
        click(studio->sidebar()->row(section));
        View* view = nullptr;
        // The predicate stores the view while it tests it. As long as the earlier section is still
        // showing, the cast gives null and the wait goes on.
        EXPECT_TRUE(pumpUntil([&] { return (view = dynamic_cast<View*>(studio->sectionView())) && view->isVisible(); }))
            << "the row opened its section";
        QApplication::processEvents();
        return view;
    }
    void shot(const std::string& name) {
        QApplication::processEvents();
        studio->grab().save(QString::fromStdString(KestTest::artefact("studio-folder-x11", name).string()));
    }
};

} // namespace

TEST(FolderSectionsX11, APictureCopiedSlowlyIntoTheWatchedFolderBecomesOneWebPOnceItStopsGrowing) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("cwebp");
    KEST_REQUIRE_PROGRAM("vipsheader");
    Bench bench;
    const fs::path source = bench.folder / "source.png";
    // The width of 320 is checked again on the finished WebP file.
    ASSERT_EQ(KestTest::runShell("convert -size 320x200 plasma:fractal " + KestTest::quoted(source)).status, 0);
    const fs::path watched = bench.folder / "받은 사진";
    fs::create_directories(watched);
    // Not a picture at all, and present before the watch starts. It must stay untouched, which the
    // last checks on the jobs and results confirm.
    std::ofstream(watched / "already.png") << "there before the watch";
    bench.open();

    // "WebP로 압축" from its card, then the watch section.
    const KestCore::Recipe* webp = KestCore::Recipe::find("webp");
    ASSERT_TRUE(webp);
    // The action's card exists in its own group's section, so that group has to be showing before
    // the card can be looked up.
    bench.studio->setGroup(webp->group);
    auto* choices = dynamic_cast<ConversionSection*>(bench.studio->sectionView());
    ASSERT_TRUE(choices);
    choices->refresh();
    RecipeCard* card = choices->card("webp");
    ASSERT_TRUE(card);
    // A real pointer reaches just what is on the screen, so the list is scrolled to the card
    // first.
    choices->results()->ensureWidgetVisible(card);
    QApplication::processEvents();
    click(card);
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.recipe().id == "webp"; })) << bench.desk.recipe().id;
    WatchSection* section = bench.show<WatchSection>(DS::watchFolder);
    ASSERT_TRUE(section);
    ASSERT_TRUE(pumpUntil([&] { return section->button()->isEnabled(); })) << "WebP can run here";
    bench.shot("idle-ko.png");

    bench.chooser->answer = watched;
    click(section->button());
    // Waits for the watcher itself and then for the folder row, as the click arrives through the X
    // server and the section redraws after that.
    ASSERT_TRUE(pumpUntil([&] { return bench.watcher->directory() == std::optional<fs::path>(watched); }));
    ASSERT_TRUE(pumpUntil([&] { return section->folderRow()->isVisible(); }));
    EXPECT_EQ(section->button()->text().toStdString(), "감시 중지");
    EXPECT_EQ(section->folderStatus()->text().toStdString(), "WebP로 압축");
    bench.shot("watching-ko.png");

    // One more piece of the picture before each poll: it grows across four polls.
    const auto size = fs::file_size(source);
    // Rounded up so that four pieces cover the file. A size of 1003 gives 250 + 1 = 251, and four
    // times 251 is 1004; the last piece is simply shorter. Plain division would lose the remaining
    // 3 bytes.
    const std::uintmax_t piece = size / 4 + 1;
    const fs::path arriving = watched / "사진 1.png";
    int pieces = 0;
    std::vector<std::size_t> jobsWhileGrowing;
    // Runs just before each poll, so four polls in a row find the file bigger than the one before
    // did. From the fifth on nothing is added and the file can count as complete.
    bench.clock->beforeTick = [&] {
        if (pieces >= 4) return;
        // Noted before the piece is added: a job started by an earlier poll would show up here as
        // a number other than 0.
        jobsWhileGrowing.push_back(bench.desk.jobs().size());
        // skip and seek count in blocks of bs, so both files are at the same offset. With pieces
        // of 251 bytes, the third call copies bytes 502 to 752. conv=notrunc keeps what the
        // earlier calls wrote.
        const std::string dd = "dd if=" + KestTest::quoted(source) + " of=" + KestTest::quoted(arriving) +
                               " bs=" + std::to_string(piece) + " count=1 skip=" + std::to_string(pieces) +
                               " seek=" + std::to_string(pieces) + " conv=notrunc status=none";
        EXPECT_EQ(KestTest::runShell(dd).status, 0) << dd;
        ++pieces;
    };
    const fs::path result = watched / "Kestrand Results" / "사진 1.webp";
    // Waits for the file and for an empty queue, because the result can be on disk before the desk
    // has closed the job. The long limit leaves room for several 2-second polls and the
    // conversion.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(result) && bench.desk.pending() == 0; }, 90s))
        << "jobs " << bench.desk.jobs().size() << ", status " << bench.desk.status();
    // Equal sizes show that the four pieces really added up to the source, so the result comes
    // from a complete picture.
    EXPECT_EQ(fs::file_size(arriving), size);
    EXPECT_EQ(jobsWhileGrowing, (std::vector<std::size_t>{0, 0, 0, 0})) << "nothing ran while it grew";
    const auto vips = KestTest::runShell("vipsheader -f width " + KestTest::quoted(result));
    EXPECT_EQ(vips.status, 0);
    EXPECT_EQ(vips.out, "320\n");
    // Two more polls: the same file never runs again, the old one never runs.
    const int ticks = bench.clock->ticks;
    ASSERT_TRUE(pumpUntil([&] { return bench.clock->ticks >= ticks + 2; }, 30s));
    ASSERT_EQ(bench.desk.jobs().size(), 1u);
    EXPECT_EQ(bench.desk.jobs()[0].inputs, std::vector<fs::path>{arriving});
    EXPECT_FALSE(fs::exists(watched / "Kestrand Results" / "already.webp"));
    bench.shot("converted-ko.png");

    // Stopped, then a folder whose results cannot be made: the reason shows in the status line.
    click(section->button());
    ASSERT_TRUE(pumpUntil([&] { return !bench.watcher->directory() && !section->folderRow()->isVisible(); }));
    std::vector<fs::path> refused;
    const fs::path blocked = bench.folder / "막힌 폴더";
    fs::create_directories(blocked);
    std::ofstream(blocked / "Kestrand Results") << "a file, not a folder";
    refused.push_back(blocked);
    if (::geteuid() != 0) {
        // Root writes through permissions, so only others see this case.
        const fs::path locked = bench.folder / "잠긴 폴더";
        fs::create_directories(locked);
        // Readable and enterable but not writable, so the folder can be watched while its results
        // folder cannot be created.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        refused.push_back(locked);
    }
    for (const fs::path& folder : refused) {
        SCOPED_TRACE(folder.string());
        // Cleared before each attempt. Otherwise the wait below would be satisfied by the message
        // left from the folder before.
        bench.studio->setInfo({});
        bench.chooser->answer = folder;
        click(section->button());
        ASSERT_TRUE(pumpUntil([&] { return !bench.studio->info().empty(); }));
        EXPECT_FALSE(bench.watcher->directory());
        EXPECT_EQ(bench.studio->info(), bench.watcher->title());
        EXPECT_NE(bench.studio->info().find(folder.filename().string()), std::string::npos) << bench.studio->info();
        EXPECT_EQ(section->button()->text().toStdString(), "감시할 폴더 선택…");
        // The index comes from the element's address within the vector, giving refused-0 and
        // refused-1. This works because the loop variable is a reference; a copy would have an
        // unrelated address.
        bench.shot("refused-" + std::to_string(&folder - refused.data()) + "-ko.png");
        // Gives the owner full rights again, so the temporary folder can be removed afterwards.
        fs::permissions(folder, fs::perms::owner_all);
    }
}

namespace {

// A stand-in installer: says how it was started, then waits at a gate the test opens.
struct Script {
    KestTest::TempFolder folder;
    // Written under another name and then renamed, so it is complete from the moment it can be
    // seen.
    fs::path said = folder / "said";
    fs::path gate = folder / "gate";
    fs::path file;
    // The script ends with the status of its last command, the read. The full line sent by open()
    // makes that 0, so this installer succeeds.
    Script() {
        EXPECT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        file = folder.write("install-engine.sh", "{ echo \"$#\"; echo \"$0\"; echo \"$1\"; } > '" + said.string() +
                                                     ".part'\nmv '" + said.string() + ".part' '" + said.string() +
                                                     "'\nread -r _ < '" + gate.string() + "'\n");
    }
    // Blocks until the script has the pipe open for reading, so it belongs after the wait for
    // "said".
    void open() const { std::ofstream(gate) << "go\n"; }
};

} // namespace

// Follows one installation from the click to the finished card. The gate splits it into three
// states to check: question open, script running, tool present.
TEST(FolderSectionsX11, AMissingEngineIsInstalledThroughTheQuestionWithOneInstallationAtATime) {
    KEST_REQUIRE_X11_DESKTOP();
    Bench bench;
    bench.missing = {"pandoc", "soffice"};
    Script script;
    // Set before the section is built. No confirm function goes with it, so the real message box
    // appears and has to be clicked.
    bench.engineParts.script = script.file;
    bench.open();
    EnginesSection* section = bench.show<EnginesSection>(DS::engines);
    ASSERT_TRUE(section);
    ASSERT_TRUE(pumpUntil([&] { return section->installButton("pandoc") != nullptr; }));
    section->ensureWidgetVisible(section->installButton("pandoc"));
    QApplication::processEvents();
    bench.shot("engines-ko.png");
    click(section->installButton("pandoc"));

    QMessageBox* box = nullptr;
    // Visible is not enough here: the box must also be exposed, because the next click is aimed at
    // its place on the screen.
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if ((box = qobject_cast<QMessageBox*>(top)) && box->isVisible() && box->windowHandle() &&
                box->windowHandle()->isExposed())
                return true;
        return false;
    })) << "the question shows";
    EXPECT_EQ(box->text().toStdString(), "pandoc 엔진을 설치할까요?");
    box->grab().save(QString::fromStdString(KestTest::artefact("studio-folder-x11", "question-ko.png").string()));
    EXPECT_FALSE(fs::exists(script.said)) << "nothing runs before the answer";
    // Found by its label, and left null if no button carries it; click() then reports the failure.
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "설치") yes = button;
    click(yes);

    ASSERT_TRUE(pumpUntil([&] { return fs::exists(script.said); }, 30s)) << "the script started";
    EXPECT_EQ(KestTest::readText(script.said), "1\n" + script.file.string() + "\npandoc\n");
    // The button is fetched anew on every pass, since the cards may be rebuilt while the test
    // waits.
    ASSERT_TRUE(pumpUntil([&] {
        QPushButton* button = section->installButton("pandoc");
        return button && button->text() == "설치 중…";
    }));
    EXPECT_FALSE(section->installButton("pandoc")->isEnabled());
    ASSERT_TRUE(section->installButton("soffice"));
    EXPECT_EQ(section->installButton("soffice")->text().toStdString(), "설치");
    // Both tools are missing, yet the second cannot be started while the first is under way.
    EXPECT_FALSE(section->installButton("soffice")->isEnabled());
    bench.shot("installing-ko.png");

    // Has to come before the gate opens: availability is asked again once the script ends, and
    // pandoc must count as present by then.
    bench.missing = {"soffice"};
    script.open();
    ASSERT_TRUE(pumpUntil([&] { return !bench.studio->installing; }, 30s));
    EXPECT_EQ(bench.studio->info(), "pandoc 설치 완료");
    // The end of the installation and the redrawn card are separate events, so the test waits for
    // the card as well: a status label, and no button any more.
    ASSERT_TRUE(pumpUntil([&] { return section->statusLabel("pandoc") && !section->installButton("pandoc"); }));
    EXPECT_EQ(section->statusLabel("pandoc")->text().toStdString(), "사용 가능");
    EXPECT_TRUE(section->installButton("soffice")->isEnabled());
    bench.shot("installed-ko.png");
}
