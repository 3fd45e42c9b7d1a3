// The vector module's text and GLib libraries, mapped on their first call:
// pango and what it brings (GIO, harfbuzz, fribidi, thai...) are more than
// half of opening the module, and a drawing without text never needs them.
// Each function the module calls in them has a line below; a function
// without one links its library at load again, and the start-up test names
// it. Linked into kestrand-vector.so only: test programs and the image module
// link the libraries themselves.
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <glib-object.h>
#include <glib.h>
#include <pango/pangocairo.h>

namespace {
namespace Soname {
constexpr const char* glib = "libglib-2.0.so.0";
constexpr const char* gobject = "libgobject-2.0.so.0";
constexpr const char* pango = "libpango-1.0.so.0";
constexpr const char* pangoCairo = "libpangocairo-1.0.so.0";
} // namespace Soname
} // namespace

// libglib-2.0.so.0
KEST_LATE(glib, void, g_free, (gpointer a0), (a0))
KEST_LATE(glib, gpointer, g_try_malloc0, (gsize a0), (a0))

// libgobject-2.0.so.0
KEST_LATE(gobject, void, g_object_unref, (gpointer a0), (a0))

// libpango-1.0.so.0
KEST_LATE(pango, void, pango_context_set_round_glyph_positions, (PangoContext * a0, gboolean a1), (a0, a1))
KEST_LATE(pango, void, pango_font_description_free, (PangoFontDescription * a0), (a0))
KEST_LATE(pango, PangoFontDescription *, pango_font_description_new, (), ())
KEST_LATE(pango, void, pango_font_description_set_absolute_size, (PangoFontDescription * a0, double a1), (a0, a1))
KEST_LATE(pango, void, pango_font_description_set_family, (PangoFontDescription * a0, const char * a1), (a0, a1))
KEST_LATE(pango, void, pango_font_description_set_style, (PangoFontDescription * a0, PangoStyle a1), (a0, a1))
KEST_LATE(pango, void, pango_font_description_set_weight, (PangoFontDescription * a0, PangoWeight a1), (a0, a1))
KEST_LATE(pango, int, pango_layout_get_baseline, (PangoLayout * a0), (a0))
KEST_LATE(pango, void, pango_layout_get_extents, (PangoLayout * a0, PangoRectangle * a1, PangoRectangle * a2),
          (a0, a1, a2))
KEST_LATE(pango, PangoLayout *, pango_layout_new, (PangoContext * a0), (a0))
KEST_LATE(pango, void, pango_layout_set_font_description, (PangoLayout * a0, const PangoFontDescription * a1),
          (a0, a1))
KEST_LATE(pango, void, pango_layout_set_text, (PangoLayout * a0, const char * a1, int a2), (a0, a1, a2))

// libpangocairo-1.0.so.0
KEST_LATE(pangoCairo, void, pango_cairo_context_set_font_options, (PangoContext * a0, const cairo_font_options_t * a1),
          (a0, a1))
KEST_LATE(pangoCairo, PangoContext *, pango_cairo_create_context, (cairo_t * a0), (a0))
KEST_LATE(pangoCairo, void, pango_cairo_layout_path, (cairo_t * a0, PangoLayout * a1), (a0, a1))
KEST_LATE(pangoCairo, void, pango_cairo_show_layout, (cairo_t * a0, PangoLayout * a1), (a0, a1))
