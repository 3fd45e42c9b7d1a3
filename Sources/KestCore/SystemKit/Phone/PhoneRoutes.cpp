/*
 * Answers each request from the phone's browser once its head is parsed. `router` wraps `handle`,
 * which checks Host and Origin, looks up the session cookie and serves the rows open to unpaired
 * browsers; the rest goes to `route` with the paired device. Text and PIN handlers may finish
 * later, in a readBody callback, so they copy what they need from the head and hold the connection
 * by shared pointer. Both ways of pairing end in finishPairing, which sets the cookie later
 * requests are recognised by. The lasting state sits in the server, not here.
 */
#include "KestCore/SystemKit/Phone/PhoneRoutes.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Phone/PhoneWebPage.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <utility>

namespace KestCore::PhoneRoutes {

namespace {

using Connection = std::shared_ptr<PhoneConnection>;

void plain(const Connection& connection, int status, std::string_view text, const HTTPHeaders& extra = {}) {
    connection->respond(status, text, plainType, extra);
}

void json(const Connection& connection, int status, const Json& value, const HTTPHeaders& extra = {}) {
    connection->respond(status, jsonBody(value), jsonType, extra);
}

// The view points into `cookies`, so the map must outlive it. `handle` uses it within the same
// full expression as head.cookies().
std::optional<std::string_view> sessionToken(const HTTPTextMap& cookies) {
    const auto found = cookies.find("kd_s");
    if (found == cookies.end()) return std::nullopt;
    return std::string_view(found->second);
}

// The same nonce must go into the page and into its policy header, or the two would not match.
// Reading *server.origin() relies on `handle` having turned away requests while there is no
// origin.
void page(PhoneServer& server, const Connection& connection) {
    const std::string nonce = Base64::encodeUrl(PairingManager::secureRandom(16));
    connection->respond(200, PhoneWebPage::html(nonce), htmlType,
                        {{"Content-Security-Policy", PhoneWebPage::csp(nonce, *server.origin())}});
}

void me(const Connection& connection, const std::optional<PairedDevice>& device) {
    json(connection, 200,
         Json{{"paired", device.has_value()}, {"name", device ? device->name : std::string()}, {"pinLength", pinLength}});
}

// The declared length, 0 without one; none when it is over `limit` (or not a length at all).
std::optional<std::size_t> declaredLength(const HTTPRequestHead& head, std::size_t limit) {
    const std::optional<std::int64_t> length = head.header("content-length") ? head.contentLength() : 0;
    // The sign is tested before the cast to unsigned. With a limit of 1024, a length of 1024
    // passes and 1025 gives none.
    if (!length || *length < 0 || static_cast<std::uint64_t>(*length) > limit) return std::nullopt;
    return static_cast<std::size_t>(*length);
}

void pairByPIN(PhoneServer& server, const HTTPRequestHead& head, const Connection& connection) {
    const auto length = declaredLength(head, maxPairBody);
    if (!length) return plain(connection, 413, "Too large");
    // The head may be gone when the body is complete, so the device name is worked out now and
    // copied into the callback.
    connection->readBody(*length, [&server, connection, name = deviceName(head)](std::string body) {
        const HTTPTextMap fields = HTTPParser::parseQuery(Unicode::repairedUTF8(body));
        const auto pin = fields.find("pin");
        // Comparing this count before and after the attempt shows whether this very guess ended
        // the PIN. That works because no other handler runs in between on the server's thread.
        const std::uint64_t ended = server.pairing().pinsEndedByGuesses();
        const PairingResult result = server.pairing().pairByPIN(pin == fields.end() ? std::string_view() : pin->second,
                                                                connection->peer(), name, server.now());
        if (server.pairing().pinsEndedByGuesses() != ended) server.emit(PhoneEvents::PINReplaced{});
        finishPairing(server, result, connection, false);
    });
}

void pairByLink(PhoneServer& server, const HTTPRequestHead& head, const Connection& connection) {
    // Skips the three characters of "/p/": "/p/abc" gives "abc", and "/p/" alone gives an empty
    // secret that is still put to the pairing manager.
    const std::string_view secret = std::string_view(head.path).substr(3);
    const PairingResult result = server.pairing().pairBySecret(secret, connection->peer(), deviceName(head), server.now());
    finishPairing(server, result, connection, true);
}

void message(PhoneServer& server, const HTTPRequestHead& head, const PairedDevice& device, const Connection& connection,
             bool clipboard) {
    const auto length = declaredLength(head, maxTextBody);
    if (!length) return plain(connection, 413, "Too large");
    connection->readBody(*length, [&server, connection, from = device.name, clipboard](std::string body) {
        std::string text = Unicode::repairedUTF8(body);
        // A request without a Content-Length counts as length 0, so it reaches this answer with an
        // empty text.
        if (text.empty()) return plain(connection, 400, "Empty");
        if (clipboard) {
            // Read once the body is in, so a switch changed during the upload already applies.
            if (!server.acceptClipboard()) return json(connection, 403, Json{{"error", "disabled"}});
            server.emit(PhoneEvents::Clipboard{from, std::move(text)});
        } else {
            // `record` takes its own copy of the text, which is why the event below can move the
            // original. Clipboard texts skip this branch: they are neither remembered nor
            // broadcast.
            const Json record{{"type", "text"},
                              {"from", from},
                              {"text", text},
                              {"at", std::chrono::duration<double>(server.now().time_since_epoch()).count()}};
            server.remember(record);
            server.broadcast(record);
            server.emit(PhoneEvents::Message{from, std::move(text)});
        }
        json(connection, 200, Json{{"ok", true}});
    });
}

// A logged-out phone must stop getting pushes: the same steps as a revoke
// from the computer, with this connection kept open for its answer.
void logout(PhoneServer& server, const PairedDevice& device, const Connection& connection) {
    // Revoking closes the connections that carry this device's id, so the id goes first. It also
    // keeps the connection from being promoted to the paired count after routing.
    connection->deviceID.reset();
    json(connection, 200, Json{{"ok", true}}, {{"Set-Cookie", clearingCookie()}});
    server.revoke(device.id);
}

// Method and path must both fit: GET /api/upload is no folder row and ends in the last 404 of
// `route`.
bool isFolderRow(const HTTPRequestHead& head) {
    if (head.method == "GET")
        return head.path == "/api/files" || head.path == "/api/preview" || head.path == "/api/download";
    return head.method == "POST" && head.path == "/api/upload";
}

} // namespace

std::string jsonBody(const Json& value) {
    try {
        return JsonText::write(value, {.indent = -1});
    } catch (const std::exception&) {
        // An exception let out of here inside a body callback would unwind to the server's run
        // loop and leave the request unanswered.
        return "{}";
    }
}

// The name must match the one sessionToken looks for. HttpOnly keeps the token from page scripts,
// and 43200 seconds are 12 hours.
std::string sessionCookie(std::string_view token) {
    return "kd_s=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=43200";
}

// Name and Path repeat those of sessionCookie, because a browser replaces a cookie by them;
// Max-Age=0 then expires it at once.
std::string clearingCookie() { return "kd_s=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"; }

std::string deviceName(const HTTPRequestHead& head) {
    // The first mark found wins, and case counts. An agent with "Macintosh" is named "Mac"; one
    // with neither this nor another mark falls through to "Browser".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> names{{
        {"iPhone", "iPhone"},
        {"iPad", "iPad"},
        {"Android", "Android"},
        {"Macintosh", "Mac"},
        {"Windows", "Windows"},
    }};
    if (const std::string* agent = head.header("user-agent"))
        for (const auto& [mark, name] : names)
            if (agent->find(mark) != std::string::npos) return std::string(name);
    return "Browser";
}

