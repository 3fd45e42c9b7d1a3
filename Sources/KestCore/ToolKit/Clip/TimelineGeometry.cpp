/*
 * Lays out a clip edit on a timeline canvas as rectangles, labels and drag actions; it draws
 * nothing itself. `make` fixes the scale, and the layout functions turn output seconds into x
 * through that geometry. A piece's block then feeds its thumbnail tiles, its waveform bars and the
 * key that tells whether kept bars still fit. Functions with `fromX` and `toX` work only for that
 * stretch of canvas. The one state is the ringtone start in `TimelineDrag`, held from the first
 * `changed` that grabs the window until `ended`.
 */
#include "KestCore/ToolKit/Clip/TimelineGeometry.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipTime.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

bool finite(double v) { return std::isfinite(v); }

// A k at or just before the first item reaching past `lower`; the loops skip the rest.
double firstStep(double from, double step, double lower, double reach) {
    // From 15 with step 2.5, lower 100 and reach 1.4 this gives floor(33.44) = 33: that item ends
    // at 98.9 and is skipped, and 34 begins at 100.
    return std::max(0.0, std::floor((lower - reach - from) / step));
}

} // namespace

TimelineGeometry TimelineGeometry::make(double visibleWidth, double height, double zoom, double outputDuration,
                                        bool hasVideo) {
    TimelineGeometry g;
    // The floor of 10 keeps the width positive in a view narrower than its margins. A view of 328
    // at zoom 2 gives 600, so 60 s lie at 10 points per second.
    g.width = std::max(visibleWidth - 2 * margin, 10.0) * zoom;
    g.height = height;
    // A NaN duration must not pass std::max as if it were a number.
    g.pps = finite(outputDuration) ? g.width / std::max(outputDuration, 0.1) : std::nan("");
    // Reads `trackHeight()`, so the height must be set before. A canvas of 134 has a track of 100:
    // 62 for the strip, 38 for the waveform.
    g.strip = hasVideo ? 0.62 * g.trackHeight() : 0;
    return g;
}

bool TimelineGeometry::valid() const { return finite(pps) && pps > 0; }

// The steps rise, so the first match is the finest one that fits: at 10 points per second 5 s
// takes only 50 points, so the step is 10 s. A NaN scale fails each test and gives 600.
double timelineRulerStep(double pps) {
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
        if (pps * step >= 70) return step;
    return 600;
}

std::string timelineRulerLabel(double t) {
    std::string text = ClipTime::format(t);
    for (std::size_t at; (at = text.find(".0")) != std::string::npos;) text.erase(at, 2);
    return text;
}

std::vector<TimelineTick> timelineTicks(const TimelineGeometry& g, double outputDuration, double fromX,
                                        double toX) {
    std::vector<TimelineTick> out;
    if (!g.valid() || !finite(outputDuration)) return out;
    const double step = timelineRulerStep(g.pps);
    constexpr double labelReach = 80; // a label never runs wider than this past its tick
    // The extra 0.001 keeps the last tick when the duration falls a rounding error short, such as
    // 29.9999 for 30.
    for (double t = 0; t <= outputDuration + 0.001; t += step) {
        const double x = g.x(t);
        if (x >= toX) break;
        if (x + labelReach < fromX) continue;
        out.push_back({t, Rect(x, 14, 1, 6), Point{x + 3, 7}, timelineRulerLabel(t)});
    }
    return out;
}

std::optional<Rect> timelinePieceBlock(const TimelineGeometry& g, const ClipSegment& s) {
    const ClipPiece& p = s.piece;
    // Output seconds: source 10 to 30 at speed 2 lasts 10 s. A speed of 0 gives infinity or NaN,
    // which the next line rejects.
    const double length = std::max(p.end - p.start, 0.0) / p.speed;
    if (!g.valid() || !finite(s.start) || !finite(p.start) || !finite(p.end) || !finite(length)) return std::nullopt;
    // Shifted by 1 and narrowed by 2, so neighbours stay 2 points apart: at 10 points per second a
    // block of 0 to 10 s ends at 113 and the next begins at 115.
    return Rect(g.x(s.start) + 1, TimelineGeometry::trackTop, std::max(g.pps * length - 2, 2.0), g.trackHeight());
}

