// libmpv, mapped when the first clip preview opens: with the codec, filter
// and speech libraries it brings it was a fifth of the application's memory
// at rest, and most sessions never open the clip editor. Each function the
// preview calls has a line below; a function without one links libmpv at
// load again. Test programs link libmpv too, which these lines then open.
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <mpv/client.h>
#include <mpv/render.h>

// The header marks each function exported, which overrides the lines' hidden mark: harmless, as
// the application module is opened with its symbols kept to itself.
#pragma GCC diagnostic ignored "-Wattributes"

namespace {
namespace Soname {
constexpr const char* mpv = "libmpv.so.2";
} // namespace Soname
} // namespace

KEST_LATE(mpv, int, mpv_command_async, (mpv_handle * a0, uint64_t a1, const char** a2), (a0, a1, a2))
KEST_LATE(mpv, mpv_handle*, mpv_create, (), ())
KEST_LATE(mpv, const char*, mpv_error_string, (int a0), (a0))
KEST_LATE(mpv, void, mpv_free, (void* a0), (a0))
KEST_LATE(mpv, int, mpv_get_property, (mpv_handle * a0, const char* a1, mpv_format a2, void* a3), (a0, a1, a2, a3))
KEST_LATE(mpv, char*, mpv_get_property_string, (mpv_handle * a0, const char* a1), (a0, a1))
KEST_LATE(mpv, int, mpv_initialize, (mpv_handle * a0), (a0))
KEST_LATE(mpv, int, mpv_observe_property, (mpv_handle * a0, uint64_t a1, const char* a2, mpv_format a3),
          (a0, a1, a2, a3))
KEST_LATE(mpv, int, mpv_render_context_create, (mpv_render_context * *a0, mpv_handle* a1, mpv_render_param* a2),
          (a0, a1, a2))
KEST_LATE(mpv, void, mpv_render_context_free, (mpv_render_context * a0), (a0))
KEST_LATE(mpv, int, mpv_render_context_render, (mpv_render_context * a0, mpv_render_param* a1), (a0, a1))
KEST_LATE(mpv, void, mpv_render_context_set_update_callback,
          (mpv_render_context * a0, mpv_render_update_fn a1, void* a2), (a0, a1, a2))
KEST_LATE(mpv, uint64_t, mpv_render_context_update, (mpv_render_context * a0), (a0))
KEST_LATE(mpv, int, mpv_set_option_string, (mpv_handle * a0, const char* a1, const char* a2), (a0, a1, a2))
KEST_LATE(mpv, int, mpv_set_property, (mpv_handle * a0, const char* a1, mpv_format a2, void* a3), (a0, a1, a2, a3))
KEST_LATE(mpv, int, mpv_set_property_string, (mpv_handle * a0, const char* a1, const char* a2), (a0, a1, a2))
KEST_LATE(mpv, void, mpv_set_wakeup_callback, (mpv_handle * a0, void (*a1)(void*), void* a2), (a0, a1, a2))
KEST_LATE(mpv, void, mpv_terminate_destroy, (mpv_handle * a0), (a0))
KEST_LATE(mpv, mpv_event*, mpv_wait_event, (mpv_handle * a0, double a1), (a0, a1))
