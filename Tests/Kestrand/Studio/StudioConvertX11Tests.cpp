// test-label: studio-convert-x11
// The studio's conversion section and queue drawer on the virtual display (with openbox),
// over a desk that really runs: the tests' xdnd-source drops two pictures made by
// ImageMagick on the drop zone as a file manager would; the search field is typed into and
// the layout switch clicked with xdotool; and a slow ffmpeg job (a 60 s video made here) is
// cancelled from the drawer, leaving no ffmpeg behind, then run again. Screenshots under
// build/test-artefacts/studio-convert-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/RecentResults.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/ViewKit/DropView.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/DragSource.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QWindow>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using namespace std::chrono_literals;
using KestTest::pumpUntil;

// Works the studio as a user would, with the display's own pointer and keyboard, and checks the
// desk, the drawer, the disk and the running processes afterwards. Input goes through sh, which
// runs an xdotool command; a failed command is a fatal failure but returns from sh alone, so the
// caller carries on. Such input reaches the application later, through the display server, so
// nearly every action is followed by a pumpUntil on its effect. Bench::open must have run before
// the section or the drawer is used.
void sh(const std::string& command) { ASSERT_EQ(KestTest::runShell(command).status, 0) << command; }

// The real pointer to a point of a widget, in screen pixels.
void moveTo(QWidget* widget, QPoint local) {
    // Pending layouts are settled first; otherwise mapToGlobal could give the place the widget is
    // about to leave, and the pointer would miss it.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    const QPoint global = widget->mapToGlobal(local);
    sh("xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()));
}
void clickAt(QWidget* widget, QPoint local) {
    moveTo(widget, local);
    sh("xdotool click 1");
}

// Made in two steps: the constructor only installs the recipes and creates the picture folder, and
// open() builds the studio. Between the two a test can make its input files and set realReveal.
// Until open() has run, studio and drawer are null.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    // The space and the Hangul in the name put shell quoting and path encoding to work in the
    // tests that pass these paths on.
    fs::path pictures = folder / "사진 폴더";
    QObject context;
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults, {}, {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    QMainWindow window;
    Studio* studio = nullptr;
    QueueDrawer* drawer = nullptr;
    std::vector<fs::path> revealed;
    // The drawer's own reveal (the file manager's bus) instead of the test's record.
    bool realReveal = false;

    Bench() {
        KestCore::RecipeSetup::install();
        fs::create_directories(pictures);
    }
    ~Bench() { desk.stopAll(); }

    void open() {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.queueDrawer = [this](QWidget* host) -> QWidget* {
            drawer = new QueueDrawer(*static_cast<Studio*>(host), host);
            // The flag is read when the studio asks for its drawer, so a test has to set
            // realReveal before open(). With the replacement in place, a click only adds the path
            // to revealed and no file manager is asked.
            if (!realReveal) drawer->reveal = [this](const fs::path& item) { revealed.push_back(item); };
            return drawer;
        };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.setWindowTitle(QStringLiteral("studio convert test"));
        // Starting at x 300 leaves the screen's left side free, where the drop test presses the
        // button at 100, 100 in the drag source's window.
        window.setGeometry(300, 60, 1080, 700);
        window.show();
        // The window handle is null until the native window exists, hence the double condition.
        // Exposure comes before activation, and activation matters because xdotool's typed keys go
        // to whichever window has the focus.
        ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        window.raise();
        window.activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); })) << "the window was activated";
    }
    // Valid only while the conversion section is the one shown; for another section the cast gives
    // null.
    ConversionSection& section() { return *dynamic_cast<ConversionSection*>(studio->sectionView()); }
    void shot(const std::string& name) {
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(KestTest::artefact("studio-convert-x11", name).string()));
    }
};

// Whether an ffmpeg process still has this file on its command line.
bool ffmpegWith(const fs::path& file) {
    // "[f]" keeps the pattern from matching the shell that runs pgrep.
    return KestTest::runShell("pgrep -f -- " + KestTest::quoted("[f]fmpeg.*" + file.stem().string())).status == 0;
}

} // namespace

