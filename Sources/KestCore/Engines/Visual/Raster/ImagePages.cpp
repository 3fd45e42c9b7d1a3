/*
 * Converts between page pictures and PDF in both directions, chosen by the source format of the
 * request's edge. The PDF side renders, encodes and zips one page at a time, so only one page
 * picture is held at once. The folder side first lists the files that open as pictures, then gives
 * the PDF writer two callbacks that fetch a page by index, either as decoded pixels or as the
 * file's own JPEG data. Both sides share the cancel token and report progress as a fraction of the
 * pages.
 */
#include "KestCore/Engines/Visual/Raster/ImagePages.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"

#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KestCore {

namespace {

constexpr const char* unreadablePDF = "PDF를 열 수 없어요. 암호가 걸려 있을 수 있어요.";
constexpr const char* lockedPDF = "암호가 걸린 PDF예요.";
constexpr const char* pageDrawText = "페이지를 그릴 수 없어요.";
constexpr const char* jpegText = "JPEG 인코딩 실패";
// The limit itself still passes: 19,999 by 10,000 pixels is drawn, while 20,000 by 10,000 makes
// 200,000,000 and is refused.
constexpr double pagePixelLimit = 199'999'999;

// The page as a viewer shows it (its rotation applied), sides cut toward zero.
PdfExtract::RenderSize comicPageSize(const PdfDocument& document, int index, double scale) {
    std::pair<double, double> upright;
    try {
        upright = document.uprightSize(index);
    } catch (const PdfError&) {
        throw DocError(pageDrawText);
    }
    // At 150 dpi the scale is 150 / 72, so a page of 595.3 by 841.9 points comes to 1240.2 by
    // 1753.96 and is cut to 1240 by 1753 pixels.
    const double w = std::trunc(upright.first * scale), h = std::trunc(upright.second * scale);
    // Checked while still double, because converting a NaN or an out-of-range value to int is
    // undefined. A NaN would slip through the plain comparisons, hence isfinite.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 2e9 || h > 2e9 || w * h > pagePixelLimit)
        throw DocError(pageDrawText);
    PdfExtract::RenderSize size;
    size.width = static_cast<int>(w);
    size.height = static_cast<int>(h);
    size.scaleX = size.scaleY = scale;
    return size;
}

void pdfToCBZ(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
    std::optional<PdfDocument> document;
    try {
        document.emplace(PdfDocument::open(request.input));
    } catch (const PdfError&) {
        throw DocError(unreadablePDF);
    }
    // Tested ahead of the general check so that a locked file gets its own message.
    if (document->state() == PdfDocument::State::locked) throw DocError(lockedPDF);
    const int count = document->pageCount();
    if (document->state() != PdfDocument::State::open || count < 1) throw DocError(unreadablePDF);
    const int dpi = request.options.pdf ? request.options.pdf->renderDPI.value_or(150) : 150;
    // PDF measures in points, 72 to the inch, so 72 dpi gives scale 1 and a request for 1200 is
    // held to 600 / 72.
    const double scale = std::clamp(dpi, 36, 600) / 72.0;

    DocZipWriter zip(request.output);
    for (int i = 0; i < count; ++i) {
        cancel.check();
        const PdfExtract::RenderSize size = comicPageSize(*document, i, scale);
        std::string jpeg;
        {
            // The inner block releases the page's image before the JPEG is added to the archive.
            vips::VImage page;
            try {
                page = PdfExtract::render(*document, i, size, false);
            } catch (const VisualError&) {
                throw DocError(pageDrawText);
            }
            try {
                jpeg = ImageWriter::encode(page, "jpg", 0.88, ImageOptions{}, ImageWriter::Source{});
            } catch (const VisualError&) {
                throw DocError(jpegText);
            } catch (const vips::VError&) {
                throw DocError(jpegText);
            }
        }
        char name[32];
        // Zero padding keeps text order equal to page order up to page 9999: 0002.jpg sorts before
        // 0010.jpg.
        std::snprintf(name, sizeof name, "%04d.jpg", i + 1);
        zip.add(name, jpeg, false);
        if (progress) progress(double(i + 1) / count);
    }
    // Reached only once every page has been added; a cancel or a page that fails leaves by
    // exception before this.
    zip.close();
}

} // namespace

std::vector<ImagePagesEngine::Picture> ImagePagesEngine::pictures(const fs::path& folder, CancelToken& cancel) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration has no defined order, so the paths are sorted. The comparison is
    // textual: 10.jpg comes before 2.jpg.
    std::sort(files.begin(), files.end());
    std::vector<Picture> out;
    for (const fs::path& file : files) {
        cancel.check();
        // Only a VisualError skips a file. The cancel check stands outside the try, and other
        // exceptions end the listing.
        try {
            const ImageSource source = ImageSource::open(file);
            // The flag follows the codec found in the file, not its extension, since it decides
            // whether the file's bytes are offered as JPEG.
            out.push_back({file, source.codec() == ImageCodec::jpeg});
        } catch (const VisualError&) {}
    }
    return out;
}

std::vector<std::filesystem::path>
ImagePagesEngine::convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) const {
    if (request.edge.from.raw == "pdf") {
        pdfToCBZ(request, progress, cancel);
        return {request.output};
    }
    // A page is decoded when the writer takes it.
    const std::vector<Picture> pages = pictures(request.input, cancel);
    if (pages.empty()) throw DocError("읽을 수 있는 이미지가 없어요.");

    ImageWriter::PageFeed feed;
    feed.count = static_cast<int>(pages.size());
    // Captures pages, feed and progress by reference, so the callback is valid only while this
    // function runs, which covers the writePDF call below.
    feed.page = [&](int i) {
        vips::VImage page = VisualKit::loadImage(pages[std::size_t(i)].file, 0, std::nullopt, &cancel);
        if (progress) progress(double(i + 1) / feed.count);
        return page;
    };
    // A page that is not JPEG yields nullopt, leaving feed.page to supply its pixels. Progress is
    // reported in both callbacks so that a page counts whichever way it is fetched.
    const ImageWriter::JpegPages jpegFile = [&](int i) -> std::optional<std::string> {
        if (!pages[std::size_t(i)].jpeg) return std::nullopt;
        if (progress) progress(double(i + 1) / feed.count);
        return ImageWriter::jpegBytes(pages[std::size_t(i)].file);
    };
    ImageWriter::writePDF(feed, std::nullopt, request.output, cancel, jpegFile);
    return {request.output};
}

} // namespace KestCore
