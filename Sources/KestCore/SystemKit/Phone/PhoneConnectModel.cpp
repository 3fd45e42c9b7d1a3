/*
 * Keeps what a phone connection screen shows in step with a server session: status, PIN, link,
 * devices, messages and folder usage. start makes a session through a factory, its events come
 * back through handle, and a one-second timer asks for the current PIN while the server runs.
 * Changes to the shown state end in notifyChanged. Answers can arrive late, so callbacks hold a
 * weak handle to the model, and session and request numbers let it drop those that no longer
 * apply.
 */
#include "KestCore/SystemKit/Phone/PhoneConnectModel.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Phone/PhoneRoutes.hpp"

#include <system_error>
#include <utility>

namespace KestCore {

namespace {

namespace fs = std::filesystem;

// Adapts PhoneServer to the PhoneSession interface, so the model can also be run with another kind
// of session. Both handlers are set in the constructor, before anyone can call start, so the first
// event already has somewhere to go.
class ServerSession final : public PhoneSession {
public:
    ServerSession(PhoneServer::Setup setup, const PhoneConnectModel::SessionSetup& session)
        : server_(std::move(setup)) {
        server_.setAcceptClipboard(session.acceptClipboard);
        server_.setOnEvent(session.onEvent);
    }
    void start(std::optional<NetworkAddress::Interface> interface) override { server_.start(std::move(interface)); }
    void stop() override { server_.stop(); }
    void revoke(std::string deviceID) override { server_.revoke(std::move(deviceID)); }
    void send(std::string text) override { server_.send(std::move(text)); }
    void pushClipboard(std::string text) override { server_.pushClipboard(std::move(text)); }
    void setSharedFolder(fs::path folder) override { server_.setSharedFolder(std::move(folder)); }
    void currentPIN(std::function<void(std::string, int, std::string)> done) override {
        server_.currentPIN(std::move(done));
    }

private:
    PhoneServer server_;
};

// Text made only of white space comes back empty, which is how send recognises that there is
// nothing to send.
std::string trimmed(const std::string& text) {
    static constexpr const char* space = " \t\n\r\f\v";
    const std::size_t from = text.find_first_not_of(space);
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(space) - from + 1);
}

} // namespace

PhoneConnectModel::SessionFactory PhoneConnectModel::serverSessions(std::shared_ptr<MainQueue> main,
                                                                    PhoneTransfers::Zipper zip) {
    // Runs once for each session: main and zip are shared by all of them, while the setup and the
    // transfers are made anew.
    return [main = std::move(main), zip = std::move(zip)](SessionSetup session) -> std::unique_ptr<PhoneSession> {
        PhoneServer::Setup setup;
        setup.sharedFolder = session.sharedFolder;
        setup.main = main;
        // Shared by the starting hook and the router, so it lives as long as either of them does.
        auto transfers = std::make_shared<PhoneTransfers>(PhoneTransfers::Setup{zip, {}});
        setup.starting = [transfers](PhoneServer& server) { transfers->sweep(server.policy()); };
        setup.router = PhoneRoutes::router(transfers);
        return std::make_unique<ServerSession>(std::move(setup), session);
    };
}

// self_ holds a plain pointer to this model inside a shared one. Callbacks keep only a weak
// reference to it and must check both that it still exists and that the pointer inside is not
// null. The folder is read from setup_ because the parameter has already been moved from.
PhoneConnectModel::PhoneConnectModel(Setup setup)
    : setup_(std::move(setup)), sharedFolder_(setup_.sharedFolder),
      self_(std::make_shared<PhoneConnectModel*>(this)) {
    // Defaults fill only what the caller left empty, so replacements for the thread, the measuring
    // and the interface list are kept.
    if (!setup_.background)
        setup_.background = [](std::function<void()> work) { startThread(std::move(work), 1u << 20); };
    if (!setup_.measure) setup_.measure = [](const fs::path& folder) { return SharedFolderPolicy(folder).usage(); };
    if (!setup_.interfaces) setup_.interfaces = [] { return NetworkAddress::lanInterfaces(); };
}

// The pointer is cleared before the timer and the server go, so a callback that fires during their
// teardown finds no model. Letting self_ expire would not be enough, since it is destroyed only
// after this body has run.
PhoneConnectModel::~PhoneConnectModel() {
    *self_ = nullptr;
    timer_.reset();
    server_.reset();
}

