#pragma once
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "KestCore/SystemKit/Phone/PairingManager.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The computer's side of the phone link: a small HTTP/1.1 and WebSocket
// server on one local-network address. All its state lives on one thread
// ("kestrand.phone"); the public operations only queue work there, and what
// the owner must show comes back as events on its main queue.
namespace KestCore {

class MainQueue;

namespace PhoneEvents {
struct Started {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Started&) const = default;
};
struct Failed {
    // Why, worded each time it is shown: a window that outlives a language switch says it anew.
    enum class Why { noNetwork, inUse, noAddress, denied, other };
    Why why = Why::other;
    int code = 0; // the system's error number, for `other`
    std::string text() const;
    bool operator==(const Failed&) const = default;
};
struct DevicesChanged {
    std::vector<PairedDevice> devices; // always the whole list
    bool operator==(const DevicesChanged&) const = default;
};
struct Message {
    std::string from, text;
    bool operator==(const Message&) const = default;
};
struct Clipboard {
    std::string from, text;
    bool operator==(const Clipboard&) const = default;
};
struct Stopped {
    bool operator==(const Stopped&) const = default;
};
struct FilesChanged {
    bool operator==(const FilesChanged&) const = default;
};
// Too many wrong guesses ended the PIN before its time; a new one is in force.
struct PINReplaced {
    bool operator==(const PINReplaced&) const = default;
};
} // namespace PhoneEvents

using PhoneEvent = std::variant<PhoneEvents::Started, PhoneEvents::Failed, PhoneEvents::DevicesChanged,
                                PhoneEvents::Message, PhoneEvents::Clipboard, PhoneEvents::Stopped,
                                PhoneEvents::FilesChanged, PhoneEvents::PINReplaced>;

// How long the server waits and how much it holds. Tests shorten the waits.
struct PhoneLimits {
    Seconds headTimeout{15};  // for the whole request head
    Seconds bodyIdle{15};     // no body byte for this long closes the connection
    Seconds uploadIdle{60};   // the same while an upload streams in
    Seconds acceptRetry{0.1}; // after running out of descriptors or memory
    // Connections that have not shown a paired device's token: when they are
    // all taken, the oldest of them makes room for a new one.
    std::size_t maxConnections = 48;
    std::size_t maxPerPeer = 16;
    // Connections of paired devices, a reserve of their own that no stranger fills.
    std::size_t maxAuthenticated = 64;
    // Output queued on one connection and not yet taken by the peer; past it the
    // connection is closed (a full history replay is some 52 MB).
    std::size_t maxPendingOutput = std::size_t{64} << 20;
};

// One accepted connection, as the routes see it. Every member runs on the
// server's thread only.
class PhoneConnection {
public:
    virtual ~PhoneConnection();

    // The peer's address as text, its interface scope dropped.
    const std::string& peer() const { return peer_; }
    bool isWebSocket() const { return isWebSocket_; }
    bool closed() const { return closed_; }
    // The paired device the request authenticated as; revoke closes its connections.
    std::optional<std::string> deviceID;

    // Exactly `limit` body bytes (those that came with the head count), then
    // `done`; a peer that ends the stream, or sends nothing for the idle time,
    // closes the connection and `done` never runs.
    virtual void readBody(std::size_t limit, std::function<void(std::string body)> done, bool upload = false) = 0;
    // One response, then the connection closes once it is sent (to a HEAD
    // request without its body, the length still given). Content-Type
    // first, then `extra`; the default Content-Security-Policy unless `extra`
    // names one (exactly "Content-Security-Policy").
    virtual void respond(int status, std::string_view body, std::string_view type, const HTTPHeaders& extra = {}) = 0;
    // The 101 answer to a WebSocket key, the history, and then frames read
    // until either side closes.
    virtual void upgrade(std::string_view key) = 0;
    // One text frame, after whatever this connection already has queued.
    virtual void sendWebSocket(std::string_view text) = 0;
    // A 200 answer with `headers` and Content-Length `size`, then `size` bytes
    // of the open file in pieces of filePiece bytes, one in flight; the
    // connection closes after the last one, or at once when the file ends
    // early. Takes the descriptor; `closed` runs once it is closed, whichever
    // way the send ended.
    virtual void sendFile(int descriptor, std::int64_t size, const HTTPHeaders& headers,
                          std::function<void()> closed = {}) = 0;
    // Hands the next `size` body bytes to `piece` as they come (those that came
    // with the head first), in receives of at most 1 MiB, then done(true);
    // bytes past them are dropped. The stream ending before them, or `piece`
    // answering false: done(false). No byte for the upload idle time closes
    // the connection, and then neither runs again.
    virtual void receiveBody(std::uint64_t size, std::function<bool(std::string_view piece)> piece,
                             std::function<void(bool complete)> done) = 0;
    // Idempotent; no close frame.
    virtual void close() = 0;

protected:
    std::string peer_;
    bool isWebSocket_ = false;
    bool closed_ = false;
};

