/*
 * Downloads one web link into a folder and gives the file a free name there. download() checks the
 * link, sets up an HttpClient request whose callbacks repeat the checks on redirects and direct
 * connections, and passes the finished body to place(). Refusals and transfer failures become
 * GrabError, file trouble becomes FileError. The body stays a temporary file owned by the response
 * until its rename succeeds, so an exception on the way removes it.
 */
#include "KestCore/SystemKit/Downloads/BrowserGrab.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"
#include "KestCore/Texts/ByteCountText.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace KestCore {

namespace fs = std::filesystem;

using GrabError = BrowserGrab::GrabError;

GrabError GrabError::blockedLocal(const std::string& host) {
    return GrabError(Kind::blockedLocal, host, L10n::t("browser.blockedLocal", host));
}
// The message shows the reason in either case; argument() holds the detail, or the reason when
// there is none.
GrabError GrabError::failed(const std::string& reason, const std::string& detail) {
    return GrabError(Kind::failed, detail.empty() ? reason : detail, L10n::t("browser.failed", reason));
}
GrabError GrabError::badScheme() { return GrabError(Kind::badScheme, {}, L10n::t("browser.badScheme")); }
GrabError GrabError::tooLarge() {
    return GrabError(Kind::tooLarge, {}, L10n::t("browser.tooLarge", byteCountText(hubMaxBytes)));
}

bool BrowserGrab::defaultIsLocal(std::string_view host) { return NetworkAddress::isPrivateHost(host); }

// Any resolver failure gives an empty list. AF_UNSPEC asks for IPv4 and IPv6 alike, and fixing the
// socket type avoids getting each address once per type.
std::vector<std::string> BrowserGrab::systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[1025] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Scheme, credentials and host are tested before allowLocalNetwork is looked at, so that setting
// lifts the address tests alone. One local address among several refuses the link. A name that
// resolves to nothing passes here and is left for the transfer to report.
void BrowserGrab::check(const std::string& url) const {
    const auto parts = HttpClient::parse(url);
    if (!parts) throw GrabError::badScheme();
    const std::string scheme = Unicode::lowercase(parts->scheme);
    if (scheme != "http" && scheme != "https") throw GrabError::badScheme();
    if (!parts->user.empty() || !parts->password.empty()) throw GrabError::badScheme();
    if (parts->host.empty()) throw GrabError::badScheme();
    if (allowLocalNetwork) return;
    if (isLocal(parts->host)) throw GrabError::blockedLocal(parts->host);
    if (resolve)
        for (const std::string& address : resolve(parts->host))
            if (isLocal(address)) throw GrabError::blockedLocal(parts->host);
}

namespace {

// The last component of the link's path, else its host, else "Download";
// then made safe.
std::string downloadName(const HttpClient::Response& response, std::size_t maxBytes) {
    std::string name = response.suggestedName;
    if (name.empty()) {
        if (const auto parts = HttpClient::parse(response.url)) {
            std::string path = parts->path;
            while (!path.empty() && path.back() == '/') path.pop_back();
            // parse() has already decoded the path, so "/a%2Fb.png" gives "b.png". With the
            // trailing slashes gone, "/files/" gives "files", and a bare "/" falls through to the
            // host.
            name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
            if (name.empty()) name = parts->host;
        }
    }
    if (name.empty()) name = "Download";
    try {
        return SharedFolderPolicy::sanitize(name, maxBytes);
    } catch (const SharedFolderError&) {
        return "Download";
    }
}

FileError placeError(int error) { return FileError(L10n::t("browser.placeFailed"), error); }

// The longest name the folder's file system holds, less room for " (10000)".
std::size_t nameRoom(const fs::path& folder) {
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both for an error and for no limit.
    if (most <= 0) return 240;
    // A limit of 255 leaves 240; a limit of 20 would leave 5 and is raised to 16.
    return static_cast<std::size_t>(std::max<long>(16, most - 15));
}

} // namespace

fs::path BrowserGrab::download(const std::string& url, CancelToken* cancel) const {
    // Comes before the folder is made, so a refused link creates nothing.
    check(url);
    // The body is written beside where it ends up, so placing it is a rename.
    FileIO::makeFolders(folder, 0755);

    HttpClient::Request request;
    request.url = url;
    request.protocols = "http,https";
    request.headers = {"User-Agent: Kestrand"};
    request.proxy = proxy.proxyConfig();
    request.idleTimeout = Seconds(60);
    request.totalTimeout = Seconds(300);
    request.folder = folder;
    request.maxBytes = maxBytes;
    request.cancel = cancel;
    // Runs before the next hop is requested. A GrabError thrown here is no HttpClient::Failure, so
    // it leaves download() as it is.
    request.onRedirect = [this](const std::string& next) { check(next); };
    if (!allowLocalNetwork)
        request.onConnect = [this](const std::string& host, const std::string& address) {
            if (isLocal(address)) throw GrabError::blockedLocal(host);
        };
    // Last, so that it can override any setting above.
    if (tuneRequest) tuneRequest(request);

    HttpClient::Response response;
    try {
        response = HttpClient::fetch(request);
    } catch (const HttpClient::Failure& failure) {
        switch (failure.kind) {
        case HttpClient::Failure::Kind::tooLarge: throw GrabError::tooLarge();
        case HttpClient::Failure::Kind::file: throw placeError(EIO);
        default: throw GrabError::failed(HttpClient::failureText(failure), failure.message());
        }
    }
    // fetch() returns statuses such as 404 as ordinary responses. Throwing here destroys the
    // response and with it the saved error page.
    if (response.status < 200 || response.status > 299) throw GrabError::failed(HttpClient::statusText(response.status));
    return place(response, folder);
}

fs::path BrowserGrab::place(HttpClient::Response& response, const fs::path& folder) {
    const std::string name = downloadName(response, nameRoom(folder));
    // Private while it arrives; once whole, a file like the user's others.
    if (::chmod(response.body.path().c_str(), 0644) != 0) throw placeError(errno);
    // The free name may be taken between the look and the rename: the next
    // free one is taken then, never the other file's place.
    for (int tries = 0;; ++tries) {
        const fs::path target = SharedFolderPolicy::uniqueURL(folder / name);
        // Gives 0 or an errno value. EEXIST means that the name was taken after uniqueURL looked,
        // and the loop asks for another.
        const int error = SafeMove::rename(response.body.path(), target);
        if (error == 0) {
            // The file now lives under its new name, so the body gives up the old path instead of
            // unlinking it later.
            response.body.keep();
            return target;
        }
        // The limit ends a run of lost races: after 100 retries even EEXIST is reported.
        if (error != EEXIST || tries >= 100) throw placeError(error);
    }
}

} // namespace KestCore
