/*
 * Turns SVG attribute text into doubles, lengths in user units, matrices and VectorPath outlines.
 * Numbers are read through a NumberScanner: next() marks out one number by its grammar and gives
 * the slice to convert(), while numbers(), completeNumber() and parsePath() decide what may stand
 * around it. length() builds on completeNumber(), transform() on numbers(), and shape() picks
 * among length(), numbers() and parsePath() by element name. Text that does not read gives an
 * empty optional, a default, or whatever was read before it.
 */
#include "KestCore/Engines/Visual/Vector/Scene/SVGGeometry.hpp"

#include "KestCore/Platform/Text/Regex.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace KestCore::SVG {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// from_chars leaves a value out of the double's range unset; such a text
// reads as an infinity or a zero of its sign, as the conversion of the
// documents' authors would have it.
double outOfRange(std::string_view text) {
    // Only the decimal position of the leading digit is worked out, which is enough for values
    // this far out of range. "1e400" gives 1 + 400 = 401 and so infinity; "0.001e-400" gives -2 -
    // 400 = -402 and so zero.
    const bool negative = !text.empty() && text.front() == '-';
    long magnitude = 0; // decimal position of the first significant digit
    bool seenPoint = false, seenDigit = false;
    std::size_t i = 0;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == '.' || text[i] == '+' || text[i] == '-'); ++i) {
        const char c = text[i];
        if (c == '.') seenPoint = true;
        else if (isDigit(c)) {
            if (c != '0') seenDigit = true;
            if (!seenPoint && seenDigit) ++magnitude;
            if (seenPoint && !seenDigit) --magnitude;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
        long exponent = 0;
        // The cap keeps a very long exponent from overflowing the long.
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000L);
        magnitude += minus ? -exponent : exponent;
    }
    const double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

// Expects a slice that next() has already checked, so a value out of range is the one error dealt
// with. from_chars refuses a leading plus, hence the strip.
double convert(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) return outOfRange(text);
    return value;
}

struct Unit {
    std::string_view suffix;
    double factor;
};

// Pixels per unit at 96 to the inch: pt is 96 / 72, cm is 96 / 2.54. The em and ex factors are
// fixed, whatever the element's font size.
constexpr Unit units[] = {
    {"px", 1},
    {"pt", 1.3333333333333333},
    {"pc", 16},
    {"in", 96},
    {"cm", 37.79527559055118},
    {"mm", 3.7795275590551185},
    {"em", 16},
    {"ex", 8},
};

constexpr double pi = 3.141592653589793;

Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point reflected(Point p, Point about) { return {2 * about.x - p.x, 2 * about.y - p.y}; }

// One arc flag: "0" or "1", separators before it allowed, none needed after.
std::optional<bool> flag(NumberScanner& scanner) {
    scanner.skipSeparators();
    const char c = scanner.peek();
    // A flag is one character, not a number: in "0110" two calls read 0 and 1 and leave "10" for
    // the x coordinate. On failure the scanner stays at the offending character.
    if (c != '0' && c != '1') return std::nullopt;
    scanner.advance();
    return c == '1';
}

// Converts an arc given by its end points into a centre, a start angle and a signed sweep, then
// appends it as a piece of the unit circle seen through a matrix. The middle steps use a frame
// centred on the chord's midpoint and turned with the ellipse, so its axes lie along x and y.
void appendArc(VectorPath& path, Point from, double rx, double ry, double degrees, bool large, bool sweep,
               Point to) {
    if (from == to) return;
    if (rx == 0 || ry == 0 || std::isnan(rx) || std::isnan(ry)) {
        if (!path.empty()) path.lineTo(to);
        return;
    }
    const double phi = degrees * pi / 180;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
    const double x1 = cs * dx + sn * dy;
    const double y1 = cs * dy - sn * dx;
    // Above 1 the ellipse is too small to reach both ends, and growing the radii by the root makes
    // it just fit. A chord of 10 with radii 3 gives 25 / 9, and the radii become 5.
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    // Rounding can push the numerator slightly below zero when the radii just fit, so it is held
    // at zero before the root.
    double coef =
        denominator == 0 ? 0 : std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / denominator));
    // Two ellipses can pass through both ends; the sign picks the centre that the two flags call
    // for.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry;
    const double cyp = -coef * ry * x1 / rx;
    const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
    const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
    const double theta = std::atan2(uy, ux);
    // The cross and dot products give the signed angle from start to end, between -pi and pi. A
    // full turn is then added or taken away so that its sign agrees with sweep: -pi/2 with sweep
    // set becomes 3pi/2.
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (sweep && delta < 0) delta += 6.283185307179586;
    if (!sweep && delta > 0) delta -= 6.283185307179586;
    const double cx = (from.x + to.x) / 2 + cs * cxp - sn * cyp;
    const double cy = (from.y + to.y) / 2 + sn * cxp + cs * cyp;
    path.addUnitArc(theta, delta, Affine{cs * rx, sn * rx, -sn * ry, cs * ry, cx, cy});
}

