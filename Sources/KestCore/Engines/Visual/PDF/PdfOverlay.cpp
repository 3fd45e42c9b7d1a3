/*
 * Writes a new PDF holding only a watermark, page numbers or both, on sheets of the given sizes.
 * `write` supplies the drawing for each sheet, and `drawPages` owns the cairo surface, runs that
 * drawing once per sheet and reports failure at the end. Text is laid out by Pango and measured
 * before it is placed, so that it can be centred.
 */
#include "KestCore/Engines/Visual/PDF/PdfOverlay.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"

#include <cairo-pdf.h>
#include <cmath>
#include <pango/pangocairo.h>

namespace KestCore::PdfOverlay {

namespace {

constexpr const char* failedText = "PDF를 만들 수 없어요.";

// Owns one reference to the Pango layout, released in the destructor; a copy would release it
// twice, so copying is deleted.
struct Layout {
    PangoLayout* layout;
    explicit Layout(cairo_t* cr, const std::string& text, double size) : layout(pango_cairo_create_layout(cr)) {
        PangoContext* context = pango_layout_get_context(layout);
        pango_context_set_language(context, pango_language_from_string("ko"));
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
        // Absolute size bypasses Pango's font resolution, so `size` is in the surface's own units,
        // which are points for a PDF.
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        // Pango takes the length in bytes, not characters.
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    }
    ~Layout() { g_object_unref(layout); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    std::pair<double, double> extent() const {
        PangoRectangle ink{}, logical{};
        pango_layout_get_extents(layout, &ink, &logical);
        return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
    }
};

// Centred on (x, y), turned by `angle` counter-clockwise.
void centred(cairo_t* cr, const Layout& text, double x, double y, double angle) {
    const auto [w, h] = text.extent();
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Cairo's y axis points down and its positive angles turn clockwise, hence the minus sign.
    cairo_rotate(cr, -angle);
    cairo_move_to(cr, -w / 2, -h / 2);
    pango_cairo_show_layout(cr, text.layout);
    cairo_restore(cr);
}

} // namespace

// Text width grows in step with font size, so one measurement at 100 is enough. On 595 x 842 pt
// with a width of 400, 70% of the diagonal gives about 180, below the cap of 198 (a third of the
// short side). The inner maximum avoids dividing by zero for empty text, and the result is at
// least 8.
double watermarkSize(double width, double height, double widthAt100) {
    return std::max(std::min(std::min(width, height) / 3,
                             std::sqrt(width * width + height * height) * 0.7 / std::max(widthAt100, 1.0) * 100),
                    8.0);
}

void drawPages(const std::filesystem::path& to, const std::vector<std::pair<double, double>>& sheets,
               const std::function<void(cairo_t* context, int page)>& draw) {
    // Must come first, as the surface is created with the size of sheet 0.
    if (sheets.empty()) throw VisualError(failedText);
    cairo_surface_t* surface = cairo_pdf_surface_create(to.c_str(), sheets[0].first, sheets[0].second);
    cairo_t* cr = cairo_create(surface);
    // Order matters: finishing flushes the file and can itself fail, so the status is read after
    // it and before the surface is destroyed.
    const auto release = [&] {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        const cairo_status_t finished = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        return finished;
    };
    try {
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            // A page's size has to be set before anything is drawn on it.
            cairo_pdf_surface_set_size(surface, sheets[s].first, sheets[s].second);
            draw(cr, static_cast<int>(s));
            cairo_show_page(cr);
        }
    } catch (...) {
        release();
        throw;
    }
    // Read before `release` destroys the context. Cairo errors stick, so one check covers all the
    // sheets.
    const cairo_status_t drawn = cairo_status(cr);
    const cairo_status_t finished = release();
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) throw VisualError(failedText);
}

void write(const std::filesystem::path& to, const std::vector<std::pair<double, double>>& sheets,
           const std::optional<std::string>& watermark, bool pageNumbers) {
    const int count = static_cast<int>(sheets.size());
    drawPages(to, sheets, [&](cairo_t* cr, int s) {
        const auto [W, H] = sheets[std::size_t(s)];
        if (watermark) {
            const Layout probe(cr, *watermark, 100);
            const Layout text(cr, *watermark, watermarkSize(W, H, probe.extent().first));
            cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.28);
            // Follows the diagonal from bottom left to top right, about 55 degrees on a 595 x 842
            // sheet.
            centred(cr, text, W / 2, H / 2, std::atan2(H, W));
        }
        if (pageNumbers) {
            // `s` counts from zero, so the third of 12 sheets reads "3 / 12".
            const Layout text(cr, std::to_string(s + 1) + " / " + std::to_string(count), 10);
            cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
            // Centred 18 pt above the bottom edge, since y grows downwards.
            centred(cr, text, W / 2, H - 18, 0);
        }
    });
}

} // namespace KestCore::PdfOverlay
