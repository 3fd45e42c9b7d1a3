#pragma once
// Geometry of the crop and redaction tools, in image units (pixels of the
// upright image or points of a displayed PDF page, y down). Every function
// is pure and total: bad input gives an unchanged, empty or absent result.
#include "KestCore/Platform/Base/Geometry.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

enum class CropHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

// Hit testing and drawing go through the handles in this order.
inline constexpr std::array<CropHandle, 8> cropHandles{CropHandle::topLeft,     CropHandle::top,
                                                       CropHandle::topRight,    CropHandle::right,
                                                       CropHandle::bottomRight, CropHandle::bottom,
                                                       CropHandle::bottomLeft,  CropHandle::left};

int dx(CropHandle handle);
int dy(CropHandle handle);
Point point(CropHandle handle, const Rect& rect);

struct CropAspect {
    enum class Kind { free, original, custom, ratio };
    Kind kind = Kind::free;
    double width = 0, height = 0; // ratio only

    static CropAspect free() { return {}; }
    static CropAspect original() { return {Kind::original}; }
    static CropAspect custom() { return {Kind::custom}; }
    static CropAspect ratio(double width, double height) { return {Kind::ratio, width, height}; }

    // Width ÷ height; absent without a constraint and whenever the quotient
    // is not a finite positive number (1e308 : 1e-308 is refused).
    std::optional<double> value(Size image, Size custom) const;
    // "16:9" for small whole numbers, else the quotient as "1.85:1".
    static std::string label(double width, double height);
    // The ratio's label, or the fixed text of the other kinds.
    std::string label() const;

    // Exact: 16:9 and 32:18 differ.
    bool operator==(const CropAspect&) const = default;
};

// The ratio section's chips and the dial's sectors (0 up, then clockwise).
const std::vector<CropAspect>& cropChips();
const std::vector<CropAspect>& cropDial();

namespace CropMath {

// Cut to the bounds' size, then pushed back inside.
Rect clamp(const Rect& rect, Size bounds);
Rect move(const Rect& rect, Vector offset, Size bounds);
Rect resized(const Rect& rect, CropHandle handle, Point to, std::optional<double> aspect, Size bounds,
             double minSide);
Rect drawn(Point from, Point to, std::optional<double> aspect, Size bounds, double minSide);
// Same area, new proportions, around the centre.
Rect applying(std::optional<double> aspect, const Rect& rect, Size bounds);
// Landscape ↔ portrait around the centre.
Rect swapped(const Rect& rect, Size bounds);
std::optional<int> dialIndex(Vector offset, int count, double deadZone);

// Corners read top-left, top-right, bottom-right, bottom-left. The mean
// opposite edge lengths, rounded (halves away from zero); zero unless there
// are four finite corners.
Size perspectiveSize(const std::vector<Point>& quad);
bool isConvex(const std::vector<Point>& quad);

// The projective map of the unit square onto the quad (corners as for
// perspectiveSize): x = (m0·u + m1·v + m2) ÷ (m6·u + m7·v + 1), y likewise
// with m3…m5, row-major with m8 = 1. Absent for a degenerate quad.
std::optional<std::array<double, 9>> squareToQuad(const std::vector<Point>& quad);

// `normalized` (0…1 of the displayed page, y down) as a box of the page's
// own space (y up), undoing the page's rotation.
Rect pdfBox(const Rect& normalized, const Rect& pageBox, int rotation);

// The smallest whole-pixel rectangle holding `rect`, within 0…width × 0…height, an edge
// within a millionth of a pixel of a whole one taken as on it; absent when less than one
// pixel remains or the input is not finite.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};
std::optional<PixelRect> pixelRect(const Rect& rect, int width, int height);

} // namespace CropMath

} // namespace KestCore