std::optional<Rect> timelineGapBefore(const TimelineGeometry& g, const ClipSegment& s) {
    if (!g.valid() || !finite(s.gapStart) || !finite(s.start) || !(s.gapStart < s.start)) return std::nullopt;
    return Rect(g.x(s.gapStart), TimelineGeometry::trackTop, g.pps * (s.start - s.gapStart), g.trackHeight());
}

std::optional<Rect> timelineTrailingGap(const TimelineGeometry& g, const ClipEdit& edit) {
    // Pieces must be known to exist before `back()` is called below. The negated test also turns
    // away a NaN `trailing`.
    if (edit.magnet || !(edit.trailing > 0) || edit.pieces.empty() || !g.valid()) return std::nullopt;
    const ClipSegment last = edit.segments().back();
    const double end = last.start + std::max(last.piece.end - last.piece.start, 0.0) / last.piece.speed;
    if (!finite(end) || !finite(last.piece.end) || !finite(edit.trailing)) return std::nullopt;
    return Rect(g.x(end), TimelineGeometry::trackTop, g.pps * edit.trailing, g.trackHeight());
}

Rect timelineGapShape(const Rect& r) { return Rect(r.minX() + 1, r.minY(), std::max(r.width() - 2, 0.0), r.height()); }

std::vector<double> timelineHatchStarts(const Rect& r) {
    std::vector<double> out;
    // Each line leans right by the rect's height, so the starts begin that far left of it;
    // otherwise the top left corner would stay bare. The lines overrun both sides.
    for (double x = r.minX() - r.height(); x < r.maxX(); x += 8) out.push_back(x);
    return out;
}

bool timelineGapLabelled(const Rect& r) { return r.width() > 60; }

std::vector<TimelineTile> timelineTiles(const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                                        const std::vector<MediaThumbnail>& thumbs, double fromX, double toX) {
    std::vector<TimelineTile> out;
    if (!(g.strip > 0) || thumbs.empty() || !thumbs.front().image || !g.valid()) return out;
    const auto& first = *thumbs.front().image;
    // The first thumbnail's shape sets the width of each tile: 160 × 90 in a strip of 62 gives
    // about 110 points.
    const double tile = g.strip * (double(first.width) / std::max(first.height, 1));
    // A width of 0 would never move the loop below forward.
    if (!(tile > 0) || !finite(tile)) return out;
    const double right = std::min(block.maxX(), toX);
    // Positions are counted from the block's start, not from `fromX`, so tiles stay in place while
    // the exposed range moves.
    for (double k = firstStep(block.minX(), tile, fromX, tile);; ++k) {
        const double x = block.minX() + k * tile;
        if (!(x < right)) break;
        if (x + tile <= fromX) continue;
        // Source time at the tile's left edge: from 10 s at speed 2 and 10 points per second, 110
        // points in is 32 s.
        const double u = p.start + p.speed * ((x - block.minX()) / g.pps);
        if (!finite(u)) break;
        std::size_t best = 0;
        // The nearest thumbnail wins and a tie goes to the earlier index; the list needs no order.
        for (std::size_t i = 1; i < thumbs.size(); ++i)
            if (std::abs(thumbs[i].time - u) < std::abs(thumbs[best].time - u)) best = i;
        out.push_back({Rect(x, block.minY(), tile, g.strip), best});
    }
    return out;
}

