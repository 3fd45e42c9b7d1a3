/*
 * Runs the phone's HTTP and WebSocket server on one thread of its own. Commands from outside are
 * posted to its io_context; events and PIN answers travel back through the main queue.
 * startListening binds a single address, acceptNext passes sockets to `admit`, and a
 * ServerConnection reads the head, calls the router and sends the answer through a write queue. A
 * plain request ends its connection once answered, while an upgraded one stays open for frames and
 * broadcasts. Connections are kept alive by `live` and by their pending handlers, so handlers must
 * expect a connection that has closed meanwhile.
 */
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Phone/WebSocket.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <asio.hpp>

#include <algorithm>
#include <array>

#include <cerrno>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace KestCore {

using asio::ip::tcp;
namespace WS = WebSocket;

// The known listener reasons are put as a phrase inside the general error text. `other` leaves the
// switch and shows the number in `code` instead.
std::string PhoneEvents::Failed::text() const {
    switch (why) {
    case Why::noNetwork: return L10n::t("phone.noLAN");
    case Why::inUse: return L10n::t("phone.error", L10n::t("phone.error.inUse"));
    case Why::noAddress: return L10n::t("phone.error", L10n::t("phone.error.noAddress"));
    case Why::denied: return L10n::t("phone.error", L10n::t("phone.error.denied"));
    case Why::other: break;
    }
    return L10n::t("phone.error", L10n::t("phone.error.code", code));
}

namespace {

// Running out of descriptors, buffers or memory passes; the listener stays.
bool transient(const std::error_code& error) {
    // An error number means something only within its category; the same value in another category
    // must not be read as an errno.
    if (error.category() != asio::system_category() && error.category() != std::generic_category()) return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    // This one concerns a single caller that gave up before it was accepted, not the listener.
    case ECONNABORTED: return true;
    default: return false;
    }
}

// The system's own sentence is English whatever the interface speaks: the reasons a listener
// meets are said in the interface's words, any other by its number.
PhoneEvents::Failed failure(const std::error_code& error) {
    using Why = PhoneEvents::Failed::Why;
    if (error.category() == asio::system_category() || error.category() == std::generic_category()) {
        switch (error.value()) {
        case EADDRINUSE: return {Why::inUse};
        case EADDRNOTAVAIL: return {Why::noAddress};
        case EACCES:
        case EPERM: return {Why::denied};
        default: break;
        }
    }
    // The number is kept because Failed::text shows it for this reason.
    return {Why::other, error.value()};
}

// For answers that bring no policy of their own: opened as a document, they may load nothing and
// run no script.
constexpr std::string_view defaultPolicy = "default-src 'none'; sandbox";

// Cuts off an IPv6 zone, so "fe80::1%en0" becomes "fe80::1". The result is both the text tested
// for a private address and the key of the per-peer count.
std::string hostString(const asio::ip::address& address) {
    std::string text = address.to_string();
    if (const std::size_t scope = text.find('%'); scope != std::string::npos) text.resize(scope);
    return text;
}

// The table follows the order of PhoneEvent's alternatives, because index() picks the name. A new
// alternative needs its name at the same position.
std::string eventName(const PhoneEvent& event) {
    static constexpr const char* names[] = {"started", "failed", "devicesChanged", "message",
                                            "clipboard", "stopped", "filesChanged", "pinReplaced"};
    return names[event.index()];
}

// Negative times become 0. The upper bound of 1e9 seconds is 1e18 nanoseconds, which still fits a
// signed 64-bit count, so the cast cannot overflow on a nanosecond clock.
std::chrono::steady_clock::duration steady(Seconds time) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        Seconds(std::max(0.0, std::min(time.count(), 1e9))));
}

} // namespace

class ServerConnection;

// What the server's thread works on. Declaration order matters: `setup` comes before the pairing
// manager and policy built from it, and `io` before the timer and acceptor, which also makes it
// outlive them at destruction.
struct PhoneServer::State {
    explicit State(Setup given)
        : setup(std::move(given)), pairing(setup.now(), setup.random), policy(setup.sharedFolder) {}

    Setup setup;
    asio::io_context io{1};
    // Keeps io.run() from returning while nothing is pending; the destructor lets go of it to end
    // the thread.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;

    // Fields below: the server's thread only.
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer retry{io};
    std::uint64_t generation = 0; // a new listener makes older accept handlers stale
    std::map<ServerConnection*, std::shared_ptr<ServerConnection>> live;
    std::map<std::string, std::size_t, std::less<>> perPeer; // connections not (yet) of a paired device
    // How many entries of `live` have their flag set. live.size() minus this is the number of
    // strangers, so both must fall together or the unsigned subtraction would wrap.
    std::size_t authenticated = 0;
    std::uint64_t admitted = 0; // the order of arrival
    PairingManager pairing;
    SharedFolderPolicy policy;
    std::optional<OriginPolicy> origin;
    bool acceptClipboard = true;
    std::deque<Json> messages;
    std::function<void(const PhoneEvent&)> onEvent;
    // Set before the thread starts; the router and the `starting` hook are called with it.
    PhoneServer* owner = nullptr;
    std::shared_ptr<PhoneServer::Mailbox::Box> mailbox;

