// test-label: history-view
// The history page drawn offscreen, saved under build/test-artefacts/history-view/.
#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/DesktopEntries.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
using namespace KestCore;

namespace {

// Builds a history entry with a fresh id, so entries with equal contents remain distinct. The
// outputs are recorded from their paths at the moment of the call: a test that wants a result
// missing from the disk makes the entry first and removes the file afterwards.
HistoryEntry entry(JobState outcome, std::vector<std::string> inputs, std::vector<fs::path> outputs) {
    HistoryEntry e;
    e.id = makeUUID();
    e.date = ReferenceDate::now() - std::chrono::minutes(3);
    e.title = "JPG \u2192 PNG";
    e.presetName = "PNG";
    e.outcome = outcome;
    e.inputs = std::move(inputs);
    for (const auto& path : outputs) e.outputs.push_back(OutputRecord::recording(path));
    return e;
}

} // namespace

// Each case pairs an entry with what its row should derive from it. The entries differ in what the
// disk holds and in what the record says, so a row that looked at only one of the two would fail a
// case.
TEST(HistoryRow, DerivedValuesFollowTheDisk) {
    KestTest::InterfaceLanguage english("en");
    KestTest::TempFolder temp;
    const fs::path kept = temp.write("out/a.png", "x");
    const fs::path gone = temp.write("out/gone.png", "x");
    // Recorded while the file still exists, then deleted below: the entry goes on naming an output
    // that the disk no longer has.
    HistoryEntry deleted = entry(JobState::completed, {"/in/a.jpg", "/in/b.jpg", "/in/c.jpg"}, {gone});
    fs::remove(gone);
    // The reverse of the case above: the file is still on the disk, so only the undone mark can
    // leave this row without a first output.
    HistoryEntry undone = entry(JobState::failed, {"/in/a.jpg"}, {kept});
    undone.outputs[0].undone = true;
    // Five inputs with two failures give the badge "2 of 5 failed", and the names shorten to the
    // first input and the count of the others, "1 +4".
    HistoryEntry partial = entry(JobState::completedWithErrors, {"1", "2", "3", "4", "5"}, {kept});
    partial.failures = {{"1", "x"}, {"2", "y"}};

    struct Case {
        const char* name;
        HistoryEntry entry;
        bool firstOutput;
        QString thumb, names, badge;
        bool undo;
    };
    // The thumbnail path stays that of the recorded output even when the file is deleted or
    // undone; with no inputs and no outputs it is "/". Undo follows the record too: a deleted file
    // leaves it possible, an undone one does not.
    const Case cases[] = {
        {"nothing at all", entry(JobState::cancelled, {}, {}), false, "/", "", "Cancelled", false},
        {"outputs deleted on disk", deleted, false, QString::fromStdString(gone.string()), "a.jpg +2", "Done", true},
        {"all undone", undone, false, QString::fromStdString(kept.string()), "a.jpg", "Undone", false},
        {"some failed", partial, true, QString::fromStdString(kept.string()), "1 +4", "2 of 5 failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRow row = HistoryRow::make(c.entry);
        EXPECT_EQ(row.firstOutput.has_value(), c.firstOutput);
        EXPECT_EQ(row.thumbPath, c.thumb);
        EXPECT_EQ(row.names, c.names);
        EXPECT_EQ(row.badge.text, c.badge);
        EXPECT_EQ(row.entry.canUndo(), c.undo);
    }
    // The time is passed in, three minutes after the entry's own date, so the text does not depend
    // on how long the test runs. The count is of outputs, one here, and not of the five inputs.
    HistoryRow row = HistoryRow::make(partial);
    EXPECT_EQ(row.timeLine(partial.date + std::chrono::minutes(3)), "3 min. ago · 1 results");
    // Without outputs the count is left out together with the dot before it.
    EXPECT_EQ(HistoryRow::make(entry(JobState::failed, {"/a"}, {})).timeLine(ReferenceDate::now()).contains("·"),
              false);
}

TEST(HistoryView, SearchesClearsAndIsDrawnInEachLanguage) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder temp;
    const fs::path a = temp / "in/a.jpg", b = temp / "in/b.jpg";
    fs::create_directories(a.parent_path());
    // Real pictures, because the thumbnails are drawn from the files and the undo further down
    // moves the two results.
    ASSERT_EQ(KestTest::runShell("convert -size 300x200 gradient:orange-purple '" + a.string() + "' && cp '" +
                                 a.string() + "' '" + b.string() + "' && mkdir -p '" + (temp / "out").string() +
                                 "' && convert '" + a.string() + "' '" + (temp / "out/a.png").string() +
                                 "' && convert '" + b.string() + "' '" + (temp / "out/b.png").string() + "'")
                  .status,
              0);
    // The store gets its own way of discarding files: undo moves them into a folder under the
    // temporary one, where the test can look for them, and the desktop's Trash is left alone.
    HistoryStore store(temp / "app/history.json", 200, FileOps([&](const fs::path& path) {
                           fs::create_directories(temp / "trash");
                           SafeMove::move(path, temp / "trash" / path.filename());
                       }));
    // The order matters: the entry added last comes first in the model, so the undo below, which
    // takes the front entry, reaches the job with two outputs.
    store.add(entry(JobState::failed, {"/in/report.docx"}, {}));
    store.add(entry(JobState::completed, {a.string(), b.string()}, {temp / "out/a.png", temp / "out/b.png"}));
    HistoryModel model(store);

    for (const char* language : KestTest::interfaceLanguages) {
        // Set before the view is made, so that its texts are built in this language; it lasts
        // until the end of this turn of the loop.
        KestTest::InterfaceLanguage scope(language);
        HistoryView view(model, false);
        view.resize(560, 360);
        view.delegate()->now = [] { return ReferenceDate::now(); };
        view.show();
        // The thumbnail is asked for and waited for before the picture is taken, or the saved page
        // could show the row without it.
        FileThumbnails::shared().image(QString::fromStdString((temp / "out/a.png").string()));
        KestTest::pumpUntil([&] {
            return !FileThumbnails::shared().waiting(QString::fromStdString((temp / "out/a.png").string()));
        });
        // The list lays its rows out at a later turn of the event loop.
        EXPECT_TRUE(KestTest::pumpUntil([&] { return view.list()->indexAt(QPoint(20, 20)).isValid(); }));
        EXPECT_EQ(view.list()->model()->rowCount(), 2);
        EXPECT_TRUE(view.grab().save(QString::fromStdString(KestTest::artefact("history-view", "page-" + std::string(language) + ".png").string())));
    }

    KestTest::InterfaceLanguage english("en");
    // Two views over one model: a search typed into the first must leave the second as it was,
    // while undoing and clearing act on the entries both share.
    HistoryView view(model, false);
    HistoryView compact(model, true);
    // Matches the input a.jpg of the completed job; the failed one has only report.docx.
    view.search()->setText("a.jp");
    EXPECT_EQ(view.list()->model()->rowCount(), 1);
    view.search()->setText("zzz");
    EXPECT_EQ(view.list()->model()->rowCount(), 0);
    EXPECT_EQ(view.emptyText()->text(), "No matching entries.");
    // The button goes by the history and not by the rows found: two entries are still there to
    // clear.
    EXPECT_TRUE(view.clearButton()->isEnabled());
    EXPECT_EQ(compact.list()->model()->rowCount(), 2) << "the compact list ignores the search";
    view.search()->clear();

    model.performUndo(model.entries().front().id);
    EXPECT_EQ(view.message()->text(), "Moved 2 to the Trash.");
    EXPECT_TRUE(fs::exists(temp / "trash/a.png"));

    // Stands in for the question to the user, so confirmClear runs through without a dialog; the
    // answer false must leave both entries.
    view.ask = [] { return false; };
    view.confirmClear();
    EXPECT_EQ(model.entries().size(), 2u) << "cancelled";
    view.ask = [] { return true; };
    view.confirmClear();
    EXPECT_TRUE(model.entries().empty());
    // A second store reads the same file again, which shows that the clearing reached the disk and
    // not just the model in memory.
    EXPECT_TRUE(HistoryStore(temp / "app/history.json", 200, FileOps::system()).entries().empty());
    EXPECT_EQ(view.emptyText()->text(), "No history yet.");
    EXPECT_FALSE(view.clearButton()->isEnabled());
    EXPECT_EQ(compact.emptyText()->text(), "Converted files show up here.");
    EXPECT_GE(view.emptyText()->parentWidget()->minimumHeight(), 220);
}

