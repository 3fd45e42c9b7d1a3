#pragma once
#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// Where everything of the clip timeline lies on its canvas, in points, origin top left.
// A geometry whose scale is no finite positive number places nothing.
struct TimelineGeometry {
    static constexpr double margin = 14;   // free at both ends
    static constexpr double trackTop = 24;
    static constexpr double grabBand = 22; // the ringtone window's top band that slides it

    double width = 0;  // content width W
    double height = 0; // canvas height H
    double pps = 0;    // points per output second
    double strip = 0;  // thumbnail strip height S, 0 without video

    static TimelineGeometry make(double visibleWidth, double height, double zoom, double outputDuration,
                                 bool hasVideo);

    bool valid() const;
    double canvasWidth() const { return width + 2 * margin; }
    double trackHeight() const { return height - 34; }
    double x(double t) const { return margin + pps * t; }
    double timeAt(double x) const { return (x - margin) / pps; }
};

// The first of 0.5 … 300 s at least 70 points wide, else 600.
double timelineRulerStep(double pps);
// The time label with every ".0" removed.
std::string timelineRulerLabel(double t);

struct TimelineTick {
    double time = 0;
    Rect mark;         // the 1-point tick
    Point labelAnchor; // leading edge, vertically centred
    std::string label;
};
// Ticks from 0 by repeated addition while t ≤ duration + 0.001; only those whose label may
// reach into [fromX, toX). None for a non-finite duration.
std::vector<TimelineTick> timelineTicks(const TimelineGeometry& g, double outputDuration, double fromX,
                                        double toX);

// The block of a segment's piece, at least 2 points wide; none for non-finite times.
std::optional<Rect> timelinePieceBlock(const TimelineGeometry& g, const ClipSegment& s);
// The gap before a segment; none when there is none.
std::optional<Rect> timelineGapBefore(const TimelineGeometry& g, const ClipSegment& s);
// The gap after the last piece: only with the magnet off, trailing above 0 and a piece.
std::optional<Rect> timelineTrailingGap(const TimelineGeometry& g, const ClipEdit& edit);

// A gap block's shape (inset 1 at left and right), its hatch lines' starting x (each line runs
// from (x, maxY) to (x + height, minY)) and whether it is wide enough for its label.
Rect timelineGapShape(const Rect& r);
std::vector<double> timelineHatchStarts(const Rect& r);
bool timelineGapLabelled(const Rect& r);

struct TimelineTile {
    Rect rect;
    std::size_t thumb = 0;
};
// Thumbnail tiles of a block that meet [fromX, toX); none without a strip or thumbnails.
std::vector<TimelineTile> timelineTiles(const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                                        const std::vector<MediaThumbnail>& thumbs, double fromX, double toX);
// Waveform bars of a block that meet [fromX, toX).
std::vector<Rect> timelineBars(const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                               const std::vector<float>& levels, double fromX, double toX);

// The canvas span whose bars a piece keeps for an exposed strip: the 1024-point tiles the strip
// meets and one more at each side, so that scrolling and playhead ticks seldom need new bars.
struct TimelineSpan {
    double fromX = 0, toX = 0;
};
TimelineSpan timelineWaveSpan(double fromX, double toX);

// What a piece's bars over a span were made from: the levels they may read are copied, so
// new levels of the same count are told apart from the old.
struct TimelineWaveKey {
    TimelineSpan span;
    double blockX = 0, blockY = 0, blockWidth = 0, blockHeight = 0;
    double pps = 0, strip = 0, start = 0, speed = 0, gain = 0;
    std::size_t levelCount = 0, firstLevel = 0;
    std::vector<float> read;
};
TimelineWaveKey timelineWaveKey(const TimelineGeometry& g, const Rect& block, const ClipPiece& p,
                                const std::vector<float>& levels, TimelineSpan span);
// Whether the bars made for `key` are still this piece's over the exposed [fromX, toX).
bool timelineWaveServes(const TimelineWaveKey& key, const TimelineGeometry& g, const Rect& block,
                        const ClipPiece& p, const std::vector<float>& levels, double fromX, double toX);

// "2×", "50%", "0.5× · 음소거"; empty without changes.
std::string timelineBadgeText(const ClipPiece& p);
Rect timelineBadgeRect(const Rect& block, Size text);

// The ringtone window and its label; none for non-finite times.
std::optional<Rect> timelineRingRect(const TimelineGeometry& g, double ringStart, double ringLength);
std::string timelineRingLabel(double ringLength);

struct TimelinePlayhead {
    Rect line;
    Rect knob; // the circle's bounds
};
std::optional<TimelinePlayhead> timelinePlayhead(const TimelineGeometry& g, double playhead);

// A press that starts here slides the ringtone window (both tests strict).
bool timelineInRingGrab(const TimelineGeometry& g, Point start, double ringStart, double ringLength);

// One drag over the canvas turned into editor calls.
struct TimelineAction {
    enum class Kind { none, seek, moveRing, select };
    Kind kind = Kind::none;
    double time = 0;
    bool operator==(const TimelineAction&) const = default;
};
struct TimelineDrag {
    std::optional<double> dragRingFrom;

    TimelineAction changed(const TimelineGeometry& g, Point start, Point location, bool ringtone,
                           double ringStart, double ringLength);
    // Also forgets the ringtone drag.
    TimelineAction ended(const TimelineGeometry& g, Point start, Point location);
};

std::string timelineAccessibleValue(double playhead, std::size_t pieces);

} // namespace KestCore
