/*
 * Finds one font size and direction that suit every label of a menu face, and computes each
 * label's lines, icon, caption and spot. fit walks the combinations in order of preference and
 * asks place to seat each label; place gets the widest block for a height, wraps the text to it
 * and locates the block that results. Blocks in sectors are tested by sampling points on their
 * edges, those in rectangles by their size or corners. If no combination seats all labels, fit
 * goes to the smallest size and forced sets whatever still fails, cutting its text if needed.
 */
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"

#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KestCore::MenuKit {

namespace {

constexpr double pi = std::numbers::pi;
// The slack lets a full ring whose sweep was rounded slightly below 2π still count as whole.
constexpr double wholeTurn = 2 * pi - 0.000001;
constexpr std::string_view ellipsis = "…";

// A whole ring has no middle, so it uses angle 0, where text along the arc stands upright.
double middleAngle(const LabelSector& s) { return s.sweep >= wholeTurn ? 0 : s.start + s.sweep / 2; }

// Block-local (x, y) turned by θ and moved to c.
Point blockPoint(Point c, double cosT, double sinT, double x, double y) {
    return {c.x + x * cosT - y * sinT, c.y + x * sinT + y * cosT};
}

} // namespace

// place leaves the flag false; only forced raises it, and only when it dropped lines. A label
// forced in without loss does not count.
bool LabelFit::truncated() const {
    return std::any_of(placements.begin(), placements.end(), [](const LabelPlacement& p) { return p.truncated; });
}

// Largest first, in whole steps down to 11, then the floor. Scale 1 gives 13, 12, 11, 10; scale
// 0.8 rounds 20.8 to 21 and gives 10.5, 10; scale 0.7 gives 9, below the floor, so only 10 is
// left. The list is therefore never empty, which fit relies on.
std::vector<double> LabelFitter::sizes() const {
    const double base = std::round(26 * scale) / 2;
    std::vector<double> list;
    for (double v = base; v > 11; v -= 1) list.push_back(v);
    if (base >= 11) list.push_back(11);
    else if (base > 10) list.push_back(base);
    list.push_back(floor);
    return list;
}

double LabelFitter::labelRotation(FittedDirection direction, double angle) {
    if (direction == FittedDirection::straight) return 0;
    const double a = MenuAngle::normalize(angle);
    // Both halves stay within a quarter turn of level: angle 3π/2 gives 0 here, where a plain a -
    // π/2 would give π and set the text upside down.
    if (direction == FittedDirection::outward) return a <= pi ? a - pi / 2 : a + pi / 2 - 2 * pi;
    // Along the circle the lower half is turned over so that it never reads upside down.
    if (a > pi / 2 + 0.001 && a < 3 * pi / 2 - 0.001) return a - pi;
    if (a >= 3 * pi / 2) return a - 2 * pi;
    return a;
}

// Ten radii from inner to outer, nearest to the target first. With inner 40 and outer 130 the
// target is 88.6, so the order begins 90, 80, 100. locate takes the first spot that holds the
// block, so this order decides where labels sit.
std::vector<std::pair<double, double>> LabelFitter::candidates(const LabelZone& zone) {
    const LabelSector* s = zone.asSector();
    if (!s) return {};
    // A little outward of the middle reads better: the outer part of a wedge is wider.
    const double target = (s->inner + s->outer) / 2 + 0.04 * (s->outer - s->inner);
    std::vector<double> radii;
    for (int j = 0; j <= 9; ++j) radii.push_back(s->inner + (s->outer - s->inner) * j / 9);
    std::stable_sort(radii.begin(), radii.end(),
                     [&](double a, double b) { return std::fabs(a - target) < std::fabs(b - target); });
    const double angle = middleAngle(*s);
    std::vector<std::pair<double, double>> spots;
    for (double r : radii) spots.emplace_back(angle, r);
    return spots;
}

// A sector zone with its padding applied and its boundary rays worked out once, since a
// fit test asks about dozens of points of the same zone.
struct LabelFitter::SectorTest {
    // The radii are already shrunk by the padding. A ring thinner than twice the padding ends with
    // nearest above farthest, and then no point is held.
    double nearest, farthest, start, sweep, padding;
    bool whole;
    Vector rays[2];

