#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Redact/HideGeometry.hpp"

#include <cstring>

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

} // namespace

ToolImage render(const ToolImage& image, const std::vector<HideRegion>& regions) {
    if (regions.empty()) return image;
    if (!image || image->width < 1 || image->height < 1 ||
        image->data.size() < std::size_t(image->width) * std::size_t(image->height) * 4)
        return nullptr;
    try {
        auto out = std::make_shared<VisualKit::PixelBuffer>(*image);
        for (const HideRegion& region : regions) {
            const auto at = HideGeometry::piece(region, image->width, image->height);
            if (!at) continue;
            const ToolFilters::Area area{at->x, at->y, at->width, at->height};
            switch (region.style) {
            case HideStyle::black: fillBlack(*out, *at); continue;
            case HideStyle::pixelate: {
                const auto piece = ToolFilters::pixelate(*image, area, at->cell, at->anchor.x, at->anchor.y);
                if (!piece) return nullptr;
                place(*out, *at, *piece);
                continue;
            }
            case HideStyle::blur: {
                const auto piece = ToolFilters::clampBlur(*image, area, at->sigma);
                if (!piece) return nullptr;
                place(*out, *at, *piece);
                continue;
            }
            }
        }
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

fs::path export_(const fs::path& source, const std::vector<HideRegion>& regions) {
    ToolImage image = ToolImageIO::load(source);
    if (!image || image->width < 1 || image->height < 1) throw ToolError(L10n::t("tool.error.unreadable"));
    const ToolImage result = render(image, regions);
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