    void emit(PhoneEvent event);
    void startListening(const NetworkAddress::Interface& interface);
    void acceptNext(std::uint64_t listener);
    void admit(tcp::socket socket);
    void closeAll();
    void fullStop();
    void forget(ServerConnection* connection);
    bool evictOldestStranger();
    void promote(ServerConnection* connection);
    void broadcast(const Json& map);
};

// Reading, answering and closing of one connection; it lives in `live` and in
// the handlers of its own pending operations.
class ServerConnection final : public PhoneConnection, public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(PhoneServer::State& server, tcp::socket socket, std::string peer, std::uint64_t order)
        : order(order), server_(server), socket_(std::move(socket)), timer_(server.io) {
        peer_ = std::move(peer);
    }

    const std::uint64_t order;
    bool authenticated = false; // counted in the paired devices' reserve

    void start() {
        // One deadline for the whole head. readHead does not restart it as bytes arrive, so a head
        // sent in drips is cut off all the same.
        wait(server_.setup.limits.headTimeout, [](ServerConnection& self) {
            if (!self.gotHead_) self.close();
        });
        readHead();
    }

    void readBody(std::size_t limit, std::function<void(std::string)> done, bool upload) override {
        if (closed_) return;
        // `limit` is the exact length to collect, not just a ceiling. With a limit of 10 and 4
        // bytes present it waits; at 12 it hands over 10 and leaves 2. When the body came along
        // with the head, `done` runs right here, inside the caller.
        if (buffer_.size() >= limit) {
            timer_.cancel();
            std::string body = buffer_.substr(0, limit);
            buffer_.erase(0, limit);
            done(std::move(body));
            return;
        }
        // Each byte that comes restarts the idle wait.
        const Seconds idle = upload ? server_.setup.limits.uploadIdle : server_.setup.limits.bodyIdle;
        wait(idle, [](ServerConnection& self) { self.close(); });
        receive([limit, done = std::move(done), upload](ServerConnection& self, bool ended) mutable {
            // A stream that ends before the full length closes the connection, and `done` is never
            // called.
            if (ended) return self.close();
            self.readBody(limit, std::move(done), upload);
        });
    }

    void respond(int status, std::string_view body, std::string_view type, const HTTPHeaders& extra) override {
        if (closed_) return;
        HTTPHeaders headers{{"Content-Type", std::string(type)}};
        headers.insert(headers.end(), extra.begin(), extra.end());
        const bool namesPolicy = std::any_of(extra.begin(), extra.end(),
                                             [](const auto& header) { return header.first == "Content-Security-Policy"; });
        if (!namesPolicy) headers.emplace_back("Content-Security-Policy", std::string(defaultPolicy));
        std::string bytes;
        try {
            // The length is that of the full body even for HEAD, whose answer then leaves out the
            // body itself.
            bytes = HTTPParser::responseHead(status, headers, static_cast<std::int64_t>(body.size()));
            if (!head_) bytes += body;
        } catch (const std::invalid_argument&) {
            // A route let outside text into a header: the answer is lost, the head stays whole.
            static constexpr std::string_view failed = "Internal Server Error";
            bytes = HTTPParser::responseHead(500,
                                             {{"Content-Type", "text/plain; charset=utf-8"},
                                              {"Content-Security-Policy", std::string(defaultPolicy)}},
                                             static_cast<std::int64_t>(failed.size()));
            if (!head_) bytes += failed;
        }
        InteractionLog::event([&] { return "phone respond " + std::to_string(status) + " peer=" + peer_; });
        // Closing after the write makes this the connection's last output; later writes are
        // dropped.
        write(std::make_shared<const std::string>(std::move(bytes)), true);
    }

    void upgrade(std::string_view key) override {
        if (closed_) return;
        const auto accept = WS::acceptKey(key);
        if (!accept) return respond(500, "Internal Server Error", "text/plain; charset=utf-8", {});
        // Must come before the history below, since sendFrame ignores connections that are not
        // sockets. From here on the connection is also reached by broadcasts.
        isWebSocket_ = true;
        // No new wait is started for frames, so an open socket may stay silent without being timed
        // out.
        timer_.cancel();
        write(std::make_shared<const std::string>(HTTPParser::responseHead(
                  101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", *accept}})),
              false);
        // The history before anything else this socket is sent.
        Json items = Json::array();
        // Broadcasts run on this same thread, so a message is either in this copy or sent after
        // it, not both and not neither.
        for (const Json& record : server_.messages) items.push_back(record);
        try {
            sendWebSocket(JsonText::write(Json{{"type", "history"}, {"items", std::move(items)}}, {.indent = -1}));
        } catch (const std::exception&) {
        }
        InteractionLog::event([&] { return "phone socket opened peer=" + peer_; });
        // Frames that arrived together with the request head are still in the buffer and are
        // decoded first.
        readFrames();
    }

    void sendWebSocket(std::string_view text) override {
        sendFrame(std::make_shared<const std::string>(WS::encode(WS::Opcode::text, text)));
    }

    void sendFile(int descriptor, std::int64_t size, const HTTPHeaders& headers,
                  std::function<void()> closed) override {
        // Takes over the descriptor before anything can return, so it is closed and `closed` is
        // called even when the connection has already ended.
        auto file = std::make_shared<OpenFile>(descriptor, size, std::move(closed));
        if (closed_) return;
        std::string head;
        try {
            head = HTTPParser::responseHead(200, headers, size);
        } catch (const std::invalid_argument&) {
            return respond(500, "Internal Server Error", "text/plain; charset=utf-8", {});
        }
        InteractionLog::event([&] { return "phone file 200 peer=" + peer_; });
        // An empty file or a HEAD request is complete with the head alone. Returning drops the
        // last hold on `file`, which closes the descriptor.
        if (size <= 0 || head_) return write(std::make_shared<const std::string>(std::move(head)), true);
        write(std::make_shared<const std::string>(std::move(head)), false,
              [self = shared_from_this(), file] { self->sendPiece(file); });
    }

    void receiveBody(std::uint64_t size, std::function<bool(std::string_view)> piece,
                     std::function<void(bool)> done) override {
        // Unlike readBody, this hands the body on in pieces instead of collecting it. A size of 0
        // calls `done(true)` at once; a connection that closes first drops both callbacks without
        // calling `done`.
        if (closed_) return;
        bodyLeft_ = size;
        bodyPiece_ = std::move(piece);
        bodyDone_ = std::move(done);
        pumpBody();
    }

    void sendFrame(const std::shared_ptr<const std::string>& frame) {
        // Lets a broadcast go over all connections without sorting them. The frame is shared, so
        // its bytes are not copied for each phone.
        if (isWebSocket_ && !closed_) write(frame, false);
    }

    void close() override {
        if (closed_) return;
        // Set first, so that whatever the next steps set off finds the connection closed and a
        // second close does nothing.
        closed_ = true;
        bodyPiece_ = nullptr;
        bodyDone_ = nullptr;
        std::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        // This may release the hold in `live`, so whoever calls close() needs a shared pointer of
        // its own until it returns. Handlers have one in `self`.
        server_.forget(this);
    }

private:
    // A file being sent: the descriptor is closed when the last holder goes,
    // whichever way the send ends.
    struct OpenFile {
        OpenFile(int descriptor, std::int64_t size, std::function<void()> then)
            : fd(descriptor), left(size), closed(std::move(then)) {}
        ~OpenFile() {
            // The descriptor is closed before the callback runs, so the callback can count on the
            // file being released.
            if (fd >= 0) ::close(fd);
            if (closed) closed();
        }
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        int fd;
        std::int64_t left;
        std::function<void()> closed;
        std::shared_ptr<std::string> piece = std::make_shared<std::string>();
    };

    void sendPiece(const std::shared_ptr<OpenFile>& file) {
        if (closed_) return;
        // One piece in flight: the buffer is free again once its write completed.
        std::string& piece = *file->piece;
        // With filePiece + 1 bytes left, a full piece goes out first and then one of a single
        // byte, which closes the connection.
        piece.resize(static_cast<std::size_t>(std::min<std::int64_t>(file->left, PhoneServer::filePiece)));
        std::size_t got = 0;
        // read() may return less than asked for, so the loop goes on until the piece is full.
        while (got < piece.size()) {
            const ssize_t count = ::read(file->fd, piece.data() + got, piece.size() - got);
            if (count < 0 && errno == EINTR) continue;
            // A file cut short ends the answer early; the peer sees the length unmet.
            if (count <= 0) return close();
            got += static_cast<std::size_t>(count);
        }
        file->left -= static_cast<std::int64_t>(got);
        const bool last = file->left == 0;
        std::shared_ptr<const std::string> bytes = file->piece;
        if (last) return write(std::move(bytes), true);
        // The next piece is read when this one has been written, so a slow phone holds back the
        // reading and the file is not loaded whole.
        write(std::move(bytes), false, [self = shared_from_this(), file] { self->sendPiece(file); });
    }

    // The body held in the connection, not only in its pending read, so that
    // a close lets go of the sink (and whatever it cleans up) before the peer
    // can see the connection end.
    void pumpBody() {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, buffer_.size()));
        // The first round may find an empty buffer, and then the sink is not called. A sink that
        // returns false ends the transfer as failed. With 100 bytes left and 130 buffered, it gets
        // 100 and the other 30 are discarded.
        const bool stored = take == 0 || bodyPiece_(std::string_view(buffer_).substr(0, take));
        // Bytes past the declared length are not the body's.
        buffer_.clear();
        bodyLeft_ -= take;
        if (!stored || bodyLeft_ == 0) return finishBody(stored);
        // Started anew for each round, so the limit is on silence and not on the length of the
        // whole upload.
        wait(server_.setup.limits.uploadIdle, [](ServerConnection& self) { self.close(); });
        receive([](ServerConnection& self, bool ended) {
            if (!self.bodyDone_) return;
            if (!ended) return self.pumpBody();
            // What came with the end still counts; short of the length it fails.
            const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(self.bodyLeft_, self.buffer_.size()));
            const bool stored = got == 0 || self.bodyPiece_(std::string_view(self.buffer_).substr(0, got));
            self.buffer_.clear();
            // Both conditions must hold: 40 bytes arriving with the end while 60 were due give
            // false, even if the sink stored them.
            self.finishBody(stored && got == self.bodyLeft_);
        });
    }

    void finishBody(bool complete) {
        timer_.cancel();
        // Both are moved out before the call. If `done` closes the connection, close() clears the
        // members, and a function still running from there would be destroyed under itself.
        const auto piece = std::exchange(bodyPiece_, nullptr);
        const auto done = std::exchange(bodyDone_, nullptr);
        done(complete);
    }

    // A bounded read; `then(self, ended)` runs once, with ended for the end
    // of the stream or an error.
    template <class Then> void receive(Then then) {
        // All reads share `chunk_`, so there must be one receive pending at a time.
        socket_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this(), then = std::move(then)](std::error_code error,
                                                                                    std::size_t count) mutable {
                                    if (self->closed_) return;
                                    // Stored before `ended` is looked at, so bytes delivered
                                    // together with an error are not lost.
                                    self->buffer_.append(self->chunk_.data(), count);
                                    then(*self, error.operator bool());
                                });
    }

    template <class Expired> void wait(Seconds time, Expired expired) {
        // Setting a new time cancels the earlier wait, whose handler then returns on its error.
        // This lets one timer serve the head, the body and the upload in turn.
        timer_.expires_after(steady(time));
        // Held weakly, unlike in `receive`, so a long timeout does not keep a finished connection
        // in memory.
        timer_.async_wait([weak = weak_from_this(), expired](std::error_code error) {
            const auto self = weak.lock();
            if (error || !self || self->closed_) return;
            expired(*self);
        });
    }

    void readHead() {
        receive([](ServerConnection& self, bool ended) {
            // `scanned_` is the length that earlier tries found incomplete. Parsing comes before
            // the test of `ended`, so a complete head that arrives with the end of the stream is
            // still served.
            const HTTPParseResult result = HTTPParser::parse(self.buffer_, self.scanned_);
            if (const auto* head = std::get_if<HTTPRequestHead>(&result)) {
                self.gotHead_ = true;
                self.head_ = head->method == "HEAD";
                self.timer_.cancel();
                // What follows the head stays buffered as the start of the body or the first
                // frames.
                self.buffer_.erase(0, static_cast<std::size_t>(head->headLength));
                // Method only: paths and queries may carry the link secret.
                InteractionLog::event([&] { return "phone head " + head->method + " peer=" + self.peer_; });
                // The head lives in `result` and is gone when this handler returns, so routes must
                // copy what their callbacks need.
                self.route(*head);
            } else if (const auto* reject = std::get_if<HTTPReject>(&result)) {
                self.respond(reject->status, HTTPParser::reason(reject->status), "text/plain; charset=utf-8", {});
            } else if (ended) {
                self.close();
            } else {
                self.scanned_ = self.buffer_.size();
                self.readHead();
            }
        });
    }

    void route(const HTTPRequestHead& head) {
        if (!server_.setup.router) return respond(404, "Not Found", "text/plain; charset=utf-8", {});
        try {
            server_.setup.router(*server_.owner, head, shared_from_this());
            // The router has set `deviceID` by now if the request came from a paired phone. The
            // move to the paired count happens here, so the request counted as a stranger until
            // its head was judged.
            if (deviceID && !closed_) server_.promote(this);
        } catch (const std::exception&) {
            // The request is lost, not the connection's place in the count. The
            // error's text may quote the request, so it is not traced.
            InteractionLog::event([] { return std::string("phone route failed"); });
            // If the route had already queued a closing answer before it threw, `write` drops this
            // one.
            respond(500, "Internal Server Error", "text/plain; charset=utf-8", {});
        }
    }

    void readFrames() {
        // One read can bring several frames, so the loop works through the buffer and leaves when
        // a frame is incomplete; the next read enters it again.
        for (;;) {
            if (closed_) return;
            const WS::DecodeResult result = WS::decode(buffer_, PhoneServer::maxFrame);
            if (std::holds_alternative<WS::NeedMore>(result)) {
                receive([](ServerConnection& self, bool ended) {
                    if (ended) return self.close();
                    self.readFrames();
                });
                return;
            }
            const auto* decoded = std::get_if<WS::Decoded>(&result);
            // Bytes that cannot be decoded are treated like a refused frame: the phone gets a
            // close frame with the protocol error code and the connection ends.
            const WS::Answer answer = decoded ? messages_.take(decoded->frame)
                                              : WS::Answer{WS::Answer::Kind::fail, WS::protocolErrorCode};
            if (answer.kind == WS::Answer::Kind::fail) {
                write(std::make_shared<const std::string>(WS::encode(WS::Opcode::close, WS::closePayload(answer.code))),
                      true);
                return;
            }
            // Copied before its bytes leave the buffer, because a pong sends the same payload
            // back.
            std::string payload = decoded->frame.payload;
            buffer_.erase(0, decoded->consumed);
            if (answer.kind == WS::Answer::Kind::pong) {
                write(std::make_shared<const std::string>(WS::encode(WS::Opcode::pong, payload)), false);
            } else if (answer.kind == WS::Answer::Kind::close) {
                write(std::make_shared<const std::string>(WS::encode(WS::Opcode::close, "")), true);
                return;
            }
            // Data frames and pongs from the phone are dropped.
        }
    }

    // Writes go out one at a time in queue order; `closeAfter` ends the
    // connection once that piece is sent, whatever the outcome.
    void write(std::shared_ptr<const std::string> bytes, bool closeAfter, std::function<void()> then = {}) {
        if (closed_ || closing_) return;
        pending_ += bytes->size();
        // Counts bytes queued or being written, so a phone that stops reading cannot make the
        // queue grow without end. With a cap of 100 and 80 waiting, 20 more are accepted, while 30
        // more close the connection.
        if (pending_ > server_.setup.limits.maxPendingOutput) {
            InteractionLog::event([&] { return "phone output cap reached peer=" + peer_; });
            return close();
        }
        if (closeAfter) closing_ = true;
        queue_.push_back({std::move(bytes), closeAfter, std::move(then)});
        // With a write under way nothing is started here; its completion picks up the new piece.
        if (!writing_) writeNext();
    }

    void writeNext() {
        writing_ = true;
        // The piece stays at the front of the queue until the write completes, because asio needs
        // its bytes to stay in place for that long.
        asio::async_write(socket_, asio::buffer(*queue_.front().bytes),
                          [self = shared_from_this()](std::error_code error, std::size_t) {
                              if (self->closed_) return;
                              Out sent = std::move(self->queue_.front());
                              self->queue_.pop_front();
                              self->pending_ -= sent.bytes->size();
                              // Returning here skips `then`, so a file transfer stops with the
                              // failed write and its descriptor is released along with the
                              // handler.
                              if (error || sent.closeAfter) return self->close();
                              sent.bytes.reset();
                              // Settled before `then` runs: sendPiece calls `write` from there,
                              // which starts a new write just when `writing_` is false.
                              if (self->queue_.empty()) self->writing_ = false;
                              else self->writeNext();
                              if (sent.then) sent.then();
                          });
    }

    struct Out {
        std::shared_ptr<const std::string> bytes;
        bool closeAfter = false;
        std::function<void()> then; // after a write that succeeded
    };

    PhoneServer::State& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::array<char, 65536> chunk_{};
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool gotHead_ = false;
    std::deque<Out> queue_;
    std::size_t pending_ = 0;
    bool writing_ = false;
    bool closing_ = false; // a closing piece is queued: nothing more goes out
    std::uint64_t bodyLeft_ = 0;
    std::function<bool(std::string_view)> bodyPiece_;
    std::function<void(bool)> bodyDone_;
    WS::Messages messages_;
    bool head_ = false; // the request is HEAD: answers carry their length, not their body
};

