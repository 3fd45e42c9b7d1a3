// test-label: shell-actions-x11
// The retry's password question on a virtual display under openbox, answered
// with xdotool, and a failed conversion of a locked PDF run again through a
// real kernel with the password typed there. Screenshots under
// build/test-artefacts/shell-actions-x11/.
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Shell/RetryPassword.hpp"
#include "Kestrand/Shell/ShellActions.hpp"

#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include "QtSupport/AppDesktop.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/PdfFixtures.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KestCore;
using namespace std::chrono_literals;
using Kestrand::AppKernel;
namespace ShellActions = Kestrand::ShellActions;

namespace {

// Gives back the command's standard output; its exit status is dropped, so callers judge by the
// text or by what shows on screen.
std::string run(const std::string& command) { return KestTest::runShell(command).out; }

// Answers the next question from another thread, since the question holds
// the main thread: waits for its window, types `text` (ASCII: xdotool's
// remapped keys for other letters can reach the window unmapped), takes the
// screen and presses `key`.
class Answer {
public:
    // The thread starts at once, so an Answer has to be built before the question is asked. The
    // strings are moved into the closure and do not depend on the caller's arguments, but `this`
    // is captured, so the object must stay where it is until the thread ends.
    Answer(std::string text, std::string key, fs::path shot = {}) {
        thread_ = std::thread([this, text = std::move(text), key = std::move(key), shot = std::move(shot)] {
            std::string window;
            // Gives up after 30 seconds without a window and leaves shown_ false, which the tests
            // report as a question that never showed.
            if (!KestTest::eventually(
                    [&] { return !(window = KestTest::AppDesktop::visibleWindow("^Kestrand$")).empty(); }, 30s))
                return;
            // --sync waits until the window is active, so the keys that follow go to the question
            // and not to whatever had the focus before.
            run("xdotool windowactivate --sync " + window + " 2>/dev/null");
            if (!text.empty()) run("xdotool type --delay 30 " + KestTest::quoted(text));
            // Taken after typing and before the key, because the key closes the question.
            if (!shot.empty()) run("import -window root " + KestTest::quoted(shot));
            run("xdotool key " + key);
            shown_ = true;
        });
    }
    // A std::thread destroyed while joinable ends the program, and this one still uses the
    // object's members, so leaving the scope waits for it, also when an assertion returns early.
    ~Answer() {
        if (thread_.joinable()) thread_.join();
    }
    // Joins before reading, so the result is final and not a glimpse of a thread still typing.
    // True means the window was found and the key was sent; which answer came of it is for the
    // caller to check. A second call skips the join.
    bool shown() {
        if (thread_.joinable()) thread_.join();
        return shown_;
    }

private:
    // Default-constructed here and assigned in the constructor's body, by which time shown_ is
    // initialised as well; the thread therefore never writes to a member that is not there yet.
    std::thread thread_;
    std::atomic<bool> shown_{false};
};

fs::path shot(const std::string& name) { return KestTest::artefact("shell-actions-x11", name); }

} // namespace

// Each row opens one real question and compares what askRetryPassword returns. The window manager
// has to be ready first, since the answering thread relies on it to activate the window.
TEST(RetryPasswordX11, TheTypedPasswordIsTheAnswerAndDecliningGivesNone) {
    KEST_REQUIRE_X11_DESKTOP();
    KestTest::AppDesktop::Desktop desktop;
    ASSERT_TRUE(desktop.managerReady()) << KestTest::AppDesktop::windows();
    struct Case {
        const char* language;
        const char* what;
        const char* text;
        const char* key;
        std::optional<std::string> answer;
    };
    // A password comes back exactly as typed, spaces included. Escape discards it even when text
    // was entered: "s3cret" followed by Escape gives nullopt, not "s3cret".
    const Case cases[] = {
        {"ko", ShellActions::pdfPassword, "key 7 door", "Return", "key 7 door"},
        {"ko", ShellActions::archivePassword, "s3cret", "Escape", std::nullopt},
        // "다시 실행" with nothing typed is no answer.
        {"ko", ShellActions::pdfPassword, "", "Return", std::nullopt},
        {"en", ShellActions::pdfPassword, "s3cret", "Return", "s3cret"},
        {"ja", ShellActions::archivePassword, "s3cret", "Return", "s3cret"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.what + " " + c.key);
        KestTest::InterfaceLanguage language(c.language);
        // The counter keeps rows of the same language apart: the first two pictures are
        // password-ko-1.png and password-ko-2.png.
        const std::string name = std::string("password-") + c.language + "-" + std::to_string(++n) + ".png";
        // Must come before the call below, which holds this thread until the question is closed.
        Answer answer(c.text, c.key, shot(name));
        const std::optional<std::string> typed = Kestrand::askRetryPassword(c.what, nullptr);
        ASSERT_TRUE(answer.shown()) << "no question showed";
        EXPECT_EQ(typed, c.answer);
    }
}

