/*
 * Converts the editor's state into the options and file list that a job takes. `media` starts from
 * the edit's own options and, in ringtone mode, replaces the parts with the source ranges lying
 * under the ring; `result` puts that into a copy of the context's initial options.
 */
#include "KestCore/ToolKit/Clip/ClipHandOff.hpp"

#include <algorithm>

namespace KestCore::ClipHandOff {

MediaOptions media(const ClipEditor& editor) {
    const ClipEdit& edit = editor.edit();
    MediaOptions out = edit.mediaOptions();
    out.ringtoneStart.reset();
    out.askRingtone = false;
    if (!editor.ringtone()) return out;

    const double from = std::max(editor.ringStart(), 0.0);
    const double to = std::min(editor.ringStart() + editor.ringLength(), edit.outputDuration());
    std::vector<ClipPart> parts;
    for (const ClipSegment& s : edit.segments()) {
        // Only the overlap of ring and segment counts; segments that merely touch the ring are
        // skipped.
        const double lower = std::max(from, s.start), upper = std::min(to, s.end());
        if (!(upper > lower)) continue;
        // Output to source as sourceTimeAtOutput maps it, on this segment's side of a boundary.
        const ClipPiece& p = s.piece;
        // For a piece from source second 10 at speed 2 whose segment starts at 4, output second 5
        // maps to 10 + 1 × 2 = 12.
        parts.push_back(ClipPart{p.start + (lower - s.start) * p.speed, p.start + (upper - s.start) * p.speed, p.speed,
                                 p.muted ? 0.0 : p.volume});
    }
    out.parts = std::move(parts);
    return out;
}

ToolResult result(const ClipEditor& editor, const ToolContext& context) {
    ToolResults::Options out;
    out.options = context.initial.value_or(PresetOptions());
    out.options.media = media(editor);
    std::vector<fs::path> files;
    if (editor.url()) files.push_back(*editor.url());
    else if (const auto current = context.current()) files.push_back(*current);
    out.files = std::move(files);
    return out;
}

} // namespace KestCore::ClipHandOff
