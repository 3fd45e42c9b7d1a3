/*
 * Gathers decoded rows into one upright sRGB buffer. ToSRGB wraps a colour transform, and where
 * make() returns null plainRow() converts the values without a profile. Canvas::start() fixes the
 * geometry and allocates, and must succeed before rows are handed over. From then on a decoder
 * either fills rowFor(y) and calls done(y), or passes its own row to take(). Both paths end in the
 * canvas directly or, when the orientation reorders pixels within a row, through a scratch row
 * that place() spreads out.
 */
#include "KestrandWebP/Canvas.hpp"

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"

#include <lcms2.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>

namespace KestrandWebP {

namespace {

// A product of two 0…255 values scaled back to that range, rounded to nearest: 128 × 127 / 255 is
// 63.75 and gives 64, where plain division would give 63.
std::uint8_t times(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Plain values: no profile to go by.
void plainRow(Layout layout, const std::uint8_t* in, std::uint8_t* out, int width, int outBytes) {
    const int inBytes = channels(layout);
    // Only equal pixel sizes can be copied whole; RGBA rows for a 3-byte canvas go through the
    // loop, which drops their alpha.
    if ((layout == Layout::rgb || layout == Layout::rgba) && inBytes == outBytes) {
        std::memcpy(out, in, std::size_t(width) * std::size_t(outBytes));
        return;
    }
    for (int x = 0; x < width; ++x, in += inBytes, out += outBytes) {
        std::uint8_t alpha = 255;
        switch (layout) {
        case Layout::gray: out[0] = out[1] = out[2] = in[0]; break;
        case Layout::grayAlpha: out[0] = out[1] = out[2] = in[0], alpha = in[1]; break;
        case Layout::rgb: out[0] = in[0], out[1] = in[1], out[2] = in[2]; break;
        case Layout::rgba: out[0] = in[0], out[1] = in[1], out[2] = in[2], alpha = in[3]; break;
        case Layout::cmyk: {
            // Ink is turned into light, then dimmed by the black channel: no ink at all gives 255,
            // full black gives 0 whatever the other inks are.
            const unsigned k = 255u - in[3];
            out[0] = times(255u - in[0], k), out[1] = times(255u - in[1], k), out[2] = times(255u - in[2], k);
            break;
        }
        case Layout::cmykInverted: // stored as 255 − ink
            out[0] = times(in[0], in[3]), out[1] = times(in[1], in[3]), out[2] = times(in[2], in[3]);
            break;
        }
        if (outBytes == 4) out[3] = alpha;
    }
}

bool hasAlpha(Layout layout) { return layout == Layout::grayAlpha || layout == Layout::rgba; }

} // namespace

int channels(Layout layout) {
    switch (layout) {
    case Layout::gray: return 1;
    case Layout::grayAlpha: return 2;
    case Layout::rgb: return 3;
    default: return 4;
    }
}

bool withinLimits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= WEBP_MAX_DIMENSION && height <= WEBP_MAX_DIMENSION &&
           KestCore::ImageLayer::withinPixelLimit(width, height);
}

// ---- ToSRGB

std::unique_ptr<ToSRGB> ToSRGB::make(std::string_view profile, Layout layout, bool opaque) {
    if (profile.empty()) return nullptr;
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!source) return nullptr;
    char description[256] = {};
    cmsGetProfileInfoASCII(source, cmsInfoDescription, "en", "US", description, sizeof description);
    const cmsColorSpaceSignature space = cmsGetColorSpace(source);
    const bool gray = layout == Layout::gray || layout == Layout::grayAlpha;
    const bool cmyk = layout == Layout::cmyk || layout == Layout::cmykInverted;
    const bool matches = gray ? space == cmsSigGrayData : cmyk ? space == cmsSigCmykData : space == cmsSigRgbData;
    if (KestCore::ImageLayer::isSRGBProfileName(description) || !matches) {
        cmsCloseProfile(source);
        return nullptr;
    }
    // The reversed CMYK format makes the transform itself read inverted values, so the rows need
    // no flipping beforehand.
    const cmsUInt32Number format = layout == Layout::gray        ? TYPE_GRAY_8
                                   : layout == Layout::grayAlpha ? TYPE_GRAYA_8
                                   : layout == Layout::rgb       ? TYPE_RGB_8
                                   : layout == Layout::rgba      ? TYPE_RGBA_8
                                   : layout == Layout::cmyk      ? TYPE_CMYK_8
                                                                 : TYPE_CMYK_8_REV;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // lcms leaves extra channels alone unless told to copy them, so alpha is carried over by flag
    // when both sides have it.
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransform(source, format, srgb, opaque ? TYPE_RGB_8 : TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                  hasAlpha(layout) && !opaque ? cmsFLAGS_COPY_ALPHA : 0)
             : nullptr;
    // The transform does not need its profiles once it is created, so both are closed here,
    // whether or not creation succeeded.
    cmsCloseProfile(source);
    if (srgb) cmsCloseProfile(srgb);
    if (!transform) return nullptr;
    return std::unique_ptr<ToSRGB>(new ToSRGB(transform, !opaque && !hasAlpha(layout)));
}

