// test-label: shell
// The tray application's pieces on the offscreen platform, and the start of
// application mode through the built program.
#include "Kestrand/Start/AppRequest.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Platform/MacKeyCodes.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Start/SessionKind.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Shell/QuitQuestion.hpp"
#include "Kestrand/ViewKit/Shelf.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/InterfaceLanguage.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRawFont>
#include <QSystemTrayIcon>
#include <QThread>

#include <xcb/xcb.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

// Checks the tray application from its pure decisions up to the built program. Tables of cases
// drive the functions that choose a session, parse requests, map keys and word the quit question;
// widget and delegate tests then run inside this process, and the last group starts the program as
// a child and reads its exit code and output. Delegates here have no kernel, and most get slots
// that record what reaches them, so the order of handle() and launch() can be observed. The helper
// runs three passes because handling one event may post another.
void processEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

using Language = KestTest::InterfaceLanguage;

} // namespace

TEST(SessionKind, FollowsTheDisplayVariables) {
    struct Case {
        SessionEnvironment environment;
        SessionKind kind;
        const char* platform;
    };
    // The first three strings are the X display, the Wayland socket and the session type. With an
    // X display, either Wayland sign alone is enough for xwayland; without one, only a named
    // socket gives wayland. An empty platform in the last column means that no platform is
    // proposed.
    const Case cases[] = {
        {{":0", "", "", ""}, SessionKind::x11, "xcb"},
        {{":0", "", "x11", ""}, SessionKind::x11, "xcb"},
        {{":0", "wayland-0", "", ""}, SessionKind::xwayland, "xcb"},
        {{":0", "", "wayland", ""}, SessionKind::xwayland, "xcb"},
        // The user's own platform choice holds.
        {{":0", "wayland-0", "wayland", "wayland"}, SessionKind::xwayland, ""},
        {{"", "wayland-0", "wayland", ""}, SessionKind::wayland, "wayland"},
        // A session typed wayland with no socket and no X server has nothing to show on.
        {{"", "", "wayland", ""}, SessionKind::none, ""},
        {{"", "", "", ""}, SessionKind::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.display + "|" + c.environment.waylandDisplay + "|" + c.environment.sessionType);
        EXPECT_EQ(decideSession(c.environment), c.kind);
        EXPECT_EQ(qtPlatformFor(c.kind, c.environment), c.platform);
    }
    EXPECT_TRUE(globalInputAvailable(SessionKind::x11));
    EXPECT_FALSE(globalInputAvailable(SessionKind::xwayland));
}

