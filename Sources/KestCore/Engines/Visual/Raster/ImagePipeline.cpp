/*
 * Takes a decoded picture through trimming, turning, resizing, greying and conversion to sRGB.
 * apply is the main path and hands the image of one step to the next; applyToStrip is the short
 * path for stacked frames and gives up when a frame would change shape. Steps build lazy vips
 * graphs where they can, but trimTransparent computes pixels at once because its box depends on
 * them. A vips error raised while a step is built leaves as a VisualError with that step's
 * message. No state is kept between calls.
 */
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"

#include <cmath>
#include <cstring>

namespace KestCore::ImagePipeline {

namespace {

const char* const noMemory = "이미지를 만들 메모리가 부족해요.";

// What every redraw produces: 8 bits a component, in the image's own space
// when that is RGB, otherwise sRGB. Alpha stays only where there was alpha.
vips::VImage standardCanvas(const vips::VImage& image) {
    if (ImageLayer::isRGBModel(image)) {
        if (image.format() == VIPS_FORMAT_UCHAR && image.interpretation() == VIPS_INTERPRETATION_sRGB) return image;
        return image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    }
    return ImageLayer::toSRGB8(image);
}

// 8-bit sRGB with an alpha band.
vips::VImage rgba(const vips::VImage& image) {
    vips::VImage x = ImageLayer::toSRGB8(image);
    return x.bands() == 3 ? x.bandjoin_const({255}) : x;
}

// Translates a vips::VError raised while the action runs. A lazy graph that the action returns can
// still raise one later, when its pixels are computed, and that one is not caught here.
template <typename Action> vips::VImage guarded(const char* message, Action action) {
    try {
        return action();
    } catch (const vips::VError&) {
        throw VisualError(message);
    }
}

// Reads a one-band line of sums as doubles. The buffer from write_to_memory belongs to the caller,
// so it is copied out and released with g_free.
std::vector<double> values(const vips::VImage& line) {
    std::size_t size = 0;
    void* data = line.cast(VIPS_FORMAT_DOUBLE).write_to_memory(&size);
    std::vector<double> out(size / sizeof(double));
    std::memcpy(out.data(), data, out.size() * sizeof(double));
    g_free(data);
    return out;
}

} // namespace

vips::VImage trimTransparent(const vips::VImage& image, std::uint8_t threshold) {
    if (!image.has_alpha()) return image;
    if (image.width() < 1 || image.height() < 1) throw VisualError("이미지가 모두 투명해요.");
    // The pixels are computed once here, since both the projection and the crop below read them. A
    // decoding failure therefore gets this message and not the one about cropping.
    vips::VImage x = guarded("이미지를 만들지 못했어요.", [&] { return rgba(image).copy_memory(); });
    return guarded("투명 여백을 자르지 못했어요.", [&] {
        // A vips comparison gives 0 or 255, so dividing by 255 makes the projected sums count the
        // opaque pixels of a column or row.
        vips::VImage opaque = (x.extract_band(3) > threshold) / 255;
        vips::VImage rows;
        const std::vector<double> columnSums = values(opaque.project(&rows));
        const std::vector<double> rowSums = values(rows);
        auto first = [](const std::vector<double>& v) {
            return std::find_if(v.begin(), v.end(), [](double d) { return d > 0; }) - v.begin();
        };
        auto last = [](const std::vector<double>& v) {
            return v.rend() - std::find_if(v.rbegin(), v.rend(), [](double d) { return d > 0; }) - 1;
        };
        // When no column has an opaque pixel, first gives the size of the list, which the next
        // check recognises. Rows need no such check, because an opaque pixel in a column also lies
        // in some row.
        const long minX = first(columnSums), maxX = last(columnSums);
        if (minX >= static_cast<long>(columnSums.size())) throw VisualError("이미지가 모두 투명해요.");
        const long minY = first(rowSums), maxY = last(rowSums);
        // The caller's image goes back here, not the RGBA copy, so an untrimmed picture keeps its
        // own format and profile.
        if (minX == 0 && minY == 0 && maxX == image.width() - 1 && maxY == image.height() - 1) return image;
        // Both ends of the box are inclusive, hence the + 1: minX 3 and maxX 7 give a width of 5.
        return x.crop(int(minX), int(minY), int(maxX - minX + 1), int(maxY - minY + 1));
    });
}

vips::VImage orient(const vips::VImage& image, int rotate, bool flipH, bool flipV) {
    int r = rotate % 360;
    // The remainder keeps the sign in C++, so -90 arrives as -90 and becomes 270 here.
    if (r < 0) r += 360;
    const bool swaps = r == 90 || r == 270;
    const int w = swaps ? image.height() : image.width(), h = swaps ? image.width() : image.height();
    if (!ImageLayer::withinPixelLimit(w, h)) throw VisualError(noMemory);
    return guarded("회전에 실패했어요.", [&] {
        vips::VImage x = standardCanvas(image);
        if (r == 90) x = x.rot(VIPS_ANGLE_D90);
        else if (r == 180) x = x.rot(VIPS_ANGLE_D180);
        else if (r == 270) x = x.rot(VIPS_ANGLE_D270);
        // Mirroring follows the turn, so horizontal and vertical refer to the picture as it is
        // seen afterwards. Swapping the order would change the result of a quarter turn.
        if (flipH) x = x.flip(VIPS_DIRECTION_HORIZONTAL);
        if (flipV) x = x.flip(VIPS_DIRECTION_VERTICAL);
        return x;
    });
}

vips::VImage resample(const vips::VImage& image, int width, int height) {
    if (!ImageLayer::withinPixelLimit(width, height)) throw VisualError("결과 이미지가 너무 커요.");
    return guarded("크기 조절에 실패했어요.",
                   [&] { return ImageLayer::resampleLanczos(standardCanvas(image), width, height); });
}

vips::VImage grayscale(const vips::VImage& image) {
    if (!image.has_alpha()) {
        return guarded("흑백 변환에 실패했어요.", [&] {
            return ImageLayer::toSRGB8(image).colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR);
        });
    }
    return guarded("이미지를 만들지 못했어요.", [&] {
        // The weights act on premultiplied values, as in the pixel buffer.
        vips::VImage x = rgba(image);
        vips::VImage p = x.premultiply().rint();
        // The weights add up to 256, so full white stays at 255. The result is still premultiplied
        // and is divided by alpha again below.
        vips::VImage grey = ((p[0] * 54 + p[1] * 183 + p[2] * 19) / 256).floor();
        return vips::VImage::bandjoin({grey, grey, grey, p[3]})
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .unpremultiply()
            .rint()
            .cast(VIPS_FORMAT_UCHAR);
    });
}

