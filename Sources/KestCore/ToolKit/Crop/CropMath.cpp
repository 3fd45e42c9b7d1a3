/*
 * Computes crop rectangles inside given bounds, with y growing downwards, and carries them over to
 * PDF page boxes and whole pixels. `CropAspect::value` gives width over height, or none for a free
 * shape, the form in which `resized`, `drawn` and `applying` take a ratio. `drawn` goes through
 * `resized`, while `move`, `applying` and `swapped` end in `clamp`. Beside these stand the choice
 * of a dial sector and the checks and mapping for a four-cornered perspective crop. Nothing is
 * kept between calls except the two preset lists, built on first use.
 */
#include "KestCore/ToolKit/Crop/CropMath.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KestCore {

// The sign tells which vertical edge the handle moves, 0 for neither. `resized` multiplies by it,
// so that pulling outwards counts as positive on either side.
int dx(CropHandle handle) {
    switch (handle) {
    case CropHandle::topLeft:
    case CropHandle::left:
    case CropHandle::bottomLeft: return -1;
    case CropHandle::topRight:
    case CropHandle::right:
    case CropHandle::bottomRight: return 1;
    default: return 0;
    }
}

// As `dx` for the horizontal edges; -1 is the top because y grows downwards.
int dy(CropHandle handle) {
    switch (handle) {
    case CropHandle::topLeft:
    case CropHandle::top:
    case CropHandle::topRight: return -1;
    case CropHandle::bottomLeft:
    case CropHandle::bottom:
    case CropHandle::bottomRight: return 1;
    default: return 0;
    }
}

Point point(CropHandle handle, const Rect& rect) {
    const int x = dx(handle), y = dy(handle);
    return {x < 0 ? rect.minX() : x > 0 ? rect.maxX() : rect.midX(),
            y < 0 ? rect.minY() : y > 0 ? rect.maxY() : rect.midY()};
}

namespace {

std::optional<double> quotient(double width, double height) {
    // Negated so that NaN fails too. The test after the division catches a quotient that
    // overflowed to infinity or sank to 0.
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double value = width / height;
    if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
    return value;
}

bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

} // namespace

std::optional<double> CropAspect::value(Size image, Size custom) const {
    switch (kind) {
    case Kind::free: return std::nullopt;
    case Kind::original: return quotient(image.width, image.height);
    case Kind::custom: return quotient(custom.width, custom.height);
    case Kind::ratio: return quotient(width, height);
    }
    return std::nullopt;
}

std::string CropAspect::label(double width, double height) {
    // Small whole pairs stay as they are, such as 16:9; 1920 by 1080 becomes 1.78:1.
    if (width <= 64 && height <= 64 && isWhole(width) && isWhole(height))
        return Numbers::fixedDigits(width, 0) + ":" + Numbers::fixedDigits(height, 0);
    // The lower limit keeps a height of 0 from dividing by zero.
    return Numbers::fixedDigits(width / std::max(height, 0.0001), 2) + ":1";
}

std::string CropAspect::label() const {
    switch (kind) {
    case Kind::free: return L10n::t("tool.crop.aspect.free");
    case Kind::original: return L10n::t("tool.crop.aspect.original");
    case Kind::custom: return L10n::t("tool.crop.aspect.custom");
    case Kind::ratio: return label(width, height);
    }
    return {};
}

const std::vector<CropAspect>& cropChips() {
    static const std::vector<CropAspect> chips{
        CropAspect::free(),       CropAspect::original(),   CropAspect::ratio(1, 1),
        CropAspect::ratio(4, 3),  CropAspect::ratio(3, 2),  CropAspect::ratio(16, 9),
        CropAspect::ratio(9, 16), CropAspect::ratio(4, 5),  CropAspect::custom()};
    return chips;
}

const std::vector<CropAspect>& cropDial() {
    // The chips without `custom`, in another order. Indexed by `dialIndex` with a count of 8, the
    // first lies straight up and the rest follow clockwise.
    static const std::vector<CropAspect> dial{
        CropAspect::free(),         CropAspect::ratio(1, 1),  CropAspect::ratio(4, 3), CropAspect::ratio(16, 9),
        CropAspect::original(),     CropAspect::ratio(9, 16), CropAspect::ratio(4, 5), CropAspect::ratio(3, 2)};
    return dial;
}

