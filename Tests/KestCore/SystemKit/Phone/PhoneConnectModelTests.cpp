// test-label: phone-window
// The connect model over a hand-driven session, clock, main queue and background runner.
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Phone/PhoneConnectModel.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/PhoneConnectBed.hpp"
#include "Support/TestSupport.hpp"

#include <deque>

using namespace KestCore;
using Kind = PhoneConnectModel::Status::Kind;

using KestTest::Bed;

// Follows PhoneConnectModel from start to end of a session. The bed stands in for the server: it
// logs what the model calls, and emit and answerPIN play the server's side. Time, background jobs
// and the main queue move only when a test moves them, which makes late and out-of-order arrivals
// repeatable. The last test swaps the bed for a real server on loopback.
TEST(PhoneConnectModel, ANewModelIsStoppedWithHyphensAndNothingToShow) {
    Bed bed;
    EXPECT_EQ(bed.model->status().kind, Kind::stopped);
    EXPECT_EQ(bed.model->pin(), "------");
    EXPECT_TRUE(bed.model->devices().empty());
    EXPECT_TRUE(bed.model->messages().empty());
    EXPECT_EQ(bed.model->url(), std::nullopt);
    EXPECT_EQ(bed.model->plainAddress(), std::nullopt);
    EXPECT_EQ(bed.log->made, 0);
}

TEST(PhoneConnectModel, StartMakesOneServerOnTheFirstInterfaceAndTicksFromItsStart) {
    Bed bed;
    int startings = 0;
    // Adds 1 for each notice that arrives while the model is starting, so a second start that
    // announced itself again would give 2.
    bed.model->subscribe([&] { startings += bed.model->status().kind == Kind::starting; });
    bed.model->start();
    // A start during a running start does nothing: still one server and one "start" in the log.
    bed.model->start();
    EXPECT_EQ(bed.log->made, 1);
    EXPECT_EQ(startings, 1);
    EXPECT_EQ(bed.log->calls, std::vector<std::string>{"start"});
    // The model takes the first interface offered, so the order of that list decides which address
    // is used.
    EXPECT_EQ(bed.log->interface, (NetworkAddress::Interface{"wlan0", "192.168.1.20"}));
    EXPECT_EQ(bed.log->folder, "/share/one");
    EXPECT_TRUE(bed.log->acceptClipboard);

    bed.emit(PhoneEvents::Started{"192.168.1.20", 40123});
    EXPECT_EQ(bed.model->status(), (PhoneConnectModel::Status{Kind::running, "192.168.1.20", 40123, {}}));
    // The plain address needs only host and port, so it exists before the first PIN report. The
    // link with the secret has to wait for that report.
    EXPECT_EQ(bed.model->plainAddress(), "http://192.168.1.20:40123");
    EXPECT_EQ(bed.model->url(), std::nullopt) << "no secret yet";
    // The first report is asked for at once, not a second later.
    ASSERT_EQ(bed.log->pinAsks.size(), 1u);
    bed.answerPIN("123456", 120, "SECRET");
    EXPECT_EQ(bed.model->pin(), "123456");
    EXPECT_EQ(bed.model->pinSeconds(), 120);
    EXPECT_EQ(bed.model->url(), "http://192.168.1.20:40123/p/SECRET");

    // A second start of the listener replaces the timer: still one ask a second.
    bed.emit(PhoneEvents::Started{"192.168.1.20", 40124});
    // The second Started asked at once too. Answering that ask leaves the list empty, so the
    // counts below come from the timer alone.
    bed.answerPIN("123456", 119, "SECRET");
    // An old timer left running would make this 2 and double the asks.
    EXPECT_EQ(bed.clock->scheduled(), 1u);
    bed.clock->advance(Seconds(1.0));
    EXPECT_EQ(bed.log->pinAsks.size(), 1u);
    // Nothing is answered here, yet the asks go on once a second: 1 and 3 more make 4.
    bed.clock->advance(Seconds(3.0));
    EXPECT_EQ(bed.log->pinAsks.size(), 4u);
}

TEST(PhoneConnectModel, FailuresStayShownAndTheNextStartMakesANewServer) {
    struct Case {
        const char* what;
        bool withInterface;
        PhoneEvents::Failed failure;
    } cases[] = {
        {"no interface", false, {PhoneEvents::Failed::Why::noNetwork}},
        {"listener failed", true, {PhoneEvents::Failed::Why::inUse}},
    };
    for (const Case& c : cases) {
        Bed bed;
        if (!c.withInterface) bed.interfaces.clear();
        // Even without an interface a server is made and started; the failure arrives as an event
        // like any other.
        bed.model->start();
        EXPECT_EQ(bed.log->interface.has_value(), c.withInterface) << c.what;
        // The real server answers a missing interface with phone.noLAN.
        bed.emit(c.failure);
        // Events that come after the failure must not cover it, above all Stopped, which would
        // otherwise replace the reason with a plain "stopped".
        bed.emit(PhoneEvents::DevicesChanged{});
        bed.emit(PhoneEvents::Stopped{});
        EXPECT_EQ(bed.model->status(), (PhoneConnectModel::Status{Kind::failed, {}, 0, c.failure})) << c.what;
        EXPECT_EQ(bed.model->server(), nullptr) << c.what;
        // A server that has failed is let go without being told to stop.
        EXPECT_EQ(std::count(bed.log->calls.begin(), bed.log->calls.end(), "stop"), 0) << c.what;
        bed.model->start();
        EXPECT_EQ(bed.log->made, 2) << c.what;
        EXPECT_EQ(bed.model->status().kind, Kind::starting) << c.what;
    }
}