std::vector<Rect> timelineBars(const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                               const std::vector<float>& levels, double fromX, double toX) {
    std::vector<Rect> out;
    if (levels.empty() || !g.valid()) return out;
    const double gain = p.muted ? 0.0 : p.volume;
    // The middle of what the strip leaves free, since bars grow evenly up and down from it.
    const double centre = block.minY() + g.strip + (block.height() - g.strip) * 0.5;
    const double right = std::min(block.maxX(), toX);
    for (double k = firstStep(block.minX(), 2.5, fromX, 1.4);; ++k) {
        const double x = block.minX() + k * 2.5;
        if (!(x < right)) break;
        if (x + 1.4 <= fromX) continue;
        const double u = p.start + p.speed * ((x - block.minX()) / g.pps);
        if (!finite(u)) break; // no index can be formed from it
        // One level covers 0.02 s, so 1.23 s reads index 61. Times outside the levels reuse the
        // first or last one.
        const double index = std::clamp(std::floor(u / 0.02), 0.0, double(levels.size() - 1));
        const double v = levels[std::size_t(index)];
        // Decibels from -60 to 0 become 0 to 1: a level of 0.1 is -20 dB and gives 0.67. The 1e-7
        // keeps silence from reaching log10(0).
        const double n = std::max((20 * std::log10(std::max(v, 1e-7)) + 60) / 60, 0.0);
        const double level = std::min(n * gain, 1.0);
        // A full bar leaves 3 points free at each end: 38 points of room give a half height of 16.
        // The minimum of 1 keeps silent or muted stretches visible as a thin line of dots.
        const double a = std::max((block.height() - g.strip - 6) * (finite(level) ? level : 0.0) * 0.5, 1.0);
        out.push_back(Rect(x, centre - a, 1.4, 2 * a));
    }
    return out;
}

TimelineSpan timelineWaveSpan(double fromX, double toX) {
    // An exposed 1500 to 2500 touches the tiles from 1024 to 3072, and one more at each side makes
    // 0 to 4096.
    constexpr double tile = 1024;
    return {(std::floor(fromX / tile) - 1) * tile, (std::ceil(toX / tile) + 1) * tile};
}

namespace {

// The levels the bars of [fromX, toX) may read: those between the source times at both ends
// (the time runs straight along the block); all of them when those times are not finite.
std::pair<std::size_t, std::size_t> waveReadRange(const TimelineGeometry& g, const Rect& block,
                                                  const ClipPiece& p, std::size_t count, TimelineSpan span) {
    // Also keeps `count - 1` below from wrapping round.
    if (count == 0) return {0, 0};
    const auto index = [&](double x) {
        const double u = p.start + p.speed * ((x - block.minX()) / g.pps);
        return std::clamp(std::floor(u / 0.02), 0.0, double(count - 1));
    };
    // A bar that begins up to 1.4 before the span still reaches into it, so its level belongs to
    // the range.
    const double a = index(std::max(block.minX(), span.fromX - 1.4));
    const double b = index(std::min(block.maxX(), span.toX));
    if (!finite(a) || !finite(b)) return {0, count};
    // Ordering the two ends covers a negative speed, where time runs backwards; the 1 makes the
    // end exclusive.
    return {std::size_t(std::min(a, b)), std::size_t(std::max(a, b)) + 1};
}

bool sameInputs(const TimelineWaveKey& key, const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                std::size_t levelCount) {
    // Compared exactly: a tiny difference, or a NaN, only means that the bars are made anew. The
    // gain is formed as in `timelineBars`, so a new volume on a muted piece changes nothing.
    return key.blockX == block.minX() && key.blockY == block.minY() && key.blockWidth == block.width() &&
           key.blockHeight == block.height() && key.pps == g.pps && key.strip == g.strip && key.start == p.start &&
           key.speed == p.speed && key.gain == (p.muted ? 0.0 : p.volume) && key.levelCount == levelCount;
}

} // namespace

TimelineWaveKey timelineWaveKey(const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                                const std::vector<float>& levels, TimelineSpan span) {
    // The key describes bars made by `timelineBars` from the same arguments over the same span;
    // another span would copy the wrong levels.
    const auto [first, end] = waveReadRange(g, block, p, levels.size(), span);
    TimelineWaveKey key{span,    block.minX(), block.minY(), block.width(), block.height(),
                        g.pps,   g.strip,      p.start,      p.speed,       p.muted ? 0.0 : p.volume,
                        levels.size(), first, {}};
    key.read.assign(levels.begin() + std::ptrdiff_t(first), levels.begin() + std::ptrdiff_t(end));
    return key;
}

