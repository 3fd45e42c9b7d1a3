// test-label: home
// The home page offscreen over a real settings file and real models; renders saved under
// build/test-artefacts/home/.
#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/Feedback/HomeView.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Kestrand;
using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Answers install() with the current value of a bool it only points to, so a test can change the
// outcome after the monitor has taken ownership of the tap. The bool has to outlive the tap.
class FakeTap final : public GestureTap {
public:
    explicit FakeTap(bool* works) : works_(works) {}
    bool install() override { return *works_; }
    void remove() override {}

private:
    bool* works_;
};

using Files = HomeActions::Files;

// The page over a settings file in a temporary folder; the host's callbacks recorded.
struct Rig {
    // Declared first and so destroyed last: the settings store below works on a file inside this
    // folder.
    KestTest::TempFolder temp;
    // Read when the rig is constructed, before a test switches language, so that the destructor
    // can put this one back.
    std::string language = L10n::language();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Has to stand before the monitor, whose tap keeps a pointer to it. Set it before
    // installTap(), since the tap reads it at that moment.
    bool tapWorks = true;
    std::shared_ptr<AccessibilityPermission> permission =
        std::make_shared<AccessibilityPermission>(clock, [] { return true; });
    GestureMonitor monitor{clock, permission, std::make_unique<FakeTap>(&tapWorks), GestureMonitor::Probe{}};
    std::unique_ptr<SettingsStore> settings;
    CollectModel collect;
    HistoryModel history;
    std::vector<Files> menus;
    int historyShown = 0;
    // Answers of the host's intake, held until the test lets them go.
    std::vector<std::pair<Files, std::function<void(Files)>>> pending;
    // True: receive calls done before it returns. False: the files and done wait in pending, so a
    // test can look at the page between the drop and the answer.
    bool answerAtOnce = true;
    // Declared after the models the page is built on, so it never outlives them.
    std::unique_ptr<HomeView> view;

    // The starting settings go through the file: defaults, changed by stored if it is given, are
    // saved first and the store is then opened on that path. A page therefore starts from what was
    // loaded, not from an object in memory.
    explicit Rig(const std::function<void(AppSettings&)>& stored = {}) {
        AppSettings first;
        if (stored) stored(first);
        AppSettingsFile::save(first, temp / "settings.json");
        settings = std::make_unique<SettingsStore>(temp / "settings.json", [] { return Json::object(); });
    }
    // The page is destroyed before the language is put back, so this change of language finds no
    // page.
    ~Rig() {
        view.reset();
        L10n::setLanguage(language);
    }

    // Kept apart from the constructor so that a test can set tapWorks, answerAtOnce or the
    // language before the page exists. The callbacks capture this rig, so it must stay where it is
    // while the page lives. A second call replaces the page.
    HomeView& make() {
        HomeActions actions;
        actions.openMenu = [this](const Files& files) { menus.push_back(files); };
        // Only local file URLs become paths. Data without any, such as a bare picture, still
        // produces an answer, with an empty list.
        actions.receive = [this](const QMimeData& data, std::function<void(Files)> done) {
            Files files;
            for (const QUrl& url : data.urls())
                if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
            if (answerAtOnce) done(files);
            else pending.emplace_back(files, std::move(done));
        };
        actions.showHistory = [this] { ++historyShown; };
        view = std::make_unique<HomeView>(*settings, collect, monitor, history, std::move(actions));
        view->resize(560, 760);
        // Needed for the tests' isVisible() checks: a child widget counts as visible only when its
        // window is shown.
        view->show();
        return *view;
    }

    // Loads the file afresh each time, so a test sees what was written to disk and not what the
    // store holds in memory.
    AppSettings saved() const { return AppSettingsFile::load(temp / "settings.json", [] { return Json::object(); }).settings; }
};

void collectMode(Rig& rig, bool on) {
    // Goes through the store and not the page's switch, so the page has to follow a change made
    // elsewhere.
    rig.settings->update([on](AppSettings& s) { s.collectMode = on; });
}

std::unique_ptr<QMimeData> fileDrop(const std::vector<fs::path>& files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const fs::path& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f.string())));
    data->setUrls(urls);
    return data;
}

