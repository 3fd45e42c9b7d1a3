#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/ToolEntries.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cctype>

namespace KestCore::ToolPictures {

namespace {

std::string lowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The reader's own verdict as an extension of our type table; a container
// that holds several kinds (HEIF) keeps the name's own where it fits.
std::string extensionOf(const ImageSource& source, const fs::path& file) {
    const std::string named = lowerExtension(file);
    switch (source.codec()) {
    case ImageCodec::jpeg: return "jpg";
    case ImageCodec::png:
    case ImageCodec::apng: return "png";
    case ImageCodec::gif: return "gif";
    case ImageCodec::webp: return "webp";
    case ImageCodec::heif: return named == "avif" || named == "heif" ? named : "heic";
    case ImageCodec::tiff:
    case ImageCodec::tiffRGBA: return "tiff";
    case ImageCodec::shortBMP: return "bmp";
    case ImageCodec::jp2k: return "jp2";
    case ImageCodec::jxl: return "jxl";
    case ImageCodec::openexr: return "exr";
    case ImageCodec::rad: return "hdr";
    case ImageCodec::ppm: return VisualKit::utType(named) ? named : "ppm";
    case ImageCodec::svg: return "svg";
    case ImageCodec::icns: return "icns";
    case ImageCodec::raw: return VisualKit::utType(named) ? named : "dng";
    case ImageCodec::magick: {
        const auto sniffed = ImageLayer::sniff(file);
        std::string coder = sniffed ? sniffed->magickCoder : std::string();
        for (char& c : coder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return VisualKit::utType(coder) ? coder : named;
    }
    }
    return named;
}

std::string modelOf(const vips::VImage& head) {
    switch (head.interpretation()) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16: return "Gray";
    case VIPS_INTERPRETATION_CMYK: return "CMYK";
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABS: return "Lab";
    default: return "RGB";
    }
}

// A JPEG or PNG decoded in order is read one band at a time under the
// decoder's lock, and their savers encode on the writing thread: past two,
// vips's workers only hold buffers of their own beside the whole picture.
constexpr int plainWorkers = 2;

vips::VImage withFewWorkers(const vips::VImage& image) {
    vips::VImage x = image.copy();
    x.set(VIPS_META_CONCURRENCY, std::min(plainWorkers, std::max(1, vips_concurrency_get())));
    return x;
}

// Whether the decoded picture reaches 8-bit sRGB without a profile's
// conversion, the one step of a load that the workers share usefully.
bool plainColour(const vips::VImage& image) {
    return !(image.get_typeof(VIPS_META_ICC_NAME) && !ImageLayer::hasSRGBProfile(image)) &&
           image.format() == VIPS_FORMAT_UCHAR;
}

std::optional<Header> headerHere(const fs::path& file) {
    try {
        const ImageSource source = ImageSource::open(file);
        Header out;
        out.ext = extensionOf(source, file);
        if (auto size = source.declaredSize()) {
            out.width = static_cast<int>(size->first);
            out.height = static_cast<int>(size->second);
        }
        if (const auto head = source.header(0)) {
            if (!out.width || !out.height) {
                out.width = head->width();
                out.height = head->height();
            }
            if (head->get_typeof(VIPS_META_ORIENTATION)) out.orientation = head->get_int(VIPS_META_ORIENTATION);
            out.depth = static_cast<int>(vips_format_sizeof(head->format()) * 8);
            out.colourModel = modelOf(*head);
            out.profileName = ImageLayer::profileName(*head);
        }
        const ImageWriter::Source carried = ImageWriter::source(source, 0);
        out.dpi = carried.sourceDPI;
        if (carried.imageMetadata) {
            out.exif = carried.imageMetadata->exif;
            out.xmp = carried.imageMetadata->xmp;
            out.iptc = carried.imageMetadata->iptc;
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<const VisualKit::PixelBuffer> loadHere(const fs::path& file, std::optional<int> maxPixel) {
    try {
        const ImageSource source = ImageSource::open(file);
        if (source.frameCount() < 1) return nullptr;
        // Not made const: a caller holding the only reference may finish the
        // picture in place instead of copying it.
        if (maxPixel) {
            // Reserved like every other decode; the pixel limit holds at open.
            return std::make_shared<VisualKit::PixelBuffer>(
                VisualKit::pixels(VisualKit::loadImage(source, 0, std::max(1, *maxPixel))));
        }
        // The whole picture: decoded straight into the buffer as it is read
        // (an upright JPEG or PNG), never held decoded a second time beside it.
        const MemoryBudget::HoldRef share = VisualKit::reserveDecode(source, 0);
        const ImageSource::Streamed decoded = source.stream(0, {});
        const bool plain = decoded.sequential && plainColour(decoded.image) &&
                           (source.codec() == ImageCodec::jpeg || source.codec() == ImageCodec::png);
        auto buffer = std::make_shared<VisualKit::PixelBuffer>(
            VisualKit::pixels(plain ? withFewWorkers(decoded.image) : decoded.image));
        if (!decoded.whole()) return nullptr;
        return buffer;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string encodeHere(const VisualKit::PixelBuffer& picture, const Encoding& encoding) {
    ImageOptions options;
    options.dpi = encoding.dpi;
    ImageWriter::Source meta;
    if (!encoding.exif.empty() || !encoding.xmp.empty() || !encoding.iptc.empty())
        meta.imageMetadata = ImageWriter::Metadata{encoding.exif, encoding.xmp, encoding.iptc};
    try {
        // Encoded from the picture where it lies: the saver is done before this returns, and a
        // whole copy would double what every tool's save holds.
        return ImageWriter::encode(VisualKit::view(picture), encoding.ext, encoding.quality, options, meta);
    } catch (const vips::VError&) {
        throw VisualError("이미지를 만들지 못했어요.");
    }
}

void encodeFileHere(const VisualKit::PixelBuffer& picture, const Encoding& encoding, const fs::path& to) {
    ImageOptions options;
    options.dpi = encoding.dpi;
    ImageWriter::Source meta;
    if (!encoding.exif.empty() || !encoding.xmp.empty() || !encoding.iptc.empty())
        meta.imageMetadata = ImageWriter::Metadata{encoding.exif, encoding.xmp, encoding.iptc};
    try {
        if (ImageWriter::writesFile(encoding.ext)) {
            const vips::VImage x = VisualKit::view(picture);
            const bool plain = encoding.ext == "jpg" || encoding.ext == "png";
            ImageWriter::encodeToFile(plain ? withFewWorkers(x) : x, encoding.ext, encoding.quality, options, meta, to);
            return;
        }
        // A format saved only into memory: its bytes, then the file.
        FileIO::writeAtomically(
            to, ImageWriter::encode(VisualKit::view(picture), encoding.ext, encoding.quality, options, meta), 0644,
            0755);
    } catch (const vips::VError&) {
        throw VisualError("이미지를 만들지 못했어요.");
    }
}

std::shared_ptr<const VisualKit::PixelBuffer> warpHere(const VisualKit::PixelBuffer& picture,
                                                       const Projection& m, int width, int height) {
    try {
        if (width < 1 || height < 1 || picture.width < 1 || picture.height < 1) return nullptr;
        using vips::VImage;
        // Single precision is ample for pixel positions and halves what every
        // worker thread holds of the index image.
        const VImage uv = (VImage::xyz(width, height).cast(VIPS_FORMAT_FLOAT) + 0.5) /
                          std::vector<double>{double(width), double(height)};
        const VImage u = uv[0], v = uv[1];
        const VImage den = u * m[6] + v * m[7] + 1.0;
        // vips samples pixel (i, j) at its centre: shift by half a pixel.
        const VImage x = (u * m[0] + v * m[1] + m[2]) / den - 0.5;
        const VImage y = (u * m[3] + v * m[4] + m[5]) / den - 0.5;
        const VImage index = x.bandjoin(y);
        // Sampled as stored, premultiplied, so that clear pixels lend no colour;
        // read in place and written straight into the result, no extra copy.
        VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(picture.data.data()), picture.data.size(), picture.width,
                                                    picture.height, 4, VIPS_FORMAT_UCHAR);
        if (!raw) return nullptr;
        const VImage out =
            VImage(raw)
                .mapim(index, VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bilinear")))
                .rint()
                .cast(VIPS_FORMAT_UCHAR);
        return VisualKit::written(out);
    } catch (const std::exception&) {
        return nullptr;
    }
}

const Table table{headerHere,
                  loadHere,
                  encodeHere,
                  warpHere,
                  ToolFilters::clampBlurOwn,
                  ToolFilters::pixelateOwn,
                  ToolPictures::editOwn,
                  ToolPictures::editFileOwn,
                  ToolFilters::lanczosOwn,
                  ToolFilters::lumaSharpenOwn,
                  encodeFileHere};

} // namespace

std::optional<Header> header(const fs::path& file) { return headerHere(file); }

std::shared_ptr<const VisualKit::PixelBuffer> load(const fs::path& file, std::optional<int> maxPixel) {
    return loadHere(file, maxPixel);
}

std::string encode(const VisualKit::PixelBuffer& picture, const Encoding& encoding) {
    return encodeHere(picture, encoding);
}

void encodeFile(const VisualKit::PixelBuffer& picture, const Encoding& encoding, const fs::path& to) {
    encodeFileHere(picture, encoding, to);
}

std::shared_ptr<const VisualKit::PixelBuffer> warp(const VisualKit::PixelBuffer& picture, const Projection& toSource,
                                                   int width, int height) {
    return warpHere(picture, toSource, width, height);
}

} // namespace KestCore::ToolPictures

extern "C" __attribute__((visibility("default"))) const KestCore::ToolPictures::Table* kestrand_tool_pictures() {
    return &KestCore::ToolPictures::table;
}
