/*
 * Draws PDF pages into vips images and writes them as picture files. `images` picks one of three
 * routes: all pages merged into one picture, one multipage TIFF, or one file per page. Each route
 * draws through `render`, which sizes the page with `renderSize`, then fills a pooled buffer tile
 * by tile. That buffer belongs to `render` until the image's close handler is connected, and to
 * the image from then on.
 */
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Processes/BufferPool.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace KestCore::PdfExtract {

namespace {

constexpr double areaCap = 1e8;
// Rows of one tile: a few megapixels, well under cairo's side limit.
constexpr std::int64_t tilePixels = 8'000'000;

// An empty `std::function` throws when called, so callers without a progress action are filtered
// here.
void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

} // namespace

// PDF units are 1/72 inch, so 150 dpi scales by 2.0833 and a 595 x 842 pt page becomes 1240 x 1754
// pixels. The sides must be positive, as both are divisors below.
RenderSize renderSize(double width, double height, double dpi) {
    double scale = std::max(dpi / 72.0, 0.05);
    const double area = scale * scale * width * height;
    // Area grows with the square of the scale, hence the root. A 7200 pt square at 150 dpi would
    // be 15000 pixels a side, 2.25e8 in all; the factor 0.6667 brings it to 10000.
    if (area > areaCap) scale *= std::sqrt(areaCap / area);
    const auto side = [&](double points) {
        const double rounded = std::round(points * scale);
        // At least one pixel, so a very thin page never gives a zero side to divide by; the upper
        // bound keeps the cast within `int`.
        return static_cast<int>(std::clamp(rounded, 1.0, 2e9));
    };
    RenderSize out;
    out.width = side(width);
    out.height = side(height);
    // Written as a division so that the product of the two sides is never formed.
    if (ImageLayer::pixelLimit / out.height < out.width) throw VisualError(memoryText);
    // Taken from the rounded sides, so the two differ slightly: 1240 / 595 is 2.08403, 1754 / 842
    // is 2.08314.
    out.scaleX = out.width / width;
    out.scaleY = out.height / height;
    return out;
}

vips::VImage render(const PdfDocument& document, int index, double dpi, bool transparent) {
    std::pair<double, double> size;
    try {
        size = document.uprightSize(index);
    } catch (const PdfError&) {
        throw VisualError(drawText);
    }
    const auto [w, h] = size;
    // The negated form also turns away NaN, which `w <= 0` would let through.
    if (!(w > 0) || !(h > 0)) throw VisualError(drawText);
    return render(document, index, renderSize(w, h, dpi), transparent);
}

vips::VImage render(const PdfDocument& document, int index, const RenderSize& pixels, bool transparent) {
    const int bands = transparent ? 4 : 3;
    // Widened before multiplying, so a large page cannot overflow `int`.
    const std::size_t rowBytes = std::size_t(pixels.width) * std::size_t(bands);
    const std::size_t total = rowBytes * std::size_t(pixels.height);
    // One buffer vips takes over, filled tile by tile: cairo stops at 32,767
    // pixels a side. It is pooled: the next page drawn takes it back.
    auto* buffer = static_cast<unsigned char*>(BufferPool::take(total));
    if (!buffer) throw VisualError(memoryText);
    const int tileWidth = std::min(pixels.width, PdfDocument::tileLimit);
    // Wider pages get shorter tiles: a tile 1240 pixels wide may have 6451 rows, one 10000 wide
    // only 800, both subject to `tileLimit`.
    const int tileRows = static_cast<int>(std::clamp<std::int64_t>(tilePixels / tileWidth, 1, PdfDocument::tileLimit));
    // The page is drawn at one scale; the rounding of each side is taken up by a tiny stretch.
    try {
        std::vector<unsigned char> row;
        for (int top = 0; top < pixels.height; top += tileRows) {
            const int rows = std::min(tileRows, pixels.height - top);
            for (int left = 0; left < pixels.width; left += tileWidth) {
                const int cols = std::min(tileWidth, pixels.width - left);
                // The smaller scale serves both axes, so the drawing does not run past either
                // rounded side, and neighbouring tiles meet at the same scale.
                const PdfBitmap tile = document.renderTile(index, std::min(pixels.scaleX, pixels.scaleY), left, top,
                                                           cols, rows, transparent);
                // The last tile of a band can be narrower, so the reused row follows `cols`;
                // otherwise the copy below would write past the tile's right edge.
                row.resize(std::size_t(cols) * std::size_t(bands));
                for (int r = 0; r < rows; ++r) {
                    if (transparent) tile.rowRGBA(r, row.data());
                    else tile.rowRGB(r, row.data());
                    std::copy(row.begin(), row.end(),
                              buffer + std::size_t(top + r) * rowBytes + std::size_t(left) * std::size_t(bands));
                }
            }
        }
    } catch (const PdfError&) {
        BufferPool::give(buffer);
        throw VisualError(drawText);
    } catch (...) {
        // No image owns the buffer yet, so a failure here has to hand it back to the pool.
        BufferPool::give(buffer);
        throw;
    }
    vips::VImage image;
    try {
        ImageLayer::start();
        // vips reads this memory in place, so the buffer has to outlive the image.
        image = vips::VImage::new_from_memory(buffer, total, pixels.width, pixels.height, bands, VIPS_FORMAT_UCHAR);
    } catch (...) {
        BufferPool::give(buffer);
        throw;
    }
    // From here the image returns the buffer when it closes. Giving it back by hand as well would
    // release it twice.
    g_signal_connect(image.get_image(), "postclose",
                     G_CALLBACK(+[](VipsObject*, gpointer held) { BufferPool::give(held); }), buffer);
    // The copy changes only the header and keeps the source image alive, so the buffer stays valid
    // as long as the result is in use.
    return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::vector<fs::path> images(const PdfDocument& document, const std::string& ext, const fs::path& output,
                             const PresetOptions& options, const ProgressAction& progress, CancelToken& cancel) {
    const PDFOptions pdf = options.pdf.value_or(PDFOptions{});
    const ImageOptions image = options.image.value_or(ImageOptions{});
    const std::vector<int> indices = VisualKit::pageIndices(pdf.pages, document.pageCount());
    const int n = static_cast<int>(indices.size());
    const bool transparent = ext == "png" && image.removeBackground;
    // The PDF option wins over the image option, and 150 applies when neither is set.
    const int dpi = pdf.renderDPI ? *pdf.renderDPI : image.dpi ? *image.dpi : 150;
    const auto page = [&](int index) {
        return ImagePipeline::apply(render(document, index, dpi, transparent), image, true);
    };

    if (options.merge && n >= 2) {
        // Each page tells its size first and is rendered only when it is drawn;
        // only a trim of its transparent border needs the pixels to tell.
        const int turn = ((image.rotate % 360) + 360) % 360;
        std::vector<MergeImagesBatch::Piece> pieces;
        for (int k = 0; k < n; ++k) {
            cancel.check();
            const int index = indices[std::size_t(k)];
            std::pair<int, int> size;
            if (transparent && image.trimTransparent) {
                // A full render just to learn the trimmed size; the pixels are dropped here and
                // the page is drawn again when merged.
                const vips::VImage measured = page(index);
                size = {measured.width(), measured.height()};
            } else {
                std::pair<double, double> upright;
                try {
                    upright = document.uprightSize(index);
                } catch (const PdfError&) {
                    throw VisualError(drawText);
                }
                const RenderSize rendered = renderSize(upright.first, upright.second, dpi);
                size = {rendered.width, rendered.height};
                // Swapped before `targetSize`, which has to see the turned page: 1240 x 1754
                // becomes 1754 x 1240. A rotation of -90 has been normalised to 270.
                if (turn == 90 || turn == 270) std::swap(size.first, size.second);
                if (const auto resized = ImagePipeline::targetSize(size.first, size.second, image)) size = *resized;
            }
            // `index` is captured by value because it ends with this loop pass, while the drawing
            // comes later. The other captures are references, so the pieces must not outlive this
            // call.
            pieces.push_back({size.first, size.second, [&, index](std::optional<int>) {
                                  cancel.check();
                                  return page(index);
                              }});
            // Measuring moves from 0.05 to 0.8; page 2 of 4 reports 0.425.
            report(progress, (k + 1) * 0.75 / n + 0.05);
        }
        const vips::VImage combined = MergeImagesBatch::combine(pieces, *options.merge);
        const std::string bytes =
            ImageWriter::encodeTargeted(combined, ext, image, cancel, [&](const vips::VImage& attempt, double quality) {
                return ImageWriter::encode(attempt, ext, quality, image, ImageWriter::Source{});
            });
        FileIO::writeAtomically(output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
        report(progress, 1.0);
        return {output};
    }

    if (ext == "tiff" && n >= 2 && pdf.split == PDFSplit::none) {
        ImageWriter::PageFeed feed;
        feed.count = n;
        // Pages are rendered on request, so this route does not hold a list of finished pictures.
        feed.page = [&](int k) {
            cancel.check();
            vips::VImage done = page(indices[std::size_t(k)]);
            report(progress, (k + 1) * 0.75 / n + 0.05);
            return done;
        };
        MultipageTIFFBatch::write(feed, output, dpi, cancel);
        return {output};
    }

    const std::vector<fs::path> names = VisualKit::numbered(output, n);
    ImageOptions written = image;
    // Set on a copy: the encoder learns the resolution the pages were drawn at, while `page` keeps
    // using the options as given. An explicit image dpi stays, even if `renderDPI` differs.
    if (!written.dpi) written.dpi = dpi;
    for (int k = 0; k < n; ++k) {
        cancel.check();
        const vips::VImage picture = page(indices[std::size_t(k)]);
        const std::string bytes = ImageWriter::encodeTargeted(
            picture, ext, written, cancel, [&](const vips::VImage& attempt, double quality) {
                return ImageWriter::encode(attempt, ext, quality, written, ImageWriter::Source{});
            });
        // `names` runs parallel to `indices`: the k-th selected page takes the k-th name, whatever
        // its page number.
        FileIO::writeAtomically(names[std::size_t(k)], bytes, 0644, 0755, FileIO::Durability::whenPlaced);
        report(progress, (k + 1) * 0.95 / n + 0.05);
    }
    return names;
}

} // namespace KestCore::PdfExtract