TEST(AppRequest, TakesFilesAsDataOnly) {
    KestTest::TempFolder folder;
    // Relative words are looked up in this folder and must exist there, which is why "missing.png"
    // is refused below while these names pass.
    folder.write("a b.png", "x");
    folder.write("사진.png", "x");
    folder.write("-dash.png", "x");
    using Kind = AppRequest::Kind;
    struct Case {
        std::vector<std::string> words;
        std::optional<AppRequest> request;
    };
    const fs::path f = folder.path();
    // The third case shows that paths are tidied as text: "/no/such/../file.png" becomes
    // "/no/file.png" although no such folder exists. A leading dash is refused even for a file
    // that exists, so "-dash.png" fails where "./-dash.png" opens it. An action may come without
    // files, but its name must be a known one.
    const Case cases[] = {
        {{}, AppRequest{}},
        {{"/tmp/x.png"}, AppRequest{Kind::open, "", {"/tmp/x.png"}}},
        // An absolute path need not exist yet: the running copy says what it cannot read.
        {{"/no/such/../file.png"}, AppRequest{Kind::open, "", {"/no/file.png"}}},
        {{"file:///tmp/a%20b.png"}, AppRequest{Kind::open, "", {"/tmp/a b.png"}}},
        {{"a b.png", "사진.png"}, AppRequest{Kind::open, "", {f / "a b.png", f / "사진.png"}}},
        {{"./-dash.png"}, AppRequest{Kind::open, "", {f / "-dash.png"}}},
        {{"-service", "convert", "a b.png"}, AppRequest{Kind::action, "convert", {f / "a b.png"}}},
        {{"-service", "collect"}, AppRequest{Kind::action, "collect", {}}},
        // Mistyped commands and foreign schemes stay errors.
        {{"Convert", "x"}, std::nullopt},
        {{"-dash.png"}, std::nullopt},
        {{"-service", "delete", "/tmp/x.png"}, std::nullopt},
        {{"-service"}, std::nullopt},
        {{"https://example.com/a.png"}, std::nullopt},
        {{"file://otherhost/a.png"}, std::nullopt},
        {{"missing.png"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.front() + " …" + std::to_string(c.words.size()));
        // The folder is passed in, so the working directory of the test process has no influence.
        EXPECT_EQ(parseAppRequest(c.words, f), c.request);
    }
}

TEST(AppRequest, AcceptsOnlyAbsolutePathsAndFileURLsFromOthers) {
    struct Case {
        const char* uri;
        std::optional<fs::path> file;
    };
    // Only the address itself is given, with no folder to resolve it against, so a relative path
    // has no meaning and is refused. Nothing is expanded as a shell would: "~/a.png" and "$(rm -rf
    // ~)" are merely texts that do not start with a slash. The percent escapes in the second case
    // are the UTF-8 bytes of "한".
    const Case cases[] = {
        {"/home/me/a.png", fs::path("/home/me/a.png")},
        {"file:///home/me/%ED%95%9C.png", fs::path("/home/me/한.png")},
        {"file://localhost/tmp/a.png", fs::path("/tmp/a.png")},
        {"a.png", std::nullopt},
        {"~/a.png", std::nullopt},
        {"$(rm -rf ~)", std::nullopt},
        {"", std::nullopt},
        {"smb://server/a.png", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptedFile(c.uri), c.file) << c.uri;
}

TEST(MacKeyCodes, MapKeysymsAndQtKeysOntoStoredCodes) {
    struct Case {
        std::uint32_t keysym;
        int qtKey;
        std::uint16_t code;
    };
    // Each row ties an X keysym and a Qt key to one stored code. Backspace and Delete are a pair
    // to watch: 0xff08 goes with 0x33, and 0xffff with 0x75.
    const Case cases[] = {
        {'a', Qt::Key_A, 0x00},
        {'u', Qt::Key_U, 0x20},
        {'5', Qt::Key_5, 0x17},
        {' ', Qt::Key_Space, 0x31},
        {0xff0d, Qt::Key_Return, 0x24},
        {0xff1b, Qt::Key_Escape, 0x35},
        {0xff08, Qt::Key_Backspace, 0x33},
        {0xffff, Qt::Key_Delete, 0x75},
        {0xffbe, Qt::Key_F1, 0x7A},
        {0xff51, Qt::Key_Left, 0x7B},
        {0xffeb, Qt::Key_Meta, 0x37},
        {0xffe9, Qt::Key_Alt, 0x3A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // All four directions are checked, since a code stored from one source must be found again
        // through the other. For 'u', both the keysym and Qt::Key_U give 0x20, and 0x20 gives both
        // of them back.
        EXPECT_EQ(MacKeyCodes::fromKeysym(c.keysym), c.code);
        EXPECT_EQ(MacKeyCodes::fromQtKey(c.qtKey), c.code);
        EXPECT_EQ(MacKeyCodes::keysym(c.code), c.keysym);
        EXPECT_EQ(MacKeyCodes::qtKey(c.code), c.qtKey);
    }
    // Capitals are the same key; the keypad's digits have codes of their own.
    EXPECT_EQ(MacKeyCodes::fromKeysym('U'), 0x20);
    EXPECT_EQ(MacKeyCodes::fromKeysym(0xffb5), 0x57);
    EXPECT_EQ(MacKeyCodes::fromKeysym(0x1234), std::nullopt);
    EXPECT_EQ(MacKeyCodes::fromQtKey(Qt::Key_unknown), std::nullopt);
    // Every code maps back onto itself through its keysym.
    for (int code = 0; code < 0x80; ++code) {
        if (auto sym = MacKeyCodes::keysym(static_cast<std::uint16_t>(code))) {
            EXPECT_EQ(MacKeyCodes::fromKeysym(*sym), code) << code;
        }
    }
}

TEST(X11Session, ModifierBitsFollowTheServersMapping) {
    struct Case {
        ModifierMap map;
        std::uint16_t mask;
        std::uint32_t flags;
    };
    // The first mask of the map is the bit that counts as option, the second the one that counts
    // as command; Shift and Control have fixed bits in X. In the last two cases command sits on
    // Mod3, so Mod3 yields the command flag and Mod4, the bit it had before, yields nothing.
    const Case cases[] = {
        {{XCB_MOD_MASK_1, XCB_MOD_MASK_4},
         XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT,
         ModifierFlags::option | ModifierFlags::shift},
        {{XCB_MOD_MASK_1, XCB_MOD_MASK_4},
         XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL,
         ModifierFlags::command | ModifierFlags::control},
        // Num Lock (Mod2 here) and Caps Lock are no modifiers of ours.
        {{XCB_MOD_MASK_1, XCB_MOD_MASK_4}, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK, 0},
        // A server that put Super on Mod3.
        {{XCB_MOD_MASK_1, XCB_MOD_MASK_3}, XCB_MOD_MASK_3, ModifierFlags::command},
        {{XCB_MOD_MASK_1, XCB_MOD_MASK_3}, XCB_MOD_MASK_4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.map.flags(c.mask), c.flags) << c.mask;
    // Without an X server every query is empty.
    X11Session none(false);
    EXPECT_FALSE(none.connected());
    EXPECT_EQ(none.queryPointer(), std::nullopt);
    EXPECT_FALSE(none.compositorRunning());
}

TEST(QuitQuestion, CountsDeskAndKernelJobs) {
    // The expected texts below are Korean, so the language has to be set before any question is
    // worded.
    Language korean("ko");
    EXPECT_EQ(quitQuestion(0, 0, 0), std::nullopt);
    struct Case {
        int desk, kernel, stalled;
        const char* message;
        const char* informative;
    };
    // The number in the message is the sum of desk and kernel jobs, so 1 and 2 give "3개". Stalled
    // jobs are not added: 0, 1 and 1 still give "1개", and only the explanation changes to mention
    // the one that does not answer.
    const Case cases[] = {
        {1, 2, 0, "파일을 변환하고 있어요 (3개)",
         "저장이 끝난 뒤 종료하는 것이 안전해요. 지금 종료하면 진행 중인 작업은 취소되고 결과가 저장되지 않아요."},
        {0, 1, 1, "파일을 변환하고 있어요 (1개)",
         "응답 없는 작업이 1개 있어요. 기다리거나, 작업을 취소하고 종료할 수 있어요. 취소한 작업의 결과는 저장되지 "
         "않아요."},
        {2, 0, 0, "파일을 변환하고 있어요 (2개)",
         "저장이 끝난 뒤 종료하는 것이 안전해요. 지금 종료하면 진행 중인 작업은 취소되고 결과가 저장되지 않아요."},
    };
    for (const Case& c : cases) {
        std::optional<QuitQuestion> question = quitQuestion(c.desk, c.kernel, c.stalled);
        // No question is a valid answer of the function, so its presence is asserted before the
        // fields are read.
        ASSERT_TRUE(question);
        EXPECT_EQ(question->message, c.message);
        EXPECT_EQ(question->informative, c.informative);
        EXPECT_EQ(question->wait, "기다리기");
        EXPECT_EQ(question->cancel, "작업 취소하고 종료");
    }
}

TEST(Shelf, EscHidesTheSamePanelAndScreenTopBypassesTheManager) {
    Shelf shelf;
    // The shelf owns the label as its parent. Finding the same pointer after hiding and showing
    // proves that the content was kept and not built again.
    QLabel* content = new QLabel("kept", &shelf);
    shelf.resize(200, 80);
    shelf.show();
    processEvents();
    // Esc closes the panel only when pressed without modifiers, so this one must leave it open.
    QKeyEvent shiftEsc(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    QApplication::sendEvent(&shelf, &shiftEsc);
    EXPECT_TRUE(shelf.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&shelf, &esc);
    EXPECT_FALSE(shelf.isVisible());
    shelf.show();
    EXPECT_EQ(shelf.findChild<QLabel*>(), content);

    EXPECT_FALSE(shelf.windowFlags() & Qt::X11BypassWindowManagerHint);
    shelf.setAllowsScreenTop(true);
    EXPECT_TRUE(shelf.windowFlags() & Qt::X11BypassWindowManagerHint);
    // Qt hides a visible widget when its window flags change, so setAllowsScreenTop() has to show
    // the panel again; without that it would vanish here.
    EXPECT_TRUE(shelf.isVisible());
    shelf.setAllowsScreenTop(false);
    EXPECT_FALSE(shelf.windowFlags() & Qt::X11BypassWindowManagerHint);
}

TEST(QtMainQueue, RunsOnTheMainThreadAndDropsCallsOfAGoneContext) {
    auto context = std::make_unique<QObject>();
    // The queue receives a plain pointer and does not own the context, which the second half of
    // the test destroys while the queue lives on.
    QtMainQueue queue(context.get());
    QThread* ran = nullptr;
    int calls = 0;
    std::thread worker([&] {
        queue.post([&] {
            ran = QThread::currentThread();
            ++calls;
        });
    });
    worker.join();
    // The worker has been joined, so the call was posted, yet it must not run before this thread
    // processes events.
    EXPECT_EQ(calls, 0);
    processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ran, QApplication::instance()->thread());

    // This call is already queued when its context is destroyed, and Qt discards events waiting
    // for an object that is gone.
    queue.post([&] { ++calls; });
    context.reset();
    processEvents();
    // Posting after the context is gone must be harmless too, so the queue has to notice the loss
    // and not use the old pointer.
    queue.post([&] { ++calls; });
    processEvents();
    EXPECT_EQ(calls, 1);
}

namespace {

// A delegate over slots that record what reached them; no kernel.
struct Recorded {
    std::vector<AppDelegate::Files> collected;
    // One entry per entry of collected, taken at the moment of the call, because a window shown a
    // moment later would look the same afterwards.
    std::vector<bool> windowShownAtCollect;
    std::vector<AppDelegate::Files> menus;
    int exits = 0;
    // Set after the delegate is constructed, since the delegate needs the slots first. The collect
    // slot reads it when it is called, so it must be set before launch() or handle().
    AppDelegate* delegate = nullptr;

    // The slots capture this object's address, so it must stay in place and outlive the delegate
    // that holds them.
    AppDelegate::Slots slots() {
        AppDelegate::Slots slots;
        slots.collect = [this](const AppDelegate::Files& files) {
            collected.push_back(files);
            windowShownAtCollect.push_back(delegate->workspace() && delegate->workspace()->isVisible());
        };
        slots.presentMenu = [this](const AppDelegate::Files& files, QPoint, QScreen*) { menus.push_back(files); };
        slots.exitApplication = [this] { ++exits; };
        return slots;
    }
};

} // namespace

TEST(AppDelegate, CollectsStartFilesOnceAfterTheWindowShows) {
    KestTest::IsolatedHome home;
    Recorded recorded;
    AppDelegate delegate(nullptr, SessionKind::x11, recorded.slots());
    recorded.delegate = &delegate;
    // Before launch() requests are only held. The opened file and the collect action's file end in
    // one list, in the order they arrived.
    delegate.handle({AppRequest::Kind::open, "", {"/tmp/a.png"}});
    delegate.handle({AppRequest::Kind::action, "collect", {"/tmp/b.png"}});
    EXPECT_TRUE(recorded.collected.empty());
    delegate.launch();
    // The second launch must change nothing: a repeated hand-over would make two entries in the
    // list below.
    delegate.launch();
    ASSERT_EQ(recorded.collected.size(), 1u);
    EXPECT_EQ(recorded.collected[0], (AppDelegate::Files{"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_TRUE(recorded.windowShownAtCollect[0]);

    // A window put away (closed beside a tray) comes back, the same one, with a later start.
    WorkspaceWindow* window = delegate.workspace();
    EXPECT_EQ(window->QWidget::size(), QSize(1080, 700));
    EXPECT_EQ(window->minimumSize(), QSize(880, 560));
    window->hide();
    processEvents();
    EXPECT_FALSE(window->isVisible());
    // A request without files only brings the window back. It adds no entry, as the count of two
    // after the next request confirms.
    delegate.handle({});
    EXPECT_EQ(delegate.workspace(), window);
    EXPECT_TRUE(window->isVisible());
    delegate.handle({AppRequest::Kind::open, "", {"/tmp/c.png"}});
    ASSERT_EQ(recorded.collected.size(), 2u);
    EXPECT_EQ(recorded.collected[1], (AppDelegate::Files{"/tmp/c.png"}));

    // Nothing pending: quitting asks nothing.
    delegate.quit();
    EXPECT_EQ(recorded.exits, 1);
}

TEST(AppDelegate, AFileManagerActionThatStartedTheApplicationRunsOnceItIsUp) {
    KestTest::IsolatedHome home;
    Recorded recorded;
    AppDelegate::Slots slots = recorded.slots();
    std::vector<std::pair<std::string, AppDelegate::Files>> actions;
    std::vector<std::pair<std::string, std::string>> failures;
    // The slot returns nothing when it accepts an action, and the reason as text when it declines.
    // Here an empty file list is what makes it decline.
    slots.service = [&](const std::string& action, const AppDelegate::Files& files) -> std::optional<std::string> {
        actions.emplace_back(action, files);
        if (files.empty()) return std::string("nothing to do");
        return std::nullopt;
    };
    slots.showFailure = [&](const std::string& source, const std::string& message) {
        failures.emplace_back(source, message);
    };
    AppDelegate delegate(nullptr, SessionKind::x11, std::move(slots));
    recorded.delegate = &delegate;
    // No window is up yet, so handle() returns nothing even for the action that will be declined.
    // The refusal becomes known only during launch(), when there is no caller left to answer, and
    // so it goes to showFailure.
    EXPECT_EQ(delegate.handle({AppRequest::Kind::action, "convert", {"/tmp/a.pdf"}}), std::nullopt);
    EXPECT_EQ(delegate.handle({AppRequest::Kind::action, "convert", {}}), std::nullopt);
    EXPECT_TRUE(actions.empty());
    delegate.launch();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], (std::pair<std::string, AppDelegate::Files>{"convert", {"/tmp/a.pdf"}}));
    // Not on the desk: the action had files of its own.
    EXPECT_TRUE(recorded.collected.empty());
    // A declined one shows on a card; later ones answer their sender as well.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, KestCore::L10n::t("services.source"));
    EXPECT_EQ(failures[0].second, "nothing to do");
    // Once launched, the action runs inside handle(), so its refusal is returned directly. The
    // card is shown as well, which raises the count to two.
    EXPECT_EQ(delegate.handle({AppRequest::Kind::action, "choose", {}}), std::optional<std::string>("nothing to do"));
    EXPECT_EQ(failures.size(), 2u);
}

TEST(AppDelegate, AppearanceIsLightUnlessChosen) {
    struct Case {
        std::optional<std::string> stored;
        bool dark;
    };
    // The offscreen platform has no portal, so "the system's" is light here.
    const Case cases[] = {{std::nullopt, false}, {"라이트", false}, {"다크", true}, {"시스템", false}};
    for (const Case& c : cases) {
        KestTest::IsolatedHome home;
        // Written into the case's own home before the delegate exists, so that the launch finds
        // it. The case without a value writes nothing, which tests the default.
        if (c.stored) KestCore::UserDefaults::write(KestCore::Json{{"appearance", *c.stored}});
        Recorded recorded;
        AppDelegate delegate(nullptr, SessionKind::x11, recorded.slots());
        recorded.delegate = &delegate;
        delegate.launch();
        const QColor window = delegate.workspace()->palette().color(QPalette::Window);
        // Lightness runs from 0 to 255, so 128 splits it in the middle and the test does not
        // depend on exact theme colours.
        EXPECT_EQ(window.lightness() < 128, c.dark) << c.stored.value_or("(none)");
    }
}

TEST(AppDelegate, PresentCursorNeedsFiles) {
    KestTest::IsolatedHome home;
    Recorded recorded;
    AppDelegate delegate(nullptr, SessionKind::x11, recorded.slots());
    recorded.delegate = &delegate;
    // An empty list must not open a menu. The count of one after the second call shows that only
    // the call with a file got through.
    delegate.presentCursor({});
    EXPECT_TRUE(recorded.menus.empty());
    delegate.presentCursor({"/tmp/a.png"});
    ASSERT_EQ(recorded.menus.size(), 1u);
}

TEST(ApplicationMode, WithoutADisplaySaysSoAndEnds) {
    KestTest::IsolatedHome home;
    // A plain start, a file and a file manager's action all need a display, so each must end the
    // same way: exit code 1, nothing on standard output and a single line on standard error.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, {"/tmp/a.png"}, {"-service", "convert"}}) {
        KestTest::ProgramResult result = KestTest::runProgram(words);
        EXPECT_EQ(result.exit, 1);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("`Kestrand convert`"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // A display that is named but not there, or a Wayland socket that is gone: our message, not Qt's abort.
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"DISPLAY", ":7777"}, {"WAYLAND_DISPLAY", "gone-0"}}) {
        // This program runs offscreen; the child must choose its platform itself.
        KestTest::ProgramResult result = KestTest::runProgram({}, {}, {{name, value}, {"QT_QPA_PLATFORM", ""}});
        EXPECT_EQ(result.exit, 1) << name;
        EXPECT_NE(result.err.find("`Kestrand convert`"), std::string::npos) << result.err;
    }
    // Unknown words stay the command line's error, display or not.
    KestTest::ProgramResult unknown = KestTest::runProgram({"Convert", "x"});
    // Code 2 marks words that could not be understood, and so differs from the 1 of a missing
    // display.
    EXPECT_EQ(unknown.exit, 2);
}

TEST(ApplicationMode, ConvertNeverLoadsQt) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder out;
    // With LD_DEBUG set to files, the dynamic loader records every library it opens. This catches
    // one loaded later through dlopen() as well, which a look at the program's link list would
    // miss.
    KestTest::ProgramResult result = KestTest::runProgram(
        {"convert", KEST_SOURCE_DIR "/Examples/sample.jpg", "--to", "webp", "-o", out.path().string()}, {},
        {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (out.path() / "loads").string()}});
    EXPECT_EQ(result.exit, 0) << result.err;
    std::string loads;
    // The loader adds the process id to the given name, so logs are found by their prefix. That
    // also takes in the logs of child processes and skips the converted picture in the same
    // folder.
    for (const auto& entry : fs::directory_iterator(out.path()))
        if (entry.path().filename().string().rfind("loads", 0) == 0) loads += KestTest::readText(entry.path());
    // The loader did write its log.
    EXPECT_NE(loads.find("libc.so.6"), std::string::npos);
    // The log is searched for the library names as text, so one attempt to open such a file is
    // enough to fail.
    EXPECT_EQ(loads.find("libQt6"), std::string::npos);
    EXPECT_EQ(loads.find("kestrand-app.so"), std::string::npos);
}

TEST(SymbolIcons, TheFontDrawsEveryTableEntry) {
    const QString family = SymbolIcons::fontFamily();
    // An empty family name means that no font was loaded. Going on would let Qt substitute another
    // font, and the glyph checks would then describe the wrong one.
    ASSERT_FALSE(family.isEmpty()) << "the icon font did not load (fonts-material-design-icons-iconfont)";
    QFont font(family);
    font.setPixelSize(24);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    for (const IconTable::Icon& icon : IconTable::all())
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(icon.codepoint))) << std::string(icon.symbol);
    // Drawn in the tint asked for, on transparency.
    const QImage image = SymbolIcons::draw(IconTable::glyph("circle.circle"), QColor(200, 0, 0), 32).toImage();
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are compared, because the smoothed edge of the shape is
            // partly transparent.
            if (pixel.alpha() == 255) tinted += pixel.red() == 200 && pixel.green() == 0 ? 1 : 0;
        }
    // A low bound is enough to show that something was drawn in the tint, without fixing the exact
    // shape of the glyph.
    EXPECT_GT(tinted, 50);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(AppDelegate, FolderQuestionAnswersOnceWithTheChosenFolderOrNone) {
    KestTest::IsolatedHome home;
    Language korean("ko");
    KestTest::TempFolder chosen;
    struct Case {
        bool accept;
        std::optional<fs::path> answer;
    };
    const Case cases[] = {{false, std::nullopt}, {true, chosen.path()}};
    for (const Case& c : cases) {
        AppDelegate delegate(nullptr, SessionKind::x11);
        KestCore::Preset preset;
        preset.name = "사진 모으기";
        std::vector<std::optional<fs::path>> answers;
        // The call returns with the dialog still open, and the answer comes later through the
        // callback. The list would also reveal a second answer.
        delegate.askFolder(preset, [&](const std::optional<fs::path>& folder) { answers.push_back(folder); });
        QFileDialog* dialog = nullptr;
        // The delegate does not hand out its dialog, so it is searched among the top-level
        // windows. The check for visibility passes over a closed dialog that may remain from the
        // case before.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "사진 모으기 · 저장할 폴더를 고르세요");
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept).toStdString(), "여기에 저장");
        EXPECT_FALSE(dialog->isModal());
        if (c.accept) {
            dialog->setDirectory(QString::fromStdString(chosen.path().string()));
            // accept() is protected in QFileDialog, so it is called by name through Qt's
            // meta-object system.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        processEvents();
        // Exactly one answer is required on both paths: rejecting yields no folder, while
        // accepting yields the directory the dialog was set to.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.answer);
    }
}
