/*
 * Models a cut list: pieces of a source clip laid end to end in output time, each with its own
 * speed, volume and gap before it. Queries walk the pieces with a running cursor to map output
 * time to a piece and on to source time; with magnet on, gaps and trailing silence count as zero.
 * Edits such as deleting a piece or removing silence turn the lost output time into gaps, so later
 * pieces keep their place while magnet is off. Pieces are also read from and written to JSON, and
 * the whole edit becomes MediaOptions for the media side.
 */
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace KestCore {

namespace {

// The complete set of keys: fromJson refuses any other and requires each of these.
constexpr std::array<std::string_view, 7> pieceKeys{"id", "start", "end", "speed", "volume", "muted", "gapBefore"};

double number(const JsonReader& reader, std::string_view key) {
    const Json* v = reader.find(key);
    if (!v) throw JsonError("missing key", reader.pathOf(key));
    if (!v->is_number()) throw JsonError("expected a number", reader.pathOf(key));
    return v->get<double>();
}

// The times have no sensible range to clamp to here, so update() refuses a change that makes one
// infinite or NaN.
bool finite(const ClipPiece& p) {
    return std::isfinite(p.start) && std::isfinite(p.end) && std::isfinite(p.gapBefore);
}

void clampRates(ClipPiece& p) {
    // NaN would slip through a clamp and turn every output length into NaN.
    p.speed = std::isnan(p.speed) ? 1.0 : std::clamp(p.speed, 0.25, 4.0);
    p.volume = std::isnan(p.volume) ? 0.0 : std::clamp(p.volume, 0.0, 2.0);
}

} // namespace

// Source seconds divided by speed: 4 s at speed 2 last 2 s. A piece whose end lies before its
// start counts as empty, not negative.
double ClipPiece::outputLength() const { return std::max(end - start, 0.0) / speed; }

std::string ClipPiece::json() const {
    // The ordered type keeps the keys in the order written here; the plain Json type would sort
    // them.
    nlohmann::ordered_json out;
    out["id"] = id;
    out["start"] = start;
    out["end"] = end;
    out["speed"] = speed;
    out["volume"] = volume;
    out["muted"] = muted;
    out["gapBefore"] = gapBefore;
    return out.dump();
}

ClipPiece ClipPiece::fromJson(const Json& value, const std::string& path) {
    if (!value.is_object()) throw JsonError("expected an object", path);
    const JsonReader reader(value, path);
    // Unknown keys are refused before any value is read, so a misspelt key is reported by its own
    // name.
    for (const auto& [key, ignored] : value.items())
        if (std::find(pieceKeys.begin(), pieceKeys.end(), key) == pieceKeys.end())
            throw JsonError("unexpected key", reader.pathOf(key));
    ClipPiece out;
    const Json* id = reader.find("id");
    if (!id) throw JsonError("missing key", reader.pathOf("id"));
    if (!id->is_string()) throw JsonError("expected a string", reader.pathOf("id"));
    out.id = id->get<std::string>();
    if (!isUUID(out.id)) throw JsonError("malformed UUID", reader.pathOf("id"));
    out.start = number(reader, "start");
    out.end = number(reader, "end");
    out.speed = number(reader, "speed");
    out.volume = number(reader, "volume");
    const Json* muted = reader.find("muted");
    if (!muted) throw JsonError("missing key", reader.pathOf("muted"));
    if (!muted->is_boolean()) throw JsonError("expected a boolean", reader.pathOf("muted"));
    out.muted = muted->get<bool>();
    out.gapBefore = number(reader, "gapBefore");
    return out;
}

ClipPiece ClipPiece::parse(std::string_view text) { return fromJson(JsonText::parse(text)); }

ClipEdit ClipEdit::fresh(double duration) {
    ClipEdit out;
    out.sourceDuration = duration;
    out.pieces.push_back(ClipPiece{makeUUID(), 0, duration, 1, 1, false, 0});
    return out;
}

// Each segment holds the cursor before its gap and the piece's start after it; with magnet on the
// two are equal.
std::vector<ClipSegment> ClipEdit::segments() const {
    std::vector<ClipSegment> out;
    out.reserve(pieces.size());
    double cursor = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double gap = magnet ? 0.0 : pieces[i].gapBefore;
        const double start = cursor + gap;
        out.push_back(ClipSegment{int(i), pieces[i], cursor, start});
        // The same sums as segmentAtOutput and outputDuration, so all three agree to the last bit.
        cursor = start + pieces[i].outputLength();
    }
    return out;
}

