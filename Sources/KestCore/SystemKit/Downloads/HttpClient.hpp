#pragma once
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The application's HTTP and HTTPS client, over libcurl (opened at the first
// transfer). Each call is one blocking transfer: callers run it on a worker
// thread and post the outcome to the main queue. Nothing is kept between
// transfers: no cookies, no credentials, no netrc, no cache; TLS peers are
// verified; redirects are followed by our own loop so that each hop can be
// refused; an answer that asks for a password ends the transfer.
namespace KestCore::HttpClient {

namespace fs = std::filesystem;

struct Request {
    std::string url;
    // Protocols allowed for the first URL and every redirect, curl's list form.
    std::string protocols = "http,https";
    // Each "Name: value".
    std::vector<std::string> headers;
    // As ProxySettings::proxyConfig gives it: none follows the desktop's
    // proxy for each URL (GIO), else the environment's; an empty config
    // connects directly; an endpoint is an HTTP proxy.
    std::optional<ProxyConfig> proxy;
    // Without a byte in either direction (connecting included), and for the
    // whole transfer with its redirects.
    Seconds idleTimeout{60};
    Seconds totalTimeout{300};
    int maxRedirects = 10;
    // The body is written to a hidden 0600 file made here, which must exist.
    fs::path folder;
    // A body longer than this ends the transfer with `tooLarge` as soon as
    // its first byte over arrives.
    std::int64_t maxBytes = 0;
    // Each redirect target, absolute, before it is asked for. Throwing
    // refuses it; the transfer ends with that exception.
    std::function<void(const std::string& url)> onRedirect;
    // Each address (numeric text) a direct connection is about to be opened
    // to, with the host of the URL; not called through a proxy, which
    // resolves names itself. Throwing refuses the connection; the transfer
    // ends with that exception unless another address of the host answers.
    std::function<void(const std::string& host, const std::string& address)> onConnect;
    // Only tests set this: names pinned to addresses ("host:port:address").
    std::vector<std::string> testPins;
    CancelToken* cancel = nullptr;
};

// A body on disk under its hidden name; removed when dropped unless kept.
class BodyFile {
public:
    BodyFile() = default;
    explicit BodyFile(fs::path path) : path_(std::move(path)) {}
    BodyFile(BodyFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    BodyFile& operator=(BodyFile&& other) noexcept;
    ~BodyFile();
    const fs::path& path() const { return path_; }
    // The caller has moved the file away or taken it over.
    void keep() { path_.clear(); }

private:
    fs::path path_;
};

struct Response {
    long status = 0;
    // The URL that gave this answer, after redirects.
    std::string url;
    // The file name the server suggests (Content-Disposition), or empty.
    std::string suggestedName;
    std::string contentType;
    std::int64_t bytes = 0;
    BodyFile body;
};

class Failure : public UserError {
public:
    enum class Kind {
        transport,        // refused, broken off, timed out, TLS, libcurl missing
        tooLarge,         // more than maxBytes
        tooManyRedirects, // more than maxRedirects
        challenge,        // 401 or 407: the server or the proxy asks for a password
        file,             // the body could not be written
    };
    // What kind of transport failure it was, for a message of our own; the
    // library's words stay in the detail.
    enum class Reason { other, noHost, refused, timedOut, tls };
    Failure(Kind kind, const std::string& detail, Reason reason = Reason::other)
        : UserError(detail), kind(kind), reason(reason) {}
    Kind kind;
    Reason reason;
    long status = 0; // the HTTP status of a challenge
};

// What the user reads of a failed transfer or an answer that is not a success:
// our words for each kind, never the library's.
std::string failureText(const Failure& failure);
std::string statusText(long status);

// Test programs only: from now on every transfer of the process trusts the
// certificates of this bundle instead of the system's. The application never
// calls it, and reads no setting or environment variable for it.
void trustOnlyForTests(const fs::path& bundle);

// Blocks until the answer is on disk. Any HTTP status but 401 and 407 is an
// answer, the caller judges it; the body file is removed on every failure.
// Throws Failure, the callbacks' own exceptions, or CancelledError.
Response fetch(const Request& request);

// Longer than any transfer may last: a hidden body older than this was left
// by a process that ended midway.
inline constexpr std::chrono::seconds leftoverAge{600};
// Removes those bodies from `folder` and from the folders directly below it
// (each drop's own folder); run at start. How many went.
std::size_t sweepLeftovers(const fs::path& folder,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The file name of a Content-Disposition value: `filename*` (RFC 5987,
// UTF-8 or ISO-8859-1) before `filename`; empty when it has neither.
std::string dispositionName(std::string_view value);

// The parts of a URL as libcurl reads it (the transfer reads it the same
// way); none when it cannot be read. `host` without IPv6 brackets or zone.
struct URLParts {
    std::string scheme, user, password, host, path;
    int port = 0;
};
std::optional<URLParts> parse(const std::string& url);

} // namespace KestCore::HttpClient
