#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Redact/HideGeometry.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace KestCore::HideRenderer {

namespace {

constexpr double lossyQuality = 0.92;

// The piece replaces what lies under it: a piece with clear pixels drawn
// over the picture would let the original show through.
void place(VisualKit::PixelBuffer& into, const HideGeometry::Piece& at, const VisualKit::PixelBuffer& piece) {
    const std::size_t row = std::size_t(at.width) * 4;
    for (int y = 0; y < at.height; ++y)
        std::memcpy(into.data.data() + (std::size_t(at.y + y) * into.width + at.x) * 4,
                    piece.data.data() + std::size_t(y) * row, row);
}

void fillBlack(VisualKit::PixelBuffer& into, const HideGeometry::Piece& at) {
    static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
    for (int y = 0; y < at.height; ++y) {
        std::uint8_t* line = into.data.data() + (std::size_t(at.y + y) * into.width + at.x) * 4;
        for (int x = 0; x < at.width; ++x) std::memcpy(line + std::size_t(x) * 4, black, 4);
    }
}

struct Made {
    std::optional<HideGeometry::Piece> at; // none: nothing of the region is inside
    HideStyle style = HideStyle::black;
    ToolFilters::Piece pixels;
};

// One region's pixels, made from the picture as it is; a black region needs
// none. False when a filter failed.
bool make(const VisualKit::PixelBuffer& image, const HideRegion& region, Made& out) {
    const auto at = HideGeometry::piece(region, image.width, image.height);
    out = {};
    if (!at) return true;
    out.at = *at;
    out.style = region.style;
    const ToolFilters::Area area{at->x, at->y, at->width, at->height};
    switch (region.style) {
    case HideStyle::black: return true;
    case HideStyle::pixelate: out.pixels = ToolFilters::pixelate(image, area, at->cell, at->anchor.x, at->anchor.y); break;
    case HideStyle::blur: out.pixels = ToolFilters::clampBlur(image, area, at->sigma); break;
    }
    return bool(out.pixels);
}

void put(VisualKit::PixelBuffer& into, const Made& made) {
    if (!made.at) return;
    if (made.style == HideStyle::black) fillBlack(into, *made.at);
    else place(into, *made.at, *made.pixels);
}

bool whole(const ToolImage& image) {
    return image && image->width >= 1 && image->height >= 1 &&
           image->data.size() >= std::size_t(image->width) * std::size_t(image->height) * 4;
}

// The regions hidden in the picture itself, when this holds its only
// reference: every piece is made first, from the untouched pixels, then
// placed. Nothing when the pieces together would outweigh a copy.
std::optional<bool> hideInPlace(ToolImage& image, const std::vector<HideRegion>& regions) {
    if (image.use_count() != 1) return std::nullopt;
    std::uint64_t piecePixels = 0;
    for (const HideRegion& region : regions)
        if (const auto at = HideGeometry::piece(region, image->width, image->height); at && region.style != HideStyle::black)
            piecePixels += std::uint64_t(at->width) * std::uint64_t(at->height);
    if (piecePixels > std::uint64_t(image->width) * std::uint64_t(image->height)) return std::nullopt;
    std::vector<Made> pieces(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!make(*image, regions[i], pieces[i])) return false;
    // The loader makes its pictures unconst; this is the only holder.
    auto& into = const_cast<VisualKit::PixelBuffer&>(*image);
    for (const Made& made : pieces) put(into, made);
    return true;
}

} // namespace

ToolImage render(const ToolImage& image, const std::vector<HideRegion>& regions) {
    if (regions.empty()) return image;
    if (!whole(image)) return nullptr;
    try {
        auto out = std::make_shared<VisualKit::PixelBuffer>(*image);
        for (const HideRegion& region : regions) {
            Made made;
            if (!make(*image, region, made)) return nullptr;
            put(*out, made);
        }
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

fs::path export_(const fs::path& source, const std::vector<HideRegion>& regions) {
    ToolImageIO::requireWritable(source.parent_path());
    ToolImage image = ToolImageIO::load(source);
    if (!whole(image)) throw ToolError(L10n::t("tool.error.unreadable"));
    // A full-size picture is large: hidden where it lies unless it is shared.
    ToolImage result;
    try {
        if (const auto done = hideInPlace(image, regions)) {
            if (*done) result = std::move(image);
        } else {
            result = render(image, regions);
        }
    } catch (const std::exception&) {
        result = nullptr;
    }
    // The unhidden picture is not needed while the result is encoded.
    image.reset();
    if (!result) throw ToolError(L10n::t("tool.hide.error.render"));

    const ToolFileType type = ToolImageIO::outputType(source);
    const fs::path to = ToolOutput::next(source, ToolImageIO::outputExtension(source));
    const std::optional<double> quality =
        ToolImageIO::isLossy(type) ? std::optional<double>(lossyQuality) : std::nullopt;
    // Empty properties: nothing of the source's metadata (capture data,
    // place, thumbnail, profile) reaches the copy.
    return ToolImageIO::write(result, to, type, quality, ToolImageProperties{});
}

} // namespace KestCore::HideRenderer
