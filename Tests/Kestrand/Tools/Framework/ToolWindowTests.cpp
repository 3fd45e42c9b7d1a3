// test-label: toolwindow
// Tool windows opened, routed and closed on Qt's offscreen platform, with fake
// tool handlers in place of real tools.
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::ToolContext;
using KestCore::ToolResult;
using KestCore::ToolWindowKind;
namespace Results = KestCore::ToolResults;

// Saved frames go to a defaults file of the test's own.
const fs::path dataHome = [] {
    // The process id keeps test runs at the same time out of each other's folders. This runs
    // during static initialisation, so XDG_DATA_HOME is set before a test can read or write
    // defaults.
    const fs::path folder = fs::temp_directory_path() / ("kest-toolwindow-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    return folder;
}();

// Handling one event can post another, hence several rounds. processEvents() leaves deleteLater()
// requests from this level pending, so those are sent explicitly; without that, closed windows
// could still be alive when a test counts them.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The number counts the files after the first, so three files give "외 2개" and a single file gives
// no count. Without files the tool's title stands alone, with no dash. Folders play no part: /x,
// /y and /z do not show.
TEST(ToolWindow, TitleNamesTheFirstFileAndHowManyFollow) {
    struct Case {
        ToolWindowKind kind;
        std::vector<fs::path> files;
        std::string title;
    };
    const Case cases[] = {
        {ToolWindowKind::pdfPages, {"/tmp/a.pdf"}, "PDF 페이지 편집 — a.pdf"},
        {ToolWindowKind::crop, {"/x/a.png", "/x/b.png"}, "자르기 — a.png 외 1개"},
        {ToolWindowKind::crop, {"/x/a.png", "/y/b.png", "/z/c.jpg"}, "자르기 — a.png 외 2개"},
        {ToolWindowKind::rename, {}, "이름 규칙"},
        {ToolWindowKind::crop, {"/x/이름 있는 -파일.png"}, "자르기 — 이름 있는 -파일.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolWindowController::titleFor(c.kind, c.files), c.title);
}

// A crop without files returns null and has already delivered Cancelled when open() returns, so a
// caller still gets its one result. Renaming may open empty, and then its result waits until the
// window is closed.
TEST(ToolLauncher, OpensOnlyWithFilesUnlessRenaming) {
    std::vector<ToolResult> results;
    EXPECT_EQ(ToolLauncher::open(ToolWindowKind::crop, {}, std::nullopt, std::nullopt,
                                 [&](const ToolResult& r) { results.push_back(r); }),
              nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], ToolResult(Results::Cancelled{}));
    EXPECT_TRUE(ToolLauncher::live().empty());

    ToolWindowController* rename = ToolLauncher::open(ToolWindowKind::rename, {}, std::nullopt, std::nullopt,
                                                      [&](const ToolResult& r) { results.push_back(r); });
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(results.size(), 1u) << "an open window has not ended yet";
    EXPECT_TRUE(rename->isVisible());
    EXPECT_EQ(rename->windowTitle(), QStringLiteral("이름 규칙"));
    EXPECT_TRUE(rename->windowFilePath().isEmpty());
    EXPECT_EQ(rename->minimumSize(), QSize(880, 500));
    rename->close();
    settle();
    EXPECT_EQ(results.size(), 2u);
    EXPECT_TRUE(ToolLauncher::live().empty());
}

TEST(ToolLauncher, EveryOpenIsANewWindowSteppedOverTheLast) {
    // Written before the first open, because the default size and the step checked below depend on
    // what the defaults hold for crop windows.
    KestCore::UserDefaults::write(KestCore::Json::object({{ToolWindowController::frameKey(ToolWindowKind::crop), ""}}));
    int delivered = 0;
    const auto count = [&](const ToolResult&) { ++delivered; };
    ToolWindowController* first =
        ToolLauncher::open(ToolWindowKind::crop, {"/x/a.png"}, std::nullopt, std::nullopt, count);
    ToolWindowController* second =
        ToolLauncher::open(ToolWindowKind::crop, {"/x/a.png", "/x/b.png"}, std::nullopt, std::nullopt, count);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(ToolLauncher::live().size(), 2u);
    // The step is the same in both directions and is measured from the window opened before.
    EXPECT_EQ(second->pos(), first->pos() + QPoint(ToolWindowController::cascade, ToolWindowController::cascade));
    EXPECT_EQ(first->windowFilePath(), QStringLiteral("/x/a.png"));
    // A file path is set on the window just when it stands for a single file; this one has two.
    EXPECT_TRUE(second->windowFilePath().isEmpty());
    EXPECT_EQ(first->size(), QSize(1000, 700));
    EXPECT_EQ(first->minimumSize(), QSize(760, 520));
    first->close();
    second->close();
    settle();
    // One result for each window, although both share the same callback.
    EXPECT_EQ(delivered, 2);
    EXPECT_TRUE(ToolLauncher::live().empty());
}

// Closing the first window stores its frame, and the next window of the same kind takes it up. The
// second opens b.png instead of a.png, which shows that the frame belongs to the kind of tool and
// not to the file.
TEST(ToolLauncher, RestoresTheFrameLeftBehind) {
    ToolWindowController* window =
        ToolLauncher::open(ToolWindowKind::upscale, {"/x/a.png"}, std::nullopt, std::nullopt, {});
    ASSERT_NE(window, nullptr);
    window->setGeometry(QRect(QPoint(37, 81), QSize(812, 633)));
    // Read back instead of reusing the requested rectangle, so that an adjustment by the platform
    // would not fail the comparison.
    const QRect left = window->geometry();
    window->close();
    settle();
    const auto stored = KestCore::UserDefaults::value(ToolWindowController::frameKey(ToolWindowKind::upscale));
    ASSERT_TRUE(stored && stored->is_string());

    ToolWindowController* again =
        ToolLauncher::open(ToolWindowKind::upscale, {"/x/b.png"}, std::nullopt, std::nullopt, {});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry(), left);
    again->close();
    settle();
}

TEST(ToolLauncher, BrokenDefaultsLeaveTheWindowCentredAndTheFileSetAside) {
    KestTest::IsolatedHome home;
    // Asked for after IsolatedHome is in place, so the broken file is written under that home and
    // not in the folder the other tests share.
    const fs::path file = KestCore::UserDefaults::defaultPath();
    fs::create_directories(file.parent_path());
    // The text ends inside a string, so it cannot be parsed as JSON.
    const std::string broken = "{\"KestrandTool.metadata\": \"abc";
    { std::ofstream(file) << broken; }
    ToolWindowController* window =
        ToolLauncher::open(ToolWindowKind::metadata, {"/x/a.png"}, std::nullopt, std::nullopt, {});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(880, 660));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 440 and 330 are half of the 880 by 660 size checked above, which puts the window's middle on
    // the middle of the free screen area.
    EXPECT_EQ(window->pos(), area.center() - QPoint(440, 330));
    // Moved off the centre so that closing has a changed frame to store.
    window->move(window->pos() + QPoint(5, 5));
    window->close();
    settle();
    // The broken file is kept aside as it was; the new frame went into a file of its own.
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind("defaults.broken-", 0) == 0)
            kept.push_back(KestTest::readText(entry.path()));
    EXPECT_EQ(kept, std::vector<std::string>{broken});
    // Being able to read the key again shows that the defaults file now in place is valid.
    EXPECT_TRUE(KestCore::UserDefaults::value(ToolWindowController::frameKey(ToolWindowKind::metadata)));
}

