#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MemoryBudget.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"

#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace KestCore {

namespace {

// What a camera RAW decode is taken to need before it tells its size.
constexpr std::int64_t rawPixelGuess = 60'000'000;

// A picture's buffer, zero-filled on huge pages where the system lends them:
// filling hundreds of megabytes page by page spends most of its time in page
// faults, all on the calling thread. Only sizes the allocator always maps on
// their own (above its largest threshold, 32 MiB) are advised.
void sizeForPixels(std::vector<std::uint8_t>& data, std::size_t bytes) {
    data.reserve(bytes);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (bytes >= (std::size_t(64) << 20)) {
        const auto start = reinterpret_cast<std::uintptr_t>(data.data());
        const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1), end = (start + bytes) & ~(huge - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    data.resize(bytes);
}

} // namespace

namespace VisualKit {

vips::VImage loadImage(const fs::path& file, int index, std::optional<int> maxPixel, const CancelToken* cancel) {
    return loadImage(ImageSource::open(file), index, maxPixel, cancel);
}

std::int64_t decodeBytes(const ImageSource& source, int index) {
    std::int64_t pixels = rawPixelGuess, sample = 4;
    if (auto head = source.header(index)) {
        pixels = std::int64_t(head->width()) * head->height();
        sample = std::int64_t(head->bands()) * std::int64_t(vips_format_sizeof(head->format()));
    } else if (auto size = source.declaredSize()) {
        pixels = size->first * size->second;
    } else {
        sample = 6; // camera RAW: three 16-bit bands
    }
    return pixels * std::max<std::int64_t>(sample, 1) * decodeWorkFactor;
}

MemoryBudget::HoldRef reserveDecode(const ImageSource& source, int index, const CancelToken* cancel) {
    static const CancelToken never;
    // A size the header would refuse is refused by the decode itself, before it allocates.
    const std::int64_t bytes = [&]() -> std::int64_t {
        try {
            return decodeBytes(source, index);
        } catch (const UserError&) {
            return 0;
        }
    }();
    return MemoryBudget::process().acquire(bytes, cancel ? *cancel : never);
}

vips::VImage loadImage(const ImageSource& source, int index, std::optional<int> maxPixel, const CancelToken* cancel,
                       ImageSource::Pixels pixels) {
    auto hold = std::make_unique<MemoryBudget::HoldRef>(reserveDecode(source, index, cancel));
    vips::VImage image = source.frame(index, maxPixel, pixels);
    g_object_set_data_full(G_OBJECT(image.get_image()), "kestrand-memory", hold.release(),
                           [](gpointer held) { delete static_cast<MemoryBudget::HoldRef*>(held); });
    return image;
}

namespace {
std::mutex inFlightLock;
int inFlight = 0;

void shareProcessors() { vips_concurrency_set(std::max(1, activeProcessorCount() / std::max(inFlight, 1))); }
} // namespace

FileInFlight::FileInFlight() {
    std::lock_guard hold(inFlightLock);
    ++inFlight;
    shareProcessors();
}

FileInFlight::~FileInFlight() {
    std::lock_guard hold(inFlightLock);
    --inFlight;
    shareProcessors();
}

int FileInFlight::count() {
    std::lock_guard hold(inFlightLock);
    return inFlight;
}

bool isOutOfMemory(const vips::VError& error) {
    return std::string_view(error.what()).find("out of memory") != std::string_view::npos;
}

std::shared_ptr<PixelBuffer> written(const vips::VImage& rgba) {
    const int width = rgba.width(), height = rgba.height();
    auto buffer = std::make_shared<PixelBuffer>();
    buffer->width = width;
    buffer->height = height;
    sizeForPixels(buffer->data, std::size_t(width) * std::size_t(height) * 4);
    VipsImage* target =
        vips_image_new_from_memory(buffer->data.data(), buffer->data.size(), width, height, 4, VIPS_FORMAT_UCHAR);
    if (!target) return nullptr;
    const int failed = vips_image_write(rgba.get_image(), target);
    g_object_unref(target);
    if (failed) return nullptr;
    return buffer;
}

PixelBuffer pixels(const vips::VImage& image) {
    const char* const noMemory = "이미지를 만들 메모리가 부족해요.";
    if (!ImageLayer::withinPixelLimit(image.width(), image.height())) throw VisualError(noMemory);
    try {
        vips::VImage x = ImageLayer::toSRGB8(image);
        // Without alpha the picture is its own premultiplied form: no float pass.
        x = x.bands() == 3 ? x.bandjoin_const({255}).cast(VIPS_FORMAT_UCHAR)
                           : x.premultiply().rint().cast(VIPS_FORMAT_UCHAR);
        PixelBuffer buffer;
        buffer.width = x.width();
        buffer.height = x.height();
        sizeForPixels(buffer.data, std::size_t(buffer.width) * std::size_t(buffer.height) * 4);
        // Written straight into the buffer, never a second copy of the picture.
        VipsImage* target = vips_image_new_from_memory(buffer.data.data(), buffer.data.size(), buffer.width,
                                                       buffer.height, 4, VIPS_FORMAT_UCHAR);
        if (!target) throw VisualError(noMemory);
        const int failed = vips_image_write(x.get_image(), target);
        g_object_unref(target);
        if (failed) throw VisualError(noMemory);
        return buffer;
    } catch (const vips::VError&) {
        throw VisualError(noMemory);
    }
}

vips::VImage view(const PixelBuffer& buffer) {
    VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(buffer.data.data()), buffer.data.size(),
                                                buffer.width, buffer.height, 4, VIPS_FORMAT_UCHAR);
    if (!raw) throw VisualError("이미지를 만들지 못했어요.");
    const auto interpretation = vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB);
    // An opaque picture is its own straight form: no float pass, whose
    // per-thread buffers would outweigh the picture's own rows.
    bool opaque = true;
    for (std::size_t at = 3; at < buffer.data.size() && opaque; at += 4) opaque = buffer.data[at] == 255;
    if (opaque) return vips::VImage(raw).copy(interpretation);
    return vips::VImage(raw).unpremultiply().rint().cast(VIPS_FORMAT_UCHAR).copy(interpretation);
}

vips::VImage image(const PixelBuffer& buffer) {
    // Read in place: the buffer outlives this call, and the result below is a copy of its own.
    VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(buffer.data.data()), buffer.data.size(),
                                                buffer.width, buffer.height, 4, VIPS_FORMAT_UCHAR);
    if (!raw) throw VisualError("이미지를 만들지 못했어요.");
    vips::VImage x(raw);
    return x.unpremultiply()
        .rint()
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

void writePNG(const vips::VImage& image, const fs::path& file, std::optional<int> dpi) {
    std::string bytes;
    try {
        vips::VImage x = image.copy();
        if (dpi) {
            x = x.copy(vips::VImage::option()->set("xres", *dpi / 25.4)->set("yres", *dpi / 25.4));
        }
        VipsBlob* blob = x.pngsave_buffer();
        std::size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        bytes.assign(static_cast<const char*>(data), length);
        vips_area_unref(VIPS_AREA(blob));
    } catch (const vips::VError&) {
        throw VisualError("이미지를 저장하지 못했어요.");
    }
    FileIO::writeAtomically(file, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

} // namespace VisualKit

} // namespace KestCore