PhoneConnection::~PhoneConnection() = default;

void PhoneServer::State::emit(PhoneEvent event) {
    InteractionLog::event([&] {
        std::string line = "phone event " + eventName(event);
        if (const auto* changed = std::get_if<PhoneEvents::DevicesChanged>(&event))
            line += " devices=" + std::to_string(changed->devices.size());
        if (const auto* started = std::get_if<PhoneEvents::Started>(&event))
            line += " " + started->host + ":" + std::to_string(started->port);
        return line;
    });
    // Without a main queue events are logged and go no further.
    if (!setup.main) return;
    // The callback is copied now, on the server's thread, so a later setOnEvent does not affect
    // events already on their way.
    setup.main->post([callback = onEvent, event = std::move(event)] {
        if (callback) callback(event);
    });
}

void PhoneServer::State::startListening(const NetworkAddress::Interface& interface) {
    std::error_code error;
    // A folder that cannot be created does not stop the start: the address step below sets `error`
    // anew.
    std::filesystem::create_directories(policy.root(), error);
    if (setup.starting) setup.starting(*owner);
    const auto address = asio::ip::make_address_v4(interface.address, error);
    tcp::acceptor listener(io);
    // One address only, never every address of the machine.
    if (!error) listener.open(tcp::v4(), error);
    // Port 0 lets the system pick a free port; local_endpoint below tells which one it was.
    if (!error) listener.bind(tcp::endpoint(address, 0), error);
    if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
    tcp::endpoint bound;
    if (!error) bound = listener.local_endpoint(error);
    // Each step runs only if those before it succeeded, so the error is that of the first failure.
    // `acceptor` is still empty here, which leaves a later start() free to try again.
    if (error) {
        emit(failure(error));
        return;
    }
    acceptor.emplace(std::move(listener));
    // Set before the first accept, so no request can be checked without the bound host and port.
    origin = OriginPolicy{interface.address, bound.port()};
    emit(PhoneEvents::Started{interface.address, bound.port()});
    acceptNext(++generation);
}