// A window of fake tool parts: the handlers and hooks log what reached them.
struct FakeTool {
    // One list for the hooks, the question and the result, so a test can check their order as well
    // as their number.
    std::vector<std::string> log;
    std::vector<KestCore::ToolKey> keys;
    // Counts how often the discard question came up.
    int asked = 0;
    // Read when the question is asked, not when the tool is built, so a test can set it after
    // construction.
    bool discard = false;
    std::shared_ptr<ToolContext> context;
    // Created without a parent; adding it to the layout below makes it a child of the content
    // widget, as with the canvas.
    QLineEdit* field = new QLineEdit;
    QWidget* canvas = new QWidget;
    std::unique_ptr<ToolWindowController> window;

    explicit FakeTool(std::vector<fs::path> files = {"/x/a.png", "/x/b.png"}) {
        context = std::make_shared<ToolContext>(ToolWindowKind::crop, std::move(files), std::nullopt,
                                                KestCore::ToolEnvironment{}, [this](const KestCore::DiscardQuestion&) {
                                                    ++asked;
                                                    log.push_back("asked");
                                                    return discard;
                                                });
        context->completion = [this](const ToolResult& result) {
            log.push_back(std::holds_alternative<Results::Saved>(result) ? "saved" : "cancelled");
        };
        context->onWindowClose = [this] { log.push_back("window close"); };
        // Returns true to claim whatever arrives, so a key not found in `keys` was held back
        // before it got here.
        context->keyHandler = [this](const KestCore::ToolKey& key) {
            keys.push_back(key);
            return true;
        };
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        canvas->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(canvas);
        column->addWidget(field);
        window = std::make_unique<ToolWindowController>(context, content);
        window->onClose = [this] { log.push_back("on close"); };
    }
};

