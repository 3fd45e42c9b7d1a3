/*
 * Derives what the transport bar shows, and which thumbnail stands in for the current picture,
 * from the values passed in. Nothing is kept between calls, so a caller can build a new state
 * after each change and compare it with the last one.
 */
#include "KestCore/ToolKit/Clip/ClipTransportState.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipTime.hpp"

#include <cmath>

namespace KestCore {

ClipTransportState ClipTransportState::of(bool playing, double playhead, const ClipEdit& edit, double zoom) {
    ClipTransportState out;
    out.symbol = playing ? "pause.fill" : "play.fill";
    out.tooltip = L10n::t(playing ? "tool.clip.transport.pauseTip" : "tool.clip.transport.playTip");
    out.accessibleName = L10n::t(playing ? "tool.clip.transport.pause" : "tool.clip.transport.play");
    out.readout = ClipTime::format(playhead) + " / " + ClipTime::format(edit.outputDuration());
    out.pieces = L10n::t("tool.clip.transport.pieces", int(edit.pieces.size()));
    out.magnet = edit.magnet;
    out.magnetText = L10n::t(edit.magnet ? "tool.clip.transport.magnetOn" : "tool.clip.transport.magnetOff");
    out.zoom = "×" + Numbers::fixedDigits(zoom, 1);
    return out;
}

std::optional<std::size_t> clipPoster(const std::vector<MediaThumbnail>& thumbs, const ClipEdit& edit,
                                      double playhead) {
    if (thumbs.empty()) return std::nullopt;
    // Thumbnail times are source seconds, so the playhead has to be mapped back through the edit
    // before they can be compared.
    const auto u = edit.sourceTimeAtOutput(playhead);
    if (!u) return std::nullopt;
    std::size_t best = 0;
    // The strict comparison keeps the earlier of two equally near thumbnails: at 3, between times
    // 2 and 4, the one at 2 wins.
    for (std::size_t i = 1; i < thumbs.size(); ++i)
        if (std::abs(thumbs[i].time - *u) < std::abs(thumbs[best].time - *u)) best = i;
    return best;
}

} // namespace KestCore
