#pragma once
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace Kestrand {

// Turns one drop from a browser or another program into local files; made per drop.
struct BrowserGrab {
    using Files = std::vector<std::filesystem::path>;
    // The files of the drop, or the text of what failed (then no files).
    using Done = std::function<void(Files files, std::optional<std::string> failure)>;

    std::filesystem::path folder;
    bool allowLocalNetwork = false;
    KestCore::ProxySettings proxy;
    std::int64_t maxBytes = 524'288'000;

    // The drop is read before this returns; `done` runs once, on the main
    // thread, possibly before this returns. Local files are taken as they are;
    // a link is not fetched yet and fails.
    void receive(const QMimeData& data, Done done) const;
};

} // namespace Kestrand
