#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KestCore {

using namespace SVG;

namespace {

// cairo keeps an error for good once it sees a singular or non-finite
// matrix, a negative dash or a non-finite coordinate, and draws nothing
// after it; everything is checked before cairo sees it.

bool finite(const cairo_matrix_t& m) {
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
           std::isfinite(m.x0) && std::isfinite(m.y0);
}

// Concatenates `m` when the result stays invertible and finite.
bool concatenate(cairo_t* cr, const cairo_matrix_t& m) {
    cairo_matrix_t current, combined;
    cairo_get_matrix(cr, &current);
    cairo_matrix_multiply(&combined, &m, &current);
    if (!finite(combined)) return false;
    // cairo's own test: its inversion of a pure scale skips the determinant.
    const double det = combined.xx * combined.yy - combined.xy * combined.yx;
    if (!std::isfinite(det) || det == 0) return false;
    cairo_matrix_t inverse = combined;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS || !finite(inverse)) return false;
    cairo_set_matrix(cr, &combined);
    return true;
}

cairo_matrix_t matrix(const Affine& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

double sound(double v) { return std::isnan(v) ? 0.0 : v; }

// Components are not clamped when read; cairo clamps them, but a
// not-a-number (an infinite opacity times 0) is made 0 first.
void setColour(cairo_t* cr, const Colour& c, double opacity) {
    cairo_set_source_rgba(cr, sound(c.red), sound(c.green), sound(c.blue), sound(c.alpha * opacity));
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finitePath(const VectorPath& path) {
    bool ok = true;
    path.forEach([&](const VectorPath::Element& e) {
        for (std::size_t i = 0; i < VectorPath::pointCount(e.kind); ++i) ok = ok && finite(e.points[i]);
    });
    return ok;
}

// Quadratics become the cubic curves that trace them exactly.
void replay(cairo_t* cr, const VectorPath& path) {
    cairo_new_path(cr);
    Point last;
    path.forEach([&](const VectorPath::Element& e) {
        const Point* p = e.points;
        switch (e.kind) {
        case VectorPath::Kind::move: cairo_move_to(cr, p[0].x, p[0].y); break;
        case VectorPath::Kind::line: cairo_line_to(cr, p[0].x, p[0].y); break;
        case VectorPath::Kind::quad: {
            double x0 = last.x, y0 = last.y;
            if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (p[0].x - x0), y0 + 2.0 / 3 * (p[0].y - y0),
                           p[1].x + 2.0 / 3 * (p[0].x - p[1].x), p[1].y + 2.0 / 3 * (p[0].y - p[1].y), p[1].x, p[1].y);
            break;
        }
        case VectorPath::Kind::cubic: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case VectorPath::Kind::close: cairo_close_path(cr); break;
        }
        if (const std::size_t n = VectorPath::pointCount(e.kind)) last = p[n - 1];
    });
}

// A cairo pattern of the gradient in the current user space; the offsets
// are made non-decreasing, as cairo needs them. Alphas are multiplied by
// `alpha`. Nothing for geometry cairo would refuse.
cairo_pattern_t* pattern(const Gradient& g, double alpha) {
    if (!finite(g.p1) || !finite(g.p2) || !std::isfinite(g.r) || g.r < 0) return nullptr;
    cairo_pattern_t* p = g.linear ? cairo_pattern_create_linear(g.p1.x, g.p1.y, g.p2.x, g.p2.y)
                                  : cairo_pattern_create_radial(g.p1.x, g.p1.y, 0, g.p2.x, g.p2.y, g.r);
    double floor = 0;
    for (const auto& [offset, c] : g.stops) {
        floor = std::max(floor, offset);
        cairo_pattern_add_color_stop_rgba(p, floor, sound(c.red), sound(c.green), sound(c.blue),
                                          sound(c.alpha * alpha));
    }
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return nullptr;
    }
    return p;
}

struct PatternRef {
    cairo_pattern_t* p;
    ~PatternRef() {
        if (p) cairo_pattern_destroy(p);
    }
};

// Sets the gradient as the source, laid out in `box` for bounding-box
// units; the user space is left as it was, so a stroke keeps its width.
bool setGradientSource(cairo_t* cr, const Gradient& g, double x0, double y0, double x1, double y1, double alpha) {
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    bool ok = true;
    if (!g.userSpace) {
        cairo_matrix_t box;
        cairo_matrix_init(&box, std::max(x1 - x0, 0.001), 0, 0, std::max(y1 - y0, 0.001), x0, y0);
        ok = concatenate(cr, box);
    }
    ok = ok && concatenate(cr, matrix(g.transform));
    PatternRef p{ok ? pattern(g, alpha) : nullptr};
    if (p.p) cairo_set_source(cr, p.p);
    cairo_set_matrix(cr, &saved);
    return p.p != nullptr;
}

