/*
 * Opens the cairo library at run time and fills one table of function pointers, which callers use
 * in place of linked calls. The first call does the loading; later ones return the same table, or
 * throw again if loading failed.
 */
#include "KestCore/Platform/Pdf/PdfCairo.hpp"

#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

namespace KestCore::PdfCairo {

const Functions& functions() {
    // The initializer of a local static runs once, even when several threads arrive together. A
    // null result is kept as well, so a failed load is not tried again.
    static const Functions* const bound = []() -> const Functions* {
        // Static because the returned pointer refers to it long after the lambda has ended.
        static Functions f;
        // The ABI the headers were written for; another one is never bound.
        void* handle = SharedLibrary::open("libcairo.so.2");
        if (!handle) return nullptr;
        using SharedLibrary::bind;
        // The chain stops at the first name that fails to bind, leaving later fields null; the
        // table is handed out only when complete, so callers need not test single pointers.
        const bool all = bind(handle, "cairo_image_surface_create", f.imageSurfaceCreate) &&
                         bind(handle, "cairo_image_surface_create_for_data", f.imageSurfaceForData) &&
                         bind(handle, "cairo_format_stride_for_width", f.strideForWidth) &&
                         bind(handle, "cairo_surface_set_user_data", f.surfaceSetUserData) &&
                         bind(handle, "cairo_image_surface_get_data", f.imageSurfaceData) &&
                         bind(handle, "cairo_image_surface_get_stride", f.imageSurfaceStride) &&
                         bind(handle, "cairo_pdf_surface_create", f.pdfSurfaceCreate) &&
                         bind(handle, "cairo_pdf_surface_set_size", f.pdfSurfaceSetSize) &&
                         bind(handle, "cairo_surface_status", f.surfaceStatus) &&
                         bind(handle, "cairo_surface_flush", f.surfaceFlush) &&
                         bind(handle, "cairo_surface_finish", f.surfaceFinish) &&
                         bind(handle, "cairo_surface_destroy", f.surfaceDestroy) &&
                         bind(handle, "cairo_create", f.create) && bind(handle, "cairo_destroy", f.destroy) &&
                         bind(handle, "cairo_status", f.status) && bind(handle, "cairo_save", f.save) &&
                         bind(handle, "cairo_restore", f.restore) && bind(handle, "cairo_translate", f.translate) &&
                         bind(handle, "cairo_scale", f.scale) && bind(handle, "cairo_rotate", f.rotate) &&
                         bind(handle, "cairo_move_to", f.moveTo) &&
                         bind(handle, "cairo_set_source_rgb", f.setSourceRGB) &&
                         bind(handle, "cairo_set_source_rgba", f.setSourceRGBA) &&
                         bind(handle, "cairo_paint", f.paint) && bind(handle, "cairo_show_page", f.showPage);
        return all ? &f : nullptr;
    }();
    // Thrown outside the initializer on purpose: an exception inside it would leave the static
    // uninitialized, and the next call would run the whole load again.
    if (!bound) throw PdfError("the drawing library cannot be loaded");
    return *bound;
}

} // namespace KestCore::PdfCairo
