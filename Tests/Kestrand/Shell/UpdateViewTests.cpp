// test-label: updater-view
// The update window in every phase, rendered offscreen, and its buttons' keys.
#include "Kestrand/Shell/UpdateWindow.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/SystemKit/Updater/AppVersion.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::Updater;
using Kind = Updater::Phase::Kind;

namespace {

// Holds an updater and its window together in a throwaway home, with the network, the browser and
// the installer replaced by stubs that ignore, record or count. A test sets a phase on the
// updater, calls shown() to let the window catch up, then reads the visible texts or sends a key.
// Results are read back from the updater's phase, the install count and the list of opened
// addresses. Keys go to the view inside the window, so a test calls shown() before key().
struct Rig {
    KestTest::TempFolder home;
    int installs = 0;
    std::vector<std::string> opened;
    // Declared before the window, which is built on a reference to it: members are destroyed in
    // reverse order, so the window goes first.
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdateWindow> window;

    explicit Rig(bool publisher = true) {
        Updater::Setup setup;
        setup.clock = std::make_shared<KestCore::ManualClock>();
        setup.wallNow = [] { return 2e9; };
        setup.defaults = home / "defaults.json";
        setup.configured = publisher;
        // Without a publisher the page stays unset, which is what decides whether the failure
        // block has a page to offer.
        if (publisher) setup.downloadPage = "https://example.org/download";
        setup.transport = [](const Updater::Request&, std::function<void(Updater::Answer)>) {};
        // This stub and the install stub capture this, so a Rig must stay where it was
        // constructed; moving it would leave them pointing at the old object.
        setup.openURL = [this](const std::string& url) { opened.push_back(url); };
        setup.install = [this](Updater&, const KestCore::DesktopRelease&) { ++installs; };
        updater = std::make_unique<Updater>(std::move(setup));
        window = std::make_unique<UpdateWindow>(*updater);
    }
    // Handles the pending events before returning, so callers measure and grab a window that has
    // been laid out. The pointer stays owned by the UpdateWindow.
    QWidget* shown() {
        window->show();
        QApplication::processEvents();
        return window->window();
    }
    // Lists what a user could read: non-empty labels as they are, buttons in brackets. A button
    // reading 닫기 becomes "[닫기]", so a label with the same words cannot pass for it. Visibility is
    // asked relative to the window, which leaves out blocks hidden for the current phase.
    std::vector<QString> texts() {
        std::vector<QString> out;
        for (auto* label : window->window()->findChildren<QLabel*>())
            if (label->isVisibleTo(window->window()) && !label->text().isEmpty()) out.push_back(label->text());
        for (auto* button : window->window()->findChildren<QPushButton*>())
            if (button->isVisibleTo(window->window())) out.push_back("[" + button->text() + "]");
        return out;
    }
    // Compares whole texts, not parts of them: "바뀐 점" is found only if one label says exactly
    // that.
    bool has(const QString& text) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Sends the key straight to the view, so the result does not depend on which widget has the
    // focus.
    void key(Qt::Key key) {
        QWidget* view = window->window()->findChild<UpdateView*>();
        QTest::keyClick(view, key);
        QApplication::processEvents();
    }
};

// The version is fixed at 9.0, and the skip test expects that same value in the stored defaults.
KestCore::DesktopRelease release(std::vector<std::string> notes) {
    KestCore::DesktopRelease r;
    r.version = "9.0";
    r.url = "https://example.org/k.zip";
    r.notes = std::move(notes);
    return r;
}

TEST(UpdateView, ShowsEachPhasesBlock) {
    const std::vector<std::string> notes = {
        "변환이 더 빨라졌어요",
        "아주 긴 설명이 이어지는 항목으로, 한 줄에 다 들어가지 않아서 다음 줄로 넘어가야 하는 바뀐 점이에요. "
        "잘리지 않고 모두 보여야 해요.",
    };
    const QString current = QString::fromStdString(KestCore::AppVersion::current());
    struct Case {
        const char* name;
        Updater::Phase phase;
        std::vector<QString> shows;
    } const cases[] = {
        {"idle", Updater::Phase::of(Kind::idle), {"업데이트 확인 중", "새 버전이 있는지 보고 있어요…"}},
        {"checking", Updater::Phase::of(Kind::checking), {"업데이트 확인 중", "새 버전이 있는지 보고 있어요…"}},
        {"up-to-date", Updater::Phase::of(Kind::upToDate), {"최신 버전을 쓰고 있어요", "[확인]"}},
        {"available",
         Updater::Phase::with(Kind::available, release(notes)),
         {"새 버전이 나왔어요", "바뀐 점", "•", "[이 버전 건너뛰기]", "[나중에]", "[지금 업데이트]",
          "업데이트하면 앱이 잠시 닫혔다가 새 버전으로 다시 열려요."}},
        {"available-no-notes", Updater::Phase::with(Kind::available, release({})), {"바뀐 점", "[지금 업데이트]"}},
        {"downloading", Updater::Phase::with(Kind::downloading, release(notes)), {"바뀐 점", "내려받고 확인하는 중…"}},
        {"installing", Updater::Phase::with(Kind::installing, release(notes)), {"바뀐 점", "설치하고 다시 여는 중…"}},
        {"failed",
         Updater::Phase::failure(std::string(Updater::failedText) + " " + std::string(Updater::failedText)),
         {"업데이트하지 못했어요", "[닫기]", "[내려받기 페이지 열기]"}},
    };
    // One rig serves all the cases, so each phase has to replace the block of the one before it in
    // the same window.
    Rig rig;
    for (const Case& c : cases) {
        rig.updater->setPhase(c.phase);
        QWidget* window = rig.shown();
        EXPECT_EQ(window->windowTitle(), "Kestrand 업데이트");
        EXPECT_EQ(window->width(), 440);
        EXPECT_GE(window->height(), 300);
        for (const QString& text : c.shows) EXPECT_TRUE(rig.has(text)) << c.name << ": " << text.toStdString();
        // Wrapped labels fit inside the window: nothing is cut off at the bottom.
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisibleTo(window))
                EXPECT_LE(label->mapTo(window, QPoint(0, label->height())).y(), window->height())
                    << c.name << ": " << label->text().toStdString();
        window->grab().save(QString::fromStdString(KestTest::artefact("updater-view", std::string(c.name) + ".png")));
    }
    // Relies on the failed case being last in the table, after phases that showed an offer or its
    // notes.
    EXPECT_FALSE(rig.has("[지금 업데이트]")) << "the failed block still shows the offer";
}