void fillPaint(cairo_t* cr, const Paint& paint, const VectorPath& path, bool evenOdd, double opacity) {
    replay(cr, path);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (paint.colour) {
        setColour(cr, *paint.colour, opacity);
        cairo_fill(cr);
        return;
    }
    if (!paint.gradient) return;
    cairo_save(cr);
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_clip(cr);
    if (setGradientSource(cr, *paint.gradient, x0, y0, x1, y1, 1)) cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

void stroke(cairo_t* cr, const SVGScene::Item& item) {
    replay(cr, item.path);
    cairo_set_line_width(cr, item.strokeWidth);
    cairo_set_line_cap(cr, item.cap == SVGScene::Cap::round    ? CAIRO_LINE_CAP_ROUND
                           : item.cap == SVGScene::Cap::square ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, item.join == SVGScene::Join::round   ? CAIRO_LINE_JOIN_ROUND
                            : item.join == SVGScene::Join::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                 : CAIRO_LINE_JOIN_MITER);
    // A list with a negative or non-finite entry draws solid.
    const bool sound =
        std::all_of(item.dash.begin(), item.dash.end(), [](double v) { return std::isfinite(v) && v >= 0; });
    const bool any = std::any_of(item.dash.begin(), item.dash.end(), [](double v) { return v > 0; });
    if (sound && any) cairo_set_dash(cr, item.dash.data(), static_cast<int>(item.dash.size()), 0);
    const Paint& paint = *item.stroke;
    if (paint.colour) {
        setColour(cr, *paint.colour, item.opacity);
        cairo_stroke(cr);
    } else if (paint.gradient) {
        double x0, y0, x1, y1;
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        if (setGradientSource(cr, *paint.gradient, x0, y0, x1, y1, item.opacity)) cairo_stroke(cr);
    }
    cairo_new_path(cr);
}

// Pango takes a comma-separated list and leaves each name, generic ones
// included, to fontconfig; a name holding a comma cannot be listed.
std::string familyList(const std::vector<std::string>& families) {
    std::string out;
    for (const std::string& name : families) {
        if (name.find(',') != std::string::npos) continue;
        if (!out.empty()) out += ',';
        out += name;
    }
    return out.empty() ? std::string("serif") : out;
}

void text(cairo_t* cr, const SVGScene::Item& item) {
    const SVGScene::Text& t = *item.text;
    if (!std::isfinite(t.fontSize) || t.fontSize <= 0 || t.fontSize > 1'000'000 || !finite(t.position)) return;
    cairo_save(cr);
    // cairo cannot make a font of a size far past any picture's: skip it.
    cairo_matrix_t placed;
    const bool drawable =
        concatenate(cr, matrix(t.transform)) &&
        (cairo_get_matrix(cr, &placed),
         t.fontSize * std::sqrt(std::abs(placed.xx * placed.yy - placed.xy * placed.yx)) <= 1'000'000);
    if (drawable) {
        // Outlines as designed, placed at fractions of a pixel: hinting would
        // move glyphs to the pixel grid of the drawing's one scale only.
        std::unique_ptr<PangoContext, void (*)(gpointer)> context(pango_cairo_create_context(cr), g_object_unref);
        std::unique_ptr<cairo_font_options_t, void (*)(cairo_font_options_t*)> options(cairo_font_options_create(),
                                                                                     cairo_font_options_destroy);
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context.get(), options.get());
        pango_context_set_round_glyph_positions(context.get(), FALSE);
        std::unique_ptr<PangoLayout, void (*)(gpointer)> layout(pango_layout_new(context.get()), g_object_unref);
        std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> font(pango_font_description_new(),
                                                                                   pango_font_description_free);
        pango_font_description_set_family(font.get(), familyList(t.families).c_str());
        pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(t.weight));
        pango_font_description_set_style(font.get(), t.slant == SVG::FontSlant::italic    ? PANGO_STYLE_ITALIC
                                                     : t.slant == SVG::FontSlant::oblique ? PANGO_STYLE_OBLIQUE
                                                                                          : PANGO_STYLE_NORMAL);
        pango_font_description_set_absolute_size(font.get(), t.fontSize * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_text(layout.get(), t.string.data(), static_cast<int>(t.string.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        const double w = static_cast<double>(logical.width) / PANGO_SCALE;
        double x = t.position.x;
        if (t.anchor == "middle") x -= w / 2;
        else if (t.anchor == "end") x -= w;
        const double baseline = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
        // Black unless the fill is a colour.
        setColour(cr, item.fill && item.fill->colour ? *item.fill->colour : Colour{}, item.opacity);
        cairo_move_to(cr, x, t.position.y - baseline);
        // Pixels get the glyphs filled as outlines, like any shape, rather
        // than as glyph images; a page keeps them as text that can be found.
        if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE) {
            pango_cairo_layout_path(cr, layout.get());
            cairo_fill(cr);
        } else {
            pango_cairo_show_layout(cr, layout.get());
        }
    }
    cairo_restore(cr);
}

} // namespace

void SVGScene::draw(cairo_t* cr, const Rect& rect) const {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    cairo_save(cr);
    cairo_matrix_t map;
    cairo_matrix_init(&map, rect.size.width / viewBox.size.width, 0, 0, rect.size.height / viewBox.size.height,
                      rect.origin.x - viewBox.origin.x * rect.size.width / viewBox.size.width,
                      rect.origin.y - viewBox.origin.y * rect.size.height / viewBox.size.height);
    if (concatenate(cr, map)) {
        for (const auto& item : items) {
            if (!std::isfinite(item.opacity)) continue;
            cairo_save(cr);
            if (item.text) {
                text(cr, item);
            } else if (finitePath(item.path)) {
                if (item.fill) fillPaint(cr, *item.fill, item.path, item.evenOdd, item.opacity);
                if (item.stroke && item.strokeWidth > 0 && std::isfinite(item.strokeWidth)) stroke(cr, item);
            }
            cairo_restore(cr);
        }
    }
    cairo_restore(cr);
}

} // namespace KestCore
