#pragma once
#include "KestCore/Engines/Media/Video/MediaBatchSupport.hpp"

#include <filesystem>
#include <set>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Puts audio and video files end to end in one ffmpeg run: every picture
// fitted into the first video's frame, every sound at 48 kHz stereo, black
// or silence standing in for what an input lacks. An audio output joins the
// sound alone.
class JoinMediaEngine : public MediaBatchEngine {
public:
    std::set<FormatID> accepts() const override;
    // Fails with MediaFailure, CancelledError or the file system's error.
    std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                              const fs::path& work, const ProgressAction& progress, CancelToken& cancel) const override;

    // The inputs, graph and description for inputs already in order, with
    // their probes. Fails with MediaFailure when a video output has no video
    // to take its frame from.
    static MediaBatchSupport::Plan plan(const std::vector<fs::path>& inputs, const std::vector<MediaInfo>& infos,
                                        const FormatID& outFormat, const MediaOptions& options);
};

} // namespace KestCore