    SectorTest(const LabelSector& s, double padding)
        : nearest(s.inner + padding), farthest(s.outer - padding), start(s.start), sweep(s.sweep), padding(padding),
          whole(s.sweep >= wholeTurn), rays{MenuAngle::outward(s.start), MenuAngle::outward(s.start + s.sweep)} {}

    // The angle test without an arc tangent where the answer is plain: a sweep under a half
    // turn is where both boundary rays' half-planes meet. Points within a hair of a ray take
    // the exact route, so every answer is the same.
    bool withinSweep(Point p, double d) const {
        if (sweep > 0 && sweep < pi) {
            // Cross products with the two rays: positive means past the start ray and before the
            // end ray. They grow with the point's distance, so the hair grows with d as well.
            const double afterStart = rays[0].dx * p.y - rays[0].dy * p.x;
            const double beforeEnd = rays[1].dy * p.x - rays[1].dx * p.y;
            const double hair = 1e-9 * (d + 1);
            if (afterStart > hair && beforeEnd > hair) return true;
            if (afterStart < -hair || beforeEnd < -hair) return false;
        }
        return MenuAngle::contains(MenuAngle::angle(p), start, sweep);
    }

    bool holds(Point point) const {
        const double d = point.length();
        if (d < nearest || d > farthest) return false;
        // A whole ring has no side edges, so the ray clearance below must not apply to it.
        if (whole) return true;
        if (!withinSweep(point, d)) return false;
        for (const Vector& u : rays) {
            const double along = point.x * u.dx + point.y * u.dy;
            // Distance to the ray as a half-line: for a point behind its origin the nearest place
            // is the origin itself, hence d; otherwise it is the perpendicular distance. This
            // keeps the same padding in points at every radius, which an angular margin would not.
            const double clearance = along <= 0 ? d : std::fabs(point.x * u.dy - point.y * u.dx);
            if (clearance < padding) return false;
        }
        return true;
    }
};

bool LabelFitter::inside(Point point, const LabelZone& zone) const {
    if (const LabelSector* s = zone.asSector()) return SectorTest(*s, padding).holds(point);
    return zone.asRect()->inset(padding, padding).contains(point);
}

bool LabelFitter::rectFits(Size size, Point center, double rotation, const LabelZone& zone) const {
    if (const LabelSector* s = zone.asSector()) return blockFits(size, center, rotation, SectorTest(*s, padding));
    const Rect inner = zone.asRect()->inset(padding, padding);
    const double c = std::cos(rotation), sn = std::sin(rotation);
    // A rectangle is convex, so four corners inside mean the whole block is inside. A sector's
    // inner arc can bulge in between two corners, which is why blockFits samples along the edges.
    for (double x : {-size.width / 2, size.width / 2})
        for (double y : {-size.height / 2, size.height / 2})
            if (!inner.contains(blockPoint(center, c, sn, x, y))) return false;
    return true;
}

bool LabelFitter::blockFits(Size size, Point center, double rotation, const SectorTest& zone) {
    const double w = size.width, h = size.height;
    // Must come before the casts below: converting an infinite or NaN value to int is undefined.
    if (!std::isfinite(w) || !std::isfinite(h)) return false;
    // At least two intervals, so the middle of the long edges is tested even on a narrow block.
    // Width 40 gives 4 intervals, with samples at -20, -10, 0, 10 and 20.
    const int nw = std::max(2, static_cast<int>(std::floor(w / 9)));
    const int nh = static_cast<int>(std::floor(h / 9));
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (int i = 0; i <= nw; ++i) {
        const double t = w * i / nw - w / 2;
        if (!zone.holds(blockPoint(center, c, s, t, -h / 2))) return false;
        if (!zone.holds(blockPoint(center, c, s, t, h / 2))) return false;
    }
    // Starts at 1 and stops before nh because the loop above has tested the corners. A block under
    // 18 high gets no extra side samples.
    for (int j = 1; j < nh; ++j) {
        const double v = h * j / nh - h / 2;
        if (!zone.holds(blockPoint(center, c, s, -w / 2, v))) return false;
        if (!zone.holds(blockPoint(center, c, s, w / 2, v))) return false;
    }
    return true;
}

