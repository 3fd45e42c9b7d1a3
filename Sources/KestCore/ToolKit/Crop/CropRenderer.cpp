/*
 * Turns a crop rectangle or four perspective corners into a new picture, or a normalized area into
 * crop boxes on a copy of a PDF. Both savers first require a writable source folder, then refuse
 * bad input, and ask for an output name only once there is something to write. Pictures pass
 * through CropMath for whole-pixel geometry before pixels are copied or warped; PDF pages only get
 * new boxes.
 */
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropMath.hpp"

#include <cmath>
#include <system_error>

namespace KestCore::CropRenderer {

namespace {

constexpr double lossyQuality = 0.92;

ToolImage cut(const ToolImage& image, const CropMath::PixelRect& area) {
    return std::make_shared<VisualKit::PixelBuffer>(
        VisualKit::areaCopy(*image, area.x, area.y, area.width, area.height));
}

} // namespace

ToolImage perspective(const ToolImage& image, const std::vector<Point>& quad) {
    if (!image || quad.size() != 4) return nullptr;
    // The size comes back as zero for corners that are not finite, so the next test also stops
    // those. The pixel limit is checked before the warp is asked for a picture of that size.
    const Size size = CropMath::perspectiveSize(quad);
    if (!(size.width >= 1) || !(size.height >= 1)) return nullptr;
    if (!ImageLayer::withinPixelLimit(static_cast<std::int64_t>(size.width), static_cast<std::int64_t>(size.height)))
        return nullptr;
    const auto map = CropMath::squareToQuad(quad);
    if (!map) return nullptr;
    try {
        return ToolPictures::warp(*image, *map, static_cast<int>(size.width), static_cast<int>(size.height));
    } catch (const std::exception&) {
        return nullptr;
    }
}

fs::path save(const fs::path& source, std::optional<Rect> rect, const std::optional<std::vector<Point>>& quad) {
    ToolImageIO::requireWritable(source.parent_path());
    ToolImage image = ToolImageIO::load(source);
    if (!image || image->width < 1 || image->height < 1) throw ToolError(L10n::t("tool.error.unreadable"));

    ToolImage result;
    // A quad wins even when a rectangle is given too. Either branch may leave the result null, and
    // both then end in the same area error below.
    if (quad) {
        result = perspective(image, *quad);
    } else if (const auto area = CropMath::pixelRect(rect.value_or(Rect{}), image->width, image->height)) {
        result = cut(image, *area);
    }
    // The whole picture is not needed while the result is encoded.
    image.reset();
    if (!result) throw ToolError(L10n::t("tool.crop.error.area"));

    const ToolFileType type = ToolImageIO::outputType(source);
    const fs::path to = ToolOutput::next(source, ToolImageIO::outputExtension(source));
    const std::optional<double> quality =
        ToolImageIO::isLossy(type) ? std::optional<double>(lossyQuality) : std::nullopt;
    return ToolImageIO::write(result, to, type, quality, ToolImageIO::carriedProperties(source));
}

} // namespace KestCore::CropRenderer

namespace KestCore::CropRenderer {

fs::path savePDF(const fs::path& source, const Rect& normalized, std::optional<int> page) {
    ToolImageIO::requireWritable(source.parent_path());
    const Rect n = normalized.standardized();
    const bool finite = std::isfinite(n.minX()) && std::isfinite(n.minY()) && std::isfinite(n.maxX()) &&
                        std::isfinite(n.maxY());
    // Only an overlap with the page is required: 0.9 to 1.4 leaves 0.1 and passes, 1.2 to 1.4
    // gives −0.2 and is refused. The finite test must come first, since a NaN difference compares
    // false with <= 0 and would slip through.
    if (!finite || std::min(n.maxX(), 1.0) - std::max(n.minX(), 0.0) <= 0 ||
        std::min(n.maxY(), 1.0) - std::max(n.minY(), 0.0) <= 0)
        throw ToolError(L10n::t("tool.crop.error.area"));

    std::unique_ptr<PdfModule::PdfPreview> preview;
    try {
        preview = PdfModule::openPreview(source);
    } catch (const std::exception&) {
    }
    if (!preview || preview->state() != PdfModule::PdfPreview::State::open)
        throw ToolError(L10n::t("tool.error.pdfUnreadable"));

    std::vector<PdfModule::PageCropBox> boxes;
    const int count = preview->pageCount();
    // With page 2 the loop runs from 2 to 3, so once; without a page it covers the whole document.
    // An index outside the document is skipped, leaving the list empty rather than failing.
    for (int index = page.value_or(0); index < (page ? *page + 1 : count); ++index) {
        if (index < 0 || index >= count) continue;
        const auto box = preview->pageBox(index);
        if (!box) throw ToolError(L10n::t("tool.error.pdfUnreadable"));
        const Rect made = CropMath::pdfBox(n, {box->x, box->y, box->width, box->height}, preview->rotation(index));
        boxes.push_back({index, {made.minX(), made.minY(), made.width(), made.height()}});
    }
    preview.reset();

    const fs::path to = ToolOutput::next(source, std::nullopt);
    // Declared outside the try so the handler can delete a partial file; still empty if no
    // temporary name was obtained. Removal uses the error_code form so that a failed cleanup
    // cannot replace the ToolError.
    fs::path written;
    try {
        written = FileIO::temporaryBeside(to);
        PdfModule::writeCropBoxes(source, written, boxes);
        return ToolOutput::place(written, to);
    } catch (const std::exception&) {
        std::error_code ignored;
        if (!written.empty()) fs::remove(written, ignored);
        throw ToolError(L10n::t("tool.error.pdfSaveFailed"));
    }
}

} // namespace KestCore::CropRenderer
