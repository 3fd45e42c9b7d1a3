#pragma once
// cairo as the PDF layer draws with it, opened at its first use: a page job
// that draws nothing never maps it or the libraries under it.
#include <cairo-pdf.h>
#include <cairo.h>

namespace KestCore::PdfCairo {

struct Functions {
    decltype(&cairo_image_surface_create) imageSurfaceCreate = nullptr;
    decltype(&cairo_image_surface_create_for_data) imageSurfaceForData = nullptr;
    decltype(&cairo_format_stride_for_width) strideForWidth = nullptr;
    decltype(&cairo_surface_set_user_data) surfaceSetUserData = nullptr;
    decltype(&cairo_image_surface_get_data) imageSurfaceData = nullptr;
    decltype(&cairo_image_surface_get_stride) imageSurfaceStride = nullptr;
    decltype(&cairo_pdf_surface_create) pdfSurfaceCreate = nullptr;
    decltype(&cairo_pdf_surface_set_size) pdfSurfaceSetSize = nullptr;
    decltype(&cairo_surface_status) surfaceStatus = nullptr;
    decltype(&cairo_surface_flush) surfaceFlush = nullptr;
    decltype(&cairo_surface_finish) surfaceFinish = nullptr;
    decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
    decltype(&cairo_status) status = nullptr;
    decltype(&cairo_save) save = nullptr;
    decltype(&cairo_restore) restore = nullptr;
    decltype(&cairo_translate) translate = nullptr;
    decltype(&cairo_scale) scale = nullptr;
    decltype(&cairo_rotate) rotate = nullptr;
    decltype(&cairo_move_to) moveTo = nullptr;
    decltype(&cairo_set_source_rgb) setSourceRGB = nullptr;
    decltype(&cairo_set_source_rgba) setSourceRGBA = nullptr;
    decltype(&cairo_paint) paint = nullptr;
    decltype(&cairo_show_page) showPage = nullptr;
};

// Throws PdfError when cairo cannot be loaded.
const Functions& functions();

} // namespace KestCore::PdfCairo
