#pragma once
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "KestCore/SystemKit/Phone/PairingManager.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"
#include "KestCore/SystemKit/Phone/PhoneTransfers.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The phone link as the connect window shows it: one server per session, its
// events turned into fields, the PIN kept fresh by a one-second tick, the
// messages both ways and how full the shared folder is. Main thread only.
namespace KestCore {

class Clock;
class MainQueue;
class Timer;

// What the model asks of one session's server.
class PhoneSession {
public:
    virtual ~PhoneSession() = default;
    virtual void start(std::optional<NetworkAddress::Interface> interface) = 0;
    virtual void stop() = 0;
    virtual void revoke(std::string deviceID) = 0;
    virtual void send(std::string text) = 0;
    virtual void pushClipboard(std::string text) = 0;
    virtual void setSharedFolder(std::filesystem::path folder) = 0;
    // Answers on the main thread.
    virtual void currentPIN(std::function<void(std::string pin, int seconds, std::string secret)> done) = 0;
};

// The desktop's clipboard text.
class PhoneClipboard {
public:
    virtual ~PhoneClipboard() = default;
    virtual std::optional<std::string> text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

struct PhoneMessage {
    std::string id;
    bool fromPhone = false;
    std::string sender; // the phone's name, or "Mac"
    std::string text;
    bool clipboard = false;
    std::chrono::system_clock::time_point date;
    bool operator==(const PhoneMessage&) const = default;
};

class PhoneConnectModel final : public Observable {
public:
    struct Status {
        enum class Kind { running, failed, stopped, starting };
        Kind kind = Kind::stopped;
        std::string host;        // running
        std::uint16_t port = 0;  // running
        std::optional<PhoneEvents::Failed> failure; // failed
        bool operator==(const Status&) const = default;
    };

    struct SessionSetup {
        std::filesystem::path sharedFolder;
        bool acceptClipboard = true;
        std::function<void(const PhoneEvent&)> onEvent; // on the main thread
    };
    using SessionFactory = std::function<std::unique_ptr<PhoneSession>(SessionSetup)>;

    struct Setup {
        std::filesystem::path sharedFolder;
        SessionFactory sessions;
        std::shared_ptr<Clock> clock;     // the PIN tick
        std::shared_ptr<MainQueue> main;  // where background results come back
        std::shared_ptr<PhoneClipboard> clipboard;
        // Runs work off the main thread; unset: a thread of its own each time.
        std::function<void(std::function<void()>)> background;
        // How full a folder is; unset: SharedFolderPolicy's count.
        std::function<SharedFolderPolicy::Usage(const std::filesystem::path&)> measure;
        // The local-network interfaces, best first; unset: NetworkAddress::lanInterfaces.
        std::function<std::vector<NetworkAddress::Interface>()> interfaces;
    };

    static constexpr std::size_t maxMessages = 1000;
    static constexpr const char* noPIN = "------";

    explicit PhoneConnectModel(Setup setup);
    ~PhoneConnectModel();

    // Real servers with the phone's routes; folder downloads through `zip`.
    static SessionFactory serverSessions(std::shared_ptr<MainQueue> main, PhoneTransfers::Zipper zip);

    const Status& status() const { return status_; }
    const std::vector<PairedDevice>& devices() const { return devices_; }
    const std::vector<PhoneMessage>& messages() const { return messages_; }
    const std::string& pin() const { return pin_; }
    int pinSeconds() const { return pinSeconds_; }
    // The PIN shown replaced one that too many wrong guesses ended.
    bool pinReplaced() const { return !replacedPIN_.empty() && replacedPIN_ == pin_; }
    const std::string& secret() const { return secret_; }
    const SharedFolderPolicy::Usage& usage() const { return usage_; }
    const std::string& draft() const { return draft_; }
    void setDraft(std::string draft);
    const std::filesystem::path& sharedFolder() const { return sharedFolder_; }
    void setSharedFolder(std::filesystem::path folder);
    // The running session's server; null outside one.
    PhoneSession* server() const { return server_.get(); }
    bool acceptClipboard() const { return acceptClipboard_; }
    void setAcceptClipboard(bool accept) { acceptClipboard_ = accept; }

    // "http://host:port/p/secret" while running with a secret.
    std::optional<std::string> url() const;
    // "http://host:port" while running.
    std::optional<std::string> plainAddress() const;

    // A server unless one exists, on the first local-network interface.
    void start();
    void endSession();
    void send();
    void pushClipboard();
    // Counts the folder beside the main thread; only the newest request's answer counts.
    void refreshUsage();
    // The folder, the running server's folder, then a new count: what a folder change does.
    void changeSharedFolder(std::filesystem::path folder);

    void tickPIN();

private:
    void handle(std::uint64_t session, const PhoneEvent& event);
    void record(bool fromPhone, std::string sender, std::string text, bool clipboard);
    void applyClipboard(const std::string& text);

    Setup setup_;
    Status status_;
    std::vector<PairedDevice> devices_;
    std::vector<PhoneMessage> messages_;
    std::string pin_ = noPIN;
    int pinSeconds_ = 0;
    bool replacing_ = false;  // the next PIN answered is the one that replaced a guessed one
    std::string replacedPIN_;
    std::string secret_;
    SharedFolderPolicy::Usage usage_;
    std::string draft_;
    std::filesystem::path sharedFolder_;
    std::unique_ptr<PhoneSession> server_;
    std::unique_ptr<Timer> timer_;
    bool acceptClipboard_ = true;
    std::uint64_t session_ = 0;     // the newest server's number; older ones' events are stale
    std::uint64_t usageRequest_ = 0;
    // Callbacks hold this weakly: they do nothing once the model is gone.
    std::shared_ptr<PhoneConnectModel*> self_;
};

} // namespace KestCore
