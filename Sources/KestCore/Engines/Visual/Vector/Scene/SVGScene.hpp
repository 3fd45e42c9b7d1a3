#pragma once
#include "KestCore/Engines/Visual/Vector/Scene/SVGStyle.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/VectorPath.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _cairo;

namespace KestCore {

// One SVG document read into drawables in painting order, outlines already
// in viewBox coordinates. Reads the structure elements, `use`, the basic
// shapes and paths, plain text, presentation attributes and `style`
// attributes, colours and gradients; never loads anything from outside.
class SVGScene {
public:
    enum class Cap { butt, round, square };
    enum class Join { miter, round, bevel };

    struct Text {
        std::string string;
        // In the element's own user space.
        Point position;
        double fontSize = 16;
        std::string anchor;
        // From the element's user space to viewBox coordinates.
        Affine transform;
        // Families in order of preference; generic names are left to fontconfig.
        std::vector<std::string> families;
        int weight = 400;
        SVG::FontSlant slant = SVG::FontSlant::normal;
    };

    struct Item {
        VectorPath path;
        std::optional<SVG::Paint> fill;
        bool evenOdd = false;
        std::optional<SVG::Paint> stroke;
        double strokeWidth = 1;
        Cap cap = Cap::butt;
        Join join = Join::miter;
        double opacity = 1;
        std::vector<double> dash;
        std::optional<Text> text;
    };

    struct Polyline {
        std::vector<Point> points;
        bool closed = false;
    };

    static constexpr int maxDepth = 63;
    static constexpr std::size_t maxItems = 500'000;
    // Elements visited in all, `use` references included: groups of `use`
    // elements that add no items would otherwise fan out exponentially.
    static constexpr std::size_t maxVisits = 2'000'000;
    // Elements visited, outline commands and text bytes together stay within
    // this: a document without `use` takes in less than its size, so it is
    // never cut, while a few bytes of references cannot fan out into
    // hundreds of thousands of copies.
    static constexpr std::size_t leastWork = 250'000;
    static constexpr std::size_t workBudget(std::size_t bytes) { return bytes > leastWork ? bytes : leastWork; }
    static constexpr const char* unreadableText = "SVG를 읽을 수 없어요.";
    static constexpr const char* badSizeText = "SVG 크기가 올바르지 않아요.";

    // Throws VisualError with one of the two texts above.
    explicit SVGScene(std::string_view data);

    double width = 300;
    double height = 150;
    Rect viewBox;
    std::vector<Item> items;
    // A budget ran out; the items read before it are kept.
    bool cutShort = false;

    // Paints every item into `rect` (the context's user space, y down), the
    // viewBox stretched onto it; the context's state is restored.
    void draw(_cairo* context, const Rect& rect) const;
    // Outlines flattened to straight segments, text left out.
    std::vector<Polyline> polylines(double tolerance) const;

private:
    struct Loader;
};

} // namespace KestCore