// Takes one locked PDF through three steps on the same kernel: a run with a wrong password that
// leaves a history entry, a retry that is declined, and a retry that is answered. Both retries
// start from the same entry, so declining must not use it up.
TEST(RetryPasswordX11, ALockedPdfThatFailedRunsAgainWithThePasswordTypedOnce) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::AppDesktop::Desktop desktop;
    ASSERT_TRUE(desktop.managerReady()) << KestTest::AppDesktop::windows();
    KestTest::InterfaceLanguage korean("ko");
    KestTest::TempFolder temp;
    const std::string password = "kestrel-7741";
    fs::create_directories(temp / "in");
    const fs::path plain = KestTest::Pdf::page(temp, "plain.pdf", "one");
    // In qpdf's argument order the first value is the user password, the one needed to open the
    // file, then come the owner password "o" and the 256-bit key length.
    const fs::path locked = KestTest::Pdf::changed(temp, "in/잠긴 문서.pdf", plain, "--encrypt " + password + " o 256 --");

    auto main = std::make_shared<ManualMainQueue>();
    auto kernel = KestTest::kernelIn(temp / "app", main);
    // Waiting for the end is not enough: what the kernel posted to the main queue runs in
    // runPending, and the history and job list are read straight after this returns. An empty
    // result means there was no snapshot to give, so callers assert on it first.
    const auto finish = [&](const JobID& id) {
        const std::optional<JobSnapshot> done = kernel->queue()->waitForEnd(id);
        main->runPending();
        return done;
    };

    // The first run had the wrong password: it fails, and its entry keeps only that one is needed.
    JobRequest first;
    first.preset = KestTest::convertPreset("png");
    first.preset.options.pdf = PDFOptions{};
    // Unlike the right password in every part, so that the search at the end can tell which of the
    // two was written to a file.
    first.preset.options.pdf->password = "wrong-9313";
    first.files = {locked};
    const std::optional<JobSnapshot> failed = finish(kernel->submit(first));
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->files.size(), 1u);
    ASSERT_EQ(failed->files[0].state, FileState::failed) << failed->files[0].message.value_or("");
    ASSERT_EQ(kernel->history()->entries().size(), 1u);
    const HistoryEntry entry = kernel->history()->entries().front();
    ASSERT_TRUE(entry.retrySettings);
    EXPECT_TRUE(entry.retrySettings->needsPDFPassword);

    // Wires the actions to the real kernel and the real question. The closures hold references to
    // locals of this test, which is enough because retry is called while they are all in scope.
    ShellActions::Parts actions;
    actions.library = [&] { return kernel->library()->library(); };
    actions.run = [&](const std::string& id, const ShellActions::Files& files) { kernel->run(id, files, std::nullopt); };
    actions.submit = [&](JobRequest request, ShellActions::Completion completion) {
        kernel->submit(std::move(request), std::move(completion));
    };
    actions.askPassword = [](const std::string& what) { return Kestrand::askRetryPassword(what, nullptr); };
    std::vector<std::string> failures;
    actions.showFailure = [&](const std::string&, const std::string& message) { failures.push_back(message); };

    // Declined: nothing runs.
    {
        // The block ends the answering thread before the next Answer starts; two at once would
        // both wait for a window of the same title.
        Answer answer("", "Escape");
        ShellActions::retry(entry, actions);
        ASSERT_TRUE(answer.shown());
    }
    main->runPending();
    // The one job is still the first, failed run.
    EXPECT_EQ(kernel->jobs().size(), 1u);

    // The right password converts the page beside the input.
    {
        Answer answer(password, "Return", shot("password-retry-ko.png"));
        ShellActions::retry(entry, actions);
        ASSERT_TRUE(answer.shown());
    }
    // The retry has submitted its job by the time it returns, and the newest job is the last in
    // the list.
    ASSERT_EQ(kernel->jobs().size(), 2u);
    const std::optional<JobSnapshot> again = finish(kernel->jobs().back().id);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->files.size(), 1u);
    EXPECT_EQ(again->files[0].state, FileState::done) << again->files[0].message.value_or("");
    ASSERT_FALSE(again->files[0].outputs.empty());
    // The output belongs in the input's folder, not under the application's own. Error text from
    // identify is merged into the result, so an unreadable picture shows its reason in the failed
    // comparison.
    for (const fs::path& output : again->files[0].outputs) {
        EXPECT_EQ(output.parent_path(), temp / "in");
        EXPECT_EQ(run("identify -format %m " + KestTest::quoted(output) + " 2>&1"), "PNG") << output;
    }
    EXPECT_TRUE(failures.empty());

    // Neither password was written anywhere the application keeps files.
    for (const auto& file : fs::recursive_directory_iterator(temp / "app")) {
        if (!file.is_regular_file()) continue;
        const std::string text = KestTest::readText(file.path());
        EXPECT_EQ(text.find(password), std::string::npos) << file.path();
        EXPECT_EQ(text.find("wrong-9313"), std::string::npos) << file.path();
    }
    kernel->shutdown();
}
