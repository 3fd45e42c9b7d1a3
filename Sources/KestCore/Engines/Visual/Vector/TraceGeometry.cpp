// Masks to skeletons and outlines, outlines to fewer points, points to SVG path data.
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace KestCore {

namespace {

// A pass has two steps and peels roughly one pixel from each side, so ink much wider than 400
// pixels can still have a thick core when the cap ends the loop.
constexpr int maxThinningPasses = 200;
// Pixel and corner numbers are kept in 32 bits.
constexpr const char* tooLargeText = "이미지를 만들 메모리가 부족해요.";
// One budget for a whole contours call, shared by its outlines; once it is spent, tracing stops
// without an error and returns what was found so far.
constexpr std::int64_t maxFollowedCorners = 50'000'000;

// The eight neighbours as bits, P2 (above) first and then clockwise, so that
// the cyclic sequence P2 … P9 is bit 0 … bit 7.
using NeighbourTable = std::array<bool, 256>;

// Answers for each of the 256 neighbourhoods whether the pixel may go. Fewer than two set
// neighbours marks a line end, and more than six is inside the ink. With p(3), p(4) and p(5) set,
// code 14, there are three neighbours and one rise, so a pixel on the left edge of a shape passes
// both steps.
NeighbourTable thinningTable(bool firstStep) {
    NeighbourTable table{};
    for (int code = 0; code < 256; ++code) {
        auto p = [&](int n) { return (code >> (n - 2)) & 1; }; // p(2) … p(9)
        const int set = __builtin_popcount(unsigned(code));
        int rises = 0;
        // Counts unset-to-set changes round the ring, with p(9) followed by p(2). In the middle of
        // a vertical line only p(2) and p(6) are set, which gives two rises: clearing that pixel
        // would cut the line, so it stays.
        for (int n = 2; n <= 9; ++n) rises += !p(n) && p(n == 9 ? 2 : n + 1);
        // The first step takes pixels open to the right or below, or both above and left; the
        // second takes the opposite sides. A bar two pixels wide loses its right column in the
        // first step and keeps the left one as the line. A single step for both sides would erase
        // it whole.
        const bool sides = firstStep ? (p(2) * p(4) * p(6) == 0 && p(4) * p(6) * p(8) == 0)
                                     : (p(2) * p(4) * p(8) == 0 && p(2) * p(6) * p(8) == 0);
        table[std::size_t(code)] = set >= 2 && set <= 6 && rises == 1 && sides;
    }
    return table;
}

void writePoint(std::string& out, double x, double y, double inv) {
    out += Numbers::fixed(x * inv, 2);
    out += ' ';
    out += Numbers::fixed(y * inv, 2);
}

TraceEngine::P midpoint(const TraceEngine::P& a, const TraceEngine::P& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

} // namespace

TraceEngine::Mask TraceEngine::thin(Mask mask, int width, int height, CancelToken& cancel) {
    static const std::array<NeighbourTable, 2> tables{thinningTable(true), thinningTable(false)};
    // Bit 0: set. Bits 1 and 2: waiting for the test of the first or second
    // step. A frame of unset pixels around the picture spares the border tests.
    constexpr std::uint8_t set = 1;
    const std::size_t stride = std::size_t(width) + 2;
    if (stride * (std::size_t(height) + 2) > std::numeric_limits<std::uint32_t>::max()) throw VisualError(tooLargeText);
    Mask framed(stride * (std::size_t(height) + 2), 0);
    // Bytes must be exactly 0 or 1: higher bits would read as the waiting flags, and a pixel that
    // seems to be waiting is not queued.
    for (int y = 0; y < height; ++y)
        std::copy_n(mask.begin() + std::ptrdiff_t(y) * width, width,
                    framed.begin() + std::ptrdiff_t((std::size_t(y) + 1) * stride + 1));
    // The order must match the bits of NeighbourTable: above, then clockwise to the upper left.
    const std::array<std::ptrdiff_t, 8> offsets{
        -std::ptrdiff_t(stride), -std::ptrdiff_t(stride) + 1, 1,  std::ptrdiff_t(stride) + 1,
        std::ptrdiff_t(stride),  std::ptrdiff_t(stride) - 1,  -1, -std::ptrdiff_t(stride) - 1};
    auto neighbours = [&](std::size_t at) {
        unsigned code = 0;
        for (unsigned n = 0; n < 8; ++n)
            code |= unsigned(framed[std::size_t(std::ptrdiff_t(at) + offsets[n])] & set) << n;
        return code;
    };
    // A test depends on the eight neighbours alone, so a pixel that failed
    // one is tested by that step again only once a neighbour has been
    // cleared: each step tests the pixels waiting for it, not all the ink.
    // (A pixel with all eight neighbours set never passes.)
    std::array<std::vector<std::uint32_t>, 2> waiting;
    // The flag keeps a pixel from entering the same list twice, while both steps get it because
    // their tests differ.
    auto wait = [&](std::size_t at) {
        for (std::uint8_t step = 0; step < 2; ++step)
            if (const std::uint8_t bit = std::uint8_t(2 << step); !(framed[at] & bit)) {
                framed[at] |= bit;
                waiting[step].push_back(std::uint32_t(at));
            }
    };
    // Skips the top and bottom frame rows, whose neighbours would lie outside the buffer. The side
    // columns are visited but are unset.
    for (std::size_t at = stride; at + stride < framed.size(); ++at)
        if ((framed[at] & set) && neighbours(at) != 0xff) wait(at);
    std::vector<std::uint32_t> cleared;
    for (int pass = 0; pass < maxThinningPasses; ++pass) {
        cancel.check();
        std::size_t clearedInPass = 0;
        for (std::uint8_t step = 0; step < 2; ++step) {
            cleared.clear();
            for (const std::uint32_t at : waiting[step]) {
                // The flag goes before the test, so that a neighbour cleared later in this step
                // can queue the pixel again. The pixel may have been cleared by the other step
                // while it waited, hence the check that it is still set.
                framed[at] &= std::uint8_t(~(2 << step));
                if ((framed[at] & set) && tables[step][neighbours(at)]) cleared.push_back(at);
            }
            waiting[step].clear();
            // Cleared together: every test of the step saw the mask as it began.
            for (const std::uint32_t at : cleared) framed[at] = 0;
            // Runs after all the clearing, so pixels that went in the same step are not queued
            // again.
            for (const std::uint32_t at : cleared)
                for (const std::ptrdiff_t offset : offsets)
                    if (const std::size_t next = std::size_t(std::ptrdiff_t(at) + offset); framed[next] & set)
                        wait(next);
            clearedInPass += cleared.size();
        }
        if (clearedInPass == 0) break;
    }
    // The mask with the set bit drops waiting flags, which remain if the pass cap ended the loop.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                framed[(std::size_t(y) + 1) * stride + std::size_t(x) + 1] & set;
    return mask;
}

// Each side of a set pixel that faces an unset one or the picture's border becomes a directed link
// with the ink on its right; the links are then followed into loops. Corners are numbered y *
// (width + 1) + x. A lone pixel at 0,0 gives the corners (0,0), (1,0), (1,1), (0,1).
std::vector<std::vector<TraceEngine::P>> TraceEngine::contours(const Mask& mask, int width, int height) {
    const std::size_t w = std::size_t(width), h = std::size_t(height), cw = w + 1;
    if (cw * (h + 1) > std::size_t(std::numeric_limits<std::int32_t>::max())) throw VisualError(tooLargeText);
    constexpr std::int32_t none = -1;
    // Two outgoing links per corner: a corner where pixels meet only
    // diagonally lies on two edges that leave it.
    std::vector<std::int32_t> firstLink((w + 1) * (h + 1), none), secondLink((w + 1) * (h + 1), none);
    std::vector<std::int32_t> starts;
    auto link = [&](std::size_t from, std::size_t to) {
        (firstLink[from] == none ? firstLink[from] : secondLink[from]) = std::int32_t(to);
    };
    auto set = [&](std::size_t x, std::size_t y) { return mask[y * w + x] != 0; };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (!set(x, y)) continue;
            const std::size_t topLeft = y * cw + x, topRight = topLeft + 1, bottomLeft = topLeft + cw,
                              bottomRight = bottomLeft + 1;
            if (y == 0 || !set(x, y - 1)) {
                link(topLeft, topRight);
                // Top sides suffice as starts: every closed outline, a hole's too, has at least
                // one link running right.
                starts.push_back(std::int32_t(topLeft));
            }
            if (x + 1 == w || !set(x + 1, y)) link(topRight, bottomRight);
            if (y + 1 == h || !set(x, y + 1)) link(bottomRight, bottomLeft);
            if (x == 0 || !set(x - 1, y)) link(bottomLeft, topLeft);
        }

    std::vector<std::vector<P>> outlines;
    std::int64_t followed = 0;
    for (const std::int32_t start : starts) {
        // Following an outline uses up its links, so a start without any belongs to one already
        // traced.
        if (firstLink[std::size_t(start)] == none) continue;
        std::vector<P> outline;
        std::int32_t at = start;
        do {
            outline.push_back({double(std::size_t(at) % cw), double(std::size_t(at) / cw)});
            const std::int32_t next = firstLink[std::size_t(at)];
            if (next == none) break;
            // Moves the second link up, so a corner where pixels meet diagonally can be left once
            // more, by this outline or a later one.
            firstLink[std::size_t(at)] = secondLink[std::size_t(at)];
            secondLink[std::size_t(at)] = none;
            at = next;
        } while (at != start && ++followed < maxFollowedCorners);
        std::vector<P> kept = removeCollinear(outline);
        if (kept.size() > 3) outlines.push_back(std::move(kept));
        if (followed >= maxFollowedCorners) break;
    }
    return outlines;
}

// Drops a point when the cross product of the steps into and out of it is zero. On integer corners
// this is exact, so no tolerance is needed. The neighbours wrap round, so the first point is
// tested too.
std::vector<TraceEngine::P> TraceEngine::removeCollinear(const std::vector<P>& outline) {
    const std::size_t n = outline.size();
    if (n < 4) return outline;
    std::vector<P> kept;
    for (std::size_t i = 0; i < n; ++i) {
        const P& p = outline[(i + n - 1) % n];
        const P& c = outline[i];
        const P& next = outline[(i + 1) % n];
        if ((c.x - p.x) * (next.y - c.y) - (c.y - p.y) * (next.x - c.x) != 0) kept.push_back(c);
    }
    return kept;
}

std::vector<TraceEngine::P> TraceEngine::simplify(const std::vector<P>& points, double tolerance) {
    const std::size_t n = points.size();
    if (n < 3) return points;
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    // An explicit stack instead of recursion, so long outlines cannot exhaust the call stack. The
    // order of ranges does not matter, since the result is read from the keep flags.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        if (last - first < 2) continue;
        const P& a = points[first];
        const P& b = points[last];
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        double farthest = -1;
        std::size_t at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const P& p = points[i];
            // When both ends coincide there is no line to measure from, so the distance to that
            // point is used, which also avoids dividing by zero.
            const double d =
                length == 0 ? std::hypot(p.x - a.x, p.y - a.y) : std::abs(dx * (a.y - p.y) - dy * (a.x - p.x)) / length;
            if (d > farthest) farthest = d, at = i;
        }
        if (farthest > tolerance) {
            keep[at] = true;
            ranges.push_back({first, at});
            ranges.push_back({at, last});
        }
    }
    std::vector<P> out;
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(points[i]);
    return out;
}