namespace CropMath {

namespace {

Rect standard(const Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

// A ratio that is zero, negative or not finite counts as none, so the crop is then free.
std::optional<double> usable(std::optional<double> aspect) {
    if (aspect && std::isfinite(*aspect) && *aspect > 0) return aspect;
    return std::nullopt;
}

// Centred on `centre`, then clamped.
Rect around(Point centre, double width, double height, Size bounds) {
    return clamp({centre.x - width / 2, centre.y - height / 2, width, height}, bounds);
}

} // namespace

// The size is cut first, so that the position can then be pushed back inside: in 100 × 100, a rect
// at (80, 10) of 40 × 150 becomes (60, 0) of 40 × 100. Each side is cut alone, so callers that
// keep a ratio scale to the bounds beforehand.
Rect clamp(const Rect& rect, Size bounds) {
    const Rect r = standard(rect);
    const double width = std::min(bounds.width, r.width()), height = std::min(bounds.height, r.height());
    return {std::max(0.0, std::min(r.minX(), bounds.width - width)),
            std::max(0.0, std::min(r.minY(), bounds.height - height)), width, height};
}

Rect move(const Rect& rect, Vector offset, Size bounds) {
    const Rect r = standard(rect);
    return clamp({r.minX() + offset.dx, r.minY() + offset.dy, r.width(), r.height()}, bounds);
}

Rect resized(const Rect& rect, CropHandle handle, Point to, std::optional<double> aspect, Size bounds,
             double minSide) {
    const Rect r = standard(rect);
    const double W = bounds.width, H = bounds.height, m = minSide;
    const auto ratio = usable(aspect);
    const Point p{std::max(0.0, std::min(to.x, W)), std::max(0.0, std::min(to.y, H))};
    const int hx = dx(handle), hy = dy(handle);
    // The anchor is the edge or corner opposite the handle, which stays put while the handle
    // moves.
    const double ax = hx < 0 ? r.maxX() : r.minX(), ay = hy < 0 ? r.maxY() : r.minY();

    if (hy == 0) {
        const double room = hx > 0 ? W - ax : ax;
        // With the anchor at 20 in a width of 100 the room is 80, and a pointer at 70 gives 50. A
        // pointer past the anchor gives the minimum instead of flipping the rect. Room is applied
        // last, so near the border it wins over `minSide`.
        double w = std::min(std::max((p.x - ax) * hx, m), room);
        double y = r.minY(), height = r.height();
        if (ratio) {
            // The height follows evenly about the middle line, so it may reach twice the distance
            // to the nearer border. With the middle at 30 of 100 that is 60: a width of 150 at
            // ratio 2 wants 75, so the rect becomes 120 × 60.
            const double a = 2 * std::min(H - r.midY(), r.midY());
            height = std::min(a, w / *ratio);
            y = r.midY() - height / 2;
            if (a < w / *ratio) w = a * *ratio;
        }
        return {hx > 0 ? ax : ax - w, y, w, height};
    }
    if (hx == 0) {
        const double room = hy > 0 ? H - ay : ay;
        double height = std::min(std::max((p.y - ay) * hy, m), room);
        double x = r.minX(), w = r.width();
        if (ratio) {
            // The same rule turned round: the width follows about the vertical middle line and,
            // when it meets a border, pulls the height back.
            const double a = 2 * std::min(W - r.midX(), r.midX());
            w = std::min(a, height * *ratio);
            x = r.midX() - w / 2;
            if (a < height * *ratio) height = a / *ratio;
        }
        return {x, hy > 0 ? ay : ay - height, w, height};
    }
    double w = std::max((p.x - ax) * hx, m), h = std::max((p.y - ay) * hy, m);
    const double roomX = hx > 0 ? W - ax : ax, roomY = hy > 0 ? H - ay : ay;
    if (!ratio) {
        w = std::min(w, roomX);
        h = std::min(h, roomY);
    } else {
        // The side that is too short grows, never the other shrinks, so both still meet `minSide`:
        // 100 × 80 at ratio 2 becomes 160 × 80.
        if (w / h > *ratio)
            h = w / *ratio;
        else
            w = h * *ratio;
        // Both cuts shrink the two sides together, so the second cannot undo the first. With room
        // of 120 by 50, 160 × 80 becomes 120 × 60 and then 100 × 50.
        if (roomX < w) {
            w = roomX;
            h = roomX / *ratio;
        }
        if (roomY < h) {
            w = roomY * *ratio;
            h = roomY;
        }
    }
    return {hx > 0 ? ax : ax - w, hy > 0 ? ay : ay - h, w, h};
}

Rect drawn(Point from, Point to, std::optional<double> aspect, Size bounds, double minSide) {
    const Point f{std::max(0.0, std::min(from.x, bounds.width)), std::max(0.0, std::min(from.y, bounds.height))};
    const bool right = to.x >= f.x, down = to.y >= f.y;
    const CropHandle corner = down ? (right ? CropHandle::bottomRight : CropHandle::bottomLeft)
                                   : (right ? CropHandle::topRight : CropHandle::topLeft);
    // An empty rect at the press point makes that point the anchor whichever corner is chosen.
    // Going from (50, 50) to (30, 80) drags the bottom left corner, and the right edge stays at
    // 50.
    return resized({f.x, f.y, 0, 0}, corner, to, aspect, bounds, minSide);
}

Rect applying(std::optional<double> aspect, const Rect& rect, Size bounds) {
    const Rect r = standard(rect);
    const auto ratio = usable(aspect);
    if (!ratio || !(r.width() > 0) || !(r.height() > 0)) return rect;
    // Keeps the area: 300 × 300 at ratio 4 becomes 600 × 150.
    const double nw = std::sqrt(r.width() * r.height() * *ratio), nh = nw / *ratio;
    // One factor for both sides keeps the ratio, and the 1 stops it from enlarging: in 400 × 400
    // those 600 × 150 shrink to 400 × 100.
    const double s = std::min({bounds.width / nw, bounds.height / nh, 1.0});
    return around({r.midX(), r.midY()}, nw * s, nh * s, bounds);
}

Rect swapped(const Rect& rect, Size bounds) {
    const Rect r = standard(rect);
    const double nw = r.height(), nh = r.width();
    // Turning 300 × 100 in bounds of 400 × 200 wants 100 × 300, so both sides shrink by a third to
    // fit the height.
    const double s = std::min({bounds.width / nw, bounds.height / nh, 1.0});
    return around({r.midX(), r.midY()}, nw * s, nh * s, bounds);
}

std::optional<int> dialIndex(Vector offset, int count, double deadZone) {
    if (count < 1) return std::nullopt;
    const double length = std::hypot(offset.dx, offset.dy);
    // NaN would slip through the comparison, so it is tested by itself.
    if (std::isnan(length) || length < deadZone) return std::nullopt;
    // With the arguments in this order the angle is 0 straight up and grows clockwise on a canvas
    // whose y points down.
    double a = std::atan2(offset.dx, -offset.dy);
    if (a < 0) a += 2 * std::numbers::pi;
    const double step = 2 * std::numbers::pi / count;
    // Half a step centres sector 0 on straight up. With 8 sectors, 90° gives floor(112.5 / 45) =
    // 2, while 350° gives 8, which the remainder brings back to 0.
    return static_cast<int>(std::floor((a + step / 2) / step)) % count;
}

Size perspectiveSize(const std::vector<Point>& quad) {
    if (quad.size() != 4) return {};
    const auto edge = [&](int a, int b) { return std::hypot(quad[b].x - quad[a].x, quad[b].y - quad[a].y); };
    // The corners run round the quad, so 0-1 and 3-2 face each other: edges of 400 and 360 give a
    // width of 380.
    const double width = std::round((edge(0, 1) + edge(3, 2)) / 2);
    const double height = std::round((edge(0, 3) + edge(1, 2)) / 2);
    if (!std::isfinite(width) || !std::isfinite(height)) return {};
    return {width, height};
}

bool isConvex(const std::vector<Point>& quad) {
    if (quad.size() != 4) return false;
    double first = 0;
    for (int i = 0; i < 4; ++i) {
        const Point a = quad[i], b = quad[(i + 1) % 4], c = quad[(i + 2) % 4];
        // The cross product of two successive edges, whose sign is the direction of the turn. All
        // four must agree, so either winding passes, while a quad that crosses itself or has three
        // corners in line fails.
        const double k = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // Written so that NaN fails too.
        if (!(std::fabs(k) >= 0.000001)) return false;
        if (i == 0)
            first = k;
        else if ((k > 0) != (first > 0))
            return false;
    }
    return true;
}

// Finds the projective map, row by row, that takes (0, 0), (1, 0), (1, 1) and (0, 1) to the
// corners in order. For a parallelogram g and h are 0 and the map is affine.
std::optional<std::array<double, 9>> squareToQuad(const std::vector<Point>& quad) {
    if (quad.size() != 4) return std::nullopt;
    const Point p0 = quad[0], p1 = quad[1], p2 = quad[2], p3 = quad[3];
    const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dx3 = p0.x - p1.x + p2.x - p3.x;
    const double dy1 = p1.y - p2.y, dy2 = p3.y - p2.y, dy3 = p0.y - p1.y + p2.y - p3.y;
    const double det = dx1 * dy2 - dx2 * dy1;
    // The determinant vanishes when corners 1, 2 and 3 lie in line, and no map can be solved for.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    const double g = (dx3 * dy2 - dx2 * dy3) / det, h = (dx1 * dy3 - dx3 * dy1) / det;
    std::array<double, 9> m{p1.x - p0.x + g * p1.x, p3.x - p0.x + h * p3.x, p0.x,
                            p1.y - p0.y + g * p1.y, p3.y - p0.y + h * p3.y, p0.y,
                            g,                      h,                      1};
    for (double v : m)
        if (!std::isfinite(v)) return std::nullopt;
    return m;
}

Rect pdfBox(const Rect& normalized, const Rect& pageBox, int rotation) {
    // The remainder keeps the sign, so -90 needs the addition to become 270. Angles other than 90,
    // 180 and 270 are handled as 0.
    int r = rotation % 360;
    if (r < 0) r += 360;
    const Rect n = standard(normalized);
    Rect u = n;
    if (r == 90)
        u = {n.minY(), 1 - n.maxX(), n.height(), n.width()};
    else if (r == 180)
        u = {1 - n.maxX(), 1 - n.maxY(), n.width(), n.height()};
    else if (r == 270)
        u = {1 - n.maxY(), n.minX(), n.height(), n.width()};
    const double x0 = std::max(0.0, u.minX()), y0 = std::max(0.0, u.minY());
    const double x1 = std::min(1.0, u.maxX()), y1 = std::min(1.0, u.maxY());
    // A rect wholly off the page gets a size of 0, not a negative one.
    const Rect c{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
    const Rect b = standard(pageBox);
    // PDF space has y upwards, so the lower edge of the cut rect gives the origin: a `maxY` of 1
    // lands on the page box's own bottom.
    return {b.minX() + c.minX() * b.width(), b.minY() + (1 - c.maxY()) * b.height(), c.width() * b.width(),
            c.height() * b.height()};
}

std::optional<PixelRect> pixelRect(const Rect& rect, int width, int height) {
    const Rect r = standard(rect);
    // Rejected before the casts to int below, which are undefined for such values.
    if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) ||
        !std::isfinite(r.maxY()))
        return std::nullopt;
    // An edge a rounding error off a whole pixel is on it: 374.9999999 takes no row more.
    const auto near = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    // Edges round outwards so that a partly covered pixel is kept: 10.2 to 20.7 takes 10 to 21.
    const auto down = [&](double v) { return near(v) ? std::round(v) : std::floor(v); };
    const auto up = [&](double v) { return near(v) ? std::round(v) : std::ceil(v); };
    const double x0 = std::max(0.0, down(r.minX())), y0 = std::max(0.0, down(r.minY()));
    const double x1 = std::min<double>(width, up(r.maxX())), y1 = std::min<double>(height, up(r.maxY()));
    // Nothing is left when the rect lies outside the image, or when both edges settle on the same
    // whole pixel.
    if (x1 - x0 < 1 || y1 - y0 < 1) return std::nullopt;
    return PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0)};
}

} // namespace CropMath

} // namespace KestCore
