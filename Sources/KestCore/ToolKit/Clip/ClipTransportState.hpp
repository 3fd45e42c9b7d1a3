#pragma once
#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// What the bar under the clip preview shows, from the editor's published state.
struct ClipTransportState {
    std::string symbol; // "pause.fill" while playing, else "play.fill"
    std::string tooltip;
    std::string accessibleName;
    std::string readout; // playhead " / " output duration
    std::string pieces;
    std::string magnetText;
    bool magnet = true; // accent while on
    std::string zoom;   // "×1.5"
    bool operator==(const ClipTransportState&) const = default;

    static ClipTransportState of(bool playing, double playhead, const ClipEdit& edit, double zoom);
};

// The thumbnail nearest the source second under the playhead, the earlier of equally near
// ones; none without thumbnails or with the playhead in a gap or past the last piece.
std::optional<std::size_t> clipPoster(const std::vector<MediaThumbnail>& thumbs, const ClipEdit& edit, double playhead);

} // namespace KestCore
