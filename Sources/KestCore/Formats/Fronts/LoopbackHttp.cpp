#include "KestCore/Formats/Fronts/LoopbackHttp.hpp"

#include "KestCore/Platform/Base/CurlLibrary.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include <curl/curl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace KestCore::LoopbackHttp {

namespace {

using Curl = CurlLibrary::Functions;

// Only called once a transfer has loaded the library.
const Curl& curl() { return *CurlLibrary::functions(); }

// Filled by collect during the transfer and read by send after it. The overflow flag is needed
// because curl reports a refused write only as a general write error.
struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool overflow = false;
};

// Returning less than was offered makes curl abort the transfer. A body of exactly the cap still
// passes: with a cap of 10 and 8 bytes held, 2 more are taken, while 3 more set overflow and none
// of them is kept.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->cap) {
        sink->overflow = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

// Curl calls this during the transfer, and a nonzero result aborts it. The user pointer is null
// when send was given no token.
int poll(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancel = static_cast<CancelToken*>(user);
    return cancel && cancel->isCancelled() ? 1 : 0;
}

// The cancel handler may outlive the transfer's own objects; it wakes the
// wait only while the transfer is still there.
struct Waker {
    // Held for the whole of wake, so detach cannot return while a wakeup is using the handle. That
    // is why Cleanup detaches before it frees the multi handle.
    std::mutex lock;
    CURLM* multi = nullptr;
    void wake() {
        std::lock_guard guard(lock);
        if (multi) curl().multiWakeup(multi);
    }
    void detach() {
        std::lock_guard guard(lock);
        multi = nullptr;
    }
};

// Owns what send acquires, step by step, so that a throw at any point releases just what exists by
// then. A handle of 0 stands for no registered handler.
struct Cleanup {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    CancelToken* cancel = nullptr;
    CancelToken::Handle handle = 0;
    std::shared_ptr<Waker> waker;
    // The order matters: the cancel handler is cut off first, then the easy handle leaves the
    // multi handle before either is freed. The header list goes last, because curl keeps a pointer
    // to it and does not copy it.
    ~Cleanup() {
        if (cancel && handle) cancel->forget(handle);
        if (waker) waker->detach();
        const Curl& c = curl();
        if (multi && easy) c.multiRemove(multi, easy);
        if (easy) c.easyCleanup(easy);
        if (multi) c.multiCleanup(multi);
        if (headers) c.slistFree(headers);
    }
};

} // namespace

namespace {
// Declared ahead because send needs it, while its definition stands further down with the parsing
// it relies on.
std::optional<std::vector<unsigned>> knownOwners(int port);
} // namespace