vips::VImage squared(const vips::VImage& image, int side) {
    const char* const failed = "아이콘을 만들지 못했어요.";
    if (!ImageLayer::withinPixelLimit(side, side) || image.width() < 1 || image.height() < 1) throw VisualError(failed);
    return guarded(failed, [&] {
        // The longer edge fills the square: 400 × 200 with side 64 gives 64 × 32, placed at (0,
        // 16). The clamp keeps a very thin picture at least one pixel thick, as 1000 × 1 with side
        // 16 would round to a height of 0.
        const double s = double(side) / std::max(image.width(), image.height());
        const int w = std::clamp(int(std::lround(s * image.width())), 1, side);
        const int h = std::clamp(int(std::lround(s * image.height())), 1, side);
        vips::VImage x = ImageLayer::resampleLanczos(rgba(image), w, h);
        return x.embed((side - w) / 2, (side - h) / 2, side, side,
                       vips::VImage::option()
                           ->set("extend", VIPS_EXTEND_BACKGROUND)
                           ->set("background", std::vector<double>{0, 0, 0, 0}));
    });
}

std::optional<std::pair<int, int>> targetSize(int width, int height, const ImageOptions& options) {
    try {
        auto size = ImageRules::targetSize(options, PixelSize{width, height});
        if (!size) return std::nullopt;
        return std::pair<int, int>(static_cast<int>(size->width), static_cast<int>(size->height));
    } catch (const UserError& error) {
        throw VisualError(error.message());
    }
}

vips::VImage apply(const vips::VImage& image, const ImageOptions& options, bool trim,
                   std::optional<std::pair<int, int>> fullSize) {
    vips::VImage x = image;
    if (trim && options.trimTransparent) x = trimTransparent(x, trimThreshold);
    if (options.rotate % 360 != 0 || options.flipH || options.flipV) {
        x = orient(x, options.rotate, options.flipH, options.flipV);
        // A quarter turn swaps the full size as well: 4000 × 3000 decoded as 1000 × 750 becomes
        // 3000 × 4000 before the resize rules see it.
        if (fullSize && (x.width() != image.width())) fullSize = std::pair(fullSize->second, fullSize->first);
    }
    const auto [fullWidth, fullHeight] = fullSize.value_or(std::pair(x.width(), x.height()));
    // The target comes from the full size but is compared with the pixels at hand, so a picture
    // already shrunk to the target while decoding is not resampled again.
    if (auto size = targetSize(fullWidth, fullHeight, options);
        size && (size->first != x.width() || size->second != x.height()))
        x = resample(x, size->first, size->second);
    if (options.grayscale) x = grayscale(x);
    if (!options.keepColorProfile) x = convertedToSRGB(x);
    return x;
}

std::optional<vips::VImage> applyToStrip(const vips::VImage& strip, const ImageOptions& options, int frameWidth,
                                         int frameHeight) {
    if (options.rotate % 360 != 0 || options.flipH || options.flipV) return std::nullopt;
    // The rules are asked about one frame, not the strip, whose height is that of several frames
    // together.
    if (auto size = targetSize(frameWidth, frameHeight, options);
        size && (size->first != frameWidth || size->second != frameHeight))
        return std::nullopt;
    vips::VImage x = strip;
    if (options.grayscale) x = grayscale(x);
    if (!options.keepColorProfile) x = convertedToSRGB(x);
    return x;
}

vips::VImage convertedToSRGB(const vips::VImage& image) {
    if (!ImageLayer::isRGBModel(image) || !image.get_typeof(VIPS_META_ICC_NAME) || ImageLayer::hasSRGBProfile(image))
        return image;
    if (!ImageLayer::withinPixelLimit(image.width(), image.height())) throw VisualError(noMemory);
    return guarded("이미지를 만들지 못했어요.", [&] { return ImageLayer::toSRGB8(image); });
}

} // namespace KestCore::ImagePipeline
