#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/SystemKit/Phone/PhoneRoutes.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

// The shared-folder rows of the phone's routes. Today the listing; preview,
// download and upload answer 404 "Not found" until they are built.
namespace KestCore {

class PhoneTransfers final : public PhoneFolderRoutes {
public:
    void serve(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection,
               const PairedDevice& device) override;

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
};

} // namespace KestCore
