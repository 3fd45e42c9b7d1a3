#pragma once
#include "KestCore/SystemKit/Downloads/BrowserGrab.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace Kestrand {

class Pasteboard;

// Turns one drop from a browser or another program into local files; made per drop.
struct BrowserGrab {
    using Files = std::vector<std::filesystem::path>;
    // What failed: the card's text, and its details, which add the library's own words.
    struct Failure {
        std::string message;
        std::string details;
        bool operator==(const Failure&) const = default;
    };
    // The files of the drop, or what failed (then no files).
    using Done = std::function<void(Files files, std::optional<Failure> failure)>;

    std::filesystem::path folder;
    bool allowLocalNetwork = false;
    KestCore::ProxySettings proxy;
    std::int64_t maxBytes = KestCore::BrowserGrab::hubMaxBytes;

    // The drop is read before this returns; `done` runs once, on the main
    // thread, possibly before this returns. Local files are taken as they
    // are; else picture data is saved into `folder` (which is made first),
    // named after the dropped link; else a web link is downloaded off the
    // main thread into `folder`. Nothing is ever replaced.
    void receive(const QMimeData& data, Done done) const;

    // The first dropped link that is not a file URL: from "text/uri-list",
    // else the first line of "text/x-moz-url".
    static std::optional<std::string> link(const Pasteboard& pasteboard);

    // Files promised by the drop's source. X11 direct save is not offered to
    // Qt's drop handling, so on this desktop a drop never carries one.
    static Files promisedFiles(const Pasteboard& pasteboard);

    // The core's guard with these settings.
    KestCore::BrowserGrab guard() const;
};

} // namespace Kestrand