void PhoneServer::State::acceptNext(std::uint64_t listener) {
    acceptor->async_accept([this, listener](std::error_code error, tcp::socket socket) {
        // A handler may already be queued when its listener is closed. If closeAll has raised the
        // generation from 1 to 2, the one carrying 1 stops here.
        if (listener != generation || !acceptor) return;
        if (!error) {
            admit(std::move(socket));
            return acceptNext(listener);
        }
        if (error == asio::error::operation_aborted) return;
        if (transient(error)) {
            InteractionLog::event([&] { return "phone accept paused: " + error.message(); });
            // Accepting again at once would most likely fail the same way and spin; the pause
            // gives other connections time to end.
            retry.expires_after(steady(setup.limits.acceptRetry));
            retry.async_wait([this, listener](std::error_code waited) {
                if (!waited && listener == generation && acceptor) acceptNext(listener);
            });
            return;
        }
        // Any other error ends the session, so the main thread sees Failed, then an empty device
        // list, then Stopped.
        emit(failure(error));
        fullStop();
    });
}

void PhoneServer::State::admit(tcp::socket socket) {
    std::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    // The port is left out, so all connections from one address share a count.
    const std::string peer = error ? std::string() : hostString(remote.address());
    // Refused connections get no answer.
    auto refuse = [&](const char* why) {
        InteractionLog::event([&] { return std::string("phone refused ") + why + " peer=" + peer; });
        std::error_code ignored;
        socket.close(ignored);
    };
    if (error || !NetworkAddress::isPrivateHost(peer)) return refuse("public");
    // Tested before the overall limit, so an address that already has its share cannot push out
    // someone else's connection.
    if (const auto held = perPeer.find(peer); held != perPeer.end() && held->second >= setup.limits.maxPerPeer)
        return refuse("peer-full");
    // Nobody can tell a paired phone before its head: strangers that hold
    // every place (half-sent heads, dribbled bodies) give way, oldest first.
    if (live.size() - authenticated >= setup.limits.maxConnections && !evictOldestStranger()) return refuse("full");
    auto connection = std::make_shared<ServerConnection>(*this, std::move(socket), peer, ++admitted);
    // Entered and counted before start(), because closing goes through `forget`, which looks for
    // the entry and takes the counts back.
    live.emplace(connection.get(), connection);
    ++perPeer[peer];
    connection->start();
}