TEST(StudioConvertX11, PicturesDroppedFromAFileManagerAreListedSearchedAndLaidOut) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    Bench bench;
    std::vector<std::string> arguments;
    for (const char* name : {"a.png", "b.png"}) {
        sh("convert -size 64x40 gradient:red-blue " + KestTest::quoted(bench.pictures / name));
        arguments.push_back((bench.pictures / name).string());
    }
    bench.open();
    ConversionSection& section = bench.section();

    // The file manager's drag: pressed in the source window, carried onto the drop zone, let go.
    KestTest::DragSource source(KEST_XDND_SOURCE, arguments);
    // The press must not come before the source's window is up, or it would land on whatever lies
    // at that point.
    ASSERT_TRUE(pumpUntil([&] { return source.said("ready"); })) << source.printed;
    // The button stays down over several moves because a drag starts only once the pointer has
    // travelled some distance from the press: here from 100 to 110 and on to 140 on both axes.
    sh("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    DropView& zone = section.dropArea()->view();
    const QPoint centre = zone.rect().center();
    // Comes in from the lower right in five moves, with offsets of 48,24 then 36,18 then 24,12
    // then 12,6 and at last 0,0, the centre. The zone thus sees a moving drag and not a single
    // jump.
    for (int step = 4; step >= 0; --step) {
        moveTo(&zone, centre + QPoint(step * 12, step * 6));
        // The condition never holds and the limit is zero, so this gives the event loop a turn
        // between moves without waiting; the result is of no interest.
        pumpUntil([] { return false; }, 0s);
    }
    // The button may be let go only after the zone has taken up the drag. A release before that
    // would end the drag without a drop.
    ASSERT_TRUE(pumpUntil([&] { return zone.look() == DropView::Look::dragInside; })) << source.printed;
    sh("xdotool mouseup 1");
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.files().size() == 2; })) << source.printed;
    ASSERT_TRUE(pumpUntil([&] { return source.ended(); })) << source.printed;
    EXPECT_TRUE(source.said("drag copy")) << source.printed;
    EXPECT_EQ(bench.desk.files(), (std::vector<fs::path>{bench.pictures / "a.png", bench.pictures / "b.png"}));
    QApplication::processEvents();
    EXPECT_EQ(zone.detailText().toStdString(), "2개 파일 준비됨 · 추가 파일 드래그 또는 클릭");
    EXPECT_EQ(section.filesHeader()->text().toStdString(), "선택한 파일 2개");
    // Checked first because the loop below would pass without testing anything if no recipe were
    // shown.
    ASSERT_FALSE(bench.studio->shown().empty());
    for (const KestCore::Recipe* recipe : bench.studio->shown()) EXPECT_TRUE(recipe->accepts("x.png")) << recipe->id;
    bench.shot("dropped-two-pictures.png");

    // Typed into the search field: no chip stays selected.
    clickAt(section.searchField(), section.searchField()->rect().center());
    // Keys typed before the field has the focus would go elsewhere, and the search would then lack
    // its first letters.
    ASSERT_TRUE(pumpUntil([&] { return section.searchField()->hasFocus(); }));
    sh("xdotool type --delay 60 pdf");
    ASSERT_TRUE(pumpUntil([&] { return bench.studio->search() == "pdf"; })) << bench.studio->search();
    for (auto* chip : section.chips()) EXPECT_FALSE(chip->isChecked()) << chip->accessibleName().toStdString();
    bench.shot("search-pdf.png");

    // "목록" is written as the layout.
    clickAt(section.layoutButton("목록"), section.layoutButton("목록")->rect().center());
    ASSERT_TRUE(pumpUntil([&] { return section.layoutButton("목록")->isChecked(); }));
    // Read back from the file and not from the button, which shows that the choice was stored.
    EXPECT_EQ(KestCore::UserDefaults::load(bench.defaults)["layout"], "목록");
    bench.shot("list-layout.png");
}

