/*
 * Connects the updater to the running application: standard() fills a Setup from compiled-in
 * values, the environment and the installed bundle, and httpsTransport() runs each request on a
 * thread of its own. The worker hands its result back through the queue and never touches the
 * updater itself. Any standard exception on the way becomes an answer without a status, which the
 * updater takes as a failed check.
 */
#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"
#include "KestCore/SystemKit/Updater/UpdateVerifier.hpp"
#include "KestCore/SystemKit/Updater/Updater.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace KestCore {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

Updater::Transport Updater::httpsTransport(std::shared_ptr<MainQueue> queue) {
    return [queue = std::move(queue)](const Request& request, std::function<void(Answer)> done) {
        // The thread is detached and outlives this call, so it captures the queue, request and
        // callback by value.
        std::thread([queue, request, done = std::move(done)] {
            Answer answer;
            try {
                HttpClient::Request get;
                get.url = request.url;
                get.protocols = "https";
                get.headers = {"User-Agent: " + request.userAgent};
                get.idleTimeout = request.timeout;
                get.totalTimeout = request.timeout;
                get.folder = std::filesystem::temp_directory_path();
                get.maxBytes = static_cast<std::int64_t>(DesktopRelease::maxManifestBytes);
                // A redirect target that does not parse, or has another scheme, is refused by
                // throwing.
                get.onRedirect = [](const std::string& url) {
                    const auto parts = HttpClient::parse(url);
                    if (!parts || parts->scheme != "https")
                        throw HttpClient::Failure(HttpClient::Failure::Kind::transport, "redirect away from https");
                };
                const HttpClient::Response response = HttpClient::fetch(get);
                const FileIO::OpenedFile body(response.body.path());
                if (body.fd() < 0) throw HttpClient::Failure(HttpClient::Failure::Kind::file, "body unreadable");
                answer.status = response.status;
                // Asks for one byte past the cap, so a body over the limit comes out longer than
                // the cap instead of being cut to exactly that size.
                answer.body = FileIO::readAt(body.fd(), 0, DesktopRelease::maxManifestBytes + 1);
            } catch (const std::exception&) {
                // Clears a status that may already be set, so a body that failed to read is not
                // paired with a good status.
                answer = {};
            }
            // Posted after success and failure alike, since Transport promises one call of `done`.
            queue->post([done, answer = std::move(answer)] { done(answer); });
        }).detach();
    };
}

Updater::Setup Updater::Setup::standard(std::shared_ptr<Clock> clock, std::shared_ptr<MainQueue> queue) {
    const std::string host = KEST_UPDATE_HOST;
    const std::string keys = KEST_UPDATE_PUBLIC_KEYS;
    Setup setup;
    setup.clock = std::move(clock);
    setup.wallNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    setup.defaults = UserDefaults::defaultPath();
    // Without an https host the download page is empty and the updater counts as not configured,
    // whatever the keys are.
    const bool https = host.rfind("https://", 0) == 0;
    setup.configured = https && !UpdateVerifier::keysFrom(keys).empty();
    // The environment can replace only the manifest's address; whether updates are configured
    // still depends on the compiled-in host and keys.
    setup.manifestURL = resolveManifest(environment("KESTRAND_UPDATE_MANIFEST"),
                                        https ? host + "/api/desktop/latest" : std::string());
    setup.downloadPage = https ? host + "/download" : std::string();
    setup.updatable = isBundle(UpdateInstall::runningFolder(), KEST_APP_ID);
    setup.autoInstall = [] { return environment("KESTRAND_UPDATE_AUTOINSTALL"); };
    setup.transport = httpsTransport(std::move(queue));
    setup.openURL = [](const std::string& url) { DesktopOpen::openURL(url); };
    // The install and window hooks are still empty here; the updater tests each of them before
    // calling it.
    return setup;
}

} // namespace KestCore
