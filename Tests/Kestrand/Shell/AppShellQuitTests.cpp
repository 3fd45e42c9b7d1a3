// test-label: shell
// Quitting while a real conversion runs: the question, waiting, and ending
// with every outside program stopped and no partial result left.
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/TerminationSignals.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"

#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/RunningConversion.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

using KestTest::pumpUntil;

using KestTest::ffmpegChildren;
using KestTest::openQuestion;
using KestTest::RunningConversion;

} // namespace

// Runs real conversions under an AppDelegate and follows them through the ways the application can
// end: the question with its two answers, and SIGTERM, which asks nothing. Replacing the
// exitApplication slot with a counter lets the process live on, so the tests can look for leftover
// ffmpeg children, files and folders after the exit call. A further test uses the same delegate
// without a conversion, to check on which thread library changes arrive and how a failed save is
// reported.
TEST(Quitting, WithAnFfmpegJobAsksThenStopsEverything) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::IsolatedHome home;
    const std::string language = KestCore::L10n::language();
    KestCore::L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    RunningConversion running(folder / "긴 영상.mp4");
    ASSERT_TRUE(running.kernel);
    const auto& kernel = running.kernel;
    const fs::path& input = running.input;

    int exits = 0;
    AppDelegate::Slots slots;
    slots.exitApplication = [&] { ++exits; };
    AppDelegate delegate(kernel, SessionKind::x11, std::move(slots));
    delegate.launch();

    // Esc is the first button: everything goes on.
    delegate.quit();
    // quit() returns while the question is still open, so the test can look the box up and answer
    // it.
    QMessageBox* question = openQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text().toStdString(), "파일을 변환하고 있어요 (1개)");
    EXPECT_EQ(question->defaultButton()->text().toStdString(), "기다리기");
    // The event goes straight to the box, so the result does not depend on which window has the
    // keyboard focus.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(question, &esc);
    EXPECT_TRUE(pumpUntil([] { return !openQuestion(); }, std::chrono::seconds(5)));
    EXPECT_EQ(exits, 0);
    // Closing the question is not enough: the ffmpeg process for this input must still run, and
    // the kernel must still count its job.
    EXPECT_GT(ffmpegChildren(input.filename().string()), 0);
    EXPECT_EQ(kernel->pending(), 1);

    // Asked again; the second button ends it all.
    delegate.quit();
    // Looked up afresh, because the pointer from the first round belongs to a question that has
    // closed.
    question = openQuestion();
    ASSERT_TRUE(question);
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text().toStdString() == "작업 취소하고 종료") cancel = button;
    ASSERT_TRUE(cancel);
    cancel->click();
    QApplication::processEvents();
    // Nothing is polled from here on: after one round of events the exit call has been made and
    // the programs must already be gone, not merely be told to stop.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(ffmpegChildren(), 0);
    // Nothing beside the input, finished or not, and no work folder left
    // (the engines' own cache files may stay).
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"긴 영상.mp4"});
    const fs::path cache = home.path() / ".cache/Kestrand";
    std::vector<std::string> left;
    // The iterator throws on a path that does not exist, and a run may leave no cache folder at
    // all.
    if (fs::exists(cache))
        for (const auto& entry : fs::recursive_directory_iterator(cache))
            if (entry.is_directory()) left.push_back(entry.path().string());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    KestCore::L10n::setLanguage(language);
}

TEST(AppDelegateLibrary, ChangesHopToTheMainThreadAndSaveFailuresShowACard) {
    KestTest::IsolatedHome home;
    const std::string language = KestCore::L10n::language();
    KestCore::L10n::setLanguage("ko");
    if (!KestCore::MainQueue::main()) KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    // Calls posted to the kernel's queue run on the thread of this object. It is declared before
    // the kernel and so outlives it.
    QObject context;
    auto kernel = AppKernel::create(AppKernel::standardParts(std::make_shared<QtMainQueue>(&context)));
    std::vector<std::thread::id> reloads;
    std::vector<std::pair<std::string, std::string>> failures;
    AppDelegate::Slots slots;
    slots.reloadLibrary = [&](const KestCore::Library&) { reloads.push_back(std::this_thread::get_id()); };
    slots.showFailure = [&](const std::string& source, const std::string& message) {
        failures.emplace_back(source, message);
    };
    AppDelegate delegate(kernel, SessionKind::x11, std::move(slots));
    delegate.launch();

    // Joining first means that update() has returned on the worker. An empty list then shows that
    // the change was queued for the main thread, not delivered on the worker, and the vector needs
    // no lock.
    std::thread([&] { kernel->library()->update([](KestCore::Library& library) { library.presets.clear(); }); }).join();
    EXPECT_TRUE(reloads.empty());
    ASSERT_TRUE(pumpUntil([&] { return !reloads.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(reloads.front(), std::this_thread::get_id());

    // A library file that cannot be written: the answer is not kept, and the user is told.
    const fs::path file = kernel->library()->file();
    fs::remove(file);
    // A folder with something in it now has the library file's name, so it can be neither opened
    // for writing nor replaced by renaming a file over it. This does not rely on permissions,
    // which root would bypass.
    fs::create_directories(file / "blocked");
    delegate.saveAnswer({}, "img-jpg");
    // The failure is reported within saveAnswer() itself: no events are processed in between.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "프리셋");
    // rfind() with position 0 tests for a prefix only. The reason that follows it is left open.
    EXPECT_EQ(failures[0].second.rfind("프리셋을 저장하지 못했어요: ", 0), 0u) << failures[0].second;
    KestCore::L10n::setLanguage(language);
}

TEST(Quitting, TermSignalStopsTheJobsProgramsWithoutAsking) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    RunningConversion running(folder / "signal.mp4");
    ASSERT_TRUE(running.kernel);
    const auto& kernel = running.kernel;

    int exits = 0;
    AppDelegate::Slots slots;
    slots.exitApplication = [&] { ++exits; };
    AppDelegate delegate(kernel, SessionKind::x11, std::move(slots));
    delegate.launch();
    // This process takes the one signal the handler turns into a call; a second would end it.
    TerminationSignals::install([&] { delegate.terminate(); });
    ::kill(::getpid(), SIGTERM);
    // The call to terminate() arrives while events are pumped, not inside kill(), hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return exits == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(openQuestion());
    EXPECT_EQ(ffmpegChildren(), 0);
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"signal.mp4"});
}