TEST(StudioConvertX11, ASlowFfmpegJobCancelledFromTheDrawerLeavesNoProcessAndRunsAgain) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    Bench bench;
    const fs::path clip = bench.pictures / "kest-cancel-long.mp4";
    // 60 s at 30 frames a second gives 1800 frames to encode, which leaves time to cancel. The
    // file's unusual stem is what ffmpegWith looks for, and this command has ended before that
    // search begins, so it cannot be mistaken for the job.
    sh("ffmpeg -v error -f lavfi -i testsrc=duration=60:size=640x480:rate=30 -c:v mpeg4 -q:v 6 -y " +
       KestTest::quoted(clip));
    const KestCore::Recipe* slow = KestCore::Recipe::find("video-hevc");
    ASSERT_TRUE(slow);
    if (!slow->available()) GTEST_SKIP() << "the HEVC recipe cannot run here";
    bench.open();
    bench.desk.submit({clip}, *slow, bench.desk.options());
    ASSERT_TRUE(pumpUntil([&] { return bench.drawer && bench.drawer->rowCount() == 1; }));
    // A job can be listed before its process has started. Cancelling is meant to hit a running
    // ffmpeg, so the test waits for the process itself.
    ASSERT_TRUE(pumpUntil([&] { return ffmpegWith(clip); }, 30s)) << "ffmpeg runs";
    ASSERT_TRUE(bench.drawer->card(0).progress);
    // Where the drawer's rows are once it has finished opening.
    ASSERT_TRUE(pumpUntil([&] { return !bench.studio->drawerMoving(); }));
    QApplication::processEvents();
    bench.shot("drawer-running.png");

    QListView* list = bench.drawer->list();
    // The rectangle is used in the viewport's coordinates; mapping it from the list itself would
    // shift the click by the list's frame.
    clickAt(list->viewport(), bench.drawer->controlRect(0, QueueDrawer::Control::cancel).center());
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.jobs().front().done; }, 30s));
    QApplication::processEvents();
    EXPECT_EQ(bench.drawer->card(0).status, "취소됨");
    EXPECT_TRUE(bench.drawer->card(0).rerun);
    EXPECT_TRUE(pumpUntil([&] { return !ffmpegWith(clip); }, 10s)) << "no ffmpeg is left running";
    bench.shot("drawer-cancelled.png");

    // Run again: a new job on top with the same input, running ffmpeg once more.
    EXPECT_TRUE(fs::exists(clip)) << "the input is untouched";
    // Kept before the rerun, while there is a single job. Afterwards row 0 has a new id and this
    // one has moved down to row 1.
    const std::string first = bench.desk.jobs().front().id;
    // The finish control does what the row's state offers: on this cancelled job it runs it again,
    // while the next test clicks the same control on a finished job to show its file.
    clickAt(list->viewport(), bench.drawer->controlRect(0, QueueDrawer::Control::finish).center());
    ASSERT_TRUE(pumpUntil([&] { return bench.drawer->rowCount() == 2; }));
    EXPECT_NE(bench.drawer->jobID(0), first);
    EXPECT_EQ(bench.drawer->jobID(1), first);
    EXPECT_EQ(bench.desk.jobs().back().inputs, (std::vector<fs::path>{clip}));
    EXPECT_TRUE(pumpUntil([&] { return ffmpegWith(clip); }, 30s));
    // Removing the running job stops it as well.
    clickAt(list->viewport(), bench.drawer->controlRect(0, QueueDrawer::Control::remove).center());
    ASSERT_TRUE(pumpUntil([&] { return bench.drawer->rowCount() == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return !ffmpegWith(clip); }, 10s)) << "the removed job's ffmpeg ended";
}