// The widest block of this height at any candidate spot, or 0 when none fits. A rectangle ignores
// the direction because its labels are never turned.
double LabelFitter::maxWidth(const LabelZone& zone, FittedDirection direction, double height) const {
    if (const Rect* r = zone.asRect()) return height <= r->height() - 2 * padding + 0.01 ? r->width() - 2 * padding : 0;
    const LabelSector& s = *zone.asSector();
    const SectorTest test(s, padding);
    double best = 0;
    for (const auto& [a, r] : candidates(zone)) {
        const double theta = labelRotation(direction, a);
        const Point c = MenuAngle::point(a, r);
        // Starting from the best width so far dismisses a spot that cannot beat it with a single
        // test.
        double lo = std::max(best, 1.0);
        if (!blockFits({lo, height}, c, theta, test)) continue;
        double hi = 2 * s.outer;
        // Halving keeps lo at a width that passed and hi at one taken as too wide. With outer 130
        // the range of 260 shrinks to about 0.03 points after 13 steps, and lo is returned, so the
        // result has itself been tested.
        for (int step = 0; step < 13; ++step) {
            const double mid = (lo + hi) / 2;
            if (blockFits({mid, height}, c, theta, test)) lo = mid;
            else hi = mid;
        }
        best = std::max(best, lo);
    }
    return best;
}

std::optional<LabelFitter::Spot> LabelFitter::locate(Size size, const LabelZone& zone,
                                                     FittedDirection direction) const {
    if (const Rect* r = zone.asRect()) {
        // The half-point tolerance also covers the 0.01 by which wrap lets a line run over.
        if (size.width <= r->width() - 2 * padding + 0.5 && size.height <= r->height() - 2 * padding + 0.5)
            return Spot{{r->midX(), r->midY()}, 0, 0};
        return std::nullopt;
    }
    const SectorTest test(*zone.asSector(), padding);
    for (const auto& [a, r] : candidates(zone)) {
        const double theta = labelRotation(direction, a);
        const Point c = MenuAngle::point(a, r);
        if (blockFits(size, c, theta, test)) return Spot{c, r, theta};
    }
    return std::nullopt;
}

// Tests nothing: it gives a place even to a block that fits nowhere, so forced can always return a
// placement.
LabelFitter::Spot LabelFitter::fallbackSpot(const LabelZone& zone, FittedDirection direction) const {
    if (const Rect* r = zone.asRect()) return {{r->midX(), r->midY()}, 0, 0};
    const LabelSector& s = *zone.asSector();
    const double a = middleAngle(s), radius = (s.inner + s.outer) / 2;
    return {MenuAngle::point(a, radius), radius, labelRotation(direction, a)};
}

// True as soon as one Hangul, kana or CJK ideograph character appears, so a mixed word such as
// "Mac용" may be broken at any character, its Latin part included.
bool LabelFitter::breaksAnywhere(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [c, length] = Unicode::scalarAt(text, pos);
        pos += length;
        if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
            (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3))
            return true;
    }
    return false;
}

