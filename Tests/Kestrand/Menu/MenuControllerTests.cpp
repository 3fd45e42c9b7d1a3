// test-label: menu
// The menu controller over a real panel on Qt's offscreen platform and a kernel whose jobs
// wait: what a choice answers, how the ring follows the job, and who is told when it ends.
#include "../Kernel/MenuKernelHarness.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Panel/MenuController.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace KestTest::MenuKernel;
using Kestrand::MenuController;
using Kestrand::MenuPanel;
using Kestrand::MenuSurfaceView;
using Kestrand::SessionKind;
using MenuKit::MenuFace;
using MenuKit::MenuHit;

// Runs the event loop until the condition holds or two seconds pass.
bool eventually(const std::function<bool()>& condition) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events. The events may change what the condition reads, so it is asked again
    // after each batch of at most 10 ms.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 2000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The trace goes to a file of this test's own.
class Trace {
public:
    // TMPDIR is redirected before the log is switched on, and the destructor switches the log off
    // before putting it back. Tests declare their Trace ahead of the Fixture, so the log is
    // already on while the controller is built and still on while it is destroyed.
    Trace() {
        const char* saved = std::getenv("TMPDIR");
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv that follows.
        if (saved) saved_ = saved;
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
        InteractionLog::switchOn(true);
    }
    ~Trace() {
        InteractionLog::switchOn(false);
        // A variable that was not set before is removed again, not left behind as an empty one.
        if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // Keeps each line from the word "menu" on, dropping what stands before it, so tests can
    // compare whole strings such as "menu choose to-png files=1". Lines with "menu present" are
    // left out, so opening a menu adds nothing to the result.
    std::vector<std::string> menuLines() const {
        std::vector<std::string> out;
        std::ifstream in(InteractionLog::file());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(" menu ");
            if (at != std::string::npos && line.find("menu present") == std::string::npos)
                out.push_back(line.substr(at + 1));
        }
        return out;
    }

private:
    KestTest::TempFolder folder_;
    std::optional<std::string> saved_;
};

// Member order matters: settings reads a path from k, and controller is built from both k and
// settings. Destruction runs the other way, so the controller goes first.
struct Fixture {
    Kernel k;
    InterfaceSettings settings{k.home.path() / "defaults.json", Kestrand::recipeCatalogue()};
    MenuController controller{k.kernel, settings, nullptr, SessionKind::none};

    Fixture() {
        // Replaces the library's presets and profiles, so that indices are fixed: for jpg the
        // front face holds to-png, to-gif and the group g, in that order, and the back face holds
        // to-png alone.
        k.library([](Library& l) {
            l.presets.clear();
            l.profiles.clear();
            l.presets.push_back(convertTo("to-png", "png"));
            Preset off = convertTo("to-gif", "gif");
            l.presets.push_back(off);
            l.presets.push_back(groupOf("g", {"to-png"}));
            l.profiles.push_back(profileFor("jpg", {"to-png", "to-gif", "g"}, {"to-png"}));
        });
        controller.savedLook = [] { return std::nullopt; };
    }
    MenuSurfaceView& open(bool back = false) {
        controller.present({k.file("a.jpg")}, QPoint(400, 300), MenuPanel::Mode::click, nullptr, back);
        EXPECT_TRUE(controller.panel().view());
        return *controller.panel().view();
    }
    // Builds a later report of the active job without sending it; a test passes it to the kernel's
    // received(). Both the active job and its snapshot are dereferenced, so a choice must have
    // been made and the menu must still be open.
    JobSnapshot step(JobState state, double progress) const {
        JobSnapshot job = *k.kernel->queue()->snapshot(*controller.activeJob());
        job.state = state;
        job.files.at(0).progress = progress;
        // A completed report also carries its output file, which is the path the reveal callback
        // gets when the result is opened.
        if (state == JobState::completed) {
            job.files.at(0).state = FileState::done;
            job.files.at(0).outputs = {k.file("a.png")};
        }
        return job;
    }
};

