#pragma once
// Light copies of sources too heavy to seek and decode smoothly in the preview: 540 lines,
// every frame a key frame, kept for one window in the cache.
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Platform/Files/FolderLock.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace KestCore {

inline constexpr const char* clipProxyFolder = "clip-proxy";

namespace ClipProxy {

// Above 1920×1080 (either way up), or HEVC, AV1 or ProRes video.
bool needed(const MediaInfo& info);
// ffmpeg's arguments from `source` to `output`.
std::vector<std::string> arguments(const fs::path& source, const fs::path& output);
// The proxy of `source` in `folder`, made once: written under a hidden name and renamed when
// whole. Fails with ToolError (ffmpeg missing or failing) or CancelledError; leaves nothing
// behind on failure.
fs::path make(const fs::path& source, const fs::path& folder, CancelToken& cancel);

} // namespace ClipProxy

// One window's proxies: a folder named by a UUID under `root`, locked while it lives so the
// cache sweep of another process leaves it, and removed by `close`.
class ClipProxyStore {
public:
    explicit ClipProxyStore(fs::path root);
    ~ClipProxyStore() { close(); }
    ClipProxyStore(const ClipProxyStore&) = delete;
    ClipProxyStore& operator=(const ClipProxyStore&) = delete;

    // Made (and locked) at the first call. Throws FileError.
    const fs::path& folder();
    void close();

private:
    fs::path root_;
    fs::path folder_;
    FolderLock lock_;
};

} // namespace KestCore
