/*
 * Loads an SVG document into a flat list of items with resolved paint and opacity, and can flatten
 * their outlines into polylines. The constructor parses the XML, has Loader index the ids, settles
 * the size and viewBox, and then walks the tree. That order matters: references may point forward
 * in the document, and percentages need the viewBox. During the walk style, matrix and opacity
 * pass down as arguments, while the counters in Loader and the scene's cutShort flag are shared
 * and bound the total work.
 */
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <unordered_map>

namespace KestCore {

using namespace SVG;

namespace {

std::string localName(const Xml::Node& node) {
    if (auto name = node.localName()) return *name;
    return node.qualifiedName();
}

// Prefixes are dropped, so "xlink:href" and "href" share one entry and the later one wins. The
// style attribute is applied last, once all the plain attributes are in the map.
Properties attributes(const Xml::Node& node) {
    Properties map;
    for (auto& attribute : node.attributes())
        map.set(attribute.localName ? *attribute.localName : attribute.qualifiedName, std::move(attribute.value));
    applyStyleAttribute(map);
    return map;
}

template <typename Visit> void forEachChildElement(const Xml::Node& node, Visit visit) {
    for (Xml::Node child = node.firstChild(); child; child = child.next())
        if (child.isElement()) visit(child);
}

// Whitespace, ASCII and the Unicode spaces, as one UTF-8 sequence's length.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == ' ' || (b >= 9 && b <= 13)) return 1;
    // Reads past the end give 0, which matches no continuation byte, so a sequence cut off at the
    // end is not taken for a space.
    auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (b == 0xC2 && (at(1) == 0xA0 || at(1) == 0x85)) return 2;
    if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
    if (b == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;
    if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
    if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
    return 0;
}

// A run of spaces is only noted and is written out when another character follows, so both ends
// come out bare: "  a \n b " becomes "a b".
std::string collapsed(std::string_view text) {
    std::string out;
    bool pending = false;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = spaceAt(text, i)) {
            pending = !out.empty();
            i += n;
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        // Copying byte by byte keeps UTF-8 intact, because spaceAt() matches only ASCII or a lead
        // byte and never starts inside a character.
        out += text[i++];
    }
    return out;
}

// The character data below an element, at any depth, in document order.
// Entity references are not followed: their text lives in the declaration.
std::string gather(const Xml::Node& element) {
    std::string out;
    // Walks by links instead of recursion, so deep nesting costs no stack.
    Xml::Node node = element.firstChild();
    while (node) {
        const auto kind = node.kind();
        if (kind == Xml::NodeKind::text || kind == Xml::NodeKind::cdata) out += node.text();
        if (kind == Xml::NodeKind::element && node.firstChild()) {
            node = node.firstChild();
            continue;
        }
        // Climbs until some ancestor has a next sibling. Meeting the element itself ends the walk
        // before its own siblings are read.
        while (node && !node.next()) {
            node = node.parent();
            if (node == element) return out;
        }
        if (node) node = node.next();
    }
    return out;
}

std::string_view stripped(std::string_view text, std::string_view characters) {
    while (!text.empty() && characters.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

} // namespace

// The state of one load, writing its results into scene. The constructor fills it by position, so
// the order of the fields must match that list.
struct SVGScene::Loader {
    SVGScene& scene;
    std::unordered_map<std::string, Xml::Node> ids;
    // Nesting of walk() at the moment, with jumps through `use` included; visits and work, by
    // contrast, only grow.
    int depth = 0;
    std::size_t visits = 0;
    // Elements visited, outline commands and text bytes taken in.
    std::size_t work = 0;
    std::size_t budget = maxVisits;
    // Opacity is part of the key because it is multiplied into the stop colours. Null results are
    // kept too, so a bad id is resolved once per opacity.
    std::map<std::pair<std::string, double>, std::shared_ptr<const Gradient>> gradients;

    // Visits root and all elements below it in document order, without recursion. When an id
    // occurs twice, the later element wins.
    void collectIDs(const Xml::Node& root) {
        Xml::Node node = root;
        while (node) {
            if (auto id = node.attribute("id")) ids.insert_or_assign(*id, node);
            Xml::Node child = node.firstChild();
            while (child && !child.isElement()) child = child.next();
            if (child) {
                node = child;
                continue;
            }
            // With no child element left, climbs to the nearest ancestor that has a following
            // element; arriving back at root ends the search.
            while (node && node != root) {
                Xml::Node sibling = node.next();
                while (sibling && !sibling.isElement()) sibling = sibling.next();
                if (sibling) {
                    node = sibling;
                    break;
                }
                node = node.parent();
            }
            if (node == root) return;
        }
    }

    std::shared_ptr<const Gradient> gradient(const std::string& id, double opacity) {
        const auto key = std::make_pair(id, opacity);
        if (auto found = gradients.find(key); found != gradients.end()) return found->second;
        auto made = makeGradient(id, opacity);
        gradients.emplace(key, made);
        return made;
    }

    // Follows href links from the named gradient into a chain, then fills each property from the
    // first element in the chain that has it. Null means the id is unknown, names no gradient, or
    // leads to no usable stop.
    std::shared_ptr<const Gradient> makeGradient(const std::string& id, double opacity) {
        auto found = ids.find(id);
        if (found == ids.end()) return nullptr;
        const std::string name = localName(found->second);
        if (name != "linearGradient" && name != "radialGradient") return nullptr;
        auto g = std::make_shared<Gradient>();
        g->linear = name == "linearGradient";
        std::vector<Xml::Node> chain{found->second};
        std::vector<Properties> maps{attributes(found->second)};
        // The length limit and the search for repeats both end the chain: a pointing to b and b
        // back to a gives just those two.
        while (chain.size() < 8) {
            const std::string* href = maps.back().find("href");
            if (!href) break;
            std::string_view ref = *href;
            while (!ref.empty() && ref.front() == '#') ref.remove_prefix(1);
            auto next = ids.find(std::string(ref));
            if (next == ids.end() || std::find(chain.begin(), chain.end(), next->second) != chain.end()) break;
            chain.push_back(next->second);
            maps.push_back(attributes(next->second));
        }
        auto lookup = [&](std::string_view attribute) -> const std::string* {
            for (const auto& map : maps)
                if (const std::string* v = map.find(attribute)) return v;
            return nullptr;
        };
        // Stops come from one element only, the first in the chain with any stop child; they are
        // never merged.
        for (const auto& element : chain) {
            bool any = false;
            forEachChildElement(element, [&](const Xml::Node& stop) {
                if (localName(stop) != "stop") return;
                any = true;
                const Properties p = attributes(stop);
                double offset = 0;
                if (const std::string* text = p.find("offset")) {
                    std::string digits = *text;
                    std::erase(digits, '%');
                    offset = completeNumber(digits).value_or(0);
                    // "50%" has become 50 by now and ends as 0.5. The clamp below then brings
                    // "150%" to 1.
                    if (text->ends_with('%')) offset /= 100;
                }
                offset = std::isnan(offset) ? 1 : std::clamp(offset, 0.0, 1.0);
                double stopOpacity = 1;
                if (const std::string* text = p.find("stop-opacity")) stopOpacity = completeNumber(*text).value_or(1);
                const std::string* stopColour = p.find("stop-color");
                // The two opacities multiply: 0.5 on the shape and 0.5 on the stop give 0.25. A
                // colour that does not read drops the stop.
                if (auto c = color(stopColour ? *stopColour : "black", "black", opacity * stopOpacity))
                    g->stops.emplace_back(offset, *c);
            });
            if (any) break;
        }
        if (g->stops.empty()) return nullptr;
        const std::string* units = lookup("gradientUnits");
        g->userSpace = units && *units == "userSpaceOnUse";
        if (const std::string* t = lookup("gradientTransform")) g->transform = SVG::transform(*t);
        const Rect& vb = scene.viewBox;
        // The default depends on the coordinate space, so userSpace must be set before the first
        // call. In box space a percentage becomes a plain fraction, 25% giving 0.25.
        auto coordinate = [&](std::string_view attribute, double userDefault, double boxDefault) {
            const double fallback = g->userSpace ? userDefault : boxDefault;
            const std::string* v = lookup(attribute);
            if (!v) return fallback;
            if (v->ends_with('%')) {
                const double fraction = completeNumber(std::string_view(*v).substr(0, v->size() - 1)).value_or(0) / 100;
                return fraction * (g->userSpace ? vb.size.width : 1);
            }
            return length(*v, 1).value_or(fallback);
        };
        if (g->linear) {
            g->p1 = {coordinate("x1", 0, 0), coordinate("y1", 0, 0)};
            g->p2 = {coordinate("x2", vb.size.width, 1), coordinate("y2", 0, 0)};
        } else {
            g->p1 = {coordinate("cx", vb.origin.x + vb.size.width / 2, 0.5), coordinate("cy", vb.origin.y + vb.size.height / 2, 0.5)};
            g->p2 = g->p1;
            g->r = coordinate("r", vb.size.width * 0.5, 0.5);
        }
        return g;
    }

    // An empty result means nothing is painted. A url() reference tries the gradient first and
    // turns to the colour written after the bracket, as in "url(#a) red", only when the gradient
    // is null. Without a closing bracket the rest of the text is the id and there is no fallback.
    std::optional<Paint> paint(std::string_view text, const Style& style, double opacity) {
        text = trimmed(text);
        if (text == "none" || text == "transparent") return std::nullopt;
        if (text.starts_with("url(")) {
            const auto close = text.find(')');
            std::string_view id = text.substr(4, close == std::string_view::npos ? std::string_view::npos : close - 4);
            id = stripped(id, "#'\" ");
            if (auto g = gradient(std::string(id), opacity)) return Paint{std::nullopt, std::move(g)};
            if (close == std::string_view::npos) return std::nullopt;
            const auto fallback = trimmed(text.substr(close + 1));
            if (fallback.empty()) return std::nullopt;
            if (auto c = color(fallback, style.color, opacity)) return Paint{c, nullptr};
            return std::nullopt;
        }
        if (text == "currentColor") text = style.color;
        if (auto c = color(text, style.color, opacity)) return Paint{c, nullptr};
        return std::nullopt;
    }

    void walkChildren(const Xml::Node& node, const Style& style, const Affine& ctm, double opacity) {
        forEachChildElement(node, [&](const Xml::Node& child) { walk(child, style, ctm, false, opacity); });
    }

    // Handles one element: checks the limits, combines its style, matrix and opacity with the
    // inherited ones, then adds an item or goes on to its children. A `use` walks its target from
    // here, so the target inherits from the place of use and one element may yield several items.
    void walk(const Xml::Node& e, const Style& parent, const Affine& ctm, bool isRoot, double inherited) {
        ++depth;
        // Lowers depth on every way out, early returns included.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth};
        // The depth limit also ends references that lead back to themselves through other
        // elements, since every round trip passes through here.
        if (depth > maxDepth || scene.items.size() >= maxItems) return;
        // Counting visits bounds references that multiply, where a few nested `use` elements would
        // expand into very many. Once cutShort is set, the rest of the walk returns at this line.
        if (scene.cutShort || ++visits > maxVisits || ++work > budget) {
            scene.cutShort = true;
            return;
        }
        const Properties map = attributes(e);
        const Style style = inherit(parent, map);
        // Skips the whole subtree, since the children are reached only from below.
        if (!style.visible) return;
        Affine m = ctm;
        // The element's own transform acts first, then those of its ancestors.
        if (const std::string* t = map.find("transform")) m = ctm.after(SVG::transform(*t));
        const double opacity = inherited * style.opacity;
        // Names without a branch, such as defs or symbol, draw nothing and their children are not
        // walked; what they hold is reached only through a reference.
        const std::string name = localName(e);
        auto offset = [&](const Affine& base) {
            return base.after(
                Affine::translation(length(map.find("x"), 0).value_or(0), length(map.find("y"), 0).value_or(0)));
        };
        if (name == "svg") {
            walkChildren(e, style, isRoot ? m : offset(m), opacity);
        } else if (name == "g" || name == "a" || name == "switch") {
            walkChildren(e, style, m, opacity);
        } else if (name == "use") {
            const std::string* href = map.find("href");
            const std::string_view ref = href ? stripped(*href, "#") : std::string_view();
            if (ref.empty()) return;
            auto target = ids.find(std::string(ref));
            // A direct reference to itself is skipped here; longer loops run into the depth limit.
            if (target == ids.end() || target->second == e) return;
            const Affine placed = offset(m);
            if (localName(target->second) == "symbol") walkChildren(target->second, style, placed, opacity);
            else walk(target->second, style, placed, false, opacity);
        } else if (name == "text") {
            addText(e, map, style, m, opacity);
        } else if (name == "rect" || name == "circle" || name == "ellipse" || name == "line" || name == "polyline" ||
                   name == "polygon" || name == "path") {
            addShape(name, map, style, m, opacity);
        }
    }

    // The amount is charged even when it goes over the budget, and after that every call answers
    // false, however small its amount.
    bool take(std::size_t amount) {
        work += amount;
        if (work > budget) scene.cutShort = true;
        return !scene.cutShort;
    }

    void addText(const Xml::Node& e, const Properties& map, const Style& style, const Affine& m, double opacity) {
        std::string string = collapsed(gather(e));
        if (string.empty()) return;
        if (!take(string.size())) return;
        // Only the first number of an x or y list is used; a missing or unreadable one counts as
        // 0.
        auto first = [&](std::string_view name) {
            const std::string* v = map.find(name);
            if (!v) return 0.0;
            NumberScanner scanner(*v);
            return scanner.next().value_or(0);
        };
        Item item;
        item.fill = paint(style.fill, style, style.fillOpacity);
        item.opacity = opacity;
        // Text keeps the matrix beside its untransformed position, whereas addShape() applies the
        // matrix to the outline itself.
        item.text = Text{std::move(string), {first("x"), first("y")}, style.fontSize, style.anchor, m,
                         style.fontFamilies, style.fontWeight, style.fontSlant};
        scene.items.push_back(std::move(item));
    }

    void addShape(const std::string& name, const Properties& map, const Style& style, const Affine& m, double opacity) {
        auto outline = shape(name, map, scene.viewBox);
        if (!outline) return;
        if (!take(outline->size())) return;
        Item item;
        item.path = std::move(*outline);
        item.path.transform(m);
        item.fill = paint(style.fill, style, style.fillOpacity);
        item.stroke = paint(style.stroke, style, style.strokeOpacity);
        item.evenOdd = style.fillRule == "evenodd";
        const double det = m.determinant();
        // One factor stands for the whole matrix, the root of its area scale: scaling by 2 and 8
        // gives a determinant of 16 and a factor of 4. It applies to the stroke width and the
        // dashes alike.
        const double s = (det == 0 || std::isnan(det)) ? 1 : std::sqrt(std::abs(det));
        item.strokeWidth = s * style.strokeWidth;
        item.cap = style.cap == "round" ? Cap::round : style.cap == "square" ? Cap::square : Cap::butt;
        item.join = style.join == "round" ? Join::round : style.join == "bevel" ? Join::bevel : Join::miter;
        if (style.dash != "none")
            for (double v : numbers(style.dash)) item.dash.push_back(v * s);
        item.opacity = opacity;
        scene.items.push_back(std::move(item));
    }
};

SVGScene::SVGScene(std::string_view data) {
    std::optional<Xml::Document> document;
    try {
        document.emplace(Xml::Document::parse(data, Xml::Options{.leaveExternalEntitiesUnread = true}));
    } catch (const Xml::XmlError&) {
        // A path longer than the parser's 10 MB for one value reads again
        // when the document declares no entities.
        if (data.size() <= 10'000'000) throw VisualError(unreadableText);
        // The size limits are lifted only together with a refusal of the internal subset, so no
        // entity declared there can expand without them.
        try {
            document.emplace(Xml::Document::parse(
                data, Xml::Options{.profile = Xml::Profile::safe, .refuseInternalSubset = true, .hugeText = true}));
        } catch (const Xml::XmlError&) {
            throw VisualError(unreadableText);
        }
    }
    const Xml::Node root = document->root();
    if (!root || localName(root) != "svg") throw VisualError(unreadableText);
    Loader loader{*this, {}, 0, 0, 0, workBudget(data.size()), {}};
    // Must run before walk(), because a `use` or a gradient may name an element further down.
    loader.collectIDs(root);

    const auto box = root.attribute("viewBox");
    const std::vector<double> v = box ? numbers(*box) : std::vector<double>{};
    const bool four = v.size() == 4;
    const bool valid = four && v[2] > 0 && v[3] > 0;
    // The second argument is the base for percentages: width="50%" with a viewBox 200 wide gives
    // 100. A missing attribute reads as empty text and so as no length.
    const auto w = length(root.attribute("width").value_or(""), four ? v[2] : 300);
    const auto h = length(root.attribute("height").value_or(""), four ? v[3] : 150);
    if (valid) {
        // With one side given, the other follows the viewBox's proportions: 200 by 100 with a
        // width of 50 gives a height of 100 * 50 / 200 = 25.
        if (w && h) width = *w, height = *h;
        else if (w) width = *w, height = v[3] * *w / v[2];
        else if (h) width = v[2] * *h / v[3], height = *h;
        else width = v[2], height = v[3];
        viewBox = {v[0], v[1], v[2], v[3]};
    } else {
        width = w.value_or(300);
        height = h.value_or(150);
        viewBox = {0, 0, width, height};
    }
    // Written as a negated range so that NaN fails it too.
    if (!(width > 0 && width < 1'000'000 && height > 0 && height < 1'000'000)) throw VisualError(badSizeText);
    loader.walk(root, Style{}, Affine{}, true, 1);
}

// Turns each outline into runs of straight segments, one per subpath; text items are left out. The
// points are already in scene coordinates, since addShape() transformed the path.
std::vector<SVGScene::Polyline> SVGScene::polylines(double tolerance) const {
    // Aimed-at length of one piece: a tolerance of 0.1 gives 0.8, and very small tolerances stop
    // at 0.5.
    const double step = std::max(8 * tolerance, 0.5);
    std::vector<Polyline> out;
    for (const auto& item : items) {
        if (item.text) continue;
        Polyline current;
        Point start;
        auto finish = [&](bool closed) {
            // A lone move, or a subpath shrunk to one point, yields no polyline.
            if (current.points.size() >= 2) {
                current.closed = closed;
                out.push_back(std::move(current));
            }
            current = Polyline{};
        };
        // How many pieces a curve from a to p gets; none for a curve with a
        // point, or a length, off the floating-point range.
        auto pieces = [&](std::initializer_list<Point> points, int least, int most) -> int {
            for (const auto& q : points)
                if (!std::isfinite(q.x) || !std::isfinite(q.y)) return 0;
            const Point a = *points.begin(), p = *(points.end() - 1);
            // Only the distance between the ends counts, not the control points, so a loop whose
            // ends meet still gets the least number. With a step of 0.5, a distance of 40 gives
            // 80, cut to 64 for a quadratic.
            const double n = std::floor(std::hypot(p.x - a.x, p.y - a.y) / step);
            if (!std::isfinite(n)) return 0;
            // Clamped while still a double, because converting one too large for an int is
            // undefined.
            return static_cast<int>(std::clamp(n, static_cast<double>(least), static_cast<double>(most)));
        };
        item.path.forEach([&](const VectorPath::Element& e) {
            // A segment after a close starts where the closed subpath did.
            if (e.kind != VectorPath::Kind::move && e.kind != VectorPath::Kind::close && current.points.empty())
                current.points.push_back(start);
            // A copy, as the push_back calls below may move the points in memory.
            const Point a = current.points.empty() ? start : current.points.back();
            switch (e.kind) {
            case VectorPath::Kind::move:
                finish(false);
                start = e.points[0];
                current.points.push_back(e.points[0]);
                break;
            case VectorPath::Kind::line: current.points.push_back(e.points[0]); break;
            case VectorPath::Kind::quad: {
                const Point c = e.points[0], p = e.points[1];
                const int n = pieces({a, c, p}, 4, 64);
                // Starts at 1 because a is already in the list; at i = n the weights leave exactly
                // p. With n = 0 the curve adds nothing.
                for (int i = 1; i <= n; ++i) {
                    const double t = static_cast<double>(i) / n, u = 1 - t;
                    current.points.push_back(
                        {u * u * a.x + 2 * t * u * c.x + t * t * p.x, u * u * a.y + 2 * t * u * c.y + t * t * p.y});
                }
                break;
            }
            case VectorPath::Kind::cubic: {
                const Point c1 = e.points[0], c2 = e.points[1], p = e.points[2];
                const int n = pieces({a, c1, c2, p}, 6, 96);
                for (int i = 1; i <= n; ++i) {
                    const double t = static_cast<double>(i) / n, u = 1 - t;
                    const double k0 = u * u * u, k1 = 3 * t * u * u, k2 = 3 * t * t * u, k3 = t * t * t;
                    current.points.push_back(
                        {k0 * a.x + k1 * c1.x + k2 * c2.x + k3 * p.x, k0 * a.y + k1 * c1.y + k2 * c2.y + k3 * p.y});
                }
                break;
            }
            case VectorPath::Kind::close:
                // The start is not repeated at the end.
                if (current.points.size() > 1 && current.points.back() == start) current.points.pop_back();
                finish(true);
                break;
            }
        });
        // Closes off an open subpath at the end of the item, so points never run on into the next
        // one.
        finish(false);
    }
    return out;
}

} // namespace KestCore
