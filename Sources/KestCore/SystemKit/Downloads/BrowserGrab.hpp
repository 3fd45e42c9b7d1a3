#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace KestCore {

// A dropped web link made into a local file, guarded: http and https only,
// no credentials in the link, nothing in the local network unless the user
// allowed it (checked on the name, on every address it resolves to, at
// every redirect and at every connection), the proxy setting honoured, and
// never more than `maxBytes` written. Made per drop; the drop's pasteboard
// side lives with the application.
struct BrowserGrab {
    // The largest image or download a drop on the home window accepts.
    static constexpr std::int64_t hubMaxBytes = 524'288'000;

    class GrabError : public UserError {
    public:
        enum class Kind { blockedLocal, failed, badScheme, tooLarge };
        static GrabError blockedLocal(const std::string& host);
        // `reason` in our words; `detail` (the library's, for the details) defaults to it.
        static GrabError failed(const std::string& reason, const std::string& detail = {});
        static GrabError badScheme();
        // The text names the fixed 500 MiB whatever the limit was.
        static GrabError tooLarge();
        Kind kind() const { return kind_; }
        // The host or the detail; empty for the other two.
        const std::string& argument() const { return argument_; }
        bool operator==(const GrabError& other) const {
            return kind_ == other.kind_ && argument_ == other.argument_;
        }

    private:
        GrabError(Kind kind, std::string argument, const std::string& message)
            : UserError(message), kind_(kind), argument_(std::move(argument)) {}
        Kind kind_;
        std::string argument_;
    };

    using Resolve = std::function<std::vector<std::string>(const std::string& host)>;

    std::filesystem::path folder;
    bool allowLocalNetwork = false;
    ProxySettings proxy;
    std::int64_t maxBytes = hubMaxBytes;
    Resolve resolve = systemResolve;
    // Whether a host name or address counts as local; tests widen the public side.
    std::function<bool(std::string_view)> isLocal = defaultIsLocal;
    // Tests shorten time-outs, trust a test CA or pin names here.
    std::function<void(HttpClient::Request&)> tuneRequest;

    // Throws GrabError when the link may not be fetched.
    void check(const std::string& url) const;

    // Blocks (run it off the main thread): the link's file, now in `folder`
    // under a free name that was never taken over. Throws GrabError, the file
    // system's FileError or CancelledError; nothing is left behind on failure.
    std::filesystem::path download(const std::string& url, CancelToken* cancel = nullptr) const;

    // Where both roads of a dropped link, the home window's and a drop
    // area's, put what they fetched: the suggested name (else the link's last
    // path piece, else its host, else "Download") made safe (no control
    // characters, cut to what the folder's file system holds, the extension
    // kept), under a free name in `folder`, never over another file. Takes
    // the body from the response. Throws FileError whose message names no
    // path and quotes no library.
    static std::filesystem::path place(HttpClient::Response& response, const std::filesystem::path& folder);

    // The numeric addresses of a host, in the resolver's order; empty when it
    // does not resolve.
    static std::vector<std::string> systemResolve(const std::string& host);
    static bool defaultIsLocal(std::string_view host);
};

} // namespace KestCore