std::optional<std::vector<std::string>> LabelFitter::wrap(std::string_view text, double width, double size,
                                                          int lineLimit, bool keepWords) const {
    auto fits = [&](std::string_view line) { return measurer->width(line, size) <= width + 0.01; };
    std::vector<std::string_view> words;
    // Runs of spaces yield no empty words, and lines are rejoined with single spaces. At the end
    // of the text pos becomes size + 1, which ends the loop.
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    // Empty text still yields one blank line, so the block keeps a line's height.
    if (words.empty()) return std::vector<std::string>{""};
    // A text without spaces has nowhere else to break, so keepWords does not bind it.
    const bool breakWords = !keepWords || text.find(' ') == std::string_view::npos;

    std::vector<std::string> lines;
    std::string line;
    for (std::string_view word : words) {
        std::string trial = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (fits(trial)) {
            line = std::move(trial);
            continue;
        }
        // A moved-from string has unspecified content, so it is cleared before being reused.
        if (!line.empty()) lines.push_back(std::move(line)), line.clear();
        if (fits(word)) {
            line = word;
            continue;
        }
        if (!breakWords || !breaksAnywhere(word)) return std::nullopt;
        // Splitting by grapheme keeps combined characters whole. The remainder stays in `line`,
        // where the next word may join it: with room for four equal characters, "가나 다라마바사" becomes
        // "가나", "다라마바", "사".
        for (std::string_view character : Graphemes::split(word)) {
            std::string longer = line + std::string(character);
            if (fits(longer)) {
                line = std::move(longer);
                continue;
            }
            // A character that is too wide even on a line of its own cannot be set at all.
            if (line.empty() || !fits(character)) return std::nullopt;
            lines.push_back(std::move(line));
            line = character;
        }
        // An early exit only: the line being built is not counted yet, so the limit is checked
        // again after the last one is pushed.
        if (static_cast<int>(lines.size()) > lineLimit) return std::nullopt;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    if (static_cast<int>(lines.size()) > lineLimit) return std::nullopt;
    return lines;
}

// The index stands for the zone, so a cache serves one request list only. Heights are rounded to
// half points: 31.1 and 31.2 both give 62 and share an entry.
std::string LabelFitter::cacheKey(int index, FittedDirection direction, double height) {
    return std::to_string(index) + "|" + std::string(rawValue(direction)) + "|" +
           std::to_string(std::llround(2 * height));
}

// A miss can cost a search at ten spots, while the result depends on neither text nor icon mode,
// so the many tries of one fit share it.
double LabelFitter::cachedWidth(WidthCache& cache, int index, const LabelZone& zone, FittedDirection direction,
                                double height) const {
    std::string key = cacheKey(index, direction, height);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const double width = maxWidth(zone, direction, height);
    cache.emplace(std::move(key), width);
    return width;
}

// Seats one label at exactly this size and direction, or returns nothing so that fit moves on. It
// never shortens the text; the caption is the one part it may drop.
std::optional<LabelPlacement> LabelFitter::place(const LabelRequest& request, int index, double size,
                                                 FittedDirection direction, bool icons, WidthCache& cache,
                                                 bool keepWords) const {
    const double m = measurer->lineHeight(size);
    // Captions are 85% of the size but at least 10: size 13 gives 11, and size 11 gives 9, raised
    // to 10.
    const double cs = std::max(std::round(size * 0.85), 10.0);
    const double cm = measurer->lineHeight(cs);

    // A request for an icon alone that has no icon falls through and is set as text.
    if (request.show == LabelShow::icon && request.hasIcon) {
        const double k = std::round(size * 1.9), q = k + 4;
        auto spot = locate({q, q}, request.zone, direction);
        if (!spot) return std::nullopt;
        LabelPlacement p;
        p.center = spot->center, p.radius = spot->radius, p.rotation = spot->rotation;
        p.direction = direction;
        p.showIcon = true;
        p.fontSize = size, p.captionSize = cs, p.iconSize = k, p.lineHeight = m;
        p.block = {q, q};
        return p;
    }

    const bool showIcon =
        request.hasIcon && (request.show == LabelShow::iconText || (request.show == LabelShow::auto_ && icons));
    const bool leading = showIcon && request.iconLeading;
    const double k = showIcon ? std::round(size * (leading ? 1.45 : 1.3)) : 0;
    // An icon above the text costs height, one beside it costs width. At size 13 the first is 17
    // and adds 20 to the height; the second is 19, adds 27 to the width and sets a minimum height
    // of 19.
    const double addedHeight = showIcon && !leading ? k + 3 : 0;
    const double addedWidth = leading ? k + 8 : 0;
    const double minimumHeight = leading ? k : 0;
    const bool wantsCaption = captions && request.caption && !request.caption->empty();
    const Rect* rect = request.zone.asRect();

    // Fewest lines first. Each count needs its own width, since a taller block may find less room
    // in a sector.
    for (int n = 1; n <= maxLines; ++n) {
        double h = std::max(minimumHeight, addedHeight + m * n);
        const double W = cachedWidth(cache, index, request.zone, direction, h);
        if (W - addedWidth <= 0) continue;
        auto lines = wrap(request.text, W - addedWidth, size, n, keepWords);
        if (!lines) continue;
        double R = 0;
        for (const std::string& line : *lines) R = std::max(R, measurer->width(line, size));
        double bw = std::max(showIcon ? k : 0, addedWidth + R);

        bool keepCaption = false;
        if (wantsCaption) {
            // The caption makes the block taller and may narrow the room, so the lines already
            // wrapped are checked against the new width too. If either fails, the caption goes and
            // the lines stay as they are.
            const double hc = std::max(minimumHeight, cm + addedHeight + m * n);
            const double Wc = cachedWidth(cache, index, request.zone, direction, hc);
            const double cw = measurer->width(*request.caption, cs);
            if (cw <= Wc - addedWidth && R <= Wc - addedWidth) {
                keepCaption = true;
                h = hc;
                bw = addedWidth + std::max(R, cw);
            }
        }

        auto spot = locate({bw, h}, request.zone, direction);
        // Can fail although the text was wrapped to W: an icon above short text may be wider than
        // the room. Another line count is tried then.
        if (!spot) continue;
        LabelPlacement p;
        p.center = spot->center, p.radius = spot->radius, p.rotation = spot->rotation;
        if (rect) {
            // Moved only after locate has accepted the size. With left edge 100, padding 5 and a
            // block 60 wide, the centre lands at 139.
            if (request.alignLeading) p.center.x = rect->minX() + padding + 4 + bw / 2;
            p.zoneOffset = {p.center.x - rect->midX(), p.center.y - rect->midY()};
        }
        p.direction = direction;
        p.lines = std::move(*lines);
        if (keepCaption) p.caption = request.caption;
        p.showIcon = showIcon;
        p.fontSize = size, p.captionSize = cs, p.iconSize = k, p.lineHeight = m;
        p.block = {bw, h};
        p.iconLeading = leading;
        return p;
    }
    return std::nullopt;
}

// The last resort for a label that place refuses: breaks between any characters, leaves out icon
// and caption, and cuts what exceeds the chosen line count.
LabelPlacement LabelFitter::forced(const LabelRequest& request, int index, double size, FittedDirection direction,
                                   WidthCache& cache) const {
    const double m = measurer->lineHeight(size);
    int g = 1;
    double widest = 0;
    bool first = true;
    // Counting down with a strict comparison prefers more lines at equal width. In a rectangle 40
    // high with padding 5 and line height 12, three lines get width 0, two and one get the same
    // width, so g is 2.
    for (int n = maxLines; n >= 1; --n) {
        const double w = cachedWidth(cache, index, request.zone, direction, m * n);
        if (first || w > widest) g = n, widest = w, first = false;
    }
    // At least two font sizes wide, so a zone with no room still shows something; the block may
    // then overrun it and take the fallback spot.
    const double limit = std::max(widest, 2 * size);
    auto width = [&](std::string_view text) { return measurer->width(text, size); };

    std::vector<std::string> lines;
    std::string line;
    for (std::string_view character : Graphemes::split(request.text)) {
        std::string longer = line + std::string(character);
        // An empty line accepts its first character even when too wide, so no blank line is pushed
        // ahead of it.
        if (line.empty() || width(longer) <= limit) {
            line = std::move(longer);
        } else {
            lines.push_back(Unicode::trimWhitespace(line));
            line = character;
        }
    }
    if (!line.empty()) lines.push_back(Unicode::trimWhitespace(line));

    const bool cut = static_cast<int>(lines.size()) > g;
    if (cut) {
        lines.resize(g);
        std::string& last = lines.back();
        // Whole graphemes are dropped until the ellipsis fits too; if none survive, the ellipsis
        // stands alone.
        while (!last.empty() && width(last + std::string(ellipsis)) > limit) {
            auto characters = Graphemes::split(last);
            last.resize(last.size() - characters.back().size());
        }
        last += ellipsis;
    }

    double wide = 0;
    for (const std::string& l : lines) wide = std::max(wide, width(l));
    // A single character can be wider than the limit, so the block's width is capped.
    const Size block{std::min(wide, limit), m * static_cast<double>(lines.size())};
    const Spot spot = locate(block, request.zone, direction).value_or(fallbackSpot(request.zone, direction));

    LabelPlacement p;
    p.center = spot.center, p.radius = spot.radius, p.rotation = spot.rotation;
    p.direction = direction;
    p.lines = std::move(lines);
    p.fontSize = size, p.captionSize = std::max(size * 0.8, 9.0), p.iconSize = 0, p.lineHeight = m;
    p.block = block;
    p.truncated = cut;
    return p;
}

LabelFit LabelFitter::fit(const std::vector<LabelRequest>& requests) const {
    const std::vector<double> all = sizes();
    if (requests.empty()) return {all.front(), FittedDirection::straight, {}};
    WidthCache cache;

    // Rectangles ignore the direction, so the other two would only repeat the same failed
    // attempts.
    const bool allRects =
        std::all_of(requests.begin(), requests.end(), [](const LabelRequest& r) { return r.zone.asRect(); });
    std::vector<FittedDirection> directions{FittedDirection::straight};
    if (!allRects) directions.insert(directions.end(), {FittedDirection::outward, FittedDirection::arc});
    const bool anyAutoIcon = std::any_of(requests.begin(), requests.end(),
                                         [](const LabelRequest& r) { return r.show == LabelShow::auto_ && r.hasIcon; });
    const std::vector<bool> iconModes = anyAutoIcon ? std::vector<bool>{true, false} : std::vector<bool>{false};
    std::vector<double> large, small;
    // The tiers put size 11 and up ahead of everything smaller: 11 outward beats 10 straight.
    // Within a tier, icons outrank size, so 11 with icons beats 13 without them.
    for (double s : all) (s >= 11 ? large : small).push_back(s);

    // "메타데이 / 터 지우기" reads worse than the same label set any other way: labels with spaces
    // are first fitted breaking only there, in the same order of tiers, directions, icons and
    // sizes, and a word is broken between its characters only when no such fit exists.
    const bool anySpace = std::any_of(requests.begin(), requests.end(), [](const LabelRequest& r) {
        return r.text.find(' ') != std::string::npos;
    });
    const std::vector<bool> wordModes = anySpace ? std::vector<bool>{true, false} : std::vector<bool>{false};

    for (bool keepWords : wordModes) {
        for (const std::vector<double>* tier : {&large, &small}) {
            for (FittedDirection direction : directions) {
                for (bool icons : iconModes) {
                    for (double size : *tier) {
                        std::vector<LabelPlacement> placements;
                        for (std::size_t i = 0; i < requests.size(); ++i) {
                            auto p = place(requests[i], static_cast<int>(i), size, direction, icons, cache, keepWords);
                            // One label that does not fit rules out the combination for all; the
                            // short list then fails the count check below.
                            if (!p) break;
                            placements.push_back(std::move(*p));
                        }
                        if (placements.size() == requests.size()) return {size, direction, std::move(placements)};
                    }
                }
            }
        }
    }

    // Nothing fits everywhere: the direction that seats the most labels, the rest forced in.
    FittedDirection best = directions.front();
    std::size_t bestCount = 0;
    for (FittedDirection direction : directions) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (place(requests[i], static_cast<int>(i), floor, direction, false, cache)) ++count;
        // The strict comparison lets the earlier direction win a tie, so straight stays when
        // nothing can be seated at all.
        if (count > bestCount) best = direction, bestCount = count;
    }
    LabelFit result{floor, best, {}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const int index = static_cast<int>(i);
        // Labels that fit keep their normal placement, captions included; only the others are
        // forced, at the same size and direction.
        auto p = place(requests[i], index, floor, best, false, cache);
        result.placements.push_back(p ? std::move(*p) : forced(requests[i], index, floor, best, cache));
    }
    return result;
}

} // namespace KestCore::MenuKit