void PhoneServer::State::forget(ServerConnection* connection) {
    const auto found = live.find(connection);
    if (found == live.end()) return;
    // A connection is counted in one place: as authenticated, or under its address. `promote`
    // moves it from the second to the first, and this must undo the matching one.
    if (connection->authenticated) --authenticated;
    else if (auto peer = perPeer.find(connection->peer()); peer != perPeer.end() && --peer->second == 0)
        perPeer.erase(peer);
    live.erase(found);
}

// Makes room for one newcomer. With 12 connections, 4 of them paired, and a limit of 8, the 8
// strangers fill their places and the one with the lowest `order` goes. False means there was no
// stranger to drop.
bool PhoneServer::State::evictOldestStranger() {
    ServerConnection* oldest = nullptr;
    for (const auto& [raw, connection] : live)
        if (!raw->authenticated && (!oldest || raw->order < oldest->order)) oldest = raw;
    if (!oldest) return false;
    InteractionLog::event([&] { return "phone dropped the oldest stranger peer=" + oldest->peer(); });
    // The map's entry keeps it alive through its own close.
    const std::shared_ptr<ServerConnection> keep = live[oldest];
    // Closing also calls `forget`, so the stranger's place is free when this returns.
    keep->close();
    return true;
}

void PhoneServer::State::promote(ServerConnection* connection) {
    // Over the paired limit the connection still works but stays counted as a stranger, and so can
    // still be evicted. The flag test keeps a connection from being counted twice.
    if (connection->authenticated || !live.contains(connection) || authenticated >= setup.limits.maxAuthenticated)
        return;
    if (auto peer = perPeer.find(connection->peer()); peer != perPeer.end() && --peer->second == 0) perPeer.erase(peer);
    connection->authenticated = true;
    ++authenticated;
}

