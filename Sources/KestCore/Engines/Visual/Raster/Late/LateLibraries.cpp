// The image module's HEIF library, mapped on its first call: with the HEVC
// and AV1 codecs it brings, loading it took more instructions than the whole
// work of a small picture, and only HEIC writing and HEIC metadata need it
// (vips reads HEIF through a module of its own). Each function the module
// calls in it has a line below; a function without one links the library at
// load again, and the start-up test names it. Linked into kestrand-image.so
// only: test programs link the library themselves.
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <libheif/heif.h>

namespace {
namespace Soname {
constexpr const char* heif = "libheif.so.1";
} // namespace Soname
} // namespace

// libheif.so.1
KEST_LATE(heif, struct heif_error, heif_context_add_exif_metadata,
          (struct heif_context * a0, const struct heif_image_handle * a1, const void * a2, int a3), (a0, a1, a2, a3))
KEST_LATE(heif, struct heif_context *, heif_context_alloc, (), ())
KEST_LATE(heif, struct heif_error, heif_context_encode_image,
          (struct heif_context * a0, const struct heif_image * a1, struct heif_encoder * a2,
           const struct heif_encoding_options * a3, struct heif_image_handle ** a4),
          (a0, a1, a2, a3, a4))
KEST_LATE(heif, void, heif_context_free, (struct heif_context * a0), (a0))
KEST_LATE(heif, struct heif_error, heif_context_get_encoder_for_format,
          (struct heif_context * a0, enum heif_compression_format a1, struct heif_encoder ** a2), (a0, a1, a2))
KEST_LATE(heif, struct heif_error, heif_context_get_primary_image_handle,
          (struct heif_context * a0, struct heif_image_handle ** a1), (a0, a1))
KEST_LATE(heif, struct heif_error, heif_context_read_from_file,
          (struct heif_context * a0, const char * a1, const struct heif_reading_options * a2), (a0, a1, a2))
KEST_LATE(heif, struct heif_error, heif_context_write, (struct heif_context * a0, struct heif_writer* a1, void* a2),
          (a0, a1, a2))
KEST_LATE(heif, void, heif_encoder_release, (struct heif_encoder * a0), (a0))
KEST_LATE(heif, struct heif_error, heif_encoder_set_lossy_quality, (struct heif_encoder * a0, int a1), (a0, a1))
KEST_LATE(heif, struct heif_error, heif_encoder_set_parameter_string,
          (struct heif_encoder * a0, const char * a1, const char * a2), (a0, a1, a2))
KEST_LATE(heif, int, heif_have_encoder_for_format, (enum heif_compression_format a0), (a0))
KEST_LATE(heif, struct heif_error, heif_image_add_plane,
          (struct heif_image * a0, enum heif_channel a1, int a2, int a3, int a4), (a0, a1, a2, a3, a4))
KEST_LATE(heif, struct heif_error, heif_image_create,
          (int a0, int a1, enum heif_colorspace a2, enum heif_chroma a3, struct heif_image ** a4), (a0, a1, a2, a3, a4))
KEST_LATE(heif, uint8_t *, heif_image_get_plane, (struct heif_image * a0, enum heif_channel a1, int * a2),
          (a0, a1, a2))
KEST_LATE(heif, int, heif_image_handle_get_list_of_metadata_block_IDs,
          (const struct heif_image_handle * a0, const char * a1, heif_item_id * a2, int a3), (a0, a1, a2, a3))
KEST_LATE(heif, struct heif_error, heif_image_handle_get_metadata,
          (const struct heif_image_handle * a0, heif_item_id a1, void * a2), (a0, a1, a2))
KEST_LATE(heif, const char *, heif_image_handle_get_metadata_content_type,
          (const struct heif_image_handle * a0, heif_item_id a1), (a0, a1))
KEST_LATE(heif, size_t, heif_image_handle_get_metadata_size, (const struct heif_image_handle * a0, heif_item_id a1),
          (a0, a1))
KEST_LATE(heif, int, heif_image_handle_get_number_of_metadata_blocks,
          (const struct heif_image_handle * a0, const char * a1), (a0, a1))
KEST_LATE(heif, void, heif_image_handle_release, (const struct heif_image_handle * a0), (a0))
KEST_LATE(heif, void, heif_image_release, (const struct heif_image * a0), (a0))