double lengthOr(const Properties& p, std::string_view name, double relative, double fallback) {
    return length(p.find(name), relative).value_or(fallback);
}

} // namespace

// The pointer leads into entries_, so a later set() may leave it dangling or change the text
// behind it.
const std::string* Properties::find(std::string_view name) const {
    for (const auto& [key, value] : entries_)
        if (key == name) return &value;
    return nullptr;
}

void Properties::set(std::string_view name, std::string value) {
    for (auto& [key, old] : entries_)
        if (key == name) {
            old = std::move(value);
            return;
        }
    entries_.emplace_back(std::string(name), std::move(value));
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

void NumberScanner::skipSeparators() {
    while (at_ < text_.size() && isSeparator(text_[at_])) ++at_;
}

// Finds the end of the longest number first and converts that slice, so numbers may touch:
// "1.5.5-2" reads as 1.5, .5 and -2.
std::optional<double> NumberScanner::next() {
    skipSeparators();
    const std::size_t start = at_, n = text_.size();
    std::size_t i = at_;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
    const bool digitFirst = i < n && isDigit(text_[i]);
    const bool pointFirst = i + 1 < n && text_[i] == '.' && isDigit(text_[i + 1]);
    if (!digitFirst && !pointFirst) return std::nullopt;
    while (i < n && isDigit(text_[i])) ++i;
    if (i < n && text_[i] == '.') {
        ++i;
        while (i < n && isDigit(text_[i])) ++i;
    }
    // An exponent counts only with a digit in it. Otherwise the number ends before the e, so "2em"
    // reads 2 and leaves "em".
    if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text_[j] == '+' || text_[j] == '-')) ++j;
        if (j < n && isDigit(text_[j])) {
            while (j < n && isDigit(text_[j])) ++j;
            i = j;
        }
    }
    at_ = i;
    return convert(text_.substr(start, i - start));
}

std::vector<double> numbers(std::string_view text) {
    std::vector<double> out;
    NumberScanner scanner(text);
    while (auto value = scanner.next()) out.push_back(*value);
    return out;
}

std::optional<double> completeNumber(std::string_view text) {
    // next() would skip leading separators, so they are ruled out first; trailing ones show up as
    // a position short of the end.
    if (text.empty() || NumberScanner::isSeparator(text.front())) return std::nullopt;
    NumberScanner scanner(text);
    auto value = scanner.next();
    if (!value || scanner.position() != text.size()) return std::nullopt;
    return value;
}

std::optional<double> length(const std::string* text, double relative) {
    if (!text) return std::nullopt;
    return length(std::string_view(*text), relative);
}

std::optional<double> length(std::string_view text, double relative) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    if (text.back() == '%') {
        auto value = completeNumber(text.substr(0, text.size() - 1));
        if (!value) return std::nullopt;
        return relative * *value / 100;
    }
    // A bare number is already in user units. Only the suffix is cut off, so "5 px" leaves "5 ",
    // which completeNumber() refuses.
    double factor = 1;
    for (const auto& unit : units)
        if (text.ends_with(unit.suffix)) {
            text.remove_suffix(unit.suffix.size());
            factor = unit.factor;
            break;
        }
    auto value = completeNumber(text);
    if (!value) return std::nullopt;
    return *value * factor;
}

