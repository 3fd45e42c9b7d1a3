/*
 * Runs the phone connect model with nothing real behind it, so a test decides when each thing
 * happens. The model gets its sessions from a factory that ties them to one shared log: calls to a
 * session are recorded there, and events go back through the callback stored there. Background
 * work and PIN questions wait in queues until the test runs or answers them. Work for the main
 * queue is run by runJobs, after the background jobs.
 */
#pragma once
// The connect model over a hand-driven session, clock, main queue and background runner.
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Phone/PhoneConnectModel.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace KestTest {

using namespace KestCore;

struct FakeSession final : PhoneSession {
    // Held by shared pointer, so it can still be read after the model has dropped its session.
    // Later sessions write to the same log, and calls keeps their order.
    struct Log {
        int made = 0;
        std::vector<std::string> calls;
        std::optional<NetworkAddress::Interface> interface;
        std::deque<std::function<void(std::string, int, std::string)>> pinAsks;
        std::function<void(const PhoneEvent&)> onEvent;
        std::filesystem::path folder;
        bool acceptClipboard = false;
    };
    explicit FakeSession(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void start(std::optional<NetworkAddress::Interface> interface) override {
        log->calls.push_back("start");
        log->interface = interface;
    }
    void stop() override { log->calls.push_back("stop"); }
    void revoke(std::string id) override { log->calls.push_back("revoke " + id); }
    void send(std::string text) override { log->calls.push_back("send " + text); }
    void pushClipboard(std::string text) override { log->calls.push_back("clipboard " + text); }
    // Only the call is recorded; the log's own folder field stays as it was when the session was
    // made.
    void setSharedFolder(std::filesystem::path folder) override { log->calls.push_back("folder " + folder.string()); }
    void currentPIN(std::function<void(std::string, int, std::string)> done) override {
        // The question is kept here and not in calls, and stays open until answerPIN.
        log->pinAsks.push_back(std::move(done));
    }
    std::shared_ptr<Log> log;
};

// While refuses is set, reading gives nothing and writing is silently dropped, but value keeps
// what it held.
struct FakeClipboard final : PhoneClipboard {
    std::optional<std::string> text() const override { return refuses ? std::optional<std::string>() : value; }
    void setText(const std::string& text) override {
        if (!refuses) value = text;
    }
    std::optional<std::string> value;
    bool refuses = false;
};

struct Bed {
    Bed() {
        PhoneConnectModel::Setup setup;
        setup.sharedFolder = "/share/one";
        setup.sessions = [log = log](PhoneConnectModel::SessionSetup session) {
            ++log->made;
            // A newer session replaces the callback, so emit reaches the latest one.
            log->onEvent = session.onEvent;
            log->folder = session.sharedFolder;
            log->acceptClipboard = session.acceptClipboard;
            return std::make_unique<FakeSession>(log);
        };
        setup.clock = clock;
        setup.main = main;
        setup.clipboard = clipboard;
        // Captures this, as the interfaces callback does, so the bed must stay at one address
        // while the model lives.
        setup.background = [this](std::function<void()> work) { jobs.push_back(std::move(work)); };
        *measureWith = [](const std::filesystem::path& folder) {
            // The first number is the length of the path, so different folders can give different
            // results: "/share/one" gives 10.
            return SharedFolderPolicy::Usage{static_cast<int>(folder.string().size()), 1000};
        };
        // Looks through the shared pointer on each call, so setMeasure still takes effect after
        // the model is built.
        setup.measure = [measure = measureWith](const std::filesystem::path& folder) { return (*measure)(folder); };
        setup.interfaces = [this] { return interfaces; };
        model = std::make_unique<PhoneConnectModel>(std::move(setup));
        model->subscribe([this] { ++changes; });
    }
    // Needs a session to have been made first; before that the callback is empty and calling it
    // throws.
    void emit(const PhoneEvent& event) { log->onEvent(event); }
    void setMeasure(std::function<SharedFolderPolicy::Usage(const std::filesystem::path&)> measure) { *measureWith = std::move(measure); }
    // Answers the oldest PIN question.
    void answerPIN(const std::string& pin, int seconds, const std::string& secret) {
        ASSERT_FALSE(log->pinAsks.empty());
        auto done = std::move(log->pinAsks.front());
        // Taken off before the call, so a new question asked from within the answer simply joins
        // the queue.
        log->pinAsks.pop_front();
        done(pin, seconds, secret);
    }
    // Jobs added by a running job are run too. Jobs that the main queue's work adds wait for the
    // next call.
    void runJobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        main->runPending();
    }

    std::shared_ptr<FakeSession::Log> log = std::make_shared<FakeSession::Log>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::deque<std::function<void()>> jobs;
    std::shared_ptr<std::function<SharedFolderPolicy::Usage(const std::filesystem::path&)>> measureWith =
        std::make_shared<std::function<SharedFolderPolicy::Usage(const std::filesystem::path&)>>();
    std::vector<NetworkAddress::Interface> interfaces{{"wlan0", "192.168.1.20"}, {"eth0", "10.0.0.2"}};
    // Declared after what its callbacks use, so it is destroyed while the queues, log and
    // interfaces still exist.
    std::unique_ptr<PhoneConnectModel> model;
    int changes = 0;
};

} // namespace KestTest