// A close runs question, window-close hook, result and onClose in that order. finish() delivers
// the result first and then closes without a question, even with unsaved work. Saved files decide
// the result on their own: with one output, throwing away the later edits still ends as "saved".
// Refusing to discard leaves the window open with nothing in the log but "asked".
TEST(ToolWindowClosing, AsksOnlyWhileWorkIsUnsavedAndDeliversOnce) {
    struct Case {
        const char* name;
        bool unsaved;
        bool discard;
        int savedFiles;
        bool finishFirst;
        bool closes;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"nothing done", false, false, 0, false, true, {"window close", "cancelled", "on close"}},
        {"two outputs", false, false, 2, false, true, {"window close", "saved", "on close"}},
        {"unsaved, keep editing", true, false, 0, false, false, {"asked"}},
        {"unsaved, throw away", true, true, 1, false, true, {"asked", "window close", "saved", "on close"}},
        {"finished, still unsaved", true, false, 0, true, true, {"cancelled", "window close", "on close"}},
    };
    for (const Case& c : cases) {
        // A fresh tool for each case, so the log starts empty.
        FakeTool tool;
        tool.discard = c.discard;
        tool.context->hasUnsavedChanges = [&] { return c.unsaved; };
        for (int i = 0; i < c.savedFiles; ++i) tool.context->saved.push_back("/out/" + std::to_string(i) + ".png");
        tool.window->show();
        settle();
        if (c.finishFirst) tool.context->finish();
        else tool.window->close();
        settle();
        EXPECT_EQ(tool.window->isVisible(), !c.closes) << c.name;
        EXPECT_EQ(tool.log, c.log) << c.name;
        // A window that stays open is exempt, because it may still be routing keys.
        EXPECT_FALSE(tool.window->routing() && c.closes) << c.name;
        // A second close after the end delivers nothing more.
        tool.window->close();
        settle();
        // The case that kept its window is left out: its second close asks again and adds to the
        // log.
        if (c.closes) {
            EXPECT_EQ(tool.log, c.log) << c.name;
        }
    }
}

TEST(ToolWindowClosing, DiscardQuestionKeepsEditingUnlessThrownAway) {
    struct Case {
        const char* click;
        bool thrownAway;
    };
    // A null click stands for Escape, which must count as keeping the edits.
    const Case cases[] = {{"편집 계속", false}, {"버리기", true}, {nullptr, false}};
    for (const Case& c : cases) {
        QMessageBox::ButtonRole keepRole{}, discardRole{};
        QString shownText;
        // askDiscard() blocks in the message box's own event loop, so the answer is scheduled
        // beforehand. The zero timer fires once that loop is running and the box is the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text() + "|" + box->informativeText();
            // Clicking ends the box's loop only after this handler returns, so both roles are
            // recorded whichever button comes first.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("편집 계속")) keepRole = box->buttonRole(button);
                if (button->text() == QStringLiteral("버리기")) discardRole = box->buttonRole(button);
                if (c.click && button->text() == QString::fromUtf8(c.click)) button->click();
            }
            if (!c.click) box->reject(); // Escape
        });
        const bool answer = ToolLauncher::askDiscard(
            nullptr, {"저장하지 않은 변경이 있어요", "a.png의 편집 내용이 사라져요.", "편집 계속", "버리기"});
        EXPECT_EQ(answer, c.thrownAway) << (c.click ? c.click : "escape");
        // The reject role is what ties this button to Escape: QMessageBox uses a lone button with
        // that role as its escape button.
        EXPECT_EQ(keepRole, QMessageBox::RejectRole);
        EXPECT_EQ(discardRole, QMessageBox::DestructiveRole);
        EXPECT_EQ(shownText, QStringLiteral("저장하지 않은 변경이 있어요|a.png의 편집 내용이 사라져요."));
    }
}