void PhoneServer::State::closeAll() {
    std::error_code ignored;
    if (acceptor) acceptor->close(ignored);
    acceptor.reset();
    retry.cancel();
    // Makes accept and retry handlers that are already queued do nothing, even if a new listener
    // opens before they run.
    ++generation;
    origin.reset();
    // Each close erases its entry from `live`, so the loop walks a copy, which also keeps the
    // connections alive meanwhile.
    const auto connections = live;
    for (const auto& [raw, connection] : connections) connection->close();
    live.clear();
    perPeer.clear();
    authenticated = 0;
}

// Ends the session and not just the listener: pairings and history go too, so a later start begins
// with no devices. Both events are sent even if nothing was listening.
void PhoneServer::State::fullStop() {
    closeAll();
    pairing.revokeAll();
    messages.clear();
    emit(PhoneEvents::DevicesChanged{});
    emit(PhoneEvents::Stopped{});
}

void PhoneServer::State::broadcast(const Json& map) {
    std::shared_ptr<const std::string> frame;
    try {
        // Encoded once for all sockets. A record that cannot be written is dropped before any
        // phone gets it.
        frame = std::make_shared<const std::string>(
            WS::encode(WS::Opcode::text, JsonText::write(map, {.indent = -1})));
    } catch (const std::exception&) {
        return;
    }
    // A phone over its output cap is closed while sending, which changes `live`; hence the copy.
    const auto connections = live;
    for (const auto& [raw, connection] : connections) connection->sendFrame(frame);
}