TEST(PhoneConnectModel, EndingASessionForgetsThePairingButKeepsTheMessages) {
    Bed bed;
    bed.model->start();
    bed.emit(PhoneEvents::Started{"192.168.1.20", 40123});
    // Also answers the ask made on Started, so the list of asks is empty for the check at the end.
    bed.answerPIN("123456", 90, "SECRET");
    PairedDevice phone;
    phone.id = "D1";
    phone.name = "iPhone";
    bed.emit(PhoneEvents::DevicesChanged{{phone}});
    bed.emit(PhoneEvents::Message{"iPhone", "hello"});
    bed.model->endSession();
    EXPECT_EQ(bed.log->calls.back(), "stop");
    EXPECT_EQ(bed.model->status().kind, Kind::stopped);
    EXPECT_EQ(bed.model->pin(), "------");
    // The seconds keep their last value; only the PIN itself goes back to hyphens.
    EXPECT_EQ(bed.model->pinSeconds(), 90);
    EXPECT_TRUE(bed.model->devices().empty());
    EXPECT_EQ(bed.model->secret(), "");
    EXPECT_EQ(bed.model->url(), std::nullopt);
    EXPECT_EQ(bed.model->plainAddress(), std::nullopt);
    ASSERT_EQ(bed.model->messages().size(), 1u);
    // The timer has to go with the session, or it would keep ticking for a server that is no
    // longer there.
    EXPECT_EQ(bed.clock->scheduled(), 0u);
    // A tick without a server asks nothing.
    bed.model->tickPIN();
    EXPECT_TRUE(bed.log->pinAsks.empty());
}

TEST(PhoneConnectModel, TextsAreTrimmedWhenSentAndClipboardsKeptAsTheyAre) {
    Bed bed;
    struct Case {
        std::string draft;
        std::optional<std::string> sent; // none: nothing changes
    } cases[] = {
        {"  word \n", "word"},
        {"   \n\t", std::nullopt},
        {"two  words", "two  words"},
    };
    // Without a server the text is still listed.
    for (const Case& c : cases) {
        bed.model->setDraft(c.draft);
        const std::size_t before = bed.model->messages().size();
        bed.model->send();
        if (!c.sent) {
            EXPECT_EQ(bed.model->messages().size(), before);
            // A draft of nothing but white space stays in the field as typed, while a sent one is
            // cleared.
            EXPECT_EQ(bed.model->draft(), c.draft);
            continue;
        }
        ASSERT_EQ(bed.model->messages().size(), before + 1);
        const PhoneMessage& last = bed.model->messages().back();
        // Only the ends are trimmed; the two spaces inside "two  words" stay.
        EXPECT_EQ(last.text, *c.sent);
        EXPECT_EQ(last.sender, "Mac");
        EXPECT_FALSE(last.fromPhone);
        EXPECT_FALSE(last.clipboard);
        EXPECT_EQ(bed.model->draft(), "");
    }
    bed.model->start();
    bed.model->setDraft(" hi ");
    bed.model->send();
    EXPECT_EQ(bed.log->calls.back(), "send hi");

    bed.clipboard->value = "  spaced  ";
    bed.model->pushClipboard();
    // One space separates the log's word from the text, the other two belong to the text: nothing
    // was trimmed.
    EXPECT_EQ(bed.log->calls.back(), "clipboard   spaced  ");
    EXPECT_TRUE(bed.model->messages().back().clipboard);
    const std::size_t count = bed.model->messages().size();
    // An empty clipboard is not sent and leaves no line in the list.
    bed.clipboard->value = "";
    bed.model->pushClipboard();
    EXPECT_EQ(bed.model->messages().size(), count);
}

TEST(PhoneConnectModel, APhonesClipboardTextReachesTheDesktopClipboardAndTheList) {
    Bed bed;
    bed.model->start();
    bed.emit(PhoneEvents::Clipboard{"Android", "from the phone"});
    // The phone's text goes to the desktop clipboard without any further step by the user.
    EXPECT_EQ(bed.clipboard->value, "from the phone");
    ASSERT_EQ(bed.model->messages().size(), 1u);
    const PhoneMessage& message = bed.model->messages().back();
    EXPECT_TRUE(message.fromPhone);
    EXPECT_TRUE(message.clipboard);
    EXPECT_EQ(message.sender, "Android");
    // A desktop that refuses: the text is still listed.
    bed.clipboard->refuses = true;
    bed.emit(PhoneEvents::Clipboard{"Android", "second"});
    EXPECT_EQ(bed.model->messages().size(), 2u);
}