// Trailing silence belongs to the length only while magnet is off.
double ClipEdit::outputDuration() const {
    double cursor = 0;
    for (const ClipPiece& p : pieces) cursor = (cursor + (magnet ? 0.0 : p.gapBefore)) + p.outputLength();
    return magnet ? cursor : cursor + trailing;
}

// Gives none for a time inside a gap or in the trailing silence.
std::optional<ClipSegment> ClipEdit::segmentAtOutput(double t) const {
    // Walks without copying every piece: the timeline asks this on every frame.
    double cursor = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double gapStart = cursor;
        const double start = cursor + (magnet ? 0.0 : pieces[i].gapBefore);
        const double length = pieces[i].outputLength();
        // Half-open, so a time exactly on a cut belongs to the later piece.
        if (start <= t && t < start + length) return ClipSegment{int(i), pieces[i], gapStart, start};
        cursor = start + length;
        // The end of the last piece still counts as part of it, within a tiny tolerance for
        // rounding, so a playhead parked at the end finds a piece.
        if (i + 1 == pieces.size() && std::abs(t - cursor) <= 1e-9) return ClipSegment{int(i), pieces[i], gapStart, start};
    }
    return std::nullopt;
}

std::optional<double> ClipEdit::sourceTimeAtOutput(double t) const {
    const auto s = segmentAtOutput(t);
    if (!s) return std::nullopt;
    // Output time runs speed times as fast through the source: a piece from source 10 at speed 2,
    // placed at output 3, gives 12 for t = 4.
    return s->piece.start + (t - s->start) * s->piece.speed;
}

// Cuts the piece under output time t in two and returns the id of the right part. The left part
// keeps the old id and gap, and both keep the speed, so the total length does not change.
std::optional<std::string> ClipEdit::split(double t) {
    const auto s = segmentAtOutput(t);
    if (!s) return std::nullopt;
    const double u = s->piece.start + (t - s->start) * s->piece.speed;
    // Both parts must keep at least 0.05 s of source. Written as a negation so that NaN is refused
    // too.
    if (!(u - s->piece.start >= 0.05 && s->piece.end - u >= 0.05)) return std::nullopt;
    ClipPiece right = s->piece;
    right.id = makeUUID();
    right.start = u;
    // The copied gap would otherwise appear a second time, between the two halves.
    right.gapBefore = 0;
    pieces[std::size_t(s->index)].end = u;
    pieces.insert(pieces.begin() + s->index + 1, std::move(right));
    return pieces[std::size_t(s->index) + 1].id;
}

void ClipEdit::delete_(const std::string& id) {
    const auto it = std::find_if(pieces.begin(), pieces.end(), [&](const ClipPiece& p) { return p.id == id; });
    // The last remaining piece cannot be deleted, so this never empties the list.
    if (it == pieces.end() || pieces.size() < 2) return;
    // Taken before the erase, while the iterator is still valid. A gap of 1 s and 4 s of source at
    // speed 2 leave 3 s, added to the next piece's gap or, after the last piece, to trailing.
    const double footprint = it->gapBefore + it->outputLength();
    const auto next = pieces.erase(it);
    if (next != pieces.end())
        next->gapBefore += footprint;
    else
        trailing += footprint;
}

void ClipEdit::update(const std::string& id, const std::function<void(ClipPiece&)>& change) {
    const auto it = std::find_if(pieces.begin(), pieces.end(), [&](const ClipPiece& p) { return p.id == id; });
    if (it == pieces.end()) return;
    // The callback works on a copy, so a refused change leaves the piece as it was. A speed of 10
    // is pulled to 4, but a NaN start drops the whole change.
    ClipPiece changed = *it;
    change(changed);
    clampRates(changed);
    if (!finite(changed)) return;
    *it = std::move(changed);
}

