#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// One release as the publisher's feed describes it. Every key is required
// with its exact JSON type; other keys are ignored.
struct DesktopRelease {
    std::string version;
    std::int64_t build = 0;
    std::string url;           // of the release archive
    std::string sha256;        // hexadecimal, either case
    std::int64_t size = 0;     // of the archive, in bytes
    std::string minimumSystem; // the lowest C library version that runs it
    std::string releasedAt;    // free text, shown nowhere
    std::vector<std::string> notes;

    bool operator==(const DesktopRelease&) const = default;

    // Throws JsonError.
    static DesktopRelease fromJson(const Json& value, const std::string& path = {});
    Json toJson() const;

    // A feed's answer is read only up to this size.
    static constexpr std::size_t maxManifestBytes = std::size_t{1} << 20;
    // The whole manifest text; throws JsonError when it is too large, no
    // JSON, or no release.
    static DesktopRelease decode(std::string_view body);
};

} // namespace KestCore
