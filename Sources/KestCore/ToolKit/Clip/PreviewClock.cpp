/*
 * Translates between output time and the time of an edit list that holds only the pieces' source
 * ranges, back to back. Gaps, speed, volume and fades are not in that list, so `at` works them out
 * for each moment and `outputAt` reverses the mapping. Everything is computed from the edit as it
 * was at construction; a changed edit needs a new clock.
 */
#include "KestCore/ToolKit/Clip/PreviewClock.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/ToolKit/Clip/ClipGraph.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

PreviewClock::PreviewClock(const ClipEdit& edit, double musicDuration)
    : edit_(edit), segments_(edit.segments()), duration_(edit.outputDuration()), musicDuration_(musicDuration) {
    double cursor = 0;
    for (const ClipSegment& s : segments_) {
        const double length = std::max(s.piece.end - s.piece.start, 0.0);
        // A list entry of no length is refused by the player.
        if (length <= 0) continue;
        // Entries follow each other in unscaled source seconds: pieces of 6 s and 4 s start at 0
        // and 6 whatever their speeds or gaps. The stored index is later used to look up
        // `segments_`, so it must match the position there.
        entries_.push_back(EdlEntry{s.index, s.piece.start, length, cursor});
        cursor += length;
    }
    fadeIn_ = std::min(duration_ / 2, edit.fadeIn);
    fadeOut_ = std::min(duration_ / 2, edit.fadeOut);
    if (musicDuration > 0)
        for (double c : ClipGraph::musicChunks(musicDuration, duration_, edit.loopMusic)) musicLength_ += c;
}

double PreviewClock::fade(double t) const {
    double g = 1;
    if (fadeIn_ > 0 && t < fadeIn_) g *= std::max(t, 0.0) / fadeIn_;
    if (fadeOut_ > 0 && t > duration_ - fadeOut_) g *= std::max(duration_ - t, 0.0) / fadeOut_;
    return std::clamp(g, 0.0, 1.0);
}

PreviewMoment PreviewClock::at(double t) const {
    PreviewMoment out;
    const double envelope = fade(t);
    out.black = 1 - envelope;
    // Finds the first entry ending after `t`, so a gap belongs to the piece that follows it. The
    // last entry also accepts its own end, within rounding, so that stopping there still shows a
    // piece.
    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const EdlEntry& e) {
        const ClipSegment& s = segments_[std::size_t(e.piece)];
        return t < s.end() || (&e == &entries_.back() && std::abs(t - s.end()) <= 1e-9);
    });
    if (entry == entries_.end()) {
        out.edlTime = entries_.empty() ? 0 : entries_.back().edlStart + entries_.back().sourceLength;
    } else {
        const ClipSegment& s = segments_[std::size_t(entry->piece)];
        if (t < s.start) {
            // Inside a gap the list waits at the start of the next piece, and no piece is
            // reported.
            out.edlTime = entry->edlStart;
        } else {
            out.piece = entry->piece;
            out.speed = s.piece.speed;
            // One second into a segment at speed 2 is 2 s into its entry; the limit keeps rounding
            // from reaching into the next entry.
            out.edlTime = entry->edlStart + std::min((t - s.start) * s.piece.speed, entry->sourceLength);
            out.gain = (s.piece.muted ? 0.0 : s.piece.volume) * envelope;
        }
    }
    if (musicLength_ > 0 && t >= 0 && t < musicLength_) {
        // Looped music of 10 s is at 3 when the output is at 23.
        out.musicTime = edit_.loopMusic ? std::fmod(t, musicDuration_) : t;
        // The export fades the music out only.
        double g = edit_.musicVolume;
        if (fadeOut_ > 0 && t > duration_ - fadeOut_) g *= std::max(duration_ - t, 0.0) / fadeOut_;
        out.musicGain = g;
    }
    return out;
}

// Two pieces meet at one list time, though a gap may separate them in the output. Without `piece`
// that time belongs to the later entry; with it, the answer stays inside the named piece, here at
// its end.
double PreviewClock::outputAt(double e, std::optional<int> piece) const {
    if (entries_.empty()) return 0;
    const EdlEntry* found = nullptr;
    for (const EdlEntry& entry : entries_) {
        if (piece && entry.piece != *piece) continue;
        found = &entry;
        if (e < entry.edlStart + entry.sourceLength) break;
    }
    // The named piece has no entry, for instance because its length is 0. The second call filters
    // nothing and the list is not empty, so it cannot come back here.
    if (!found) return outputAt(e);
    const ClipSegment& s = segments_[std::size_t(found->piece)];
    const double within = std::clamp(e - found->edlStart, 0.0, found->sourceLength);
    return s.start + within / s.piece.speed;
}

// The length prefix, in bytes and not characters, lets a name contain commas or line breaks:
// a,b.mp4 becomes %7%a,b.mp4.
std::string EdlBuilder::field(std::string_view bytes) {
    return "%" + Numbers::decimal(std::int64_t(bytes.size())) + "%" + std::string(bytes);
}

std::string EdlBuilder::text(const fs::path& source, const std::vector<EdlEntry>& entries) {
    // A relative name would be read against the player's working folder.
    const std::string path = fs::absolute(source).lexically_normal().string();
    std::string out = "# mpv EDL v0\n";
    for (const EdlEntry& e : entries)
        out += field(path) + "," + Numbers::fixedDigits(e.sourceStart, 6) + "," +
               Numbers::fixedDigits(e.sourceLength, 6) + "\n";
    return out;
}

} // namespace KestCore
