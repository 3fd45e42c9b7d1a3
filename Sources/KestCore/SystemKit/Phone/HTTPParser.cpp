/*
 * Checks a received request head step by step and turns it into owned strings, or answers that
 * more bytes are needed or which status to refuse with. Header names are stored in lower case, and
 * the later questions about length, cookies, upgrade, host and origin all rely on that. In the
 * other direction it writes a response head, filling in default headers the caller did not name.
 * No state is kept between calls; a caller reading in portions passes the growing buffer again.
 */
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/PercentCoding.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <stdexcept>

namespace KestCore {

namespace {

// Header names and hosts are nearly always ASCII; the rest takes the full mapping.
std::string lowered(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return Unicode::lowercase(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) { return lowered(a) == lowered(b); }

// Empty pieces are kept, so the result has one more piece than there are separators and is never
// empty; parse() can therefore take lines.front() unchecked. The pieces are views and must not
// outlive `text`.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

HTTPParseResult reject(int status) { return HTTPReject{status}; }

} // namespace

// The lookup does not fold case, so "Host" finds nothing where "host" does. The pointer belongs to
// `headers`.
const std::string* HTTPRequestHead::header(std::string_view name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> HTTPRequestHead::contentLength() const {
    const std::string* value = header("content-length");
    if (!value) return std::nullopt;
    // An unreadable number and a missing header both give none; parse() tells them apart by asking
    // for the header first.
    return Numbers::parseInteger(Unicode::trimSpaces(*value));
}

HTTPTextMap HTTPRequestHead::cookies() const {
    HTTPTextMap out;
    const std::string* value = header("cookie");
    if (!value) return out;
    for (std::string_view piece : splitAll(*value, ";")) {
        if (piece.empty()) continue;
        // Equals signs before the name are no split; the first one after it is.
        const std::size_t nameStart = piece.find_first_not_of('=');
        if (nameStart == std::string_view::npos) continue;
        // "a=b=c" gives the name "a" and the value "b=c", and "=a=b" gives "a" and "b". "a=" has
        // no value and is skipped.
        const std::size_t equals = piece.find('=', nameStart);
        if (equals == std::string_view::npos || equals + 1 == piece.size()) continue;
        std::string name = Unicode::trimSpaces(piece.substr(nameStart, equals - nameStart));
        std::string cookie = Unicode::trimSpaces(piece.substr(equals + 1));
        if (cookie.empty()) continue;
        // emplace leaves an existing entry alone, which is what makes the first of a repeated name
        // win.
        out.emplace(std::move(name), std::move(cookie));
    }
    return out;
}

bool HTTPRequestHead::isWebSocketUpgrade() const {
    const std::string* upgrade = header("upgrade");
    const std::string* connection = header("connection");
    if (!upgrade || !connection || lowered(*upgrade) != "websocket") return false;
    // The lowered text needs a name of its own because the tokens are views into it. "keep-alive,
    // Upgrade" matches through its second token once trimmed.
    const std::string tokens = lowered(*connection);
    for (std::string_view token : splitAll(tokens, ","))
        if (Unicode::trimSpaces(token) == "upgrade") return true;
    return false;
}

namespace HTTPParser {

// The transparent comparator lets parse() look up a string_view without building a string.
// Matching is case-sensitive, so "get" is refused.
const std::set<std::string, std::less<>>& methods() {
    static const std::set<std::string, std::less<>> all{"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
    return all;
}

HTTPParseResult parse(std::string_view buffer, std::size_t scanned) {
    // 1. The blank line must lie wholly inside the first maxHead bytes.
    const std::string_view window = buffer.substr(0, std::min(buffer.size(), maxHead));
    // The four-byte end mark may straddle two reads: with 100 bytes scanned, "\r\n\r" can sit at
    // 97 to 99, so the search resumes at 97. Below three bytes it starts at 0.
    const std::size_t from = std::min(scanned, window.size()) >= 3 ? std::min(scanned, window.size()) - 3 : 0;
    const std::size_t blank = window.find("\r\n\r\n", from);
    // With 16384 bytes or more and no end inside the window, further reading cannot help, hence
    // 431. A head of exactly 16384 bytes still passes.
    if (blank == std::string_view::npos) return buffer.size() >= maxHead ? reject(431) : HTTPNeedMore{};

    // 2.–3.
    const std::string_view text = buffer.substr(0, blank);
    // Checked before the text is split, lowered or counted in characters, so those steps see only
    // valid UTF-8.
    if (!Unicode::isValidUTF8(text)) return reject(400);
    const std::vector<std::string_view> lines = splitAll(text, "\r\n");

    // 4.–7. The request line: exactly three pieces between single spaces.
    const std::vector<std::string_view> request = splitAll(lines.front(), " ");
    // A doubled space yields an empty piece, so it makes four pieces and is refused.
    if (request.size() != 3) return reject(400);
    const std::string_view method = request[0], target = request[1], version = request[2];
    if (!methods().contains(method)) return reject(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return reject(400);
    if (!target.starts_with('/') || target.find('#') != std::string_view::npos) return reject(400);
    // Counting characters only pays off past the byte limit.
    if (target.size() > maxTarget && Graphemes::count(target) > maxTarget) return reject(400);

    // 8. Header lines.
    HTTPRequestHead head;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return reject(400);
        std::string name = lowered(line.substr(0, colon));
        // Refuses "Host : x" as well as a continuation line that starts with a blank before its
        // colon.
        if (name.find_first_of(" \t") != std::string::npos) return reject(400);
        std::string value = Unicode::trimSpaces(line.substr(colon + 1));
        auto stored = head.headers.find(name);
        if (stored == head.headers.end()) {
            head.headers.emplace(std::move(name), std::move(value));
            continue;
        }
        if (name == "content-length" && stored->second != value) return reject(400);
        stored->second += ", ";
        stored->second += value;
    }

    // 9.–10. Bodies are delimited by Content-Length alone.
    if (head.headers.contains("transfer-encoding")) return reject(501);
    if (head.headers.contains("content-length")) {
        const auto length = head.contentLength();
        if (!length || *length < 0) return reject(400);
    }

    // 11.–13.
    const std::size_t question = target.find('?');
    // The split comes before decoding, so an encoded question mark stays in the path: "/a%3Fb?c=1"
    // gives the path "/a?b" and the query c=1. Without a "?" the whole target is the path.
    auto path = PercentCoding::decode(target.substr(0, question));
    // "%00" decodes to NUL, where a C string would end early, so such a path is refused.
    if (!path || path->find('\0') != std::string::npos) return reject(400);
    if (question != std::string_view::npos) head.query = parseQuery(target.substr(question + 1));
    head.method = std::string(method);
    head.path = std::move(*path);
    head.version = std::string(version);
    // The four bytes of the end mark count as head: with `blank` at 60, the body starts at 64.
    head.headLength = static_cast<std::int64_t>(blank + 4);
    return head;
}

HTTPTextMap parseQuery(std::string_view query) {
    HTTPTextMap out;
    auto decoded = [](std::string_view part) {
        std::string spaced(part);
        // Done before decoding, so "a+b%2Bc" becomes "a b+c" and an encoded plus survives.
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        // Broken percent-coding becomes empty text: a broken key drops its pair, a broken value
        // leaves the key with an empty one.
        return PercentCoding::decode(spaced).value_or(std::string());
    };
    for (std::string_view piece : splitAll(query, "&")) {
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        std::string key = decoded(piece.substr(0, equals));
        if (key.empty()) continue;
        std::string value = equals == std::string_view::npos ? std::string() : decoded(piece.substr(equals + 1));
        // The first of a repeated key wins: "a=1&a=2&b" gives a=1 and b with an empty value.
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

std::string_view reason(int status) {
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Status";
    }
}

std::string responseHead(int status, const HTTPHeaders& headers, std::optional<std::int64_t> contentLength) {
    std::string out = "HTTP/1.1 " + Numbers::decimal(status) + " ";
    out += reason(status);
    out += "\r\n";
    std::set<std::string, std::less<>> named;
    auto line = [&out](std::string_view name, std::string_view value) {
        // The explicit length 3 keeps the NUL in the search set; a plain literal would end before
        // it.
        for (std::string_view part : {name, value})
            if (part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
                throw std::invalid_argument("a response header holds a line break or NUL");
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    };
    for (const auto& [name, value] : headers) {
        line(name, value);
        // Remembered in lower case, so a caller's "cache-control" takes the place of the fixed
        // "Cache-Control". Repeated caller headers are all written.
        named.insert(lowered(name));
    }
    static constexpr std::pair<std::string_view, std::string_view> fixed[] = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    for (const auto& [name, value] : fixed)
        if (!named.contains(lowered(name))) line(name, value);
    // A length of 0 is still written; only an absent one leaves the header out.
    if (contentLength) line("Content-Length", Numbers::decimal(*contentLength));
    // A 101 hands the open connection to another protocol, so it must not announce a close.
    if (status != 101 && !named.contains("connection")) line("Connection", "close");
    out += "\r\n";
    return out;
}

} // namespace HTTPParser

std::string OriginPolicy::authority() const { return host + ":" + Numbers::decimal(port); }

std::string OriginPolicy::origin() const { return "http://" + authority(); }

bool OriginPolicy::hostAllowed(const HTTPRequestHead& head) const {
    const std::string* value = head.header("host");
    // The port is part of the comparison, so a Host that leaves it out does not match.
    return value && equalNoCase(*value, authority());
}

bool OriginPolicy::originAllowed(const HTTPRequestHead& head) const {
    if (const std::string* value = head.header("origin")) return equalNoCase(*value, origin());
    // A WebSocket handshake is itself a GET, so it has to be excluded by name; without an Origin
    // it is refused like a POST.
    return (head.method == "GET" || head.method == "HEAD") && !head.isWebSocketUpgrade();
}

} // namespace KestCore
