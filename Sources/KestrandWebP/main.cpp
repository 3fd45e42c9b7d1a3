// kestrand-webp <input> <output> <quality>: one still image to a lossy WebP.
// Prints nothing; the exit status is the whole answer: 0 written, 1 reading,
// checking, encoding or writing failed, 2 wrong arguments.
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/FileIO.hpp"
#include "KestCore/Platform/Numbers.hpp"
#include "KestCore/Platform/ProcessSafety.hpp"

#include <webp/encode.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

using namespace KestCore;

namespace {

// The format's own limit; the image layer's pixel limit holds as for every decode.
bool withinLimits(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t maxSide = WebPImageEngine::maxSide;
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide;
}

// The whole text must be one number from 1 to 100.
std::optional<float> parseQuality(const char* text) {
    const auto value = Numbers::parseDouble(text);
    if (!value || !(*value >= 1 && *value <= 100)) return std::nullopt;
    return static_cast<float>(*value);
}

// Never replaces a file; a write that fails part-way leaves nothing behind.
bool writeNew(const char* path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const int error = FileIO::writeAll(fd, std::string_view(reinterpret_cast<const char*>(data), size));
    if (::close(fd) != 0 || error != 0) {
        ::unlink(path);
        return false;
    }
    return true;
}

bool encode(const char* input, const char* output, float quality) noexcept {
    try {
        ImageLayer::start();
        vips_concurrency_set(1);
        const ImageSource source = ImageSource::open(input);
        if (source.frameCount() != 1) return false;
        const auto declared = source.declaredSize();
        if (declared && !withinLimits(declared->first, declared->second)) return false;
        int width = 0, height = 0;
        void* pixels = nullptr;
        {
            // The decoded picture is let go once its RGBA bytes exist, so one
            // full-size buffer is held while encoding.
            const vips::VImage image = source.frame(0);
            if (!declared && !withinLimits(image.width(), image.height())) return false;
            // vips hands out straight alpha, which is what the encoder takes.
            vips::VImage rgba = ImageLayer::toSRGB8(image);
            if (rgba.bands() == 3) rgba = rgba.bandjoin_const({255});
            else if (rgba.bands() > 4) rgba = rgba.extract_band(0, vips::VImage::option()->set("n", 4));
            width = rgba.width();
            height = rgba.height();
            std::size_t length = 0;
            pixels = rgba.write_to_memory(&length);
            if (!pixels || length != std::size_t(width) * std::size_t(height) * 4) {
                g_free(pixels);
                return false;
            }
        }
        std::uint8_t* encoded = nullptr;
        const std::size_t size =
            WebPEncodeRGBA(static_cast<const std::uint8_t*>(pixels), width, height, width * 4, quality, &encoded);
        g_free(pixels);
        const bool written = size >= 1 && encoded && writeNew(output, encoded, size);
        WebPFree(encoded);
        return written;
    } catch (...) {
        return false;
    }
}

void silence(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

} // namespace

int main(int argc, char** argv) {
    // A killed Kestrand must not leave an encoder running on its files.
    ProcessSafety::endWithParent();
    if (argc != 4) return 2;
    const auto quality = parseQuality(argv[3]);
    if (!quality) return 2;
    g_log_set_default_handler(silence, nullptr);
    return encode(argv[1], argv[2], *quality) ? 0 : 1;
}