ToSRGB::~ToSRGB() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_)); }

void ToSRGB::row(const std::uint8_t* in, std::uint8_t* out, int width) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width));
    // The transform does not write the fourth byte when the rows have no alpha, and the canvas
    // memory starts uncleared, so it is set to opaque here.
    if (fillAlpha_)
        for (int x = 0; x < width; ++x) out[4 * std::size_t(x) + 3] = 255;
}

// ---- Canvas

void Canvas::Free::operator()(std::uint8_t* p) const { std::free(p); }

bool Canvas::start(int storedWidth, int storedHeight, int orientation, Layout layout, std::unique_ptr<ToSRGB> colour,
                   bool opaque) {
    if (!withinLimits(storedWidth, storedHeight)) return false;
    storedWidth_ = storedWidth;
    storedHeight_ = storedHeight;
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
    // Orientations 5 to 8 swap the sides: 4000 × 3000 stored with orientation 6 becomes 3000 ×
    // 4000.
    const bool turned = orientation_ >= 5;
    width_ = turned ? storedHeight : storedWidth;
    height_ = turned ? storedWidth : storedHeight;
    layout_ = layout;
    colour_ = std::move(colour);
    // Set before the allocation, because stride() is computed from it and width_.
    pixelBytes_ = opaque ? 3 : 4;
    // Not cleared: every byte is written by the rows.
    pixels_.reset(static_cast<std::uint8_t*>(std::malloc(std::size_t(stride()) * std::size_t(height_))));
    if (!pixels_) return false;
    // One stored row each: native_ in the decoder's layout, scratch_ in the canvas's pixel format.
    native_.resize(std::size_t(storedWidth) * std::size_t(channels(layout)));
    scratch_.resize(std::size_t(storedWidth) * std::size_t(pixelBytes_));
    return true;
}

std::uint8_t* Canvas::direct(int y) {
    const std::size_t rowBytes = std::size_t(stride());
    if (orientation_ == 1) return pixels_.get() + std::size_t(y) * rowBytes;
    if (orientation_ == 4) return pixels_.get() + std::size_t(storedHeight_ - 1 - y) * rowBytes;
    return nullptr;
}

std::uint8_t* Canvas::rowFor(int y) {
    std::uint8_t* target = straight() && !colour_ ? direct(y) : nullptr;
    return target ? target : native_.data();
}

void Canvas::done(int y) {
    // The same test as in rowFor(): if the two disagreed, take() would read native_ although the
    // decoder had written elsewhere.
    if (straight() && !colour_ && direct(y)) return;
    take(y, native_.data());
}

void Canvas::take(int y, const std::uint8_t* row) {
    std::uint8_t* target = direct(y);
    if (target == row && straight() && !colour_) return;
    // Happens when a whole-image decoder wrote into mutablePixels() and a colour transform is
    // still due. acceptsWhole() requires the stored layout to equal the canvas's, so a stored row
    // is exactly native_.size() bytes.
    if (target == row) { // turned in place: the transform gets a copy
        std::memcpy(native_.data(), row, native_.size());
        row = native_.data();
    }
    if (!target) target = scratch_.data();
    if (colour_) colour_->row(row, target, storedWidth_);
    else plainRow(layout_, row, target, storedWidth_, pixelBytes_);
    if (target == scratch_.data()) place(y, target);
}

// Stored pixel (x, y) of a W × H image goes to upright (x', y'):
// 2 (W−1−x, y), 3 (W−1−x, H−1−y), 5 (y, x), 6 (H−1−y, x), 7 (H−1−y, W−1−x), 8 (y, W−1−x).
void Canvas::place(int y, const std::uint8_t* pixels) {
    // Signed, because the step is negative where a row runs leftwards or upwards.
    const std::ptrdiff_t stride = this->stride(), n = pixelBytes_;
    const int w = storedWidth_, h = storedHeight_;
    std::ptrdiff_t at = 0, step = n;
    switch (orientation_) {
    case 1: at = y * stride, step = n; break;
    case 2: at = y * stride + (w - 1) * n, step = -n; break;
    case 3: at = (h - 1 - y) * stride + (w - 1) * n, step = -n; break;
    case 4: at = (h - 1 - y) * stride, step = n; break;
    case 5: at = y * n, step = stride; break;
    // For a 3 × 2 image in RGBA the canvas is 2 wide with a stride of 8. Row 0 starts at byte 4
    // and steps by 8, to 12 and 20: the right-hand column, downwards.
    case 6: at = (h - 1 - y) * n, step = stride; break;
    case 7: at = (w - 1) * stride + (h - 1 - y) * n, step = -stride; break;
    // With the same 3 × 2 image, row 0 starts at byte 16 and steps back to 8 and 0: the left-hand
    // column, upwards.
    case 8: at = (w - 1) * stride + y * n, step = -stride; break;
    }
    std::uint8_t* out = pixels_.get() + at;
    for (int x = 0; x < w; ++x, out += step, pixels += n) std::memcpy(out, pixels, std::size_t(n));
}

} // namespace KestrandWebP