// Cuts the given source-time ranges out of every piece and turns their output time into gaps. A
// piece 0–10 at speed 2 with gap 1 and a cut 4–6 becomes 0–4 with gap 1 and 6–10 with gap 1: 6 s
// of output before and after.
void ClipEdit::removeSilence(const std::vector<ClipRange>& ranges, double pad, double minKeep) {
    if (!std::isfinite(pad) || !std::isfinite(minKeep)) return;
    std::vector<ClipRange> shrunk;
    shrunk.reserve(ranges.size());
    for (const ClipRange& r : ranges) {
        if (!std::isfinite(r.lower) || !std::isfinite(r.upper)) continue;
        // The padding leaves some silence at both ends: 2–5 with pad 0.2 cuts 2.2–4.8. A range too
        // short for its padding collapses to zero length and is dropped below.
        const double lo = r.lower + pad;
        const double hi = std::max(r.upper - pad, lo);
        if (hi - lo > 0.01) shrunk.push_back({lo, hi});
    }
    // Sorted once by lower bound; for each piece the relevant ones are the window whose
    // lower bounds lie below its end, filtered by their upper bounds.
    std::stable_sort(shrunk.begin(), shrunk.end(), [](const ClipRange& a, const ClipRange& b) { return a.lower < b.lower; });
    // A running maximum of upper bounds lets a piece skip the ranges that all end before it.
    std::vector<double> upperSoFar(shrunk.size());
    for (std::size_t i = 0; i < shrunk.size(); ++i)
        upperSoFar[i] = std::max(shrunk[i].upper, i ? upperSoFar[i - 1] : shrunk[i].upper);

    std::vector<ClipPiece> out;
    // Output time removed but not yet given to a piece. It outlives the loop's turn, so a fully
    // silent piece passes its length on to the next one's gap.
    double carried = 0;
    for (const ClipPiece& piece : pieces) {
        const double s = piece.start, e = piece.end, v = piece.speed;
        carried += piece.gapBefore;
        double x = s;
        bool untouched = true;
        auto keep = [&](double from, double to) {
            ClipPiece part = piece;
            part.start = from;
            part.end = to;
            part.gapBefore = carried;
            // Only the first part keeps the piece's id; the others need new ones to stay distinct.
            if (!untouched) part.id = makeUUID();
            out.push_back(std::move(part));
            carried = 0;
            untouched = false;
        };
        // The running maximum never falls, which the binary search needs. Every range before the
        // found index ends at or before the piece's start.
        const auto first = std::partition_point(upperSoFar.begin(), upperSoFar.end(), [&](double u) { return u <= s; });
        for (auto i = std::size_t(first - upperSoFar.begin()); i < shrunk.size() && shrunk[i].lower < e; ++i) {
            const auto [lo, hi] = shrunk[i];
            // A long early range lifts the maximum for later ones: with 0–9 and 1–2, a piece
            // starting at 5 still meets 1–2 and must skip it.
            if (!(hi > s)) continue;
            // Never goes back behind x, so overlapping ranges are not cut or counted twice.
            const double c = std::max(x, std::min(lo, e));
            // Never an empty piece, whatever the smallest length asked for.
            if (c > x && c - x >= minKeep)
                keep(x, c);
            else
                carried += (c - x) / v;
            const double next = std::min(std::max(x, hi), e);
            carried += (next - c) / v;
            x = next;
        }
        // The tail is kept if long enough, or at any length when nothing of the piece has been
        // kept yet. So an uncut piece shorter than minKeep survives with its id.
        if ((e > x && e - x >= minKeep) || (untouched && x < e))
            keep(x, e);
        else
            carried += (e - x) / v;
    }
    // If the cuts would remove everything, the edit stays as it was.
    if (out.empty()) return;
    pieces = std::move(out);
    trailing += carried;
}

MediaOptions ClipEdit::mediaOptions() const {
    MediaOptions out;
    std::vector<ClipPart> parts;
    parts.reserve(pieces.size());
    // Muting is passed on as volume 0, while the piece keeps its own volume for unmuting.
    for (const ClipPiece& p : pieces) parts.push_back(ClipPart{p.start, p.end, p.speed, p.muted ? 0.0 : p.volume});
    out.parts = std::move(parts);
    out.closeGaps = magnet;
    // Fades of zero or less are left unset.
    if (fadeIn > 0) out.fadeIn = fadeIn;
    if (fadeOut > 0) out.fadeOut = fadeOut;
    out.music = music;
    out.loopMusic = loopMusic;
    return out;
}

namespace ClipControls {

double speedForPosition(double position) {
    // A logarithmic slider: 0 gives 0.25, the middle 1 and the right end 4, so each quarter
    // doubles the speed.
    const double g = std::exp2(4 * position - 2);
    // Snaps to normal speed near the middle, else to steps of 0.05. Position 0.51 gives about
    // 1.028, which rounding alone would make 1.05.
    const double speed = std::abs(g - 1) < 0.04 ? 1.0 : std::round(g * 20) / 20;
    return std::isnan(speed) ? 1.0 : std::clamp(speed, 0.25, 4.0);
}

// The inverse of the curve without its snapping: speed 2 gives 0.75. Needs a speed above zero.
double positionForSpeed(double speed) { return (std::log2(speed) + 2) / 4; }

// 150 gives 1.5 and 250 stops at 2; NaN becomes silence, as in clampRates.
double volumeForPercent(double percent) {
    const double v = percent / 100;
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 2.0);
}

} // namespace ClipControls

} // namespace KestCore
