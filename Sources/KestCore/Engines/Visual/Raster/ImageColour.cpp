/*
 * Reads what a picture says about its colours and brings it to 8-bit sRGB without an embedded
 * profile. toSRGB8 applies a profile only when hasSRGBProfile, which goes by the description that
 * profileName reads, does not recognise it as sRGB. Pictures that got no profile transform are
 * converted by their interpretation instead.
 */
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

#include <lcms2.h>

namespace KestCore::ImageLayer {

bool isRGBModel(const vips::VImage& image) {
    switch (image.interpretation()) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB: return image.bands() >= 3;
    default: return false;
    }
}

std::optional<std::string> profileName(const vips::VImage& image) {
    if (!image.get_typeof(VIPS_META_ICC_NAME)) return std::nullopt;
    std::size_t length = 0;
    const void* data = image.get_blob(VIPS_META_ICC_NAME, &length);
    cmsHPROFILE profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(length));
    // A profile that lcms2 cannot open has no name, so hasSRGBProfile answers false and toSRGB8
    // still tries the transform, with its fallback.
    if (!profile) return std::nullopt;
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    return std::string(text);
}

bool hasSRGBProfile(const vips::VImage& image) {
    auto name = profileName(image);
    return name && isSRGBProfileName(*name);
}

vips::VImage toSRGB8(const vips::VImage& image) {
    vips::VImage out = image;
    bool done = false;
    if (image.get_typeof(VIPS_META_ICC_NAME) && !hasSRGBProfile(image)) {
        try {
            out = image.icc_transform(
                "srgb",
                vips::VImage::option()->set("embedded", true)->set("intent", VIPS_INTENT_RELATIVE)->set("depth", 8));
            done = true;
        } catch (const vips::VError&) {
            out = image; // an unusable profile: treat the pixels as plain values
        }
    }
    if (!done && (out.interpretation() != VIPS_INTERPRETATION_sRGB || out.bands() < 3))
        out = out.colourspace(VIPS_INTERPRETATION_sRGB);
    if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
    // Other holders may share the image object, so the profile is removed from a copy's metadata
    // only.
    out = out.copy();
    if (out.get_typeof(VIPS_META_ICC_NAME)) out.remove(VIPS_META_ICC_NAME);
    return out;
}

} // namespace KestCore::ImageLayer
