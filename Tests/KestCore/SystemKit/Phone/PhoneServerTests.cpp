// test-label: phone-server
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <future>

using namespace KestCore;
using namespace std::chrono_literals;
using KestTest::TempFolder;

namespace {

// A clock the test moves by hand; read on the server's thread.
struct FakeClock {
    std::shared_ptr<std::atomic<PhoneTime::rep>> ticks =
        std::make_shared<std::atomic<PhoneTime::rep>>(PhoneTime(std::chrono::seconds(1'900'000'000)).time_since_epoch().count());
    PhoneTime now() const { return PhoneTime(PhoneTime::duration(ticks->load())); }
    void advance(PhoneClock::duration by) const { *ticks += by.count(); }
    std::function<PhoneTime()> source() const {
        return [t = ticks] { return PhoneTime(PhoneTime::duration(t->load())); };
    }
};

struct Rig {
    TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    FakeClock clock;
    std::vector<PhoneEvent> events;
    std::unique_ptr<PhoneServer> server;

    Rig() {
        PhoneServer::Setup setup;
        setup.sharedFolder = folder / "Shared";
        setup.main = main;
        setup.now = clock.source();
        server = std::make_unique<PhoneServer>(setup);
        server->setOnEvent([this](const PhoneEvent& event) { events.push_back(event); });
    }
    // What the main queue got from everything queued so far.
    std::vector<PhoneEvent> drain() {
        server->sync();
        main->runPending();
        return std::exchange(events, {});
    }
};

const NetworkAddress::Interface loopback{"lo", "127.0.0.1"};

} // namespace

TEST(PhoneServer, StartsOnlyWithAnInterfaceItCanBindTo) {
    Rig rig;
    rig.server->start(std::nullopt);
    EXPECT_EQ(rig.drain(), std::vector<PhoneEvent>{PhoneEvents::Failed{L10n::t("phone.noLAN")}});
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "Shared"));

    // An address this machine does not have.
    rig.server->start(NetworkAddress::Interface{"eth9", "192.0.2.1"});
    const auto failed = rig.drain();
    ASSERT_EQ(failed.size(), 1u);
    const auto* failure = std::get_if<PhoneEvents::Failed>(&failed[0]);
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->text.starts_with(L10n::t("phone.error", "").substr(0, 10))) << failure->text;

    rig.server->start(loopback);
    rig.server->start(loopback);
    const auto started = rig.drain();
    ASSERT_EQ(started.size(), 1u);
    const auto* ready = std::get_if<PhoneEvents::Started>(&started[0]);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->host, "127.0.0.1");
    EXPECT_GT(ready->port, 0);
    EXPECT_TRUE(std::filesystem::is_directory(rig.folder / "Shared"));
    std::optional<OriginPolicy> origin;
    rig.server->post([&](PhoneServer& server) { origin = server.origin(); });
    rig.server->sync();
    EXPECT_EQ(origin, (OriginPolicy{"127.0.0.1", ready->port}));
}

TEST(PhoneServer, StopResetsEverythingEvenWhenNotRunning) {
    Rig rig;
    std::promise<std::string> before;
    rig.server->currentPIN([&](std::string, int, std::string secret) { before.set_value(secret); });
    rig.drain();
    rig.server->stop();
    EXPECT_EQ(rig.drain(), (std::vector<PhoneEvent>{PhoneEvents::DevicesChanged{}, PhoneEvents::Stopped{}}));
    std::string after;
    rig.server->currentPIN([&](std::string, int, std::string secret) { after = secret; });
    rig.drain();
    EXPECT_NE(after, before.get_future().get());
}

TEST(PhoneServer, PinQueryRenewsAndRoundsUp) {
    Rig rig;
    struct Answer {
        std::string pin;
        int seconds;
    };
    auto ask = [&] {
        Answer answer;
        rig.server->currentPIN([&](std::string pin, int seconds, std::string) { answer = {pin, seconds}; });
        rig.drain();
        return answer;
    };
    const Answer first = ask();
    EXPECT_EQ(first.seconds, 120);
    rig.clock.advance(500ms);
    EXPECT_EQ(ask().seconds, 120); // 119.5 rounds up
    rig.clock.advance(119s);
    const Answer last = ask();
    EXPECT_EQ(last.pin, first.pin);
    EXPECT_EQ(last.seconds, 1);
    rig.clock.advance(500ms);
    const Answer renewed = ask();
    EXPECT_NE(renewed.pin, first.pin);
    EXPECT_EQ(renewed.seconds, 120);
}

TEST(PhoneServer, KeepsTheNewestMessages) {
    Rig rig;
    for (int i = 0; i < 201; ++i) rig.server->send("m" + std::to_string(i));
    rig.server->pushClipboard("clip");
    // The log is the server thread's; read it there.
    std::vector<Json> records;
    rig.server->post([&](PhoneServer& server) { records.assign(server.messages().begin(), server.messages().end()); });
    rig.server->sync();
    ASSERT_EQ(records.size(), PhoneServer::maxMessages);
    EXPECT_EQ(records.front()["text"], "m2");
    EXPECT_EQ(records[198]["text"], "m200");
    EXPECT_EQ(records.back(), (Json{{"type", "clipboard"}, {"from", "mac"}, {"text", "clip"},
                                    {"at", std::chrono::duration<double>(rig.clock.now().time_since_epoch()).count()}}));
}
