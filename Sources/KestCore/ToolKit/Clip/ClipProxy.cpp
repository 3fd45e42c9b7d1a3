/*
 * Makes small, quickly seekable copies of heavy sources and keeps them in a folder owned by one
 * store. `make` expects that folder to exist, and `ClipProxyStore::folder` creates it. A copy
 * appears under its final name only once ffmpeg has finished, so the existence check can take any
 * file found there as complete.
 */
#include "KestCore/ToolKit/Clip/ClipProxy.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/ToolKit/Clip/ClipEngine.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace KestCore {

namespace ClipProxy {

bool needed(const MediaInfo& info) {
    const MediaStream* video = info.videoStream();
    if (!video) return false;
    if (video->codec == "hevc" || video->codec == "av1" || video->codec == "prores") return true;
    const auto w = info.width().value_or(0), h = info.height().value_or(0);
    // Comparing the longer and the shorter side treats portrait like landscape: 1080×1920 passes
    // as it is, while 1920×1200 needs a proxy.
    return std::max(w, h) > 1920 || std::min(w, h) > 1080;
}

std::vector<std::string> arguments(const fs::path& source, const fs::path& output) {
    // The question marks make both streams optional, so a source without sound still converts.
    // scale=-2 keeps the aspect ratio with an even width, and -g 1 makes every frame a key frame.
    return {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",       "-i",    fs::absolute(source).string(),
            "-map",     "0:v:0?",       "-map",      "0:a:0?", "-vf",      "scale=-2:540", "-c:v", "libx264",
            "-preset",  "ultrafast",    "-g",        "1",      "-crf",     "28",    "-c:a",  "aac",
            "-f",       "mp4",          output.string()};
}

fs::path make(const fs::path& source, const fs::path& folder, CancelToken& cancel) {
    // One name per source path, so a second load finds the first's proxy.
    char name[32];
    std::snprintf(name, sizeof name, "%016zx.mp4", std::hash<std::string>{}(fs::absolute(source).string()));
    const fs::path proxy = folder / name;
    if (fs::exists(proxy)) return proxy;
    const auto ffmpeg = MediaTools::ffmpeg();
    if (!ffmpeg) throw ToolError(L10n::t("tool.clip.error.exportStart"));
    const fs::path partial = folder / ("." + makeUUID() + ".mp4");
    // Removes the partial file on every way out, exceptions included. After a successful rename
    // nothing is left under that name, and the removal does nothing.
    struct Scratch {
        fs::path path;
        ~Scratch() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } scratch{partial};
    ClipEngine::runFFmpeg(*ffmpeg, arguments(source, partial), cancel);
    // A failed rename is no error when the proxy exists by now, since the name depends only on the
    // source path.
    if (SafeMove::rename(partial, proxy) != 0 && !fs::exists(proxy))
        throw ToolError(L10n::t("tool.clip.error.export"));
    return proxy;
}

} // namespace ClipProxy

ClipProxyStore::ClipProxyStore(fs::path root) : root_(std::move(root)) {}

const fs::path& ClipProxyStore::folder() {
    if (folder_.empty()) {
        fs::path folder = root_ / makeUUID();
        // `folder_` is set only after the lock is held; if creation throws, it stays empty and the
        // next call starts over with a new name.
        lock_ = FolderLock::create(folder);
        folder_ = std::move(folder);
    }
    return folder_;
}

void ClipProxyStore::close() {
    if (folder_.empty()) return;
    std::error_code ignored;
    // The files go before the lock is released, so the folder stays locked while it is being
    // emptied. Clearing `folder_` makes a second close, as from the destructor, do nothing.
    fs::remove_all(folder_, ignored);
    lock_.release();
    folder_.clear();
}

} // namespace KestCore