// Splits the ring at the point farthest from the first and simplifies both halves as open lines,
// so these two points survive any tolerance. A large tolerance can leave just those two.
std::vector<TraceEngine::P> TraceEngine::simplifyClosed(const std::vector<P>& outline, double tolerance) {
    const std::size_t n = outline.size();
    if (n < 5) return outline;
    std::size_t far = 0;
    double farthest = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = outline[i].x - outline[0].x, dy = outline[i].y - outline[0].y, d = dx * dx + dy * dy;
        if (d > farthest) farthest = d, far = i;
    }
    std::vector<P> there(outline.begin(), outline.begin() + std::ptrdiff_t(far) + 1);
    std::vector<P> back(outline.begin() + std::ptrdiff_t(far), outline.end());
    back.push_back(outline.front());
    std::vector<P> out = simplify(there, tolerance);
    // The far point ends the first half and begins the second, so one copy goes; the insert below
    // likewise leaves out the repeated first point.
    out.pop_back();
    const std::vector<P> second = simplify(back, tolerance);
    out.insert(out.end(), second.begin(), second.end() - 1);
    return out;
}

std::string TraceEngine::pathData(const std::vector<P>& points, bool closed, bool smooth, double inv) {
    const std::size_t n = points.size();
    std::string out;
    if (n == 0) return out;
    auto command = [&](char letter, const P& p) {
        out += letter;
        writePoint(out, p.x, p.y, inv);
    };
    auto curve = [&](const P& control, const P& to) {
        command('Q', control);
        out += ' ';
        writePoint(out, to.x, to.y, inv);
    };
    if (!smooth || n <= 2) {
        command('M', points[0]);
        for (std::size_t i = 1; i < n; ++i) command('L', points[i]);
        if (closed) out += 'Z';
    } else if (!closed) {
        // The curves stop at the last midpoint, and a straight line finishes the path, so both
        // ends of an open stroke stay exact.
        command('M', points[0]);
        for (std::size_t i = 1; i + 1 < n; ++i) curve(points[i], midpoint(points[i], points[i + 1]));
        command('L', points[n - 1]);
    } else {
        // Points serve only as controls, so corners are rounded. For the square (0,0), (2,0),
        // (2,2), (0,2) the path starts at (0,1) and curves round (0,0) to (1,0). The last curve
        // returns to the start.
        command('M', midpoint(points[n - 1], points[0]));
        for (std::size_t j = 0; j < n; ++j) curve(points[j], midpoint(points[j], points[(j + 1) % n]));
        out += 'Z';
    }
    return out;
}

} // namespace KestCore
