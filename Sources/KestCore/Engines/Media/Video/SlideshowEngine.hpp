#pragma once
#include "KestCore/Engines/Media/Video/MediaBatchSupport.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Turns still pictures into a film: each shown for a fixed time, fitted into
// a full-HD frame on black, cross-fading into the next, under optional music.
// The pictures are rendered upright to PNG slides by the image layer first,
// so that ffmpeg never reads large camera files.
class SlideshowEngine : public MediaBatchEngine {
public:
    std::set<FormatID> accepts() const override;
    // Fails with MediaFailure, CancelledError or the file system's error.
    std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                              const fs::path& work, const ProgressAction& progress, CancelToken& cancel) const override;

    // The longer side of a rendered slide at most: the longest side a frame
    // of ours has. ffmpeg decodes a looped still again for every frame, so
    // a larger slide costs time and memory and adds nothing to the picture.
    static constexpr int slideSide = 1920;
    // A slide's file in the work folder: slide-0000.png for the first.
    static fs::path slideFile(const fs::path& work, std::size_t position);
    // The inputs, graph and description for the slides in order; `picture`
    // is the size of the first picture whose size was found.
    static MediaBatchSupport::Plan plan(const std::vector<fs::path>& slides,
                                        const std::optional<std::pair<std::int64_t, std::int64_t>>& picture,
                                        const MediaOptions& options);
};

} // namespace KestCore