// Enter, then drop, as the window system sends them; whether each was accepted.
std::pair<bool, bool> dragOnto(QWidget& target, const QMimeData& data) {
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    // A drag event starts out ignored, so isAccepted() is true only if a handler took it. The drop
    // is sent even after a refused enter, which lets the caller check both answers.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

void click(QWidget& target, QEvent::Type type) {
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    // By the time of a release the button is already up, so buttons() is empty for it, while a
    // press and a double click report the left button as held.
    QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// As strings the paths are compared character by character, so "/t/./a" and "/t/a" differ, and a
// mismatch prints as readable text.
std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(f.string());
    return out;
}

// A finished conversion dated n minutes ago: entry(0) is the newest, and a larger n is older. Each
// call makes a new id, so two entries with the same n are still distinct.
HistoryEntry entry(int n) {
    HistoryEntry e;
    e.id = makeUUID();
    e.date = ReferenceDate::now() - std::chrono::minutes(n);
    e.title = "JPG \u2192 PNG " + std::to_string(n);
    e.presetName = "PNG";
    e.outcome = JobState::completed;
    e.inputs = {"/in/" + std::to_string(n) + ".jpg"};
    return e;
}

} // namespace

TEST(HomeView, FilesAreQueuedInCollectModeElseHandedToTheMenu) {
    struct Case {
        const char* name;
        bool collecting;
        std::vector<Files> arrivals;
        std::vector<std::string> queue;
        std::vector<Files> menus;
    };
    // With collect on, a path is queued once, at its first position, and compared after
    // normalising: "/t/x/../a" is the "/t/a" already there. With collect off nothing is filtered:
    // {"/t/a", "/t/a"} reaches the menu with its repeat, and two arrivals give two menus.
    const Case cases[] = {
        {"repeat across drops", true, {{"/t/a", "/t/b"}, {"/t/a"}}, {"/t/a", "/t/b"}, {}},
        {"repeat inside one drop", true, {{"/t/a", "/t/b", "/t/a"}}, {"/t/a", "/t/b"}, {}},
        {"dot and dot-dot spellings", true, {{"/t/a", "/t/b"}, {"/t/./a", "/t/x/../a"}}, {"/t/a", "/t/b"}, {}},
        {"empty arrival", true, {{}}, {}, {}},
        {"menu for each arrival as it came", false, {{"/t/a", "/t/a"}, {"/t/b"}}, {}, {{"/t/a", "/t/a"}, {"/t/b"}}},
        {"empty arrival opens no menu", false, {{}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        HomeView& view = rig.make();
        // Switched after the page was made, so handle() has to obey the mode at the time of the
        // arrival and not the one the page started with.
        collectMode(rig, c.collecting);
        for (const Files& files : c.arrivals) view.handle(files);
        EXPECT_EQ(names(rig.collect.queue().files()), c.queue);
        EXPECT_EQ(rig.menus, c.menus);
    }
}

TEST(HomeView, CollectModeShapesTheZoneListAndButtons) {
    Rig rig;
    HomeView& view = rig.make();
    struct Step {
        const char* name;
        std::function<void()> act;
        int zone;
        bool hint, list, buttons;
    };
    // The steps run in order on one page and each builds on the last. a.png is queued while
    // collect is on, b.png while it is off, and switching on again shows both. The zone is 150
    // high only when collect is on and the queue has files; otherwise it is 210.
    const Step steps[] = {
        {"collect off", [] {}, 210, false, false, false},
        {"on, queue empty", [&] { view.collectSwitch()->click(); }, 210, true, false, false},
        {"first file", [&] { view.handle({"/t/a.png"}); }, 150, false, true, true},
        {"off with files queued", [&] { view.collectSwitch()->click(); }, 210, false, false, false},
        {"queued by a service while off", [&] { rig.collect.change([](CollectQueue& q) { q.add({"/t/b.png"}); }); },
         210, false, false, false},
        {"on again", [&] { view.collectSwitch()->click(); }, 150, false, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(view.dropZone()->height(), s.zone);
        EXPECT_EQ(view.collectHint()->isVisible(), s.hint);
        EXPECT_EQ(view.collectList()->isVisible(), s.list);
        EXPECT_EQ(view.clearButton()->isVisible(), s.buttons);
        EXPECT_EQ(view.pickButton()->isVisible(), s.buttons);
        EXPECT_EQ(view.pickShortcut()->isEnabled(), s.buttons) << "Return only while the button shows";
        // Switch, store and file have to agree after every step, including those that do not touch
        // the mode.
        EXPECT_EQ(view.collectSwitch()->isChecked(), rig.settings->settings().collectMode);
        EXPECT_EQ(rig.saved().collectMode, rig.settings->settings().collectMode) << "written to the file";
    }
    EXPECT_EQ(view.dropZone()->hint(), QString::fromStdString(L10n::t("home.collect.on")));
    // The earlier files came back in their order, none lost by turning collect off.
    std::vector<std::string> order;
    for (Home::CollectRow* row : view.rows()) order.push_back(row->file().string());
    EXPECT_EQ(order, (std::vector<std::string>{"/t/a.png", "/t/b.png"}));

    // "Choose Action" and Return both hand the whole queue over and keep it.
    view.pickButton()->click();
    // Emits the shortcut's signal directly, which needs no active window offscreen. The key it is
    // bound to is therefore checked separately below.
    view.pickShortcut()->activated();
    EXPECT_EQ(rig.menus, (std::vector<Files>{{"/t/a.png", "/t/b.png"}, {"/t/a.png", "/t/b.png"}}));
    EXPECT_EQ(rig.collect.queue().files().size(), 2u);
    EXPECT_EQ(view.pickShortcut()->key(), QKeySequence(Qt::Key_Return));
    view.clearButton()->click();
    EXPECT_TRUE(rig.collect.queue().files().empty());
    // Collect is still on here, so it is the empty queue alone that brings the tall zone back.
    EXPECT_EQ(view.dropZone()->height(), 210);
}

TEST(HomeView, RowsMoveAndRemoveWithTheirEdgesDisabled) {
    Rig rig([](AppSettings& s) { s.collectMode = true; });
    HomeView& view = rig.make();
    view.handle({"/t/one"});
    // A single row is first and last at once, so it can move neither way.
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_FALSE(view.rows()[0]->up()->isEnabled());
    EXPECT_FALSE(view.rows()[0]->down()->isEnabled());
    EXPECT_EQ(view.dividers(), 0);

    view.handle({"/t/two", "/t/three"});
    struct State {
        std::vector<std::string> files;
        int dividers;
    };
    // Reads the rows anew on each call and checks numbering and edges along the way. With three
    // rows, index 0 has no up, and index 2 has no down because 2 + 1 < 3 is false. Call it after
    // every change instead of keeping row pointers.
    const auto shown = [&] {
        State s{{}, view.dividers()};
        const auto rows = view.rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            s.files.push_back(rows[i]->file().string());
            EXPECT_EQ(rows[i]->number()->text(), QString::number(i + 1));
            EXPECT_EQ(rows[i]->up()->isEnabled(), i > 0);
            EXPECT_EQ(rows[i]->down()->isEnabled(), i + 1 < rows.size());
        }
        return s;
    };
    EXPECT_EQ(shown().files, (std::vector<std::string>{"/t/one", "/t/two", "/t/three"}));
    // Dividers stand between rows, so there is one fewer than there are rows: two for three rows,
    // one after a removal, none for a single row.
    EXPECT_EQ(shown().dividers, 2);
    // Each click moves a row by one place: down on index 0 gives two, one, three; up on index 2
    // then gives two, three, one; remove on index 1 takes out three.
    view.rows()[0]->down()->click();
    QApplication::processEvents();
    EXPECT_EQ(shown().files, (std::vector<std::string>{"/t/two", "/t/one", "/t/three"}));
    view.rows()[2]->up()->click();
    EXPECT_EQ(shown().files, (std::vector<std::string>{"/t/two", "/t/three", "/t/one"}));
    view.rows()[1]->remove()->click();
    EXPECT_EQ(shown().files, (std::vector<std::string>{"/t/two", "/t/one"}));
    EXPECT_EQ(shown().dividers, 1);
    EXPECT_EQ(view.rows()[0]->remove()->toolTip(), QString::fromStdString(L10n::t("common.remove")));
}

TEST(HomeView, BannersFollowTheDragGesturesTheTapAndThePause) {
    // What the monitor has learned about the tap: none means that neither installTap() nor
    // markDenied() has been called yet.
    enum class Reach { none, granted, denied, tapUnavailable };
    struct Case {
        const char* name;
        bool dragOn;
        Reach reach;
        bool permission;
    };
    const Case cases[] = {
        {"before the first check", true, Reach::none, false},
        {"tap works", true, Reach::granted, false},
        {"no tap in this session", true, Reach::tapUnavailable, true},
        {"denied", true, Reach::denied, true},
        {"no drag gesture enabled", false, Reach::tapUnavailable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets every drag gesture to the case's value and leaves the other kinds as the defaults
        // have them, so only drag gestures decide whether the permission matters.
        Rig rig([&](AppSettings& s) {
            for (GestureDefinition& g : s.gestures)
                if (g.kind == GestureKind::drag) g.enabled = c.dragOn;
        });
        rig.tapWorks = c.reach != Reach::tapUnavailable;
        HomeView& view = rig.make();
        // The same call leads to either state, depending on tapWorks set above. The rig's
        // permission check answers yes, so the denied state is put into the monitor by hand.
        if (c.reach == Reach::granted || c.reach == Reach::tapUnavailable) rig.monitor.installTap();
        if (c.reach == Reach::denied) rig.monitor.markDenied();
        // Guards the setup: if the default gestures held no drag gesture, the cases with dragOn
        // would stop here and not fail later with a misleading banner result.
        ASSERT_EQ(rig.settings->settings().needsDragPermission(), c.dragOn);
        EXPECT_EQ(view.permissionBanner()->isVisible(), c.permission);
        EXPECT_FALSE(view.pausedBanner()->isVisible());
    }

    // Both together, the permission first; "Resume" clears the pause and saves it.
    Rig rig([](AppSettings& s) { s.gesturesPaused = true; });
    rig.tapWorks = false;
    HomeView& view = rig.make();
    rig.monitor.installTap();
    ASSERT_TRUE(view.permissionBanner()->isVisible());
    ASSERT_TRUE(view.pausedBanner()->isVisible());
    // Positions are compared because visibility alone would not show which banner comes first.
    EXPECT_LT(view.permissionBanner()->y(), view.pausedBanner()->y());
    EXPECT_EQ(view.permissionBanner()->tint(), QColor(0xE9, 0xA0, 0x44));
    view.resumeButton()->click();
    EXPECT_FALSE(view.pausedBanner()->isVisible());
    EXPECT_FALSE(rig.saved().gesturesPaused);
}

TEST(HomeView, RecentShowsTheFiveNewestAndShowAll) {
    Rig rig;
    // Made before the page, since the text checked below is the English one.
    KestTest::InterfaceLanguage english("en");
    HomeView& view = rig.make();
    EXPECT_FALSE(view.showAllButton()->isVisible());
    EXPECT_TRUE(view.recent()->emptyText()->isVisible());
    EXPECT_EQ(view.recent()->emptyText()->text(), "Converted files show up here.");
    std::vector<HistoryEntry> entries;
    // Six entries are one more than the list shows, which is what brings up the button: five rows,
    // with the sixth reachable only through the full history.
    for (int i = 0; i < 6; ++i) entries.push_back(entry(i));
    rig.history.setEntries(entries);
    EXPECT_EQ(view.recent()->list()->model()->rowCount(), 5);
    EXPECT_TRUE(view.showAllButton()->isVisible());
    view.showAllButton()->click();
    EXPECT_EQ(rig.historyShown, 1);
}

TEST(HomeView, DropsAreTakenByTypeAndTheHighlightClearsFirst) {
    KestTest::TempFolder files;
    const fs::path a = files.write("a.png", "x"), b = files.write("b.png", "y");
    Rig rig;
    // Holding the answers opens the gap between drop and result, where the highlight has to be
    // gone already and no menu may be open yet.
    rig.answerAtOnce = false;
    HomeView& view = rig.make();
    Home::DropZone& zone = *view.dropZone();
    QWidget& catcher = *zone.catcher();

    auto text = std::make_unique<QMimeData>();
    text->setText("just words");
    EXPECT_EQ(dragOnto(catcher, *text), std::make_pair(false, false)) << "text alone is refused";
    EXPECT_FALSE(zone.targeted());
    EXPECT_TRUE(rig.pending.empty());

    auto drop = fileDrop({a, b});
    const QPointF at(10, 10);
    // An enter without a drop, because only between the two can the highlight be seen on. The
    // leave event then has to clear it as a drop would.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, drop.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&catcher, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone.targeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&catcher, &leave);
    EXPECT_FALSE(zone.targeted());

    EXPECT_EQ(dragOnto(catcher, *drop), std::make_pair(true, true));
    drop.reset(); // the drag's data ends with the event
    EXPECT_FALSE(zone.targeted()) << "cleared before the files are resolved";
    ASSERT_EQ(rig.pending.size(), 1u);
    EXPECT_TRUE(rig.menus.empty());
    // Answers as the host would, with the files it read during the drop. The page must not need
    // the drag's data any more, which was destroyed above.
    rig.pending[0].second(rig.pending[0].first);
    EXPECT_EQ(rig.menus, (std::vector<Files>{{a, b}}));

    // A picture alone is offered to the intake too.
    auto picture = std::make_unique<QMimeData>();
    picture->setData("image/png", "\x89PNG");
    EXPECT_EQ(dragOnto(catcher, *picture), std::make_pair(true, true));
    // The rig finds no local file in this data, so the held list is empty; what counts is that the
    // page asked the intake at all.
    EXPECT_EQ(rig.pending.size(), 2u);
    // An answer that comes after the page is gone is dropped quietly.
    auto late = std::move(rig.pending[1].second);
    rig.view.reset();
    late({a});
    EXPECT_EQ(rig.menus.size(), 1u);
}

TEST(HomeView, DoubleClickOpensOnePickerThatTakesFoldersToo) {
    KestTest::TempFolder files;
    files.write("pictures/a.png", "x");
    Rig rig([](AppSettings& s) { s.collectMode = true; });
    HomeView& view = rig.make();
    QWidget& catcher = *view.dropZone()->catcher();
    click(catcher, QEvent::MouseButtonPress);
    click(catcher, QEvent::MouseButtonRelease);
    EXPECT_EQ(view.picker(), nullptr) << "a single click does nothing";
    // A triple click: press, release, double click, release, press, release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease, QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        click(catcher, type);
    ASSERT_NE(view.picker(), nullptr);
    EXPECT_EQ(view.findChildren<QFileDialog*>().size(), 1u) << "one picker for a triple click";
    QFileDialog& picker = *view.picker();
    EXPECT_EQ(picker.labelText(QFileDialog::Accept), QString::fromStdString(L10n::t("home.openPanel")));
    EXPECT_EQ(picker.fileMode(), QFileDialog::ExistingFiles);
    picker.setDirectory(QString::fromStdString(files.path().string()));
    // A stock file dialog in this mode enters a folder when it is accepted. Here the folder itself
    // has to be the result and land in the queue.
    picker.selectFile("pictures");
    // As the Open button does; the dialog's accept is not public.
    QMetaObject::invokeMethod(&picker, "accept");
    // The choice may reach the queue on a later turn of the event loop, so the test pumps events
    // until it does.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !rig.collect.queue().files().empty(); }));
    EXPECT_EQ(names(rig.collect.queue().files()), std::vector<std::string>{(files / "pictures").string()});
}

TEST(HomeView, PageRendersInEveryLanguage) {
    for (const char* language : KestTest::interfaceLanguages) {
        Rig rig([](AppSettings& s) {
            s.collectMode = true;
            s.gesturesPaused = true;
        });
        // Set after the rig has noted the earlier language and before the page is built, so the
        // page's texts come up in this one.
        KestTest::InterfaceLanguage scope(language);
        rig.tapWorks = false;
        HomeView& view = rig.make();
        rig.monitor.installTap();
        view.handle({"/t/holiday-photo-from-the-beach-at-dusk.png", "/t/report.pdf", "/t/notes.txt"});
        std::vector<HistoryEntry> entries;
        for (int i = 0; i < 3; ++i) entries.push_back(entry(i));
        rig.history.setEntries(entries);
        // Taller than the rig's 760, since both banners, three queued files and three history
        // entries are on the page together.
        view.resize(560, 1000);
        QApplication::processEvents();
        const QImage image = view.widget()->grab().toImage();
        // The image is not compared with a reference; the test fails only if it cannot be saved.
        // The check on the banner's title below is what ties the page to the language.
        ASSERT_TRUE(image.save(QString::fromStdString(KestTest::artefact("home", std::string("home-") + language + ".png").string())));
        EXPECT_EQ(view.pausedBanner()->title()->text(), QString::fromStdString(L10n::t("home.paused")));
    }
}