// Picks the answer by the result's type at compile time; the last two branches take whatever is
// not named before. `redirect` changes the answer for success and for those last branches, while a
// wrong PIN, a lockout and a full list are JSON either way.
void finishPairing(PhoneServer& server, const PairingResult& result, const Connection& connection, bool redirect) {
    std::visit(
        [&](const auto& answer) {
            using A = std::decay_t<decltype(answer)>;
            if constexpr (std::is_same_v<A, Pairing::Paired>) {
                server.emit(PhoneEvents::DevicesChanged{server.pairing().devices()});
                // A 303 makes the browser fetch "/" with GET, so it leaves the address that holds
                // the secret.
                if (redirect)
                    plain(connection, 303, "", {{"Location", "/"}, {"Set-Cookie", sessionCookie(answer.token)}});
                else
                    json(connection, 200, Json{{"ok", true}}, {{"Set-Cookie", sessionCookie(answer.token)}});
            } else if constexpr (std::is_same_v<A, Pairing::WrongPIN>) {
                json(connection, 403, Json{{"error", "pin"}, {"remaining", answer.remaining}});
            } else if constexpr (std::is_same_v<A, Pairing::LockedOut>) {
                // Rounded up and never negative: 12.2 seconds left are reported as 13, a time
                // already past as 0.
                const double left = std::chrono::duration<double>(answer.until - server.now()).count();
                json(connection, 429,
                     Json{{"error", "locked"}, {"seconds", static_cast<std::int64_t>(std::ceil(std::max(0.0, left)))}});
            } else if constexpr (std::is_same_v<A, Pairing::TooManyDevices>) {
                json(connection, 409, Json{{"error", "full"}});
            } else if (redirect) {
                plain(connection, 303, "", {{"Location", "/"}});
            } else {
                json(connection, 403, Json{{"error", "secret"}});
            }
        },
        result);
}