// Only a known, empty list of owners fails early; when the owners cannot be determined, the
// transfer is tried anyway. A null token means the call can end only by reply, failure or timeout.
Reply send(const Request& request, CancelToken* cancel) {
    if (cancel) cancel->check();
    // Nothing listening is a refused connection, told without loading libcurl:
    // asking whether a server runs then costs no library at all.
    if (const auto owners = knownOwners(request.port); owners && owners->empty())
        throw Failure("nothing listens on the port", false);
    if (!CurlLibrary::functions()) throw Failure("libcurl could not be loaded", false);
    const Curl& c = curl();
    Cleanup held;
    held.easy = c.easyInit();
    held.multi = c.multiInit();
    if (!held.easy || !held.multi) throw Failure("the HTTP client could not be made", false);
    CURL* easy = held.easy;

    const std::string url = "http://127.0.0.1:" + std::to_string(request.port) + "/" + request.path;
    const long timeout = static_cast<long>(request.timeout.count());
    Sink sink;
    sink.cap = request.replyCap;
    c.setopt(easy, CURLOPT_URL, url.c_str());
    // An empty proxy also overrides http_proxy and its kin from the environment.
    c.setopt(easy, CURLOPT_PROXY, "");
    c.setopt(easy, CURLOPT_NOPROXY, "*");
    c.setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    c.setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    c.setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // Keeps curl from using signals for its timeouts, which would affect the whole process.
    c.setopt(easy, CURLOPT_NOSIGNAL, 1L);
    c.setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
    c.setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    c.setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    c.setopt(easy, CURLOPT_WRITEDATA, &sink);
    // Curl calls the progress function only when this is off; without it, poll would never run.
    c.setopt(easy, CURLOPT_NOPROGRESS, 0L);
    c.setopt(easy, CURLOPT_XFERINFOFUNCTION, poll);
    c.setopt(easy, CURLOPT_XFERINFODATA, cancel);
    if (request.json) {
        held.headers = c.slistAppend(held.headers, "Content-Type: application/json");
        // Without this curl waits a second for "100 Continue" before a larger body.
        held.headers = c.slistAppend(held.headers, "Expect:");
        c.setopt(easy, CURLOPT_HTTPHEADER, held.headers);
        // Curl does not copy the text, so the request must stay unchanged until send returns. The
        // size is given explicitly, so a zero byte inside does not cut the body short. Setting
        // these fields also turns the GET into a POST.
        c.setopt(easy, CURLOPT_POSTFIELDS, request.json->data());
        c.setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json->size()));
    }
    c.multiAdd(held.multi, easy);

    if (cancel) {
        held.waker = std::make_shared<Waker>();
        // Set before the handler is registered, since a cancel may call it from then on. The
        // handler holds its own share of the Waker, which can thus outlive this call.
        held.waker->multi = held.multi;
        held.cancel = cancel;
        held.handle = cancel->onCancel([waker = held.waker] { waker->wake(); });
    }

    int running = 1;
    while (running) {
        if (cancel && cancel->isCancelled()) throw CancelledError();
        if (c.multiPerform(held.multi, &running) != CURLM_OK) throw Failure("the HTTP transfer failed", false);
        if (!running) break;
        // Sleeps until a socket is active, the Waker calls, or 200 ms have passed; the loop then
        // looks at the token again.
        c.multiPoll(held.multi, nullptr, 0, 200, nullptr);
    }
    // An abort by poll also ends the loop, with an error as its result. Checking the token first
    // reports it as CancelledError and not as a Failure.
    if (cancel && cancel->isCancelled()) throw CancelledError();

    CURLcode result = CURLE_OK;
    int left = 0;
    // The multi calls report only their own errors; the outcome of the transfer itself comes in
    // its DONE message.
    while (CURLMsg* message = c.multiInfoRead(held.multi, &left))
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    // Must come before the result check, which would report the refused write as a Failure without
    // tooLarge.
    if (sink.overflow) throw Failure("the reply is larger than allowed", true);
    if (result != CURLE_OK) throw Failure(c.strerror(result), false);
    Reply reply;
    c.getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(sink.body);
    return reply;
}

namespace {

// The kernel prints each address word as the native integer over its
// network-order bytes; reading it back the same way gives those bytes.
bool addressBytes(std::string_view hex, unsigned char* out, std::size_t words) {
    if (hex.size() != words * 8) return false;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t value = 0;
        for (char c : hex.substr(w * 8, 8)) {
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
            if (digit < 0) return false;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        // Copies the word in the machine's own byte order. On a little-endian machine "0100007F"
        // is read as 0x0100007F and stored as 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(out + w * 4, &value, 4);
    }
    return true;
}

// 127.0.0.0/8 and the IPv4 wildcard, as such or mapped into IPv6, and the
// IPv6 wildcard: what a connection to 127.0.0.1 can land on.
bool reachesLoopback(const unsigned char* b, std::size_t size) {
    if (size == 4) return b[0] == 127 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0);
    for (int i = 0; i < 10; ++i)
        if (b[i] != 0) return false;
    // After ten zero bytes, six more zeros are the wildcard, and ff ff leads into a mapped IPv4
    // address. The IPv6 loopback ::1 fits neither, as its last byte is 1, and is refused.
    const bool any = b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 0;
    const bool mapped = b[10] == 0xff && b[11] == 0xff && reachesLoopback(b + 12, 4);
    return any || mapped;
}