bool timelineWaveServes(const TimelineWaveKey& key, const TimelineGeometry& g, const Rect& block,
                        const ClipPiece& p, const std::vector<float>& levels, double fromX, double toX) {
    if (!(key.span.fromX <= fromX && toX <= key.span.toX) || !sameInputs(key, g, block, p, levels.size()))
        return false;
    // `sameInputs` has matched the level count by now, so the copied range lies within `levels`.
    return std::equal(key.read.begin(), key.read.end(), levels.begin() + std::ptrdiff_t(key.firstLevel));
}

std::string timelineBadgeText(const ClipPiece& p) {
    std::vector<std::string> parts;
    if (p.speed != 1) parts.push_back(Numbers::text(p.speed) + "×");
    if (p.muted) parts.push_back(L10n::t("tool.clip.timeline.muted"));
    else if (p.volume != 1 && finite(p.volume))
        parts.push_back(Numbers::text(std::trunc(p.volume * 100)) + "%");
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : " · ") + part;
    return out;
}

Rect timelineBadgeRect(const Rect& block, Size text) {
    return Rect(block.minX() + 5, block.minY() + 5, text.width + 10, text.height + 4);
}

std::optional<Rect> timelineRingRect(const TimelineGeometry& g, double ringStart, double ringLength) {
    if (!g.valid() || !finite(ringStart) || !finite(ringLength)) return std::nullopt;
    return Rect(g.x(ringStart), 2, g.pps * ringLength, g.height - 4);
}

std::string timelineRingLabel(double ringLength) {
    // Converting a non-finite double to int is undefined, hence the 0. Whole seconds are cut: 29.9
    // reads 29.
    return L10n::t("tool.clip.timeline.ring", finite(ringLength) ? int(std::trunc(ringLength)) : 0);
}

std::optional<TimelinePlayhead> timelinePlayhead(const TimelineGeometry& g, double playhead) {
    if (!g.valid() || !finite(playhead)) return std::nullopt;
    const double x = g.x(playhead);
    // Line and knob share the centre x; the line begins inside the knob and stops 2 points above
    // the canvas's end.
    return TimelinePlayhead{Rect(x - 1, 12, 2, g.height - 14), Rect(x - 5, 8, 10, 10)};
}

bool timelineInRingGrab(const TimelineGeometry& g, Point start, double ringStart, double ringLength) {
    // Distance from the window's middle against half its width: a window of 5 to 35 s at 10 points
    // per second takes presses between x 64 and 364.
    return std::abs(start.x - TimelineGeometry::margin - g.pps * (ringStart + ringLength / 2)) <
               g.pps * ringLength / 2 &&
           start.y < TimelineGeometry::grabBand;
}

TimelineAction TimelineDrag::changed(const TimelineGeometry& g, Point start, Point location, bool ringtone,
                                     double ringStart, double ringLength) {
    if (!g.valid()) return {};
    // Once grabbed, the window stays grabbed: `ringStart` may move with the drag, so the press is
    // not tested against it again.
    if (ringtone && (dragRingFrom || timelineInRingGrab(g, start, ringStart, ringLength))) {
        if (!dragRingFrom) dragRingFrom = ringStart;
        // The whole movement is added to the first start, so steps don't pile up: 40 points right
        // at 10 points per second moves 5 s to 9 s. No limit is applied here.
        return {TimelineAction::Kind::moveRing, *dragRingFrom + (location.x - start.x) / g.pps};
    }
    return {TimelineAction::Kind::seek, g.timeAt(location.x)};
}

TimelineAction TimelineDrag::ended(const TimelineGeometry& g, Point start, Point location) {
    const bool ringDrag = dragRingFrom.has_value();
    // Cleared before the early return, so that the next press starts afresh even when this one
    // yields nothing.
    dragRingFrom.reset();
    // Only a press that moved less than 3 points and did not hold the ringtone window selects.
    if (ringDrag || !g.valid() || (location - start).length() >= 3) return {};
    return {TimelineAction::Kind::select, g.timeAt(location.x)};
}

std::string timelineAccessibleValue(double playhead, std::size_t pieces) {
    return L10n::t("tool.clip.timeline.value", ClipTime::format(playhead), int(pieces));
}

} // namespace KestCore
