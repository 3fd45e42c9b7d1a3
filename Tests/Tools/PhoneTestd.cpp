// The phone server on 127.0.0.1 (or --host) with a port the system picks. With --routes the
// phone's own routes answer; else a few stand-ins for the server's tests: POST /api/pair
// ({"pin"} or {"secret"}, sets the kd_s cookie), GET /ws (a paired socket), POST /echo (the
// body back), GET /hello. --language CODE picks the texts, --text KEY=TEXT replaces one of them,
// --no-clipboard refuses clipboard texts.
// Prints {"event":"started",...}, then {"port","pin","secret"}, then every event as one JSON
// line. Commands on standard input (or as the body of POST /control), one a line: "text T", "clipboard T", "texts N SIZE",
// "folder PATH", "revoke ID", "stop", "start", "pin", "sync" (answers {"event":"synced"}).
// --zip-folder F puts folder ZIPs in F, --upload-idle S shortens the upload wait.
// Ends when its standard input closes. A test tool: never installed.
#include "KestCore/Formats/Packages/StoreZipWriter.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Phone/PhoneRoutes.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"
#include "KestCore/SystemKit/Phone/PhoneTransfers.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

using namespace KestCore;

namespace {

// Runs a phone server as a child process for tests: main reads the options, builds the setup,
// starts the server and then works through commands from standard input until it closes. Requests
// go either to the application's own router or to route, whose /control path feeds the same
// runCommand as standard input. Server events pass through printEvent to print, which main also
// uses for its own answers, so this mutex keeps lines from two threads apart. Main waits for the
// first Started or Failed event before it prints the PIN line.
std::mutex printing;

// An indent of -1 keeps the JSON on one line, which is what lets a reader take one event per line.
// The flush matters because stdout is fully buffered when it is a pipe, and a waiting test would
// otherwise not see the line.
void print(const Json& line) {
    std::lock_guard lock(printing);
    std::fputs((JsonText::write(line, {.indent = -1}) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Events are printed on the server's thread, one line at a time.
class PrintingQueue final : public MainQueue {
public:
    // Runs the work at once on the calling thread. Main sits blocked in getline and has no event
    // loop, so work queued for it would not be run.
    void post(std::function<void()> work) override { work(); }
};

Json devicesJson(const std::vector<PairedDevice>& devices) {
    Json out = Json::array();
    for (const auto& device : devices) out.push_back(Json{{"id", device.id}, {"name", device.name}});
    return out;
}

// Picks the JSON shape at compile time from the event's type. The last branch takes whatever type
// is not named above it, so a new event type would be printed as filesChanged until it gets its
// own branch.
void printEvent(const PhoneEvent& event) {
    std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PhoneEvents::Started>)
                print({{"event", "started"}, {"host", e.host}, {"port", e.port}});
            else if constexpr (std::is_same_v<E, PhoneEvents::Failed>) print({{"event", "failed"}, {"text", e.text()}});
            else if constexpr (std::is_same_v<E, PhoneEvents::DevicesChanged>)
                print({{"event", "devicesChanged"}, {"devices", devicesJson(e.devices)}});
            else if constexpr (std::is_same_v<E, PhoneEvents::Message>)
                print({{"event", "message"}, {"from", e.from}, {"text", e.text}});
            else if constexpr (std::is_same_v<E, PhoneEvents::Clipboard>)
                print({{"event", "clipboard"}, {"from", e.from}, {"text", e.text}});
            else if constexpr (std::is_same_v<E, PhoneEvents::Stopped>) print({{"event", "stopped"}});
            else if constexpr (std::is_same_v<E, PhoneEvents::PINReplaced>) print({{"event", "pinReplaced"}});
            else print({{"event", "filesChanged"}});
        },
        event);
}

// One command line, from standard input or from POST /control.
void runCommand(PhoneServer& server, const std::string& line) {
    const std::size_t space = line.find(' ');
    // Without a space, find gives npos and substr returns the whole line, so "stop" is found as it
    // is.
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "text") server.send(rest);
    else if (command == "clipboard") server.pushClipboard(rest);
    else if (command == "texts") {
        // "texts 3 6" sends "0:xxxx", "1:xxxx" and "2:xxxx". With a single number the second find
        // gives npos, and npos + 1 wraps to 0, so that number serves as both count and size.
        const std::size_t count = std::stoull(rest.substr(0, rest.find(' ')));
        const std::size_t size = std::stoull(rest.substr(rest.find(' ') + 1));
        for (std::size_t i = 0; i < count; ++i) {
            std::string text = std::to_string(i) + ":";
            // The number prefix tells the texts apart and is never cut: with size 2, text 10 stays
            // "10:", three characters long.
            text.resize(std::max(size, text.size()), 'x');
            server.send(std::move(text));
        }
    } else if (command == "folder") server.setSharedFolder(rest);
    else if (command == "revoke") server.revoke(rest);
    else if (command == "stop") server.stop();
}