// Shared by the server and its mailboxes, so it can outlive the server. `server` turns null when
// destruction begins.
struct PhoneServer::Mailbox::Box {
    std::mutex lock;
    PhoneServer* server = nullptr;
};

bool PhoneServer::Mailbox::post(std::function<void(PhoneServer&)> work) const {
    if (!box_) return false;
    std::lock_guard guard(box_->lock);
    if (!box_->server) return false;
    // Posted while the lock is held, so the destructor cannot get past clearing the pointer in
    // between. True means the work is queued, not that it has run.
    box_->server->post(std::move(work));
    return true;
}

bool PhoneServer::Mailbox::open() const {
    if (!box_) return false;
    std::lock_guard guard(box_->lock);
    // The server may go right after this returns, so the result of post() is what tells whether
    // work was taken.
    return box_->server != nullptr;
}

PhoneServer::Mailbox PhoneServer::mailbox() const {
    Mailbox out;
    out.box_ = state_->mailbox;
    return out;
}

PhoneServer::PhoneServer(Setup setup) : state_(std::make_unique<State>(std::move(setup))) {
    state_->owner = this;
    state_->mailbox = std::make_shared<Mailbox::Box>();
    state_->mailbox->server = this;
    // Started last, after `owner` and the mailbox are in place, because the thread may use them at
    // once.
    state_->thread = std::thread([state = state_.get()] {
        ::pthread_setname_np(::pthread_self(), "kestrand.phone");
        // An exception from a handler leaves run(), and calling it again carries on with the
        // remaining handlers. A normal return means that the work guard is gone and nothing is
        // pending.
        for (;;) {
            try {
                state->io.run();
                return;
            } catch (const std::exception&) {
                // A handler that threw loses its work, not the server.
                InteractionLog::event([] { return std::string("phone handler failed"); });
            }
        }
    });
}

PhoneServer::~PhoneServer() {
    {
        // The order matters: first mailboxes can no longer post, then closeAll cancels the pending
        // operations, then the guard goes so that run() can finish. The join lets queued work
        // complete while the state still exists. No Stopped event comes from here.
        std::lock_guard guard(state_->mailbox->lock);
        state_->mailbox->server = nullptr;
    }
    asio::post(state_->io, [state = state_.get()] { state->closeAll(); });
    state_->work.reset();
    state_->thread.join();
}

void PhoneServer::setOnEvent(std::function<void(const PhoneEvent&)> onEvent) {
    // Posted work runs in order, so a callback set before start() receives that start's events.
    asio::post(state_->io, [state = state_.get(), onEvent = std::move(onEvent)]() mutable {
        state->onEvent = std::move(onEvent);
    });
}

void PhoneServer::setAcceptClipboard(bool accept) {
    asio::post(state_->io, [state = state_.get(), accept] { state->acceptClipboard = accept; });
}