TEST(ToolWindowRouting, KeysReachTheToolOnlyWhileActive) {
    FakeTool tool;
    tool.window->show();
    tool.window->activateWindow();
    // Activation arrives through the event loop, so routing cannot be expected straight after
    // activateWindow().
    ASSERT_TRUE(KestTest::pumpUntil([&] { return tool.window->routing(); }, std::chrono::seconds(5)))
        << "the window never became active";
    struct Case {
        const char* name;
        QWidget* focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool toTool;
        std::string characters;
    };
    // The Ctrl cases carry no event text, so their characters have to be worked out from the key
    // and Shift: Z alone gives "z", with Shift "Z". Backspace arrives as the DEL character. From
    // the field, plain typing stays with the field, but Escape goes to the tool, with no
    // characters.
    const Case cases[] = {
        {"Ctrl+Z", tool.canvas, Qt::Key_Z, Qt::ControlModifier, {}, true, "z"},
        {"Ctrl+Shift+Z", tool.canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, {}, true, "Z"},
        {"Ctrl+D", tool.canvas, Qt::Key_D, Qt::ControlModifier, {}, true, "d"},
        {"Ctrl+S stays the menus'", tool.canvas, Qt::Key_S, Qt::ControlModifier, {}, false, ""},
        {"Backspace", tool.canvas, Qt::Key_Backspace, Qt::NoModifier, {}, true, "\x7f"},
        {"typing in the field", tool.field, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"), false, ""},
        {"Escape in the field", tool.field, Qt::Key_Escape, Qt::NoModifier, {}, true, ""},
    };
    for (const Case& c : cases) {
        c.focus->setFocus();
        settle();
        // Cleared after settling, so events caused by the focus change are not counted against the
        // key under test.
        tool.keys.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(c.focus, &press);
        ASSERT_EQ(tool.keys.size(), c.toTool ? 1u : 0u) << c.name;
        if (c.toTool) {
            EXPECT_EQ(tool.keys[0].characters, c.characters) << c.name;
        }
    }
    // Shows that the key was not merely kept from the tool but reached the field, and that it was
    // entered once.
    EXPECT_EQ(tool.field->text(), QStringLiteral("q")) << "the field lost what was typed";

    // A second window takes the activation away. The Ctrl+Z sent afterwards goes straight to the
    // first window's canvas, so it is the end of routing that keeps it from the tool, not a lack
    // of focus.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !tool.window->routing(); }, std::chrono::seconds(5)))
        << "the filter stayed after the window went to the background";
    tool.keys.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(tool.canvas, &press);
    EXPECT_TRUE(tool.keys.empty());

    // Back in front, Ctrl+W passes the tool by and closes the window.
    tool.window->activateWindow();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return tool.window->routing(); }, std::chrono::seconds(5)));
    tool.canvas->setFocus();
    // The handler would have claimed this key, so an empty `keys` proves that it was taken out
    // earlier. No unsaved-changes check is set on this tool, so the window closes without asking.
    QKeyEvent close(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(tool.canvas, &close);
    settle();
    EXPECT_TRUE(tool.keys.empty());
    EXPECT_FALSE(tool.window->isVisible());
    EXPECT_FALSE(tool.window->routing());
    EXPECT_EQ(tool.log, (std::vector<std::string>{"window close", "cancelled", "on close"}));
}

} // namespace