// Answers 200 with the cookie, 403 for a wrong PIN or a refused secret, and 429 when locked out.
// The PIN is tried first, so a body holding both strings is judged by its PIN alone.
void pairRoute(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection) {
    const std::int64_t length = head.contentLength().value_or(0);
    // The size is checked before the body is read. A missing length counts as 0, which leads to an
    // empty body and, through the failed parse, to the refused answer.
    if (length > 1024) return connection->respond(413, "Payload Too Large", "text/plain; charset=utf-8");
    // The callback holds the connection by shared pointer, which keeps it alive until the body has
    // come in; the server is held by reference and must outlive the callback.
    connection->readBody(static_cast<std::size_t>(length), [&server, connection](std::string body) {
        Json request;
        try {
            request = JsonText::parse(body);
        } catch (const std::exception&) {
        }
        const std::string peer = connection->peer();
        // This starting value is the answer for a body that does not parse, is no object, or has
        // neither field as a string: it ends in the last branch as "refused".
        PairingResult result = Pairing::InvalidSecret{};
        if (request.is_object() && request.contains("pin") && request["pin"].is_string())
            result = server.pairing().pairByPIN(request["pin"].get<std::string>(), peer, "phone", server.now());
        else if (request.is_object() && request.contains("secret") && request["secret"].is_string())
            result = server.pairing().pairBySecret(request["secret"].get<std::string>(), peer, "phone", server.now());
        if (const auto* paired = std::get_if<Pairing::Paired>(&result)) {
            // Emitted before the reply, with the list read after pairing, so it includes the new
            // device.
            server.emit(PhoneEvents::DevicesChanged{server.pairing().devices()});
            connection->respond(200, JsonText::write(Json{{"ok", true}, {"id", paired->device.id}}, {.indent = -1}),
                                "application/json",
                                {{"Set-Cookie", "kd_s=" + paired->token + "; Path=/; HttpOnly; SameSite=Strict"}});
        } else if (const auto* wrong = std::get_if<Pairing::WrongPIN>(&result)) {
            connection->respond(403, JsonText::write(Json{{"error", "pin"}, {"remaining", wrong->remaining}}, {.indent = -1}),
                                "application/json");
        } else if (std::holds_alternative<Pairing::LockedOut>(result)) {
            connection->respond(429, R"({"error":"locked"})", "application/json");
        } else {
            connection->respond(403, R"({"error":"refused"})", "application/json");
        }
    });
}

void route(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection) {
    if (head.method == "POST" && head.path == "/api/pair") return pairRoute(server, head, connection);
    if (head.method == "GET" && head.path == "/ws") {
        const auto cookies = head.cookies();
        const auto token = cookies.find("kd_s");
        const auto device =
            server.pairing().authenticate(token == cookies.end() ? std::nullopt : std::optional<std::string_view>(token->second),
                                          server.now());
        if (!device) return connection->respond(401, R"({"error":"unpaired"})", "application/json");
        // Set before openSocket takes the connection over, so that the socket is already tied to
        // its device when it opens.
        connection->deviceID = device->id;
        return PhoneServer::openSocket(head, connection);
    }
    if (head.method == "POST" && head.path == "/echo") {
        const std::int64_t length = head.contentLength().value_or(0);
        return connection->readBody(static_cast<std::size_t>(length), [connection](std::string body) {
            connection->respond(200, body, "application/octet-stream");
        });
    }
    if (head.method == "POST" && head.path == "/control") {
        const std::int64_t length = head.contentLength().value_or(0);
        return connection->readBody(static_cast<std::size_t>(length), [&server, connection](std::string body) {
            // The whole body is taken as a single command, and the 204 goes out only after
            // runCommand has returned.
            runCommand(server, body);
            connection->respond(204, "", "text/plain; charset=utf-8");
        });
    }
    if (head.method == "GET" && head.path == "/hello") return connection->respond(200, "hello", "text/plain; charset=utf-8");
    connection->respond(404, "Not Found", "text/plain; charset=utf-8");
}

} // namespace