void PhoneConnectModel::setDraft(std::string draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    notifyChanged();
}

// Only stores and announces the folder: a running server is not told and usage is not counted
// again. A later start passes it on.
void PhoneConnectModel::setSharedFolder(fs::path folder) {
    sharedFolder_ = std::move(folder);
    notifyChanged();
}

void PhoneConnectModel::changeSharedFolder(fs::path folder) {
    // Comes first because refreshUsage measures sharedFolder_. The folder is copied here and moved
    // only in the next step.
    setSharedFolder(folder);
    if (server_) server_->setSharedFolder(std::move(folder));
    refreshUsage();
}

std::optional<std::string> PhoneConnectModel::plainAddress() const {
    if (status_.kind != Status::Kind::running) return std::nullopt;
    return "http://" + status_.host + ":" + std::to_string(status_.port);
}

std::optional<std::string> PhoneConnectModel::url() const {
    // The secret arrives with the first PIN answer, so for a moment after the server is running
    // there is an address but no link yet.
    if (secret_.empty()) return std::nullopt;
    const auto address = plainAddress();
    if (!address) return std::nullopt;
    return *address + "/p/" + secret_;
}

void PhoneConnectModel::start() {
    // A session that exists, even one still starting, makes a second call do nothing.
    if (server_) return;
    // The number is raised before the server is made, and its event callback carries it, which
    // lets handle tell this server's events from those of an earlier one.
    const std::uint64_t session = ++session_;
    std::weak_ptr<PhoneConnectModel*> weak = self_;
    server_ = setup_.sessions(SessionSetup{sharedFolder_, acceptClipboard_, [weak, session](const PhoneEvent& event) {
                                               if (const auto self = weak.lock(); self && *self)
                                                   (*self)->handle(session, event);
                                           }});
    // Set before the server is started, so that a Started or Failed event delivered during that
    // call is not overwritten.
    status_ = Status{Status::Kind::starting, {}, 0, {}};
    notifyChanged();
    const auto found = setup_.interfaces();
    // The default list puts the default route's interface first, so that one is offered. With no
    // candidate the server is started without an interface.
    server_->start(found.empty() ? std::nullopt : std::optional(found.front()));
    refreshUsage();
}

// session_ is not raised here, so a last event from the stopped server still passes the check in
// handle. Messages, draft and usage outlive the session.
void PhoneConnectModel::endSession() {
    if (server_) {
        server_->stop();
        server_.reset();
    }
    timer_.reset();
    status_ = Status{Status::Kind::stopped, {}, 0, {}};
    devices_.clear();
    secret_.clear();
    pin_ = noPIN;
    replacing_ = false;
    replacedPIN_.clear();
    notifyChanged();
}

void PhoneConnectModel::handle(std::uint64_t session, const PhoneEvent& event) {
    // A dropped server's last words count; those of one a newer server replaced do not.
    if (session != session_) return;
    if (const auto* started = std::get_if<PhoneEvents::Started>(&event)) {
        status_ = Status{Status::Kind::running, started->host, started->port, {}};
        notifyChanged();
        // Asked for at once, so that the PIN and link do not have to wait for the timer.
        tickPIN();
        std::weak_ptr<PhoneConnectModel*> weak = self_;
        timer_.reset();
        timer_ = setup_.clock->every(Seconds(1.0), [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->tickPIN();
        });
    } else if (const auto* failed = std::get_if<PhoneEvents::Failed>(&event)) {
        // The reason is kept in the status, and the Stopped branch below leaves it standing.
        status_ = Status{Status::Kind::failed, {}, 0, *failed};
        // A failed server listens no more: dropped without a stop.
        server_.reset();
        timer_.reset();
        notifyChanged();
    } else if (const auto* changed = std::get_if<PhoneEvents::DevicesChanged>(&event)) {
        devices_ = changed->devices;
        notifyChanged();
    } else if (const auto* message = std::get_if<PhoneEvents::Message>(&event)) {
        record(true, message->from, message->text, false);
    } else if (const auto* clipboard = std::get_if<PhoneEvents::Clipboard>(&event)) {
        applyClipboard(clipboard->text);
        record(true, clipboard->from, clipboard->text, true);
    } else if (std::holds_alternative<PhoneEvents::Stopped>(event)) {
        // A stop reported after a failure must not hide the reason for the failure.
        if (status_.kind == Status::Kind::failed) return;
        status_ = Status{Status::Kind::stopped, {}, 0, {}};
        notifyChanged();
    } else if (std::holds_alternative<PhoneEvents::FilesChanged>(event)) {
        refreshUsage();
    } else if (std::holds_alternative<PhoneEvents::PINReplaced>(event)) {
        // Shown at once: the PIN on screen is no longer the one in force.
        replacing_ = true;
        tickPIN();
    }
}

