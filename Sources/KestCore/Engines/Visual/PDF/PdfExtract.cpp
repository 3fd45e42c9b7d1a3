#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualBatch.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace KestCore::PdfExtract {

namespace {

constexpr double areaCap = 1e8;
// Rows of one tile: a few megapixels, well under cairo's side limit.
constexpr std::int64_t tilePixels = 8'000'000;

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// Code points of UTF-8 text, each with its length in UTF-16 units.
std::vector<std::pair<std::size_t, int>> codePoints(const std::string& text) {
    std::vector<std::pair<std::size_t, int>> out; // byte offset, UTF-16 units
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.emplace_back(i, length == 4 ? 2 : 1);
        i += length;
    }
    return out;
}

std::string trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

std::size_t characterCount(const std::string& text) { return codePoints(text).size(); }

} // namespace

RenderSize renderSize(double width, double height, double dpi) {
    double scale = std::max(dpi / 72.0, 0.05);
    const double area = scale * scale * width * height;
    if (area > areaCap) scale *= std::sqrt(areaCap / area);
    const auto side = [&](double points) {
        const double rounded = std::round(points * scale);
        return static_cast<int>(std::clamp(rounded, 1.0, 2e9));
    };
    RenderSize out;
    out.width = side(width);
    out.height = side(height);
    if (ImageLayer::pixelLimit / out.height < out.width) throw VisualError(memoryText);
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
    if (!(w > 0) || !(h > 0)) throw VisualError(drawText);
    return render(document, index, renderSize(w, h, dpi), transparent);
}

vips::VImage render(const PdfDocument& document, int index, const RenderSize& pixels, bool transparent) {
    const int bands = transparent ? 4 : 3;
    const std::size_t rowBytes = std::size_t(pixels.width) * std::size_t(bands);
    const std::size_t total = rowBytes * std::size_t(pixels.height);
    // One buffer vips takes over, filled tile by tile: cairo stops at 32,767 pixels a side.
    auto* buffer = static_cast<unsigned char*>(g_try_malloc(total));
    if (!buffer) throw VisualError(memoryText);
    const int tileWidth = std::min(pixels.width, PdfDocument::tileLimit);
    const int tileRows = static_cast<int>(std::clamp<std::int64_t>(tilePixels / tileWidth, 1, PdfDocument::tileLimit));
    // The page is drawn at one scale; the rounding of each side is taken up by a tiny stretch.
    try {
        std::vector<unsigned char> row;
        for (int top = 0; top < pixels.height; top += tileRows) {
            const int rows = std::min(tileRows, pixels.height - top);
            for (int left = 0; left < pixels.width; left += tileWidth) {
                const int cols = std::min(tileWidth, pixels.width - left);
                const PdfBitmap tile = document.renderTile(index, std::min(pixels.scaleX, pixels.scaleY), left, top,
                                                           cols, rows, transparent);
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
        g_free(buffer);
        throw VisualError(drawText);
    } catch (...) {
        g_free(buffer);
        throw;
    }
    ImageLayer::start();
    vips::VImage image =
        vips::VImage::new_from_memory_steal(buffer, total, pixels.width, pixels.height, bands, VIPS_FORMAT_UCHAR);
    return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::vector<fs::path> images(const PdfDocument& document, const std::string& ext, const fs::path& output,
                             const PresetOptions& options, const ProgressAction& progress, CancelToken& cancel) {
    const PDFOptions pdf = options.pdf.value_or(PDFOptions{});
    const ImageOptions image = options.image.value_or(ImageOptions{});
    const std::vector<int> indices = VisualKit::pageIndices(pdf.pages, document.pageCount());
    const int n = static_cast<int>(indices.size());
    const bool transparent = ext == "png" && image.removeBackground;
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
                if (turn == 90 || turn == 270) std::swap(size.first, size.second);
                if (const auto resized = ImagePipeline::targetSize(size.first, size.second, image)) size = *resized;
            }
            pieces.push_back({size.first, size.second, [&, index](std::optional<int>) {
                                  cancel.check();
                                  return page(index);
                              }});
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
    if (!written.dpi) written.dpi = dpi;
    for (int k = 0; k < n; ++k) {
        cancel.check();
        const vips::VImage picture = page(indices[std::size_t(k)]);
        const std::string bytes = ImageWriter::encodeTargeted(
            picture, ext, written, cancel, [&](const vips::VImage& attempt, double quality) {
                return ImageWriter::encode(attempt, ext, quality, written, ImageWriter::Source{});
            });
        FileIO::writeAtomically(names[std::size_t(k)], bytes, 0644, 0755, FileIO::Durability::whenPlaced);
        report(progress, (k + 1) * 0.95 / n + 0.05);
    }
    return names;
}

std::string markdown(const PdfDocument& document, int index) {
    const std::string text = document.text(index);
    const std::vector<PdfFontRun> runs = document.fontRuns(index);
    if (text.empty() || runs.empty()) return text;

    const auto points = codePoints(text);
    struct Line {
        std::string text;
        double size = 0;
    };
    std::vector<Line> lines;
    std::vector<double> samples;
    std::size_t run = 0;
    std::size_t start = 0; // code point where the line begins
    const auto close = [&](std::size_t end) {
        const std::size_t from = start < points.size() ? points[start].first : text.size();
        const std::size_t to = end < points.size() ? points[end].first : text.size();
        Line line{text.substr(from, to - from), 0};
        while (run < runs.size() && std::size_t(runs[run].end) <= start) ++run;
        for (std::size_t r = run; r < runs.size() && std::size_t(runs[r].start) < end; ++r) {
            const std::size_t a = std::max<std::size_t>(start, std::size_t(std::max(0, runs[r].start)));
            const std::size_t b = std::min<std::size_t>(end, std::size_t(std::max(0, runs[r].end)));
            if (a >= b) continue;
            int units = 0;
            for (std::size_t i = a; i < b && i < points.size(); ++i) units += points[i].second;
            line.size = std::max(line.size, runs[r].size);
            samples.insert(samples.end(), std::size_t(std::max(1, units / 4)), runs[r].size);
        }
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        lines.push_back(std::move(line));
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (text[points[i].first] == '\n') {
            close(i);
            start = i + 1;
        }
    }
    if (start < points.size()) close(points.size());

    std::sort(samples.begin(), samples.end());
    const double body = samples.empty() ? 12 : samples[samples.size() / 2];
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\n";
        const std::string t = trimBlanks(lines[i].text);
        const double s = lines[i].size;
        if (t.empty()) continue;
        if (s >= 1.6 * body && characterCount(t) < 120) out += "# " + t;
        else if (s >= 1.25 * body && characterCount(t) < 120) out += "## " + t;
        else if (t.rfind("\u2022", 0) == 0 || t.rfind("\u00B7", 0) == 0 || t.rfind("\u25E6", 0) == 0) {
            const std::size_t lead = static_cast<unsigned char>(t[0]) == 0xC2 ? 2 : 3;
            out += "- " + trimBlanks(std::string_view(t).substr(lead));
        } else out += t;
    }
    return out;
}

} // namespace KestCore::PdfExtract