TEST(UpdateView, AFloodOfNotesScrollsInsideAWindowThatFitsTheScreen) {
    Rig rig;
    // Even at ten pixels a line, 400 notes would need 4000 pixels, so a window that grew with its
    // notes would fail the height check.
    rig.updater->setPhase(Updater::Phase::with(Kind::available, release(std::vector<std::string>(400, "한 줄"))));
    QWidget* window = rig.shown();
    ASSERT_TRUE(window->screen());
    EXPECT_LE(window->height(), window->screen()->availableGeometry().height());
    EXPECT_TRUE(rig.has("[지금 업데이트]"));
    window->grab().save(QString::fromStdString(KestTest::artefact("updater-view", "many-notes.png")));
}

TEST(UpdateView, ReturnAndEscapeDoWhatThePhasesButtonsDo) {
    Rig rig;
    const auto offer = Updater::Phase::with(Kind::available, release({"a"}));
    rig.updater->setPhase(offer);
    rig.shown();
    // Return stands for the update button. The stub only counts the call, and Escape is then sent
    // without setting the phase again.
    rig.key(Qt::Key_Return);
    EXPECT_EQ(rig.installs, 1);
    rig.key(Qt::Key_Escape);
    EXPECT_EQ(rig.updater->phase().kind, Kind::idle) << "Escape postpones";
    EXPECT_FALSE(rig.window->window()->isVisible());

    // The previous Escape hid the window and left the phase idle, so the failure is set and the
    // window shown afresh. The same is repeated below for Escape.
    rig.updater->setPhase(Updater::Phase::failure("no"));
    rig.shown();
    rig.key(Qt::Key_Return);
    // In the failure block Return opens the download page and also dismisses the block, leaving
    // the phase idle.
    EXPECT_EQ(rig.opened, std::vector<std::string>{"https://example.org/download"});
    EXPECT_EQ(rig.updater->phase().kind, Kind::idle);

    rig.updater->setPhase(Updater::Phase::failure("no"));
    rig.shown();
    rig.key(Qt::Key_Escape);
    EXPECT_EQ(rig.updater->phase().kind, Kind::idle);
    // Still the one address that Return opened: Escape dismissed the failure without adding
    // another.
    EXPECT_EQ(rig.opened.size(), 1u);

    rig.updater->setPhase(Updater::Phase::of(Kind::upToDate));
    rig.shown();
    // Escape has to leave this phase untouched, so the Return that follows acts on the same block
    // and closes it.
    rig.key(Qt::Key_Escape);
    EXPECT_EQ(rig.updater->phase().kind, Kind::upToDate) << "up to date has no cancel button";
    rig.key(Qt::Key_Return);
    EXPECT_EQ(rig.updater->phase().kind, Kind::idle);
}

