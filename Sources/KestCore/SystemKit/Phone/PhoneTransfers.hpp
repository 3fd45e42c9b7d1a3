#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/SystemKit/Phone/PhoneRoutes.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The shared-folder rows of the phone's routes: listing, preview, download
// (a folder as a stored ZIP) and upload. Everything opened, made or renamed
// goes through a descriptor of the folder it lies in, never by path.
namespace KestCore {

class PhoneTransfers final : public PhoneFolderRoutes {
public:
    // Writes a stored ZIP of `folder` into `to` (already there, empty, 0600),
    // leaving out what `skip` answers true for; `skip` may throw to stop the
    // walk. Throws SharedFolderError (tooLarge) for a folder past the format,
    // else what failed. Handed in by the owner: SystemKit does not write ZIPs.
    using Zipper = std::function<void(const std::filesystem::path& folder, const std::filesystem::path& to,
                                      const std::function<bool(const std::filesystem::path&)>& skip)>;

    struct Setup {
        Zipper zip; // none: a folder download answers 500
        // Where folder ZIPs are made, 0700; empty: Paths::cacheFolder()/phone.
        std::filesystem::path zipFolder;
    };

    // What uploads in flight have claimed and not yet placed.
    struct Ledger {
        std::atomic<std::int64_t> bytes{0};
        std::atomic<int> files{0};
    };

    explicit PhoneTransfers(Setup setup = {});

    void serve(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection,
               const PairedDevice& device) override;

    // Removes what an ended process left behind: ".kestrand-*.part" below the
    // root (links never followed, hidden folders not entered) and
    // ".kestrand-*.zip" in the zip folder. Run before the server listens.
    void sweep(const SharedFolderPolicy& policy) const;
    const std::filesystem::path& zipFolder() const { return zipFolder_; }
    const Ledger& ledger() const { return *ledger_; }

    // {"path", "items", "usage", "limits"} of a folder below the root; throws SharedFolderError.
    static Json listing(const SharedFolderPolicy& policy, std::string_view path);
    // A phone's path with its empty, "." and ".." parts dropped.
    static std::string normalised(std::string_view path);
    // The error answer: status and {"error": code}.
    static void fail(PhoneConnection& connection, const std::exception_ptr& error);

    // Images (not SVG), PDF, audio, video and plain text (not HTML, XHTML or XML), by name.
    static bool previewable(const std::filesystem::path& file);
    // By name; "application/octet-stream" when none is registered.
    static std::string mimeType(const std::filesystem::path& file);
    // The Content-Disposition value: the name as it stands when it is printable
    // ASCII without '"' and '\', else "download", then its UTF-8 bytes encoded.
    static std::string disposition(std::string_view name, bool inlined);

private:
    void send(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection,
              bool inlined);
    void sendFolder(PhoneServer& server, const std::filesystem::path& folder,
                    const std::shared_ptr<PhoneConnection>& connection);
    void upload(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection);

    Zipper zip_;
    std::filesystem::path zipFolder_;
    std::shared_ptr<Ledger> ledger_ = std::make_shared<Ledger>();
};

} // namespace KestCore