TEST(MenuController, ChoicesAnswerByWhatTheSliceIs) {
    Trace trace;
    Fixture f;
    auto& view = f.open();
    const auto& front = view.state().faces().front;
    ASSERT_EQ(front.size(), 3u);
    EXPECT_FALSE(front[1].enabled); // no engine makes GIF here
    using Kind = MenuSurfaceView::State::Activation::Kind;
    EXPECT_EQ(view.state().activate(MenuHit::itemAt(1)).kind, Kind::disabled);
    EXPECT_EQ(view.state().activate(MenuHit::itemAt(2)).kind, Kind::group);
    // Neither the disabled entry nor the group wrote a line or started a job; only the choice
    // below does both.
    EXPECT_TRUE(trace.menuLines().empty());
    EXPECT_FALSE(f.controller.activeJob());

    EXPECT_EQ(view.state().activate(MenuHit::itemAt(0)).kind, Kind::chosen);
    ASSERT_TRUE(f.controller.activeJob());
    EXPECT_TRUE(f.controller.observing());
    ASSERT_TRUE(view.state().progress);
    EXPECT_EQ(trace.menuLines(), std::vector<std::string>{"menu choose to-png files=1"});
}

TEST(MenuController, TheRingFollowsTheJobForwardOnly) {
    Trace trace;
    Fixture f;
    auto& view = f.open();
    view.state().activate(MenuHit::itemAt(0));
    ASSERT_TRUE(view.state().progress);
    // The report alone need not move the ring at once, so the test runs the event loop until the
    // new fraction shows.
    f.k.kernel->received(f.step(JobState::running, 0.4));
    EXPECT_TRUE(eventually([&] { return view.state().progress->timeline.fraction == 0.4; }));
    f.k.kernel->received(f.step(JobState::running, 0.3));
    // Three polls' time: the ring must not have gone back.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3 * MenuController::pollMilliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(view.state().progress->timeline.fraction, 0.4);

    std::vector<std::vector<fs::path>> revealed;
    // Replaced with a recorder, so opening the result only notes the paths.
    f.controller.reveal = [&](const std::vector<fs::path>& files) { revealed.push_back(files); };
    f.k.kernel->received(f.step(JobState::completed, 1));
    // Checked without running the event loop in between: the end of a job reaches the ring
    // directly, not with the next poll. That the controller stops observing may take a few events
    // more, hence the wait on the next line.
    EXPECT_TRUE(view.state().progress->timeline.completedAt);
    EXPECT_TRUE(eventually([&] { return !f.controller.observing(); }));
    view.state().onOpenResult();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], std::vector<fs::path>{f.k.file("a.png")});
    // active=true because the menu is still open on this job; the test below gets active=false
    // after closing first.
    EXPECT_EQ(trace.menuLines().back(), "menu job finished completed active=true");
}

TEST(MenuController, AJobThatEndsAfterTheMenuClosedTouchesNothing) {
    Trace trace;
    Fixture f;
    auto& view = f.open();
    view.state().activate(MenuHit::itemAt(0));
    // Has to be built before the close, which clears the active job that step() reads.
    const JobSnapshot done = f.step(JobState::failed, 0);
    f.controller.panel().close(true);
    EXPECT_FALSE(f.controller.activeJob());
    f.k.kernel->received(done);
    EXPECT_EQ(trace.menuLines().back(), "menu job finished failed active=false");
    EXPECT_TRUE(eventually([&] { return !f.controller.observing(); }));
}

TEST(MenuController, BackFaceOnlyWhenThereIsOne) {
    Fixture f;
    // The first call finds a back face with to-png and opens on it. Once the profile's back is
    // emptied, the same request falls back to the front.
    EXPECT_EQ(f.open(true).state().face(), MenuFace::back);
    f.k.library([](Library& l) { l.profiles[0].back.clear(); });
    EXPECT_EQ(f.open(true).state().face(), MenuFace::front);
    // No files, no menu.
    f.controller.panel().close(false);
    f.controller.present({}, QPoint(1, 1), MenuPanel::Mode::click, nullptr, false);
    EXPECT_FALSE(f.controller.panel().view());
}

} // namespace