TEST(UpdateView, ABuildWithNoPublisherOffersNoDownloadPage) {
    Rig rig(false);
    rig.updater->checkNow();
    // Compared right after the call with no events handled in between, so an unconfigured updater
    // must fail within checkNow itself.
    ASSERT_EQ(rig.updater->phase(), Updater::Phase::failure(std::string(Updater::notConfiguredText)));
    rig.shown();
    // The length is passed along with the data, so the conversion does not count on a terminating
    // zero.
    EXPECT_TRUE(rig.has(QString::fromUtf8(Updater::notConfiguredText.data(), Updater::notConfiguredText.size())));
    EXPECT_TRUE(rig.has("[닫기]"));
    EXPECT_FALSE(rig.has("[내려받기 페이지 열기]")) << "a button that would open nothing";
    rig.window->window()->grab().save(QString::fromStdString(KestTest::artefact("updater-view", "no-publisher.png")));
    // With a download page Return would open it; here the same key must fall back to closing, and
    // the list of opened addresses stays empty.
    rig.key(Qt::Key_Return);
    EXPECT_EQ(rig.updater->phase().kind, Kind::idle) << "Return closes";
    EXPECT_TRUE(rig.opened.empty());
}

TEST(UpdateView, ClosingTheWindowKeepsThePhaseAndTheWindow) {
    Rig rig;
    const auto offer = Updater::Phase::with(Kind::available, release({"a"}));
    rig.updater->setPhase(offer);
    QWidget* window = rig.shown();
    // Closes through the widget itself, as the title bar would, not through one of the phase's
    // buttons. The offer must survive that, unlike with Escape, which turns it idle.
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(rig.updater->phase(), offer);
    // Compares addresses: closing must hide the widget without deleting it. The code below also
    // goes on using this pointer.
    EXPECT_EQ(rig.shown(), window) << "the same window comes back";
    EXPECT_TRUE(rig.has("[지금 업데이트]"));
    // Skipping from the window stores the version and closes it.
    QPushButton* skip = nullptr;
    // Only a button showing in the current block counts, since clicking one from a hidden block
    // would prove nothing about this phase.
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == "이 버전 건너뛰기" && b->isVisibleTo(window)) skip = b;
    ASSERT_TRUE(skip);
    skip->click();
    QApplication::processEvents();
    EXPECT_EQ(rig.updater->phase().kind, Kind::idle);
    EXPECT_FALSE(window->isVisible());
    // Reads the same file that the rig gave the updater as its defaults, so this checks what was
    // written to disk and not a value kept in memory.
    EXPECT_EQ(KestCore::UserDefaults::value(Updater::skippedKey, rig.home / "defaults.json"), KestCore::Json("9.0"));
}

} // namespace
