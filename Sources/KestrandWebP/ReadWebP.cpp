/*
 * Decodes a still WebP with libwebp into the canvas. The file is loaded whole, because the demuxer
 * and the decoder both work on bytes in memory; that buffer must outlive them. The header gives
 * size, alpha and animation, the demuxer gives the ICC profile and Exif, and a single call then
 * decodes the picture. libwebp reports failure by return value, so no jump is involved and
 * ordinary locals will do.
 */
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestrandWebP/Readers.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <string>

namespace KestrandWebP {

namespace {

bool readAll(std::FILE* file, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        // A short read means the end or an error, and ferror tells which. A file of exactly 131072
        // bytes takes two full reads and a third of 0 bytes.
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, n);
        if (n < sizeof buffer) return !std::ferror(file);
    }
}

// Copies the first chunk of that name, since the iterator points into the demuxer's data; gives an
// empty string if there is none.
std::string chunk(WebPDemuxer* demux, const char* name) {
    WebPChunkIterator it;
    std::string out;
    if (WebPDemuxGetChunk(demux, name, 1, &it))
        out.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return out;
}

} // namespace

bool readWebP(std::FILE* file, Canvas& canvas) {
    std::string bytes;
    if (!readAll(file, bytes)) return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.has_animation) return false;
    if (!withinLimits(features.width, features.height)) return false;

    std::string profile, exif;
    {
        const WebPData whole{data, bytes.size()};
        WebPDemuxer* demux = WebPDemux(&whole);
        // Null when the container cannot be parsed as a complete file.
        if (!demux) return false;
        const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
        if (flags & ICCP_FLAG) profile = chunk(demux, "ICCP");
        if (flags & EXIF_FLAG) exif = chunk(demux, "EXIF");
        WebPDemuxDelete(demux);
    }
    const int orientation = KestCore::Exif::orientation(exif);
    const bool opaque = !features.has_alpha;
    const Layout layout = opaque ? Layout::rgb : Layout::rgba;
    if (!canvas.start(features.width, features.height, orientation, layout, ToSRGB::make(profile, layout, opaque),
                      opaque))
        return false;

    // The decoder fills a whole picture at once: straight into the canvas
    // where its rows need no turning, else into a buffer of its own.
    const std::size_t stride = std::size_t(features.width) * std::size_t(channels(layout));
    // The decoder gets this as its bound and fails if the picture needs more. At 100 by 50 with
    // alpha the stride is 400 and the size 20000.
    const std::size_t size = stride * std::size_t(features.height);
    std::vector<std::uint8_t> own;
    if (!canvas.acceptsWhole()) own.resize(size);
    std::uint8_t* target = own.empty() ? canvas.mutablePixels() : own.data();
    if (!(opaque ? WebPDecodeRGBInto(data, bytes.size(), target, size, int(stride))
                 : WebPDecodeRGBAInto(data, bytes.size(), target, size, int(stride))))
        return false;
    // Every row is passed to take, even when the decoder has already written it into the canvas.
    for (int y = 0; y < features.height; ++y) canvas.take(y, target + std::size_t(y) * stride);
    return true;
}

} // namespace KestrandWebP
