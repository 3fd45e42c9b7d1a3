/*
 * Checks and decodes single still images for the quick actions, and gathers the actions' functions
 * in one table that the module exports. A file first passes checkImage, which judges it by its
 * headers, and only then does readImage decode pixels. The PDF of photos takes its pages through
 * the same pair, one file at a time, with the open image shared by two callbacks.
 */
#include "KestCore/Engines/Visual/Raster/ImageRecipes.hpp"

#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/PDF/PdfRenders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageRenders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"

#include <algorithm>
#include <libraw/libraw.h>
#include <limits>
#include <memory>

namespace KestCore::ImageRecipes {

namespace {

// Opening reads the headers without unpacking the sensor data, so the size comes cheaply.
std::optional<std::pair<std::int64_t, std::int64_t>> rawSize(const fs::path& file) {
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}

// Embedded as its own bytes only when nothing would change it: stored
// upright and in sRGB (or without a profile).
bool uprightJPEG(const CheckedImage& image) {
    if (image.source.codec() != ImageCodec::jpeg) return false;
    const std::optional<vips::VImage> head = image.source.header(0);
    if (!head) return false;
    // A missing tag counts as upright, like the value 1. Other values ask the viewer to turn the
    // picture, which a PDF does not do for embedded JPEG bytes.
    if (head->get_typeof(VIPS_META_ORIENTATION) && head->get_int(VIPS_META_ORIENTATION) != 1) return false;
    return !head->get_typeof(VIPS_META_ICC_NAME) || ImageLayer::hasSRGBProfile(*head);
}

void photosPDFHere(const std::vector<fs::path>& inputs, const fs::path& output, const Cancelled& cancelled,
                   const Progress& progress) {
    const int count = static_cast<int>(inputs.size());
    // Stopping goes through `cancelled`, tested in `open`, not through this token.
    CancelToken never;
    std::optional<CheckedImage> current;
    int opened = -1;
    // Page i is asked for once or twice (its JPEG bytes, then maybe its
    // pixels); the checks, the cancellation test and the report of the page
    // before run at the first ask.
    const auto open = [&](int i) -> const CheckedImage& {
        if (opened != i) {
            if (cancelled && cancelled()) throw CancelledError();
            // With 4 inputs, opening page 2 reports 2/4 = 0.5, since pages 0 and 1 are done; 1.0
            // waits until the file is written.
            if (i > 0 && progress) progress(static_cast<double>(i) / count);
            current.reset();
            current.emplace(checkImage(inputs[std::size_t(i)]));
            opened = i;
        }
        return *current;
    };
    ImageWriter::PageFeed pages;
    pages.count = count;
    pages.page = [&](int i) { return readImage(open(i)); };
    const ImageWriter::JpegPages jpegFile = [&](int i) -> std::optional<std::string> {
        if (uprightJPEG(open(i))) return ImageWriter::jpegBytes(open(i).source);
        return std::nullopt;
    };
    try {
        ImageWriter::writePDF(pages, std::nullopt, output, never, jpegFile);
    } catch (const WorkError&) {
        // Already carries a text for the user, such as the one from checkImage, so it passes
        // unchanged.
        throw;
    } catch (const FileError&) {
        throw WorkError("PDF 생성 실패");
    } catch (const VisualError& error) {
        throw WorkError(error.message());
    }
    current.reset();
    if (progress) progress(1.0);
}

const Table table{
    .photosPDF = photosPDFHere,
    // Single-image renders.
    .renderImage = renderHere,
    .pngToJPEG = pngToJPEGHere,
    // PDF page renders.
    .renderPDF = PdfRenders::renderPDF,
};

} // namespace

CheckedImage checkImage(const fs::path& file) {
    std::optional<ImageSource> source;
    try {
        source.emplace(ImageSource::open(file));
    } catch (const UserError&) {
        throw WorkError(stillImageText);
    }
    if (source->frameCount() != 1) throw WorkError(stillImageText);
    std::optional<std::pair<std::int64_t, std::int64_t>> size;
    try {
        size = source->codec() == ImageCodec::raw ? rawSize(file) : source->declaredSize();
    } catch (const UserError&) {
        throw WorkError(stillImageText);
    }
    // Dividing instead of multiplying keeps huge declared sizes from overflowing, and sides below
    // 1 are refused first, so the divisor is not zero. At height 5000 the bound is 40,000,000 /
    // 5000 = 8000: width 8000 passes, 8001 does not.
    if (!size || size->first < 1 || size->second < 1 || size->first > recipePixelLimit / size->second)
        throw WorkError(stillImageText);
    return CheckedImage{std::move(*source), size->first, size->second};
}

vips::VImage readImage(const CheckedImage& image, std::optional<std::int64_t> longEdge) {
    const std::int64_t larger = std::max(image.width, image.height);
    std::optional<int> maxPixel;
    if (longEdge) {
        // For a 6000 x 4000 image, a request of 1500 gives maxPixel 1500; 8000 is cut to 6000,
        // which is not below the longer side, so the image loads at full size. Zero and negative
        // requests count as 1.
        const std::int64_t edge = std::min(std::max<std::int64_t>(*longEdge, 1), larger);
        if (edge < larger) maxPixel = static_cast<int>(edge);
    }
    try {
        return VisualKit::loadImage(image.source, 0, maxPixel);
    } catch (const CancelledError&) {
        throw;
    } catch (const UserError&) {
        throw WorkError(unreadableText);
    } catch (const vips::VError&) {
        throw WorkError(unreadableText);
    }
}

vips::VImage readImage(const fs::path& file, std::optional<std::int64_t> longEdge) {
    return readImage(checkImage(file), longEdge);
}

void photosPDF(const std::vector<fs::path>& inputs, const fs::path& output, const Cancelled& cancelled,
               const Progress& progress) {
    photosPDFHere(inputs, output, cancelled, progress);
}

// Single-image renders.
void renderImage(const fs::path& input, const fs::path& output, const Render& render) {
    renderHere(input, output, render);
}

fs::path pngToJPEG(const fs::path& input) { return pngToJPEGHere(input); }

} // namespace KestCore::ImageRecipes

// Unmangled and visible outside the module, so it can be looked up by name. The table is static:
// the pointer stays valid while the module is loaded, and the caller does not own it.
extern "C" __attribute__((visibility("default"))) const KestCore::ImageRecipes::Table* kestrand_image_recipes() {
    return &KestCore::ImageRecipes::table;
}
