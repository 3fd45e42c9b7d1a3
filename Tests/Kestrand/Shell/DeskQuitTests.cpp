// test-label: desk
// Quitting while a desk job runs a real outside program: the question counts
// it, and ending stops the program and leaves no staging folder or result.
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestTest::pumpUntil;

// Our ffmpeg children whose command line names the input (not the engines' probes).
int ffmpegReading(const std::string& input) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Processes are the entries of /proc whose names are all digits; names such as "self" are
        // skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read, in which case there is no line and
        // it is passed over.
        if (!std::getline(stat, line)) continue;
        // The program name stands in parentheses and may itself hold a ")", so the last one ends
        // it. In "4312 (ffmpeg) S 4300" the brackets are at 5 and 12, which cuts out the 6
        // characters from 6 on.
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.substr(line.find('(') + 1, close - line.find('(') - 1) != "ffmpeg")
            continue;
        // Skipping the bracket and the space after it leaves "S 4300": the state, then the
        // parent's process id.
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid()) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        // The arguments are separated by zero bytes, which this read keeps, so a name within one
        // argument is still found. An ended child that has not been reaped has an empty command
        // line and is not counted.
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (arguments.find(input) != std::string::npos) ++count;
    }
    return count;
}

// Matches only the start of the text because the number of jobs follows it. The words are Korean,
// so the language must be set before the question is made.
QMessageBox* openQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->text().startsWith(QStringLiteral("파일을 변환하고 있어요")))
            return box;
    return nullptr;
}

} // namespace

TEST(DeskQuitting, EndingWithADeskJobStopsItsProgramAndLeavesNothingBehind) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::IsolatedHome home;
    const std::string language = KestCore::L10n::language();
    // The question, its button and the job's label are compared with Korean literals below; the
    // former language is put back at the end.
    KestCore::L10n::setLanguage("ko");
    KestCore::RecipeSetup::install();
    KestTest::TempFolder folder;
    const fs::path input = folder / "데스크 영상.mp4";
    // Thirty seconds at 30 frames make 900 frames: quick to write with this preset, but enough
    // work for the AV1 run to be still going when the quit comes.
    ASSERT_EQ(KestTest::runShell("ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=30 -t 30 -c:v libx264 "
                                 "-preset ultrafast " + KestTest::quoted(input))
                  .status,
              0);

    // Declared ahead of the desk and the kernel, whose queues both point to it, so it outlives
    // them.
    QObject context;
    KestCore::Desk desk({std::make_shared<QtMainQueue>(&context), folder / "defaults.json", {}, {}});
    desk.submit({input}, *KestCore::Recipe::find("video-av1"), desk.options());
    // Quitting has to meet a program that is really running, not a job still being prepared, so
    // the test waits for the process itself.
    ASSERT_TRUE(pumpUntil([&] { return ffmpegReading(input.filename().string()) > 0; }, std::chrono::seconds(60)));

    auto kernel = AppKernel::create(AppKernel::standardParts(std::make_shared<QtMainQueue>(&context)));
    // Counts the exits instead of leaving, so the test process lives on to look at what remains.
    int exits = 0;
    AppDelegate::Slots slots;
    slots.deskPending = [&desk] { return desk.pending(); };
    slots.stopDesk = [&desk] { desk.stopAll(); };
    slots.exitApplication = [&] { ++exits; };
    AppDelegate delegate(kernel, SessionKind::x11, std::move(slots));

    delegate.quit();
    // The question is looked up right after quit() returns, so quit() must show it without
    // blocking until an answer comes.
    QMessageBox* question = openQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text().toStdString(), "파일을 변환하고 있어요 (1개)");
    QAbstractButton* cancel = nullptr;
    // The button is found by its visible text; if the wording changes, cancel stays null and the
    // assertion below stops the test.
    for (QAbstractButton* button : question->buttons())
        if (button->text().toStdString() == "작업 취소하고 종료") cancel = button;
    ASSERT_TRUE(cancel);
    cancel->click();
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
    // There is no wait here: by the time the exit is asked for, the program must already have
    // ended, since nobody would be left to stop it afterwards.
    EXPECT_EQ(ffmpegReading(input.filename().string()), 0);
    // The run's end still reaches the desk: cancelled, nothing beside the input.
    ASSERT_TRUE(pumpUntil([&] { return desk.pending() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(desk.jobs().front().label, "취소됨");
    // The whole listing is compared, so a leftover staging folder, a partial result or a defaults
    // file would each fail it.
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"데스크 영상.mp4"});
    KestCore::L10n::setLanguage(language);
}