void PhoneConnectModel::tickPIN() {
    if (!server_) return;
    std::weak_ptr<PhoneConnectModel*> weak = self_;
    const std::uint64_t session = session_;
    // The answer comes through a callback, possibly after the session has ended, so it carries the
    // session number and looks the model up again.
    server_->currentPIN([weak, session](std::string pin, int seconds, std::string secret) {
        const auto self = weak.lock();
        if (!self || !*self) return;
        PhoneConnectModel& model = **self;
        // An answer from an ended session would bring its PIN back.
        if (session != model.session_ || !model.server_) return;
        // The flag is used up by the first answer after a PINReplaced event, so later ticks leave
        // replacedPIN_ alone. The PIN is copied here because the next line moves it away.
        if (std::exchange(model.replacing_, false)) model.replacedPIN_ = pin;
        model.pin_ = std::move(pin);
        model.pinSeconds_ = seconds;
        model.secret_ = std::move(secret);
        model.notifyChanged();
    });
}

void PhoneConnectModel::record(bool fromPhone, std::string sender, std::string text, bool clipboard) {
    messages_.push_back(
        PhoneMessage{makeUUID(), fromPhone, std::move(sender), std::move(text), clipboard, std::chrono::system_clock::now()});
    // Drops the oldest entries and leaves exactly the last maxMessages.
    if (messages_.size() > maxMessages) messages_.erase(messages_.begin(), messages_.end() - maxMessages);
    notifyChanged();
}

void PhoneConnectModel::applyClipboard(const std::string& text) {
    if (!setup_.clipboard) return;
    // Refusal is found out by reading the clipboard back and comparing it with what was set.
    setup_.clipboard->setText(text);
    // Some desktops refuse a background program the clipboard; the text stays listed.
    if (setup_.clipboard->text() != text)
        InteractionLog::event([] { return std::string("phone clipboard refused"); });
}

// The trimmed text is what gets sent and listed. It is listed even when no server is there to send
// it.
void PhoneConnectModel::send() {
    const std::string text = trimmed(draft_);
    if (text.empty()) return;
    if (server_) server_->send(text);
    record(false, "Mac", text, false);
    draft_.clear();
    // record has already announced the message, but the draft was cleared after that, so a second
    // notice is needed.
    notifyChanged();
}

void PhoneConnectModel::pushClipboard() {
    // A missing clipboard and one without text both end here. Unlike a draft, the text is sent
    // untrimmed.
    const std::optional<std::string> text = setup_.clipboard ? setup_.clipboard->text() : std::nullopt;
    if (!text || text->empty()) return;
    if (server_) server_->pushClipboard(*text);
    record(false, "Mac", *text, true);
}

void PhoneConnectModel::refreshUsage() {
    // Each call makes earlier ones stale, so only the answer to the latest request can be stored.
    const std::uint64_t request = ++usageRequest_;
    std::weak_ptr<PhoneConnectModel*> weak = self_;
    // Takes copies of all it needs instead of this, because it may run on another thread after the
    // model has gone.
    auto work = [measure = setup_.measure, main = setup_.main, folder = sharedFolder_, weak, request] {
        const SharedFolderPolicy::Usage usage = measure(folder);
        // The count is made in the background, but the model is touched only in the part posted to
        // the main queue.
        main->post([weak, request, usage] {
            const auto self = weak.lock();
            if (!self || !*self) return;
            PhoneConnectModel& model = **self;
            // A slower count of an earlier folder must not land on the new one.
            if (request != model.usageRequest_ || usage == model.usage_) return;
            model.usage_ = usage;
            model.notifyChanged();
        });
    };
    // Failing to start a thread costs only this count: the previous usage stays shown and the
    // failure is logged.
    try {
        setup_.background(std::move(work));
    } catch (const std::system_error&) {
        InteractionLog::event([] { return std::string("phone usage not counted: no thread"); });
    }
}

} // namespace KestCore