// Each item goes inside the ones before it, so the rightmost acts on a point first: "translate(10)
// scale(2)" takes x = 1 to 2 and then to 12. Text between recognised items is passed over.
Affine transform(std::string_view text) {
    static const std::optional<Regex> pattern =
        Regex::compile(R"((matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\))");
    Affine composed;
    if (!pattern || text.empty()) return composed;
    auto matches = pattern->findAll(text);
    if (!matches) return composed;
    for (const auto& match : *matches) {
        if (match.groups.size() < 3 || !match.groups[1] || !match.groups[2]) continue;
        const std::string_view name = *match.groups[1];
        const auto v = numbers(*match.groups[2]);
        Affine item;
        if (name == "matrix") {
            if (v.size() == 6) item = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (v.empty()) {
        } else if (name == "translate") {
            item = Affine::translation(v[0], v.size() > 1 ? v[1] : 0);
        } else if (name == "scale") {
            item = Affine::scaling(v[0], v.size() > 1 ? v[1] : v[0]);
        } else if (name == "rotate") {
            item = Affine::rotation(v[0] * pi / 180);
            // With a centre, the point moves to the origin, turns and moves back. Given only two
            // values, the turn is about the origin.
            if (v.size() >= 3)
                item = Affine::translation(v[1], v[2]).after(item.after(Affine::translation(-v[1], -v[2])));
        } else if (name == "skewX") {
            item = {1, 0, std::tan(v[0] * pi / 180), 1, 0, 0};
        } else if (name == "skewY") {
            item = {1, std::tan(v[0] * pi / 180), 0, 1, 0, 0};
        }
        composed = composed.after(item);
    }
    return composed;
}

// Each round takes a command letter, or repeats the last one, reads its operands through the
// scanner and appends to the path. Operands are read in full before the path or the current point
// changes, so a broken command adds nothing and what came before it stays.
void parsePath(std::string_view data, VectorPath& path) {
    NumberScanner s(data);
    Point current, start, lastCubic, lastQuad;
    bool wasCubic = false, wasQuad = false;
    char previous = 0;
    std::size_t count = 0;
    while (true) {
        s.skipSeparators();
        if (s.atEnd() || count >= maxPathCommands) return;
        const char c = s.peek();
        char command;
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && c != 'e' && c != 'E') {
            command = c;
            s.advance();
        } else {
            // Extra pairs after a move are lines: "M0 0 10 0 10 10" is one move and two lines.
            // After a close nothing repeats, so a number there ends the data.
            if (previous == 0 || previous == 'Z' || previous == 'z') return;
            command = previous == 'M' ? 'L' : previous == 'm' ? 'l' : previous;
        }
        ++count;
        const bool relative = command >= 'a' && command <= 'z';
        // Copied before current changes, so every point of a relative curve counts from where the
        // command began.
        const Point origin = relative ? current : Point{};
        // Reads `count` numbers or gives up on the whole command.
        double v[7];
        auto read = [&](int want, int at = 0) {
            for (int i = at; i < at + want; ++i) {
                auto value = s.next();
                if (!value) return false;
                v[i] = *value;
            }
            return true;
        };
        auto point = [&](int at) { return plus(origin, {v[at], v[at + 1]}); };
        bool cubic = false, quad = false;
        switch (command) {
        case 'M':
        case 'm': {
            if (!read(2)) return;
            current = start = point(0);
            path.moveTo(current);
            break;
        }
        case 'L':
        case 'l': {
            if (!read(2)) return;
            // A line with no move before it opens a subpath at the current point. H, V and the
            // Bézier commands draw nothing on an empty path but still move the current point.
            if (path.empty()) path.moveTo(current);
            current = point(0);
            path.lineTo(current);
            break;
        }
        case 'H':
        case 'h': {
            if (!read(1)) return;
            current = {origin.x + v[0], current.y};
            if (!path.empty()) path.lineTo(current);
            break;
        }
        case 'V':
        case 'v': {
            if (!read(1)) return;
            current = {current.x, origin.y + v[0]};
            if (!path.empty()) path.lineTo(current);
            break;
        }
        case 'C':
        case 'c': {
            if (!read(6)) return;
            lastCubic = point(2);
            current = point(4);
            if (!path.empty()) path.cubicTo(point(0), lastCubic, current);
            cubic = true;
            break;
        }
        case 'S':
        case 's': {
            if (!read(4)) return;
            // Must be worked out before current moves, since the mirror is the join of the two
            // curves: a control point (8, 4) about (10, 0) gives (12, -4).
            const Point first = wasCubic ? reflected(lastCubic, current) : current;
            lastCubic = point(0);
            current = point(2);
            if (!path.empty()) path.cubicTo(first, lastCubic, current);
            cubic = true;
            break;
        }
        case 'Q':
        case 'q': {
            if (!read(4)) return;
            lastQuad = point(0);
            current = point(2);
            if (!path.empty()) path.quadTo(lastQuad, current);
            quad = true;
            break;
        }
        case 'T':
        case 't': {
            if (!read(2)) return;
            // The derived control point is stored, so a run of T commands keeps mirroring from one
            // to the next.
            lastQuad = wasQuad ? reflected(lastQuad, current) : current;
            current = point(0);
            if (!path.empty()) path.quadTo(lastQuad, current);
            quad = true;
            break;
        }
        case 'A':
        case 'a': {
            if (!read(3)) return;
            auto large = flag(s);
            if (!large) return;
            auto sweep = flag(s);
            if (!sweep) return;
            if (!read(2, 3)) return;
            const Point to = point(3);
            appendArc(path, current, v[0], v[1], v[2], *large, *sweep, to);
            current = to;
            break;
        }
        case 'Z':
        case 'z': {
            path.close();
            current = start;
            break;
        }
        default: return;
        }
        // These hold for one round only, so S and T mirror a control point only when a curve of
        // their own kind came directly before.
        wasCubic = cubic;
        wasQuad = quad;
        previous = command;
    }
}

