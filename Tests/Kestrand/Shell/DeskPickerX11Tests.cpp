// test-label: shell-actions-x11
// The desk's file chooser on a virtual display under openbox: filtered by the
// recipe for a quick run, open to files and folders for packing, and typed
// into with xdotool. Screenshots under build/test-artefacts/shell-actions-x11/.
#include "Kestrand/Shell/DeskActions.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"

#include "QtSupport/AppDesktop.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace KestCore;
using namespace std::chrono_literals;
using Kestrand::DeskActions;

namespace {

// Drives the desk's file dialog from both sides: Qt lookups read what the open dialog shows, and
// xdotool types into it as a user would. Each test builds a Bench with known files, lets its
// open() start a pick and wait for the listing, checks the button text, then types quoted names
// and Return. The outcome is read from the desk, as jobs after a quick run and as collected files
// after packing. The window has to be active before any typing, because the keys go to whichever
// window holds the focus.
std::string run(const std::string& command) { return KestTest::runShell(command).out; }

// Hidden dialogs are passed over, so the same lookup serves to wait for the picker to appear and,
// once it gives null, to know that it has closed.
QFileDialog* openPicker() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* picker = qobject_cast<QFileDialog*>(widget); picker && picker->isVisible()) return picker;
    return nullptr;
}

// The names the picker lists in its folder now.
std::set<std::string> listed(QFileDialog& picker) {
    std::set<std::string> names;
    // Qt's own dialog names its list this way; a dialog without that child yields an empty set
    // instead of a crash.
    auto* list = picker.findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->model()) return names;
    // The model holds a tree of folders, so rows are counted under the list's root index, which is
    // the folder on display, and not from the top of the model.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names.insert(list->model()->index(row, 0, root).data().toString().toStdString());
    return names;
}

QString acceptText(QFileDialog& picker) {
    auto* buttons = picker.findChild<QDialogButtonBox*>();
    // Falls back to the first button of the box when no standard Open button exists, and to an
    // empty string when there is no button to read.
    QPushButton* accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!accept && buttons && !buttons->buttons().isEmpty()) accept = qobject_cast<QPushButton*>(buttons->buttons()[0]);
    return accept ? accept->text() : QString();
}

// The members' order matters: the actions work on the desk and the desk keeps its defaults in the
// folder, so each is declared after what it uses and destroyed before it.
struct Bench {
    KestTest::TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Desk> desk;
    std::unique_ptr<DeskActions> actions;

    Bench() {
        desk = KestTest::quickDesk(main, folder / "defaults.json");
        actions = std::make_unique<DeskActions>(*desk, DeskActions::picker());
        // Makes the outer folder and the one inside it in one call, and has to come first because
        // ofstream creates files but no folders.
        fs::create_directories(folder / "파일들/bundle");
        for (const char* name : {"a.json", "B.JSON", "notes.txt"}) std::ofstream(folder / "파일들" / name) << "{}";
    }
    ~Bench() {
        // The actions go while their desk still exists. Whatever stopping leaves in the manual
        // queue is then run by hand, before the desk itself is destroyed.
        actions.reset();
        desk->stopAll();
        main->runPending();
    }
    // The picker opened by `pick`, shown on the files' folder once it lists `names`.
    QFileDialog* open(const std::function<void()>& pick, const std::set<std::string>& names) {
        pick();
        QFileDialog* picker = nullptr;
        // The condition also stores the dialog it finds. On a timeout the caller gets null, which
        // is why both tests assert the result before using it.
        if (!KestTest::pumpUntil([&] { return (picker = openPicker()) != nullptr; })) return nullptr;
        picker->setDirectory(QString::fromStdString((folder / "파일들").string()));
        // The outcome of this wait is dropped; the quick-run test compares the names again itself,
        // so a wrong list fails there with both sets printed.
        KestTest::pumpUntil([&] { return listed(*picker) == names; });
        // With --sync xdotool returns once the window is active, so the keys typed later reach
        // this dialog.
        run("xdotool windowactivate --sync " + std::to_string(picker->winId()) + " 2>/dev/null");
        QApplication::processEvents();
        return picker;
    }
};

} // namespace

