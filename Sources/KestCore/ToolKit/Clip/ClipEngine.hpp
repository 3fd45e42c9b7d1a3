#pragma once
#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/ToolKit/Clip/ClipGraph.hpp"

#include <functional>

namespace KestCore {

// An edit with what its render needs to know about the files it reads.
struct ClipComposed {
    fs::path source;
    ClipEdit edit;
    MediaInfo sourceInfo;
    std::optional<fs::path> music; // absent also when the music has no sound
    double musicDuration = 0;
    bool hasVideo = false;
};

// The clip editor's media work, each call on the caller's (background) thread.
namespace ClipEngine {

// Reads the source and the music. Fails with the probe's MediaFailure or CancelledError; a
// music file without sound is left out.
ClipComposed compose(const fs::path& source, const ClipEdit& edit, CancelToken& cancel);
// The same with the source already probed: reads only the music.
ClipComposed compose(const fs::path& source, const MediaInfo& sourceInfo, const ClipEdit& edit, CancelToken& cancel);

// Writes the edit to `destination`, which must not exist: sound only (M4A) with a range (of
// output seconds) or without video, else a QuickTime movie for ".mov" and MPEG-4 otherwise.
// `progress` gets 0…1 from this thread at most every 150 ms, then 1 once the file is in
// place. Nothing is left behind on failure. Fails with ToolError, FileError (the destination
// is taken) or CancelledError.
void export_(const ClipComposed& composed, const fs::path& destination, const std::optional<ClipRange>& range,
             const std::function<void(double)>& progress, CancelToken& cancel);

// Loudness levels of the first sound stream, 8000 Hz mono in windows of `window` seconds;
// none without sound; a cancellation gives the levels so far. Fails with ToolError.
std::vector<float> levels(const fs::path& source, double window, CancelToken& cancel);

// `count` pictures fitted inside 3·height × height at duration·(i + 0.5)/count; never fails,
// gives what it could take.
std::vector<MediaThumbnail> thumbnails(const fs::path& source, double duration, int count, int height,
                                       CancelToken& cancel);

// The frame shown at `seconds`, full size, written as PNG at `destination` (or the next free
// " (n)" name); returns where it went. Fails with ToolError or CancelledError.
fs::path frame(const fs::path& source, double seconds, const fs::path& destination, CancelToken& cancel);

} // namespace ClipEngine

} // namespace KestCore
