/*
 * Downloads one link through libcurl into a new temporary file and returns that file with the
 * answer's status, link, suggested name and type. The work centres on a loop that sends one
 * request per redirect hop and picks the proxy anew each time. A Transfer holds what one call
 * needs and is handed to the libcurl callbacks, which write the body, read headers, vet
 * connections and report cancellation. The callbacks cannot throw through C code, so they leave
 * flags or a stored exception there, which the loop turns into errors once the transfer returns.
 * The remaining code splits links, reads file names from headers, words failures and clears old
 * temporary files.
 */
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"

#include "KestCore/Platform/Base/CurlLibrary.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <gio/gio.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace KestCore::HttpClient {

namespace {

using Curl = CurlLibrary::Functions;

// ---- the desktop's proxy, through GIO opened at first use

struct GIO {
    // The decltype types come from the GIO headers without calling the functions, so nothing here
    // needs GIO at link time.
    decltype(&g_proxy_resolver_get_default) resolver = nullptr;
    decltype(&g_proxy_resolver_lookup) lookup = nullptr;
    decltype(&g_type_name_from_instance) typeName = nullptr;
    decltype(&g_strfreev) freeList = nullptr;
    decltype(&g_error_free) freeError = nullptr;
    // Set once all five pointers are bound; until then some may be null, so check it before
    // calling through them.
    bool ready = false;
};

// The library is looked up once, on the first call, and a failed lookup is remembered as well. The
// static's initialisation is thread-safe, so transfers on several threads share one table.
const GIO& gio() {
    static const GIO loaded = [] {
        GIO f;
        void* library = SharedLibrary::gio();
        // The chain stops at the first symbol that cannot be bound, which leaves ready false and
        // the later pointers null.
        f.ready = library && SharedLibrary::bind(library, "g_proxy_resolver_get_default", f.resolver) &&
                  SharedLibrary::bind(library, "g_proxy_resolver_lookup", f.lookup) &&
                  SharedLibrary::bind(library, "g_type_name_from_instance", f.typeName) &&
                  SharedLibrary::bind(library, "g_strfreev", f.freeList) &&
                  SharedLibrary::bind(library, "g_error_free", f.freeError);
        return f;
    }();
    return loaded;
}

// A proxy that resolves names itself: with a SOCKS proxy resolving here, the
// address the proxy is asked for would escape the connection check.
std::string remoteResolving(std::string proxy) {
    for (auto [from, to] : {std::pair{"socks://", "socks5h://"}, std::pair{"socks5://", "socks5h://"},
                            std::pair{"socks4://", "socks4a://"}})
        if (proxy.rfind(from, 0) == 0) return to + proxy.substr(std::strlen(from));
    return proxy;
}

// The two kinds of empty answer differ: nullopt means the desktop has no say and the environment
// is asked next, while an empty string means the desktop chose a direct connection.
std::optional<std::string> desktopProxy(const std::string& url) {
    const GIO& g = gio();
    if (!g.ready) return std::nullopt;
    GProxyResolver* resolver = g.resolver();
    // Without a desktop resolver (glib-networking) GIO's stand-in answers
    // "direct" to everything: the environment knows better then.
    if (!resolver) return std::nullopt;
    const char* type = g.typeName(reinterpret_cast<GTypeInstance*>(resolver));
    if (type && std::string_view(type) == "GDummyProxyResolver") return std::nullopt;
    GError* error = nullptr;
    gchar** proxies = g.lookup(resolver, url.c_str(), nullptr, &error);
    if (error) g.freeError(error);
    if (!proxies) return std::nullopt;
    // Only the first proxy of the list is used, with no fallback to later ones; an empty list
    // counts as direct.
    std::string first = proxies[0] ? proxies[0] : "direct://";
    g.freeList(proxies);
    return first == "direct://" ? std::string() : remoteResolving(first);
}

std::string environmentProxy(const std::string& scheme) {
    // curl itself never reads HTTP_PROXY in capitals (a CGI header could set it).
    const std::vector<const char*> names = scheme == "https"
                                               ? std::vector<const char*>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
                                               : std::vector<const char*>{"http_proxy", "all_proxy", "ALL_PROXY"};
    // The first name with a non-empty value wins, so a variable set to an empty string is passed
    // over like an unset one and does not force a direct connection.
    for (const char* name : names)
        if (const char* value = std::getenv(name); value && *value) return remoteResolving(value);
    return {};
}

// The proxy of one hop, empty for a direct connection.
std::string proxyFor(const Request& request, const std::string& url, const std::string& scheme) {
    // A proxy setting in the request is final: without an http endpoint the connection is direct,
    // and neither desktop nor environment is asked. An https link uses the https endpoint when
    // there is one, else the http one.
    if (request.proxy) {
        if (!request.proxy->http) return {};
        const auto& endpoint = scheme == "https" && request.proxy->https ? *request.proxy->https : *request.proxy->http;
        const bool v6 = endpoint.host.find(':') != std::string::npos;
        return "http://" + (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
    }
    if (auto desktop = desktopProxy(url)) return *desktop;
    // Without the desktop's answer, the environment's proxy takes every link
    // (its no_proxy list is left out: a direct connection there would go
    // unchecked).
    return environmentProxy(scheme);
}

// ---- one transfer

struct Transfer {
    const Curl* curl = nullptr;
    const Request* request = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* pins = nullptr;
    int fd = -1;
    // Bytes of the current hop's body; set back to 0 before each request.
    std::int64_t written = 0;
    bool overflow = false;
    int writeError = 0;
    // Host of the current hop, passed to onConnect along with the address about to be used.
    std::string host;
    // False when a proxy is in use; the socket then leads to the proxy and not to the link's host,
    // so onConnect is not asked.
    bool direct = true;
    // What onConnect threw, kept until perform has returned and fetch can rethrow it.
    std::exception_ptr refusal;
    std::string disposition;
    std::string contentType;

    // The easy handle goes before the header and pin lists because it still refers to them;
    // libcurl does not copy those lists.
    ~Transfer() {
        if (fd >= 0) ::close(fd);
        if (easy) curl->easyCleanup(easy);
        if (headers) curl->slistFree(headers);
        if (pins) curl->slistFree(pins);
    }
};

// Takes a chunk whole or fails the transfer. The reason is left in overflow or writeError, because
// libcurl itself reports just a general write error for both.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Checked before writing, so the file never grows past maxBytes. With a limit of 100 and 90
    // written, a chunk of 16 exceeds the remaining 10 and none of it is stored. Subtracting avoids
    // a sum that could overflow.
    if (static_cast<std::int64_t>(bytes) > t->request->maxBytes - t->written) {
        t->overflow = true;
        return CURL_WRITEFUNC_ERROR;
    }
    for (size_t done = 0; done < bytes;) {
        // A write may take only part of the chunk, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = ::write(t->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno and could repeat forever, so it is treated as an
            // I/O error.
            t->writeError = n < 0 ? errno : EIO;
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<size_t>(n);
    }
    t->written += static_cast<std::int64_t>(bytes);
    return bytes;
}

// Strips blanks at both ends and the line end at the back. The result is a view into the argument,
// so it must be copied to outlive that text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Header names are compared without regard to ASCII case, as HTTP requires.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for negative values, which a plain char above 0x7F
    // can have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Called once per header line. Clearing at each status line means only the headers of the last
// answer remain when the transfer ends; if a header repeats within one answer, its last value
// wins.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each answer (a redirect, a proxy's tunnel) starts with its status line.
    if (line.rfind("HTTP/", 0) == 0) {
        t->disposition.clear();
        t->contentType.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        if (sameName(name, "Content-Disposition")) t->disposition = value;
        else if (sameName(name, "Content-Type")) t->contentType = value;
    }
    // Any other count would make libcurl abort the transfer, so lines of no interest are also
    // reported as consumed.
    return size * count;
}