TEST(DeskPickerX11, AQuickRunListsWhatTheRecipeTakesAndRunsTheChosenFiles) {
    KEST_REQUIRE_X11_DESKTOP();
    KestTest::AppDesktop::Desktop desktop;
    // Activating a window is a request to the window manager, so nothing below works until one is
    // running.
    ASSERT_TRUE(desktop.managerReady()) << KestTest::AppDesktop::windows();
    // Upper-case extensions count, files of other kinds are not offered, folders stay to walk into.
    const std::set<std::string> offered{"a.json", "B.JSON", "bundle"};
    for (const char* code : KestTest::interfaceLanguages) {
        SCOPED_TRACE(code);
        KestTest::InterfaceLanguage language(code);
        Bench bench;
        bench.desk->setRecipe(*Recipe::find("json-format"));
        // True asks for a quick run, where the chosen files become jobs directly; the packing test
        // passes false and gets them collected on the desk.
        QFileDialog* picker = bench.open([&] { bench.actions->pickFiles(true); }, offered);
        ASSERT_TRUE(picker) << "no picker showed";
        EXPECT_EQ(listed(*picker), offered);
        EXPECT_EQ(acceptText(*picker).toStdString(), L10n::t("shell.pick.run"));
        picker->grab().save(QString::fromStdString(
            KestTest::artefact("shell-actions-x11", std::string("picker-quick-") + code + ".png").string()));
        // The run itself is played once, in Korean. The other languages check the texts, then
        // close the picker and make sure that dismissing it started no job.
        if (std::string(code) != "ko") {
            run("xdotool key Escape");
            // The old dialog must be gone before the next round, or openPicker() could find it in
            // place of the new one.
            ASSERT_TRUE(KestTest::pumpUntil([] { return openPicker() == nullptr; }));
            EXPECT_TRUE(bench.desk->jobs().empty());
            continue;
        }
        // The dialog's name field takes several files as quoted names with spaces between; the
        // single quotes keep the shell from eating the double ones.
        run("xdotool type --delay 20 '\"a.json\" \"B.JSON\"' && xdotool key Return");
        // Two chosen files make two jobs with one input each, in the order typed, rather than one
        // job with both.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.desk->jobs().size() == 2; }))
            << bench.desk->jobs().size() << " jobs";
        EXPECT_EQ(bench.desk->jobs()[0].inputs, std::vector<fs::path>{bench.folder / "파일들/a.json"});
        EXPECT_EQ(bench.desk->jobs()[1].inputs, std::vector<fs::path>{bench.folder / "파일들/B.JSON"});
        EXPECT_TRUE(bench.desk->files().empty());
    }
}

TEST(DeskPickerX11, PackingCollectsFilesAndFoldersChosenTogether) {
    KEST_REQUIRE_X11_DESKTOP();
    KestTest::AppDesktop::Desktop desktop;
    ASSERT_TRUE(desktop.managerReady()) << KestTest::AppDesktop::windows();
    // The button text below is compared with a Korean literal.
    KestTest::InterfaceLanguage korean("ko");
    Bench bench;
    bench.desk->setRecipe(*Recipe::find("pack-zip"));
    QFileDialog* picker =
        bench.open([&] { bench.actions->pickFiles(false); }, {"a.json", "B.JSON", "notes.txt", "bundle"});
    ASSERT_TRUE(picker) << "no picker showed";
    EXPECT_EQ(acceptText(*picker).toStdString(), "파일 추가");
    picker->grab().save(
        QString::fromStdString(KestTest::artefact("shell-actions-x11", "picker-collect-ko.png").string()));
    // A folder and a file are named together, so Return has to accept the folder as a choice and
    // not walk into it.
    run("xdotool type --delay 20 '\"bundle\" \"notes.txt\"' && xdotool key Return");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.desk->files().size() == 2; }))
        << bench.desk->files().size() << " files";
    // The folder is kept as one entry under its own path, and the entries follow the typed order.
    EXPECT_EQ(bench.desk->files(), (std::vector<fs::path>{bench.folder / "파일들/bundle", bench.folder / "파일들/notes.txt"}));
    EXPECT_TRUE(bench.desk->jobs().empty());
}