// Percentages count against the viewBox only for a rect's width and height; the other lengths pass
// a relative of 0, so theirs come out as 0. The size tests are negated so that NaN is turned away
// too.
std::optional<VectorPath> shape(std::string_view name, const Properties& p, const Rect& viewBox) {
    VectorPath path;
    if (name == "rect") {
        const double width = lengthOr(p, "width", viewBox.size.width, 0);
        const double height = lengthOr(p, "height", viewBox.size.height, 0);
        if (!(width > 0 && height > 0)) return std::nullopt;
        const Rect box{lengthOr(p, "x", 0, 0), lengthOr(p, "y", 0, 0), width, height};
        auto rx = length(p.find("rx"), 0);
        auto ry = length(p.find("ry"), 0);
        if (rx || ry) {
            // A single radius serves both axes, and each is held to half its side: rx = 8 on a
            // width of 10 becomes 5.
            const double cornerX = rx ? *rx : *ry;
            const double cornerY = ry ? *ry : *rx;
            if (cornerX > 0 && cornerY > 0) {
                path.addRoundedRect(box, std::min(width / 2, cornerX), std::min(height / 2, cornerY));
                return path;
            }
        }
        path.addRect(box);
    } else if (name == "circle") {
        auto r = length(p.find("r"), 0);
        if (!r || !(*r > 0)) return std::nullopt;
        const double cx = lengthOr(p, "cx", 0, 0), cy = lengthOr(p, "cy", 0, 0);
        path.addEllipse({cx - *r, cy - *r, 2 * *r, 2 * *r});
    } else if (name == "ellipse") {
        const double rx = lengthOr(p, "rx", 0, 0);
        auto ry = length(p.find("ry"), 0);
        if (!ry || !(rx > 0 && *ry > 0)) return std::nullopt;
        const double cx = lengthOr(p, "cx", 0, 0), cy = lengthOr(p, "cy", 0, 0);
        path.addEllipse({cx - rx, cy - *ry, 2 * rx, 2 * *ry});
    } else if (name == "line") {
        path.moveTo({lengthOr(p, "x1", 0, 0), lengthOr(p, "y1", 0, 0)});
        path.lineTo({lengthOr(p, "x2", 0, 0), lengthOr(p, "y2", 0, 0)});
    } else if (name == "polyline" || name == "polygon") {
        const std::string* points = p.find("points");
        const auto v = points ? numbers(*points) : std::vector<double>{};
        // Two points are the least, and an odd number at the end is dropped.
        if (v.size() < 4) return std::nullopt;
        path.moveTo({v[0], v[1]});
        for (std::size_t i = 2; i + 1 < v.size(); i += 2) path.lineTo({v[i], v[i + 1]});
        if (name == "polygon") path.close();
    } else if (name == "path") {
        const std::string* d = p.find("d");
        if (!d) return std::nullopt;
        parsePath(*d, path);
    } else {
        return std::nullopt;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

} // namespace KestCore::SVG