// Runs after name resolution and before connecting, so onConnect judges the very address the
// socket is for, not one from an earlier lookup that may have changed since.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    if (t->direct && t->request->onConnect) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(&address->addr, address->addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            return CURL_SOCKET_BAD;
        try {
            t->request->onConnect(t->host, text);
        } catch (...) {
            // A host can have several addresses and libcurl may go on to the next one. The first
            // refusal is kept, and it matters only if the whole transfer fails.
            if (!t->refusal) t->refusal = std::current_exception();
            return CURL_SOCKET_BAD;
        }
    }
    // SOCK_CLOEXEC keeps the connection from being inherited by programs this process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A result other than 0 makes libcurl abort the transfer; this is how a cancel reaches a running
// request.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->request->cancel && t->request->cancel->isCancelled() ? 1 : 0;
}

// At least 1, because libcurl reads 0 as its default or as no limit. A deadline already passed
// thus gives 1 ms and not an endless wait.
long milliseconds(Seconds time) {
    const auto ms = roundedMilliseconds(time).count();
    return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

// A part the link does not have gives an empty string. The text belongs to libcurl and is copied
// before being released with libcurl's own free.
std::string urlPart(const Curl& c, CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (c.urlGet(url, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string result = text;
    c.free(text);
    return result;
}

// The value of one hex digit, or -1 for any other character.
int percentValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Decodes "a%20b" to "a b". A percent sign without two hex digits after it stays as it is, so
// "100%" is unchanged. The result may hold any byte, including control characters and slashes.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = percentValue(text[i + 1]), lo = percentValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi << 4 | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string latin1ToUTF8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else {
            // Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80
            // | 0x29 = 0xA9. The shift binds tighter than the |.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Guards testTrustBundle, which tests set while transfers on other threads may read it; testTrust
// therefore returns a copy.
std::mutex testTrustLock;
fs::path testTrustBundle;

fs::path testTrust() {
    std::lock_guard guard(testTrustLock);
    return testTrustBundle;
}

} // namespace

// Applies to transfers that start afterwards; an empty path brings back libcurl's default
// certificates.
void trustOnlyForTests(const fs::path& bundle) {
    std::lock_guard guard(testTrustLock);
    testTrustBundle = bundle;
}

// The file held so far is deleted before the other's is taken over. The other is left with an
// empty path, so its destructor does not delete the file that now belongs here.
BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

BodyFile::~BodyFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

// Gives nullopt for a link libcurl cannot read, and throws only when libcurl itself is not
// available.
std::optional<URLParts> parse(const std::string& url) {
    const Curl* c = CurlLibrary::functions();
    if (!c) throw Failure(Failure::Kind::transport, "libcurl could not be loaded");
    CURLU* handle = c->url();
    if (!handle) return std::nullopt;
    struct Held {
        const Curl* c;
        CURLU* h;
        ~Held() { c->urlCleanup(h); }
    } held{c, handle};
    // Unknown schemes are accepted here, so the caller gets to see the scheme and can judge it.
    if (c->urlSet(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    URLParts parts;
    parts.scheme = urlPart(*c, handle, CURLUPART_SCHEME);
    parts.user = urlPart(*c, handle, CURLUPART_USER);
    parts.password = urlPart(*c, handle, CURLUPART_PASSWORD);
    parts.host = urlPart(*c, handle, CURLUPART_HOST);
    // An IPv6 host loses its brackets, "[::1]" becoming "::1", which is the form used for
    // addresses elsewhere here.
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    parts.path = percentDecoded(urlPart(*c, handle, CURLUPART_PATH));
    // A link without a port gets its scheme's default, such as 443 for https; 0 means that none is
    // known.
    const std::string port = urlPart(*c, handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.port = port.empty() ? 0 : std::atoi(port.c_str());
    return parts;
}

// Reads the parameters after the first ";", so "attachment" alone gives an empty name. A usable
// filename* wins over filename wherever it stands. The name comes from the server as sent and may
// contain slashes or control characters.
std::string dispositionName(std::string_view value) {
    std::string plain, extended;
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i; // past the ";"
        const size_t equals = value.find('=', i);
        if (equals == std::string_view::npos) break;
        const std::string name = Unicode::lowercase(trimmed(value.substr(i, equals - i)));
        i = equals + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        std::string parameter;
        if (i < value.size() && value[i] == '"') {
            // Inside quotes a ";" is part of the name and a backslash takes the next character
            // literally: filename="a;b.txt" gives a;b.txt. Afterwards the search for the next ";"
            // starts at the closing quote.
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                parameter.push_back(value[i]);
            }
            i = value.find(';', i);
        } else {
            const size_t end = value.find(';', i);
            parameter = std::string(trimmed(value.substr(i, end == std::string_view::npos ? end : end - i)));
            i = end;
        }
        if (name == "filename") {
            plain = parameter;
        } else if (name == "filename*") {
            // charset'language'percent-encoded
            const size_t first = parameter.find('\'');
            const size_t second = first == std::string::npos ? first : parameter.find('\'', first + 1);
            // For UTF-8''na%C3%AFve.txt the quotes are at 5 and 6, so the charset is utf-8 and the
            // rest decodes to naïve.txt. Without both quotes, or with another charset, the
            // parameter is ignored and a plain filename still counts.
            if (second != std::string::npos) {
                const std::string charset = Unicode::lowercase(parameter.substr(0, first));
                const std::string decoded = percentDecoded(parameter.substr(second + 1));
                if (charset == "utf-8") extended = decoded;
                else if (charset == "iso-8859-1") extended = latin1ToUTF8(decoded);
            }
        }
    }
    return extended.empty() ? plain : extended;
}

namespace {

// Sorts libcurl's codes into the few causes that have a text of their own in failureText.
Failure::Reason reasonOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Reason::noHost;
    case CURLE_COULDNT_CONNECT: return Failure::Reason::refused;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Reason::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return Failure::Reason::tls;
    default: return Failure::Reason::other;
    }
}

} // namespace

std::string failureText(const Failure& failure) {
    // A status means the server did answer, so it is worded first and the connection reason is not
    // looked at.
    if (failure.status) return statusText(failure.status);
    switch (failure.reason) {
    case Failure::Reason::noHost: return L10n::t("browser.noHost");
    case Failure::Reason::refused: return L10n::t("browser.refused");
    case Failure::Reason::timedOut: return L10n::t("browser.timedOut");
    case Failure::Reason::tls: return L10n::t("browser.tls");
    case Failure::Reason::other: break;
    }
    return L10n::t("browser.noConnection");
}

std::string statusText(long status) { return L10n::t("browser.status", std::to_string(status)); }

// An HTTP error such as 404 is returned as a normal response with its status; only 401 and 407
// throw. Whenever this throws, the response's BodyFile deletes the partial file while unwinding.
Response fetch(const Request& request) {
    if (request.cancel) request.cancel->check();
    const Curl* c = CurlLibrary::functions();
    if (!c) throw Failure(Failure::Kind::transport, "libcurl could not be loaded");

    Transfer t;
    t.curl = c;
    t.request = &request;
    t.easy = c->easyInit();
    if (!t.easy) throw Failure(Failure::Kind::transport, "the HTTP client could not be made");

    Response response;
    response.body = BodyFile(FileIO::temporaryBeside(request.folder / "download"));
    // O_EXCL and O_NOFOLLOW make sure the file is new and no link is followed; mode 0600 keeps it
    // private to the user.
    t.fd = ::open(response.body.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (t.fd < 0) {
        // Saved at once, since later calls may change errno.
        const int error = errno;
        response.body.keep(); // not ours: nothing was made
        throw Failure(Failure::Kind::file, FileIO::describe(request.folder, error));
    }

    for (const std::string& header : request.headers) t.headers = c->slistAppend(t.headers, header.c_str());
    for (const std::string& pin : request.testPins) t.pins = c->slistAppend(t.pins, pin.c_str());

    CURL* easy = t.easy;
    char errorText[CURL_ERROR_SIZE] = {};
    c->setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    c->setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by the loop below and not by libcurl, so that each hop gets its own
    // proxy choice and passes through onRedirect.
    c->setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    c->setopt(easy, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
    c->setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
    // Keeps passwords from the user's .netrc out of these requests.
    c->setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    c->setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    c->setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const fs::path trust = testTrust(); !trust.empty()) c->setopt(easy, CURLOPT_CAINFO, trust.c_str());
    if (t.headers) c->setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    if (t.pins) c->setopt(easy, CURLOPT_RESOLVE, t.pins);
    c->setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.idleTimeout));
    // Idle: less than one byte a second for that long.
    c->setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts this in whole seconds and 0 would switch the check off, so an idle time below
    // one second becomes 1.
    c->setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, milliseconds(request.idleTimeout) / 1000));
    c->setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    c->setopt(easy, CURLOPT_WRITEDATA, &t);
    c->setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
    c->setopt(easy, CURLOPT_HEADERDATA, &t);
    c->setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    c->setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    c->setopt(easy, CURLOPT_NOPROGRESS, 0L);
    c->setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    c->setopt(easy, CURLOPT_XFERINFODATA, &t);

    // One deadline covers all hops: with 60 s in total, a first hop of 20 s leaves 40 s for the
    // rest. The steady clock is not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + request.totalTimeout;
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        const auto parts = parse(url);
        if (!parts) throw Failure(Failure::Kind::transport, "URL using bad/illegal format or missing URL");
        t.host = parts->host;
        const std::string proxy = proxyFor(request, url, Unicode::lowercase(parts->scheme));
        t.direct = proxy.empty();
        // A refusal from an earlier hop must not be reported for this one.
        t.refusal = nullptr;
        c->setopt(easy, CURLOPT_PROXY, proxy.c_str());
        // "*" also keeps the environment's proxies out of a direct connection.
        c->setopt(easy, CURLOPT_NOPROXY, t.direct ? "*" : "");
        c->setopt(easy, CURLOPT_URL, url.c_str());
        const auto left = std::chrono::duration_cast<Seconds>(deadline - std::chrono::steady_clock::now());
        c->setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(left));
        // A redirect's own body is not the answer.
        if (::ftruncate(t.fd, 0) != 0 || ::lseek(t.fd, 0, SEEK_SET) != 0)
            throw Failure(Failure::Kind::file, FileIO::describe(response.body.path(), errno));
        t.written = 0;
        errorText[0] = '\0';

        const CURLcode result = c->perform(easy);
        // The order of these checks matters. A cancel, an overflow and a failed write all surface
        // as libcurl errors too, so their own causes are tested before the general result. A
        // cancel that arrives just as the transfer completes still counts.
        if (request.cancel && request.cancel->isCancelled()) throw CancelledError();
        if (t.overflow) throw Failure(Failure::Kind::tooLarge, "the body is larger than allowed");
        if (t.writeError) throw Failure(Failure::Kind::file, FileIO::describe(response.body.path(), t.writeError));
        if (result != CURLE_OK) {
            // The caller gets the exception onConnect threw, with its own type, and not libcurl's
            // message about a failed connection.
            if (t.refusal) std::rethrow_exception(t.refusal);
            throw Failure(Failure::Kind::transport, *errorText ? errorText : c->strerror(result), reasonOf(result));
        }
        long status = 0;
        c->getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status == 401 || status == 407) {
            Failure challenge(Failure::Kind::challenge, "HTTP " + std::to_string(status));
            challenge.status = status;
            throw challenge;
        }
        char* next = nullptr;
        // libcurl gives the target as a full link, even for a relative Location. A 3xx answer
        // without a target, such as 304, is treated as the final answer.
        if (status >= 300 && status < 400 && c->getinfo(easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next &&
            *next) {
            // With maxRedirects 5, hops 0 to 4 may redirect, and a redirect at hop 5, the sixth,
            // throws.
            if (hop >= request.maxRedirects)
                throw Failure(Failure::Kind::tooManyRedirects, "Number of redirects hit maximum amount");
            // Copied at once, as the text belongs to the handle and does not outlast the next
            // request.
            url = next;
            // Called before anything is sent to the new link, so a callback that throws stops the
            // download there.
            if (request.onRedirect) request.onRedirect(url);
            continue;
        }
        response.status = status;
        response.url = url;
        response.suggestedName = dispositionName(t.disposition);
        response.contentType = t.contentType;
        response.bytes = t.written;
        break;
    }
    // Closed by hand because some file systems report a failed write only at close. The exchange
    // leaves -1 behind, so the destructor does not close the descriptor again.
    if (::close(std::exchange(t.fd, -1)) != 0)
        throw Failure(Failure::Kind::file, FileIO::describe(response.body.path(), errno));
    return response;
}

std::size_t sweepLeftovers(const fs::path& folder, std::chrono::system_clock::time_point now) {
    // Looks in the folder and its direct subfolders, no deeper, and returns how many files went.
    // The name test and leftoverAge go with every removal, so that young files, perhaps of a
    // running download, are not taken.
    std::size_t removed = FileIO::removeLeftovers(folder, FileIO::isTemporaryName, leftoverAge, now);
    std::error_code error;
    // A folder that is missing or cannot be read sets error and ends the loop without throwing.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        // Symbolic links are skipped, so the sweep does not leave the folder through one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            removed += FileIO::removeLeftovers(it->path(), FileIO::isTemporaryName, leftoverAge, now);
    }
    return removed;
}

} // namespace KestCore::HttpClient