TEST(StudioConvertX11, ShowInTheFileManagerAsksItsBusAndAGoneResultIsDimmed) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("cwebp");
    KEST_REQUIRE_PROGRAM("gdbus");
    // The system's own python, with its GObject bindings.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                              : KestTest::findProgram("python3").value_or(fs::path()).string();
    if (python.empty()) GTEST_SKIP() << "needs python3 for the stub file manager";
    Bench bench;
    // Has to precede open(), which otherwise leads to a drawer that only records.
    bench.realReveal = true;
    const fs::path record = bench.folder / "shown.txt";
    // Declared after the bench, so it is gone before the temporary folder that holds its record
    // and its error output.
    KestTest::Background manager({python, (fs::path(KEST_SOURCE_DIR) / "Tests/Support/file_manager_stub.py").string(),
                                  record.string()},
                                 {}, bench.folder / "stub.err");
    // A started process is not yet a service on the bus. The wait lasts until the name answers, so
    // that the click further down finds someone to receive its call.
    ASSERT_TRUE(KestTest::eventually([] {
        return KestTest::runShell("gdbus introspect --session --dest org.freedesktop.FileManager1 --object-path "
                                  "/org/freedesktop/FileManager1 >/dev/null 2>&1")
                   .status == 0;
    })) << KestTest::readText(bench.folder / "stub.err");
    const fs::path picture = bench.pictures / "바다 a.png";
    sh("convert -size 64x40 gradient:red-blue " + KestTest::quoted(picture));
    bench.open();
    bench.desk.submit({picture}, *KestCore::Recipe::find("webp"), bench.desk.options());
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.pending() == 0 && bench.drawer->rowCount() == 1; }, 30s));
    QApplication::processEvents();
    ASSERT_TRUE(bench.drawer->card(0).reveal) << bench.drawer->card(0).status;
    ASSERT_TRUE(pumpUntil([&] { return !bench.studio->drawerMoving(); }));
    const fs::path output = *bench.desk.jobs().front().output;
    ASSERT_TRUE(fs::exists(output));

    clickAt(bench.drawer->list()->viewport(), bench.drawer->controlRect(0, QueueDrawer::Control::finish).center());
    ASSERT_TRUE(pumpUntil([&] { return !KestTest::readText(record).empty(); }, 10s)) << "ShowItems was called";
    // The output's path contains a space and Hangul, so a plain path would not match: the stub
    // must have received one encoded file URL, and nothing else.
    EXPECT_EQ(KestTest::readText(record), KestCore::FileURL::encode(output) + "\n");

    // The recent results show it; its file manager button asks the same bus.
    bench.desk.setSection(std::string(KestCore::DeskSections::recent));
    QApplication::processEvents();
    auto* recent = dynamic_cast<RecentResults*>(bench.studio->sectionView());
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->cards().size(), 1u);
    auto* card = recent->cards()[0];
    clickAt(card->revealButton(), card->revealButton()->rect().center());
    // The stub's record grows by a line for each request, so the second button is proved by a
    // count of two.
    ASSERT_TRUE(pumpUntil([&] { return KestTest::lines(KestTest::readText(record)).size() == 2; }, 10s));
    bench.shot("recent-result.png");

    // Deleted on disk: dimmed and disabled once the section is built again.
    fs::remove(output);
    bench.desk.setSection(std::string(KestCore::DeskSections::convert));
    QApplication::processEvents();
    bench.desk.setSection(std::string(KestCore::DeskSections::recent));
    QApplication::processEvents();
    // The card is fetched again because returning to the section rebuilds the cards, and the
    // earlier pointer may belong to one that no longer exists.
    card = recent->cards()[0];
    EXPECT_FALSE(card->exists());
    EXPECT_FALSE(card->revealButton()->isEnabled());
    clickAt(card->revealButton(), card->revealButton()->rect().center());
    // There is no event to wait for when nothing should happen, so a condition that never holds
    // lets a full second pass before the count is found still at two.
    pumpUntil([] { return false; }, 1s);
    EXPECT_EQ(KestTest::lines(KestTest::readText(record)).size(), 2u) << "a gone result asks nothing";
    bench.shot("recent-result-gone.png");
}
