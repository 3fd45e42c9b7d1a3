#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/MetadataLayer.hpp"
#include "KestCore/Engines/Visual/Raster/ToolEntries.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cctype>

#include <malloc.h>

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

using ImageWriter::withFewWorkers;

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
            out.hasAlpha = head->has_alpha();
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
        // The decode's worker threads have freed their strip buffers (some
        // 30 MiB on a 24-megapixel photo), which glibc keeps in their heaps:
        // handed back before the caller makes its own copies beside the picture.
        ::malloc_trim(0);
        return buffer;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// What a tool's save carries over: the resolution and the source's metadata blocks.
struct Carried {
    ImageOptions options;
    ImageWriter::Source meta;
};

Carried carried(const Encoding& encoding) {
    Carried out;
    out.options.dpi = encoding.dpi;
    if (!encoding.exif.empty() || !encoding.xmp.empty() || !encoding.iptc.empty())
        out.meta.imageMetadata = ImageWriter::Metadata{encoding.exif, encoding.xmp, encoding.iptc};
    return out;
}

// The formats whose savers write one grey band as it is.
bool keepsGrey(const std::string& ext) { return ext == "png" || ext == "jpg" || ext == "tiff"; }

// The picture as the saver takes it: read where it lies, and reduced to its grey band (with
// its alpha) when the source was grey and every pixel still is.
vips::VImage toSave(const VisualKit::PixelBuffer& picture, const Encoding& encoding) {
    vips::VImage x = VisualKit::view(picture);
    if (!encoding.grey || !keepsGrey(encoding.ext)) return x;
    bool opaque = true;
    const std::uint8_t* p = picture.data.data();
    for (std::size_t at = 0; at + 3 < picture.data.size(); at += 4) {
        // Premultiplied: equal bands stay equal.
        if (p[at] != p[at + 1] || p[at] != p[at + 2]) return x;
        opaque = opaque && p[at + 3] == 255;
    }
    vips::VImage grey = x.extract_band(0);
    if (!opaque) grey = grey.bandjoin(x.extract_band(3));
    return grey.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
}

std::string encodeHere(const VisualKit::PixelBuffer& picture, const Encoding& encoding) {
    const Carried kept = carried(encoding);
    try {
        // Encoded from the picture where it lies: the saver is done before this returns, and a
        // whole copy would double what every tool's save holds.
        return ImageWriter::encode(toSave(picture, encoding), encoding.ext, encoding.quality, kept.options, kept.meta);
    } catch (const vips::VError&) {
        throw VisualError("이미지를 만들지 못했어요.");
    }
}

void encodeFileHere(const VisualKit::PixelBuffer& picture, const Encoding& encoding, const fs::path& to) {
    if (!ImageWriter::writesFile(encoding.ext)) {
        // A format saved only into memory: its bytes, then the file.
        FileIO::writeAtomically(to, encodeHere(picture, encoding), 0644, 0755);
        return;
    }
    const Carried kept = carried(encoding);
    try {
        const vips::VImage x = toSave(picture, encoding);
        const bool plain = encoding.ext == "jpg" || encoding.ext == "png";
        ImageWriter::encodeToFile(plain ? withFewWorkers(x) : x, encoding.ext, encoding.quality, kept.options,
                                  kept.meta, to);
    } catch (const vips::VError&) {
        throw VisualError("이미지를 만들지 못했어요.");
    }
}

// Where each pixel of the warp's result samples the picture: the unit
// square's pixel centres through the projection.
struct SampleMap {
    Projection m;
    int width, height;
};

int sampleMapTile(VipsRegion* out, void*, void* data, void*, gboolean*) {
    const SampleMap& map = *static_cast<const SampleMap*>(data);
    const Projection& m = map.m;
    const VipsRect& r = out->valid;
    const double du = 1.0 / map.width;
    for (int j = r.top; j < VIPS_RECT_BOTTOM(&r); ++j) {
        // Along a row the projection's three terms grow by a constant step.
        const double v = (j + 0.5) / map.height, u0 = (r.left + 0.5) * du;
        const double x0 = u0 * m[0] + v * m[1] + m[2], y0 = u0 * m[3] + v * m[4] + m[5];
        const double w0 = u0 * m[6] + v * m[7] + 1.0;
        float* at = reinterpret_cast<float*>(VIPS_REGION_ADDR(out, r.left, j));
        for (int i = 0; i < r.width; ++i) {
            const double inverse = 1.0 / (w0 + i * du * m[6]);
            // vips samples pixel (i, j) at its centre: shift by half a pixel.
            at[2 * i] = static_cast<float>((x0 + i * du * m[0]) * inverse - 0.5);
            at[2 * i + 1] = static_cast<float>((y0 + i * du * m[3]) * inverse - 0.5);
        }
    }
    return 0;
}

std::shared_ptr<const VisualKit::PixelBuffer> warpHere(const VisualKit::PixelBuffer& picture, const Projection& m,
                                                       int width, int height) {
    try {
        if (width < 1 || height < 1 || picture.width < 1 || picture.height < 1) return nullptr;
        using vips::VImage;
        // The map is made tile by tile as the sampler asks for it, single
        // precision (ample for positions): made by vips arithmetic, each of
        // its twenty operations held a tile per worker thread (some 67 MiB
        // beside a 24-megapixel photo).
        VipsImage* index = vips_image_new();
        const VImage map(index);
        vips_image_init_fields(index, width, height, 2, VIPS_FORMAT_FLOAT, VIPS_CODING_NONE,
                               VIPS_INTERPRETATION_MULTIBAND, 1.0, 1.0);
        if (vips_image_pipelinev(index, VIPS_DEMAND_STYLE_SMALLTILE, nullptr)) return nullptr;
        auto* data = new SampleMap{m, width, height};
        g_object_set_data_full(G_OBJECT(index), "kestrand-sample-map", data,
                               [](gpointer held) { delete static_cast<SampleMap*>(held); });
        if (vips_image_generate(index, nullptr, sampleMapTile, nullptr, data, nullptr)) return nullptr;
        // Sampled as stored, premultiplied, so that clear pixels lend no colour;
        // read in place and written straight into the result, no extra copy.
        VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(picture.data.data()), picture.data.size(),
                                                    picture.width, picture.height, 4, VIPS_FORMAT_UCHAR);
        if (!raw) return nullptr;
        // The sampler keeps the picture's own format, 8 bits a band.
        return VisualKit::written(VImage(raw).mapim(
            map, VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bilinear"))));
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
                  encodeFileHere,
                  MetadataLayer::read,
                  MetadataLayer::write,
                  MetadataLayer::exifBlock};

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

std::optional<MetadataRead> readMetadata(const fs::path& file) { return MetadataLayer::read(file); }

bool writeMetadata(const fs::path& source, const fs::path& temporary, const MetadataWrite& write) {
    return MetadataLayer::write(source, temporary, write);
}

std::string metadataExif(const MetadataWrite& write) { return MetadataLayer::exifBlock(write); }

} // namespace KestCore::ToolPictures

extern "C" __attribute__((visibility("default"))) const KestCore::ToolPictures::Table* kestrand_tool_pictures() {
    return &KestCore::ToolPictures::table;
}