// Takes 8 hex digits for IPv4 or 32 for IPv6. Checking the word count first keeps addressBytes
// within the 16 bytes of b.
bool reachesLoopback(std::string_view address) {
    unsigned char b[16];
    const std::size_t words = address.size() / 8;
    if ((words != 1 && words != 4) || !addressBytes(address, b, words)) return false;
    return reachesLoopback(b, words * 4);
}

// The kernel's socket diagnostics, asked for listening TCP sockets only: far
// cheaper than having it print every socket of the machine. None when the
// interface is not there.
std::optional<std::vector<unsigned>> askKernel(int port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    std::vector<unsigned> owners;
    bool ok = true;
    // One dump for each family over the same socket. If either fails, the owners found so far are
    // dropped and none is returned, so the caller never takes a partial list for a full one.
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = static_cast<__u8>(family);
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = 1u << 10; // TCP_LISTEN
        if (::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
            ok = false;
            break;
        }
        alignas(nlmsghdr) char buffer[16384];
        bool done = false;
        // A dump may arrive in several datagrams, so reading goes on until the kernel's DONE
        // message.
        while (!done && ok) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ok = false;
                break;
            }
            int left = static_cast<int>(got);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(left));
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (h->nlmsg_type == NLMSG_ERROR) {
                    ok = false;
                    break;
                }
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                // The request names no port, so listeners on other ports come back too and are
                // sorted out here. The port is in network order.
                if (ntohs(m->id.idiag_sport) != port) continue;
                const auto* address = reinterpret_cast<const unsigned char*>(m->id.idiag_src);
                if (reachesLoopback(address, family == AF_INET ? 4 : 16)) owners.push_back(m->idiag_uid);
            }
        }
        if (!ok) break;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return owners;
}

// Splits a row at its blanks: field 1 is the local address and port, field 3 the state, with 0A
// for listening, and field 7 the user id. In "0100007F:1F90" the port is hexadecimal, so 1F90 is
// 8080. Rows that are short or do not parse are skipped.
void scan(int port, std::string_view table, std::vector<unsigned>& owners) {
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::array<std::string, 8> f;
        for (auto& field : f) fields >> field;
        if (f[7].empty() || f[3] != "0A") continue;
        const auto colon = f[1].rfind(':');
        if (colon == std::string::npos) continue;
        unsigned long localPort = 0;
        try {
            localPort = std::stoul(f[1].substr(colon + 1), nullptr, 16);
        } catch (...) {
            continue;
        }
        if (static_cast<int>(localPort) != port || !reachesLoopback(std::string_view(f[1]).substr(0, colon))) continue;
        try {
            owners.push_back(static_cast<unsigned>(std::stoul(f[7])));
        } catch (...) {}
    }
}

std::optional<std::string> slurp(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// None when neither the kernel nor its tables could be asked.
std::optional<std::vector<unsigned>> knownOwners(int port) {
    // An empty list is an answer too and is returned; only none leads on to the tables.
    if (auto owners = askKernel(port)) return owners;
    const auto tcp = slurp("/proc/net/tcp");
    if (!tcp) return std::nullopt;
    // A missing IPv6 table counts as empty, while a missing IPv4 table above means no answer.
    return listenerOwners(port, *tcp, slurp("/proc/net/tcp6").value_or(""));
}

} // namespace

// Adds one entry per matching socket, IPv4 before IPv6, so a user with several listeners appears
// several times.
std::vector<unsigned> listenerOwners(int port, std::string_view tcp, std::string_view tcp6) {
    std::vector<unsigned> owners;
    scan(port, tcp, owners);
    scan(port, tcp6, owners);
    return owners;
}

// Here "nobody listens" and "could not be asked" both become an empty list; send uses knownOwners
// to tell them apart.
std::vector<unsigned> listenerOwners(int port) { return knownOwners(port).value_or(std::vector<unsigned>{}); }

} // namespace KestCore::LoopbackHttp