class PhoneServer;

// Takes each parsed request head, on the server's thread; the connection is
// the route's to answer.
using PhoneRouter = std::function<void(PhoneServer& server, const HTTPRequestHead& head,
                                       const std::shared_ptr<PhoneConnection>& connection)>;

class PhoneServer {
public:
    static constexpr std::size_t maxMessages = 200;
    // The frame payload a phone may send.
    static constexpr std::uint64_t maxFrame = 65536;
    static constexpr std::size_t filePiece = 262144;

    struct Setup {
        std::filesystem::path sharedFolder;
        std::shared_ptr<MainQueue> main; // events and currentPIN answers run there
        std::function<PhoneTime()> now = [] { return PhoneClock::now(); };
        PhoneLimits limits{};
        PairingManager::Random random = &PairingManager::secureRandom;
        PhoneRouter router; // empty: every request gets 404
        // Runs on the server's thread before each start listens (a sweep of what
        // an earlier process left behind).
        std::function<void(PhoneServer&)> starting;
    };

    // Hands work to the server's thread from any thread, also once the server
    // is gone: then the work is dropped (destroyed on the calling thread).
    class Mailbox {
    public:
        bool post(std::function<void(PhoneServer&)> work) const;
        // False once the server began to shut down.
        bool open() const;
        struct Box;

    private:
        friend class PhoneServer;
        std::shared_ptr<Box> box_;
    };

    explicit PhoneServer(Setup setup);
    // Closes everything and ends the thread; events not yet handed to the main queue are dropped.
    ~PhoneServer();
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;

    // Set these before start.
    void setOnEvent(std::function<void(const PhoneEvent&)> onEvent);
    void setAcceptClipboard(bool accept);

    // Listens on the interface's address with a port the system picks; no
    // interface: failed(noNetwork). Nothing while already listening.
    void start(std::optional<NetworkAddress::Interface> interface);
    // Closes every connection, forgets every pairing and message; then
    // devicesChanged([]) and stopped. Also when not running.
    void stop();
    void revoke(std::string deviceID);
    void send(std::string text);
    void pushClipboard(std::string text);
    void setSharedFolder(std::filesystem::path folder);
    // The PIN (renewed when it expired), its whole seconds left and the link
    // secret, handed to `done` on the main queue.
    void currentPIN(std::function<void(std::string pin, int seconds, std::string secret)> done);

    // Runs `work` on the server's thread, after everything queued before it.
    void post(std::function<void(PhoneServer&)> work);
    // Returns once everything queued before it has run. Not from the server's thread.
    void sync();
    Mailbox mailbox() const;

    // For the routes, on the server's thread only.
    PairingManager& pairing();
    const SharedFolderPolicy& policy() const;
    const std::optional<OriginPolicy>& origin() const;
    bool acceptClipboard() const;
    PhoneTime now() const;
    const std::deque<Json>& messages() const;
    void emit(PhoneEvent event);
    // Appends one message record, keeping the newest maxMessages.
    void remember(Json record);
    // One JSON text frame to every open socket; nothing when it cannot be written.
    void broadcast(const Json& map);
    // The socket route: 400 "Upgrade required" unless the head is an upgrade
    // with a key, else the upgrade.
    static void openSocket(const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace KestCore