TEST(HistoryView, CompactShowsTheFiveNewest) {
    HistoryModel model;
    std::vector<HistoryEntry> entries;
    // Two entries more than the compact list shows, so the five rows come from its limit.
    for (int i = 0; i < 7; ++i) entries.push_back(entry(JobState::completed, {"/in/" + std::to_string(i)}, {}));
    model.setEntries(entries);
    HistoryView compact(model, true);
    EXPECT_EQ(compact.list()->model()->rowCount(), 5);
}

TEST(HistoryRow, OpenWithListsTwelveThenOther) {
    KestTest::InterfaceLanguage english("en");
    KestTest::IsolatedHome home;
    KestTest::DesktopEntries desktop{home.path()};
    // The ids run from 101 to 114 while the names run from 1 to 14, so kest-viewer-109 is "Viewer
    // 9".
    for (int i = 1; i <= 14; ++i) desktop.add("kest-viewer-" + std::to_string(100 + i), "Viewer " + std::to_string(i), "image/png;");
    // Neither the first nor the last one added, so its place at the top of the menu can only come
    // from being the default.
    desktop.setDefault("image/png", "kest-viewer-109");
    const fs::path output = home.path() / "out/a.png";
    // The file has to exist when the row is made: the end of this test shows that without it there
    // is no submenu.
    fs::create_directories(output.parent_path());
    std::ofstream(output) << "x";
    HistoryModel model;
    const HistoryRow row = HistoryRow::make(entry(JobState::completed, {"/in/a.jpg"}, {output}));

    QWidget window;
    QMenu more(&window);
    row.fillMoreMenu(more, model);
    ASSERT_FALSE(more.actions().isEmpty());
    QMenu* openWith = more.actions().front()->menu();
    ASSERT_NE(openWith, nullptr) << "the first item is the open-with submenu";
    EXPECT_EQ(more.actions().front()->text(), "Open With");
    const QList<QAction*> items = openWith->actions();
    ASSERT_EQ(items.size(), 14) << "12 applications, a divider, Other…";
    EXPECT_EQ(items[0]->text(), "Viewer 9") << "the default first";
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(items[i]->isSeparator());
    EXPECT_TRUE(items[12]->isSeparator());
    EXPECT_EQ(items[13]->text(), "Other…");

    // The launch is seen only through the log that the desktop entries write, so the event loop
    // runs until a line is there.
    items[0]->trigger();
    EXPECT_TRUE(KestTest::pumpUntil([&] { return !desktop.launched().empty(); }));
    EXPECT_EQ(desktop.launched(), "kest-viewer-109 " + output.string() + "\n");

    // The chooser does not block, outlives the menus, and opens with the entry picked.
    items[13]->trigger();
    // A guarded pointer, which turns null when the dialog is deleted; the last wait on the chooser
    // relies on that.
    QPointer<QFileDialog> chooser = window.findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr) << "the chooser belongs to the window, not to the menu that goes";
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(chooser->nameFilters(), QStringList{"*.desktop"});
    EXPECT_TRUE(chooser->sidebarUrls().contains(QUrl::fromLocalFile(QString::fromStdString(desktop.folder().string()))));
    chooser->selectFile(QString::fromStdString((desktop.folder() / "kest-viewer-114.desktop").string()));
    // Called through QDialog, since QFileDialog makes accept protected; the call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(chooser)->accept();
    EXPECT_TRUE(KestTest::pumpUntil([&] { return desktop.launched().find("kest-viewer-114") != std::string::npos; }));
    EXPECT_TRUE(KestTest::pumpUntil([&] { return chooser.isNull(); })) << "closed and gone";

    // Outputs gone or undone: nothing to open with.
    fs::remove(output);
    QMenu gone;
    // The row is made anew from the same entry, so that it looks at the disk after the removal.
    HistoryRow::make(row.entry).fillMoreMenu(gone, model);
    for (QAction* action : gone.actions()) EXPECT_EQ(action->menu(), nullptr) << action->text().toStdString();
}