void PhoneServer::start(std::optional<NetworkAddress::Interface> interface) {
    asio::post(state_->io, [state = state_.get(), interface = std::move(interface)] {
        // A start while already listening is ignored and sends no event.
        if (state->acceptor) return;
        if (!interface) return state->emit(PhoneEvents::Failed{PhoneEvents::Failed::Why::noNetwork});
        state->startListening(*interface);
    });
}

void PhoneServer::stop() {
    asio::post(state_->io, [state = state_.get()] { state->fullStop(); });
}

void PhoneServer::revoke(std::string deviceID) {
    asio::post(state_->io, [state = state_.get(), id = std::move(deviceID)] {
        // The pairing ends before the connections do, so a phone that reconnects at once is no
        // longer recognised.
        state->pairing.revoke(id);
        const auto connections = state->live;
        for (const auto& [raw, connection] : connections)
            if (connection->deviceID == id) connection->close();
        // Sent even when the id was unknown, with the list as it then stands.
        state->emit(PhoneEvents::DevicesChanged{state->pairing.devices()});
    });
}

namespace {

// Has the same fields as the record made for a phone's text, so history and broadcasts can mix
// both. `at` is in seconds since the epoch, with fractions.
Json macRecord(std::string_view type, std::string text, PhoneTime at) {
    return Json{{"type", type},
                {"from", "mac"},
                {"text", std::move(text)},
                {"at", std::chrono::duration<double>(at.time_since_epoch()).count()}};
}

} // namespace

void PhoneServer::send(std::string text) {
    // Capturing `this` works because the destructor waits for posted work. The time is taken when
    // the record is made on the server's thread.
    asio::post(state_->io, [this, text = std::move(text)]() mutable {
        Json record = macRecord("text", std::move(text), now());
        remember(record);
        broadcast(record);
    });
}

void PhoneServer::pushClipboard(std::string text) {
    asio::post(state_->io, [this, text = std::move(text)]() mutable {
        Json record = macRecord("clipboard", std::move(text), now());
        // Clipboard texts sent from the computer enter the history, so phones that connect later
        // receive them as well.
        remember(record);
        broadcast(record);
    });
}

void PhoneServer::setSharedFolder(std::filesystem::path folder) {
    asio::post(state_->io, [state = state_.get(), folder = std::move(folder)] {
        state->policy = SharedFolderPolicy(folder);
        // Tells open sockets that the files changed. It is not remembered, so it does not show up
        // in the history of later ones.
        state->broadcast(Json{{"type", "files"}});
    });
}

void PhoneServer::currentPIN(std::function<void(std::string, int, std::string)> done) {
    asio::post(state_->io, [state = state_.get(), done = std::move(done)] {
        // Refreshed first, so the seconds belong to the PIN that is handed over. They are rounded
        // up: 0.2 seconds left show as 1. Without a main queue `done` is not called.
        state->pairing.refreshPIN(state->setup.now());
        const double left = state->pairing.pinExpires(state->setup.now());
        const int seconds = static_cast<int>(std::ceil(std::max(0.0, left)));
        if (!state->setup.main) return;
        state->setup.main->post(
            [done, pin = state->pairing.pin(), seconds, secret = state->pairing.secret()] { done(pin, seconds, secret); });
    });
}

void PhoneServer::post(std::function<void(PhoneServer&)> work) {
    asio::post(state_->io, [this, work = std::move(work)] { work(*this); });
}

// Returns once the work posted before it has run. On the server's own thread it would wait for
// itself forever.
void PhoneServer::sync() {
    std::promise<void> ran;
    asio::post(state_->io, [&ran] { ran.set_value(); });
    ran.get_future().wait();
}

// These give direct access to state the server's thread changes, so they belong in routes and
// posted work, not on other threads.
PairingManager& PhoneServer::pairing() { return state_->pairing; }
const SharedFolderPolicy& PhoneServer::policy() const { return state_->policy; }
const std::optional<OriginPolicy>& PhoneServer::origin() const { return state_->origin; }
bool PhoneServer::acceptClipboard() const { return state_->acceptClipboard; }
PhoneTime PhoneServer::now() const { return state_->setup.now(); }
const std::deque<Json>& PhoneServer::messages() const { return state_->messages; }
void PhoneServer::emit(PhoneEvent event) { state_->emit(std::move(event)); }

void PhoneServer::remember(Json record) {
    // At the limit each new record pushes out the oldest, which bounds the history a new socket is
    // sent.
    state_->messages.push_back(std::move(record));
    while (state_->messages.size() > maxMessages) state_->messages.pop_front();
}

void PhoneServer::broadcast(const Json& map) { state_->broadcast(map); }

void PhoneServer::openSocket(const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection) {
    const std::string* key = head.header("sec-websocket-key");
    // Both are needed: the upgrade headers, and the key from which the accept value is made.
    if (!head.isWebSocketUpgrade() || !key) {
        connection->respond(400, "Upgrade required", "text/plain; charset=utf-8");
        return;
    }
    connection->upgrade(*key);
}

} // namespace KestCore
