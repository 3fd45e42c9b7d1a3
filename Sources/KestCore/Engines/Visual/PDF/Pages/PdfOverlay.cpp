/*
 * Writes a PDF of its own that holds only text, a diagonal watermark and page numbers, with one
 * page per sheet size. The write function supplies a paint callback, while drawPages owns the
 * cairo surface and context, runs the callback for each page and checks for cairo errors at the
 * end. Text goes through Layout, which wraps a pango layout built with functions looked up in the
 * shared library on first use. Positions and sizes are in points, with y growing downwards.
 */
#include "KestCore/Engines/Visual/PDF/Pages/PdfOverlay.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Pdf/PdfCairo.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <cmath>
#include <pango/pangocairo.h>

namespace KestCore::PdfOverlay {

namespace {

constexpr const char* failedText = "PDF를 만들 수 없어요.";

// Opened at the first text drawn, as cairo is: few page jobs draw any.
struct Pango {
    decltype(&pango_cairo_create_layout) createLayout = nullptr;
    decltype(&pango_cairo_show_layout) showLayout = nullptr;
    decltype(&pango_layout_get_context) layoutContext = nullptr;
    decltype(&pango_context_set_language) setLanguage = nullptr;
    decltype(&pango_language_from_string) language = nullptr;
    decltype(&pango_font_description_from_string) fontFromString = nullptr;
    decltype(&pango_font_description_set_absolute_size) setAbsoluteSize = nullptr;
    decltype(&pango_font_description_free) fontFree = nullptr;
    decltype(&pango_layout_set_font_description) setFont = nullptr;
    decltype(&pango_layout_set_text) setText = nullptr;
    decltype(&pango_layout_get_extents) extents = nullptr;
    decltype(&g_object_unref) unref = nullptr;
};

const Pango& pango() {
    // The static keeps the lambda's answer, null included. A missing library or symbol is
    // therefore not looked for again, and each later call throws straight away.
    static const Pango* const bound = []() -> const Pango* {
        static Pango p;
        void* handle = SharedLibrary::open("libpangocairo-1.0.so.0");
        if (!handle) return nullptr;
        using SharedLibrary::bind;
        const bool all = bind(handle, "pango_cairo_create_layout", p.createLayout) &&
                         bind(handle, "pango_cairo_show_layout", p.showLayout) &&
                         bind(handle, "pango_layout_get_context", p.layoutContext) &&
                         bind(handle, "pango_context_set_language", p.setLanguage) &&
                         bind(handle, "pango_language_from_string", p.language) &&
                         bind(handle, "pango_font_description_from_string", p.fontFromString) &&
                         bind(handle, "pango_font_description_set_absolute_size", p.setAbsoluteSize) &&
                         bind(handle, "pango_font_description_free", p.fontFree) &&
                         bind(handle, "pango_layout_set_font_description", p.setFont) &&
                         bind(handle, "pango_layout_set_text", p.setText) &&
                         bind(handle, "pango_layout_get_extents", p.extents) && bind(handle, "g_object_unref", p.unref);
        return all ? &p : nullptr;
    }();
    if (!bound) throw VisualError(failedText);
    return *bound;
}

// Turns a PdfError from loading cairo into VisualError, so callers here meet one error type
// whether cairo or pango is absent.
const PdfCairo::Functions& cairo() {
    try {
        return PdfCairo::functions();
    } catch (const PdfError&) {
        throw VisualError(failedText);
    }
}

// Owns one reference to a pango layout. Copying is deleted because two destructors would release
// the same reference.
struct Layout {
    PangoLayout* layout;
    explicit Layout(cairo_t* cr, const std::string& text, double size) : layout(pango().createLayout(cr)) {
        const Pango& p = pango();
        PangoContext* context = p.layoutContext(layout);
        p.setLanguage(context, p.language("ko"));
        PangoFontDescription* font = p.fontFromString("Sans Bold");
        // An absolute size skips pango's resolution scaling, so on this surface one unit is one
        // point. Pango counts in 1/1024 units: size 10 is passed as 10240.
        p.setAbsoluteSize(font, size * PANGO_SCALE);
        p.setFont(layout, font);
        // The layout keeps its own copy of the description, so this one can be freed at once.
        p.fontFree(font);
        p.setText(layout, text.c_str(), static_cast<int>(text.size()));
    }
    ~Layout() { pango().unref(layout); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    std::pair<double, double> extent() const {
        PangoRectangle ink{}, logical{};
        pango().extents(layout, &ink, &logical);
        // The logical box includes line height and spacing, unlike the ink box, so centring does
        // not shift with the shapes of the letters.
        return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
    }
};

// Centred on (x, y), turned by `angle` counter-clockwise.
void centred(cairo_t* cr, const Layout& text, double x, double y, double angle) {
    const PdfCairo::Functions& c = cairo();
    const auto [w, h] = text.extent();
    c.save(cr);
    c.translate(cr, x, y);
    // Negated because positive cairo angles turn clockwise when y points down. Translating first
    // makes (x, y) the pivot.
    c.rotate(cr, -angle);
    // The origin is now the centre point, so a 200 by 40 text starts at (-100, -20).
    c.moveTo(cr, -w / 2, -h / 2);
    pango().showLayout(cr, text.layout);
    c.restore(cr);
}

} // namespace

// Takes the smaller of a third of the short side and the size at which the text spans 70% of the
// diagonal, but at least 8. On a 595 by 842 sheet with a width of 500 at size 100, the limits are
// 198.3 and 144.3, so 144.3 wins. A width below 1 counts as 1, which keeps empty text from
// dividing by zero.
double watermarkSize(double width, double height, double widthAt100) {
    return std::max(std::min(std::min(width, height) / 3,
                             std::sqrt(width * width + height * height) * 0.7 / std::max(widthAt100, 1.0) * 100),
                    8.0);
}

void drawPages(const std::filesystem::path& to, const std::vector<std::pair<double, double>>& sheets,
               const std::function<void(cairo_t* context, int page)>& draw) {
    if (sheets.empty()) throw VisualError(failedText);
    const PdfCairo::Functions& c = cairo();
    cairo_surface_t* surface = c.pdfSurfaceCreate(to.c_str(), sheets[0].first, sheets[0].second);
    cairo_t* cr = c.create(surface);
    // Finishing the surface writes out the rest of the file, so output errors may appear only
    // then. The status has to be read after finishing and before the surface is destroyed.
    const auto release = [&] {
        c.destroy(cr);
        c.surfaceFinish(surface);
        const cairo_status_t finished = c.surfaceStatus(surface);
        c.surfaceDestroy(surface);
        return finished;
    };
    try {
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            // Cairo accepts a new page size only before anything is drawn on the current page, so
            // this precedes the callback.
            c.pdfSurfaceSetSize(surface, sheets[s].first, sheets[s].second);
            draw(cr, static_cast<int>(s));
            c.showPage(cr);
        }
    } catch (...) {
        release();
        throw;
    }
    // Cairo errors stick to the context, so one check after the loop covers every page. It must
    // come before release destroys the context.
    const cairo_status_t drawn = c.status(cr);
    const cairo_status_t finished = release();
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) throw VisualError(failedText);
}

void write(const std::filesystem::path& to, const std::vector<std::pair<double, double>>& sheets,
           const std::optional<std::string>& watermark, bool pageNumbers) {
    const int count = static_cast<int>(sheets.size());
    drawPages(to, sheets, [&](cairo_t* cr, int s) {
        const auto [W, H] = sheets[std::size_t(s)];
        if (watermark) {
            // Measured at size 100 only to learn the width; nothing is drawn from this layout.
            const Layout probe(cr, *watermark, 100);
            const Layout text(cr, *watermark, watermarkSize(W, H, probe.extent().first));
            cairo().setSourceRGBA(cr, 0.5, 0.5, 0.5, 0.28);
            // The angle of the diagonal from bottom left to top right, 45 degrees on a square
            // sheet.
            centred(cr, text, W / 2, H / 2, std::atan2(H, W));
        }
        if (pageNumbers) {
            const Layout text(cr, std::to_string(s + 1) + " / " + std::to_string(count), 10);
            cairo().setSourceRGB(cr, 0.25, 0.25, 0.25);
            // The text's centre sits 18 points above the bottom edge.
            centred(cr, text, W / 2, H - 18, 0);
        }
    });
}

} // namespace KestCore::PdfOverlay