int main(int argc, char** argv) {
    PhoneServer::Setup setup;
    std::string host = "127.0.0.1";
    bool realRoutes = false, acceptClipboard = true;
    std::filesystem::path zipFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The options without a value come before the check for a missing one; otherwise "--trace"
        // as the last word would be turned down.
        if (option == "--trace") {
            InteractionLog::switchOn(true);
            continue;
        }
        if (option == "--routes") {
            realRoutes = true;
            continue;
        }
        if (option == "--no-clipboard") {
            acceptClipboard = false;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "phone-testd: %s needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--folder") setup.sharedFolder = value;
        else if (option == "--host") host = value;
        else if (option == "--zip-folder") zipFolder = value;
        else if (option == "--upload-idle") setup.limits.uploadIdle = Seconds(std::stod(value));
        else if (option == "--language") L10n::setLanguage(value);
        else if (option == "--text" && value.find('=') != std::string::npos) {
            // Changes a copy of the current language's table and registers it again, so --language
            // has to come before the --text options meant for it. The first "=" splits: "a=b=c"
            // gives key "a" and text "b=c". A value without "=" ends in the unknown-option branch.
            TextTable table = L10n::table(L10n::language());
            table[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
            L10n::register_(L10n::language(), std::move(table));
        }
        else if (option == "--head-timeout") setup.limits.headTimeout = Seconds(std::stod(value));
        else if (option == "--body-idle") setup.limits.bodyIdle = Seconds(std::stod(value));
        else if (option == "--max-output") setup.limits.maxPendingOutput = std::stoull(value);
        else if (option == "--max-connections") setup.limits.maxConnections = std::stoull(value);
        else if (option == "--max-per-peer") setup.limits.maxPerPeer = std::stoull(value);
        else {
            std::fprintf(stderr, "phone-testd: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (setup.sharedFolder.empty()) {
        std::fprintf(stderr, "phone-testd: --folder FOLDER is needed\n");
        return 2;
    }
    setup.main = std::make_shared<PrintingQueue>();
    if (realRoutes) {
        PhoneTransfers::Setup files;
        files.zip = [](const std::filesystem::path& folder, const std::filesystem::path& to,
                       const std::function<bool(const std::filesystem::path&)>& skip) {
            StoreZipWriter::zip(folder, to, skip,
                                [](const std::string&) { throw SharedFolderError(SharedFolderError::Kind::tooLarge); });
        };
        // Set only when given, so that the setup's own default stays in force otherwise.
        if (!zipFolder.empty()) files.zipFolder = zipFolder;
        auto transfers = std::make_shared<PhoneTransfers>(std::move(files));
        // This hook and the router share one PhoneTransfers object, which the captured pointer
        // keeps alive.
        setup.starting = [transfers](PhoneServer& server) { transfers->sweep(server.policy()); };
        setup.router = PhoneRoutes::router(transfers);
    } else {
        setup.router = PhoneRouter(route);
    }

    // Declared before the server because locals are destroyed in reverse order: the event handler
    // refers to these three, so they have to outlive it.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    PhoneServer server(setup);
    server.setAcceptClipboard(acceptClipboard);
    // Installed before start, so the first event cannot be missed. The event is printed before the
    // flag is set, which puts the "started" line ahead of the PIN line.
    server.setOnEvent([&](const PhoneEvent& event) {
        printEvent(event);
        // Failed ends the wait too; without it a start that fails would leave main waiting for
        // good.
        if (std::holds_alternative<PhoneEvents::Started>(event) || std::holds_alternative<PhoneEvents::Failed>(event)) {
            std::lock_guard guard(lock);
            started = true;
            changed.notify_all();
        }
    });
    const NetworkAddress::Interface interface{"lo", host};
    server.start(interface);
    {
        std::unique_lock guard(lock);
        // The predicate also covers an event that arrived before the wait began.
        changed.wait(guard, [&] { return started; });
    }
    auto printPIN = [&](bool withPort) {
        // The PIN comes through a callback, so the promise holds printPIN until the line is out.
        // That wait also keeps the captured references valid while the callback runs.
        std::promise<void> done;
        server.currentPIN([&](std::string pin, int seconds, std::string secret) {
            Json line{{"pin", pin}, {"seconds", seconds}, {"secret", secret}};
            // The port falls back to 0 when the server has no origin.
            if (withPort) line["port"] = server.origin() ? server.origin()->port : 0;
            print(line);
            done.set_value();
        });
        done.get_future().wait();
    };
    printPIN(true);

    for (std::string line; std::getline(std::cin, line);) {
        const std::string command = line.substr(0, line.find(' '));
        // These three are handled here because they need main's interface, printPIN or an answer
        // line of their own.
        if (command != "start" && command != "pin" && command != "sync") runCommand(server, line);
        if (command == "start") server.start(interface);
        else if (command == "pin") printPIN(false);
        else if (command == "sync") {
            server.sync();
            print({{"event", "synced"}});
        }
    }
    return 0;
}