// The timer must follow whether the view can be seen, for both ways of losing it: the window
// hidden around it, and the view hidden inside a window that stays.
TEST(HistoryView, MovesTimesOnOnlyWhileShown) {
    HistoryModel model;
    model.setEntries({entry(JobState::completed, {"/in/a.jpg"}, {})});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HistoryView(model, false, &window);
    layout->addWidget(view);
    EXPECT_FALSE(view->minuteTimer()->isActive()) << "made, never shown";
    EXPECT_EQ(view->minuteTimer()->interval(), 60'000);
    window.show();
    EXPECT_TRUE(view->minuteTimer()->isActive());
    window.hide();
    EXPECT_FALSE(view->minuteTimer()->isActive()) << "the window went away";
    window.show();
    // The window is showing again here, so only the view's own hiding can stop the timer.
    view->hide();
    EXPECT_FALSE(view->minuteTimer()->isActive()) << "the page went away";
    view->show();
    EXPECT_TRUE(view->minuteTimer()->isActive());
}

TEST(HistoryView, ListCardEndsUnderItsLastRow) {
    HistoryModel model;
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(entry(JobState::completed, {"/in/" + std::to_string(i)}, {}));
    // Starts with two of the forty entries, so that the same view later has to grow its card when
    // the model changes.
    model.setEntries({entries[0], entries[1]});
    HistoryView view(model, false);
    view.resize(560, 600);
    view.show();
    EXPECT_TRUE(KestTest::pumpUntil([&] { return view.listCard()->height() > 0; }));
    // The 2 is the card's edge, 1 above the list and 1 below it.
    EXPECT_EQ(view.listCard()->height(), 2 * HistoryRow::height() + 2) << "two rows, nothing under them";
    // More rows than room: the card still ends under its last row, and the page's host scrolls
    // (a list that scrolled inside it would be a second bar beside the host's).
    model.setEntries(entries);
    // The new height comes with a later turn of the event loop; waiting for anything taller than
    // two rows keeps the exact check below from reading the old one.
    EXPECT_TRUE(KestTest::pumpUntil([&] { return view.listCard()->height() > 2 * HistoryRow::height() + 2; }));
    EXPECT_EQ(view.listCard()->height(), 40 * HistoryRow::height() + 2);
    // Asked relative to the view, so the answer is about the bar itself and not about whether the
    // window is on the screen.
    EXPECT_FALSE(view.list()->verticalScrollBar()->isVisibleTo(&view));
}
