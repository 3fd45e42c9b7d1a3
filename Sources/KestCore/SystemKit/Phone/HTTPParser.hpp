#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The small part of HTTP/1.x the phone link speaks with a phone's browser:
// request heads in, response heads out. Pure functions of their arguments.
namespace KestCore {

using HTTPTextMap = std::map<std::string, std::string, std::less<>>;

struct HTTPRequestHead {
    std::string method;  // one of HTTPParser::methods(), as sent
    std::string path;    // before the first "?", percent-decoded, starts with "/"
    HTTPTextMap query;       // HTTPParser::parseQuery of what follows the "?"
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    HTTPTextMap headers;     // lower-case names; repeated headers joined with ", "
    std::int64_t headLength = 0; // the body, if any, starts here

    // The value of a header by its lower-case name.
    const std::string* header(std::string_view name) const;
    // "content-length" as a signed decimal that fits 64 bits; none otherwise.
    std::optional<std::int64_t> contentLength() const;
    // The pairs of the "cookie" header; the first of a repeated name wins.
    HTTPTextMap cookies() const;
    // Upgrade "websocket" (any case) and a Connection list holding "upgrade".
    bool isWebSocketUpgrade() const;

    bool operator==(const HTTPRequestHead&) const = default;
};

struct HTTPReject {
    int status = 400; // 400, 431 or 501
    bool operator==(const HTTPReject&) const = default;
};
struct HTTPNeedMore {
    bool operator==(const HTTPNeedMore&) const = default;
};
using HTTPParseResult = std::variant<HTTPRequestHead, HTTPReject, HTTPNeedMore>;

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

namespace HTTPParser {

// The largest head, its blank line included.
inline constexpr std::size_t maxHead = 16384;
// The longest request target, in user-perceived characters.
inline constexpr std::size_t maxTarget = 4096;

const std::set<std::string, std::less<>>& methods();

// The bytes received so far on a connection (body bytes may follow the head).
// `scanned` is how many leading bytes an earlier call already found without
// the head's end; the search starts three bytes before them, with the same
// result as a search from the start.
HTTPParseResult parse(std::string_view buffer, std::size_t scanned = 0);

HTTPTextMap parseQuery(std::string_view query);

// The reason phrase of a status; "Status" for one outside the table.
std::string_view reason(int status);

// The status line, `headers` in order, the four fixed security headers not
// named by the caller, "Content-Length" from `contentLength` only,
// "Connection: close" unless the status is 101 or the caller names
// "connection", and the blank line. A CR, LF or NUL in a name or value throws
// std::invalid_argument: no outside text may split a head.
std::string responseHead(int status, const HTTPHeaders& headers = {},
                         std::optional<std::int64_t> contentLength = std::nullopt);

} // namespace HTTPParser

// The address the server listens on; a request whose Host or Origin names
// anything else is refused.
struct OriginPolicy {
    std::string host;
    std::uint16_t port = 0;

    std::string authority() const; // host ":" port
    std::string origin() const;     // "http://" authority

    bool hostAllowed(const HTTPRequestHead& head) const;
    // With an Origin: it must be ours. Without: only a GET or HEAD that is no
    // WebSocket upgrade.
    bool originAllowed(const HTTPRequestHead& head) const;

    bool operator==(const OriginPolicy&) const = default;
};

} // namespace KestCore