void handle(PhoneServer& server, const HTTPRequestHead& head, const Connection& connection, PhoneFolderRoutes* folders) {
    const std::optional<OriginPolicy>& origin = server.origin();
    // There is no origin while nothing is listening, so a request handled after a stop ends here.
    if (!origin || !origin->hostAllowed(head)) return plain(connection, 421, "Misdirected");
    if (!origin->originAllowed(head)) return plain(connection, 403, "Forbidden origin");
    const std::optional<PairedDevice> device = server.pairing().authenticate(sessionToken(head.cookies()), server.now());
    // Set before any row runs: a revoke finds the connection by this id, and the connection reads
    // it after routing to decide on its promotion.
    connection->deviceID = device ? std::optional<std::string>(device->id) : std::nullopt;

    const bool get = head.method == "GET";
    if (get && head.path.starts_with("/p/")) return pairByLink(server, head, connection);
    if (get && (head.path == "/" || head.path == "/index.html")) return page(server, connection);
    if (get && head.path == "/favicon.ico") return plain(connection, 204, "");
    if (get && head.path == "/api/me") return me(connection, device);
    if (head.method == "POST" && head.path == "/api/pair") return pairByPIN(server, head, connection);
    // Placed after the open rows, so an unpaired browser gets 401 for unknown paths too, not 404.
    // Below this line `device` has a value.
    if (!device) return json(connection, 401, Json{{"error", "unpaired"}});
    route(server, head, *device, connection, folders);
}

void route(PhoneServer& server, const HTTPRequestHead& head, const PairedDevice& device, const Connection& connection,
           PhoneFolderRoutes* folders) {
    if (head.method == "GET" && head.path == "/ws") return PhoneServer::openSocket(head, connection);
    if (isFolderRow(head)) {
        if (folders) return folders->serve(server, head, connection, device);
        return plain(connection, 404, "Not found");
    }
    if (head.method == "POST" && head.path == "/api/text") return message(server, head, device, connection, false);
    if (head.method == "POST" && head.path == "/api/clipboard") return message(server, head, device, connection, true);
    if (head.method == "POST" && head.path == "/api/logout") return logout(server, device, connection);
    plain(connection, 404, "Not found");
}

PhoneRouter router(std::shared_ptr<PhoneFolderRoutes> folders) {
    // The closure owns the folder routes, so the raw pointer given to `handle` stays valid as long
    // as the router does.
    return [folders = std::move(folders)](PhoneServer& server, const HTTPRequestHead& head, const Connection& connection) {
        handle(server, head, connection, folders.get());
    };
}

} // namespace KestCore::PhoneRoutes