TEST(PhoneConnectModel, OnlyTheNewestFolderCountLands) {
    Bed bed;
    bed.model->refreshUsage();
    // Starts a second count while the first is still waiting, so two jobs are open for different
    // folders.
    bed.model->changeSharedFolder("/share/second-folder");
    EXPECT_EQ(bed.log->calls, std::vector<std::string>{}) << "no server to tell";
    ASSERT_EQ(bed.jobs.size(), 2u);
    // The new folder's count finishes first, the old one's last.
    auto old = std::move(bed.jobs.front());
    bed.jobs.pop_front();
    bed.runJobs();
    // Runs last on purpose. If the latest to finish won, the old folder's numbers would replace
    // the new ones.
    old();
    bed.main->runPending();
    // The bed reports the length of the folder's path as the number of files, so the count tells
    // which folder it came from: 20 here.
    EXPECT_EQ(bed.model->usage(), (SharedFolderPolicy::Usage{static_cast<int>(std::string("/share/second-folder").size()), 1000}));

    bed.model->start();
    bed.model->changeSharedFolder("/share/third");
    // With a session open the server hears of the new folder as well.
    EXPECT_EQ(bed.log->calls.back(), "folder /share/third");
    bed.runJobs();
    EXPECT_EQ(bed.model->usage().files, static_cast<int>(std::string("/share/third").size()));
    // A change on the phone's side counts again.
    bed.emit(PhoneEvents::FilesChanged{});
    EXPECT_EQ(bed.jobs.size(), 1u);
}

TEST(PhoneConnectModel, MessagesKeepTheNewestThousand) {
    Bed bed;
    bed.model->start();
    // Five more than the limit: 0 to 4 fall out at the front and "5" becomes the oldest.
    for (int i = 0; i < 1005; ++i) bed.emit(PhoneEvents::Message{"iPhone", std::to_string(i)});
    ASSERT_EQ(bed.model->messages().size(), PhoneConnectModel::maxMessages);
    EXPECT_EQ(bed.model->messages().front().text, "5");
    EXPECT_EQ(bed.model->messages().back().text, "1004");
}

TEST(PhoneConnectModel, AnOldSessionsLateWordsAndAGoneModelAreIgnored) {
    Bed bed;
    bed.model->start();
    // Keeps the first session's callback, since the next start puts a new one in the log.
    const auto oldEvents = bed.log->onEvent;
    bed.model->endSession();
    bed.model->start();
    // Taken at its word, this would show the new session as stopped although its server is just
    // starting.
    oldEvents(PhoneEvents::Stopped{});
    EXPECT_EQ(bed.model->status().kind, Kind::starting);
    bed.model->refreshUsage();
    // From here on both the open count and the session's callback outlive the model, and neither
    // may touch it.
    bed.model.reset();
    bed.runJobs(); // the count finishes for a model that is gone
    bed.log->onEvent(PhoneEvents::Started{"192.168.1.20", 1});
}

TEST(PhoneConnectModel, ARealServerOnLoopbackRunsAndGivesALink) {
    KestTest::TempFolder folder;
    auto main = std::make_shared<ManualMainQueue>();
    PhoneConnectModel::Setup setup;
    // This folder doesn't exist yet; a check further down expects it to be there once the server
    // runs.
    setup.sharedFolder = folder.path() / "Shared";
    setup.sessions = PhoneConnectModel::serverSessions(main, {});
    // Nobody advances this clock, so the PIN report can only come from the ask made on Started and
    // not from a later tick.
    setup.clock = std::make_shared<ManualClock>();
    setup.main = main;
    // Loopback is handed in directly, so the test needs no network and the usual choice of
    // interfaces plays no part.
    setup.interfaces = [] { return std::vector<NetworkAddress::Interface>{{"lo", "127.0.0.1"}}; };
    PhoneConnectModel model(std::move(setup));
    model.start();
    // Started, then the PIN report asked for at once (the folder's count comes between).
    for (int round = 0; round < 10 && !model.url(); ++round) {
        ASSERT_TRUE(main->waitForPending(1, Seconds(30)));
        main->runPending();
    }
    ASSERT_EQ(model.status().kind, Kind::running);
    EXPECT_EQ(model.status().host, "127.0.0.1");
    ASSERT_TRUE(model.url());
    // The port is read back from the status, because the test doesn't choose it.
    EXPECT_EQ(*model.url(), "http://127.0.0.1:" + std::to_string(model.status().port) + "/p/" + model.secret());
    EXPECT_EQ(model.pin().size(), 6u);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Shared"));
    model.endSession();
    EXPECT_EQ(model.url(), std::nullopt);
}
