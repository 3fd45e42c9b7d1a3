/*
 * Runs the PDF quick actions. renderPDF opens the inputs one after another, works out which pages
 * are wanted and takes them in order: to a page file of their own, to a list of texts written at
 * the end, or to one assembly saved as a single PDF. The long image leaves that loop early for
 * longPageImage, which measures all pages, then draws them into one buffer. Failures of the PDF
 * and image layers are turned into WorkError with a message for the user close to the step that
 * failed. Cancellation is polled between pages, and progress stops at progressShare.
 */
#include "KestCore/Engines/Visual/PDF/PdfRenders.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace KestCore::PdfRenders {

namespace {

constexpr const char* notOpenText = "잠금이 해제된 PDF를 선택하세요.";
constexpr const char* noCopyText = "이 PDF는 콘텐츠 복사가 제한되어 있어요.";
constexpr const char* rangeText = "페이지 범위를 확인하세요. 예: 1-3,5";
constexpr const char* pageUnreadText = "페이지를 읽지 못했어요.";
constexpr const char* pageSaveText = "페이지 저장 실패";
constexpr const char* pageImageText = "페이지 이미지 생성 실패";
constexpr const char* ocrRenderText = "PDF 페이지 렌더링 실패";
constexpr const char* noTextText = "인식된 글자가 없어요.";
constexpr const char* pdfSaveText = "PDF 저장 실패";
constexpr const char* measureText = "페이지를 읽을 수 없어요.";
constexpr const char* longLimitText = "긴 이미지가 4천만 픽셀을 넘거나 페이지 크기가 잘못됐어요. 폭을 줄여 보세요.";
constexpr const char* longMemoryText = "긴 이미지를 만들 메모리가 부족해요.";
constexpr const char* drawText = "페이지를 그릴 수 없어요.";
constexpr const char* longSaveText = "긴 PNG를 저장할 수 없어요.";
constexpr const char* pngSaveText = "PNG 저장 실패";
constexpr const char* noEngineText = "지원하지 않는 엔진이에요.";

// Rows of one drawing of a page into the long image: within cairo's surface
// limit, and small enough that the band costs little beside the image.
constexpr int bandRowLimit = 32767;
constexpr std::int64_t bandPixels = 8'000'000;

// An empty callback means that the work can't be cancelled. Otherwise the exception unwinds out of
// the page loops, so callers need no result to check.
void checkCancel(const Cancelled& cancelled) {
    if (cancelled && cancelled()) throw CancelledError();
}

// Zero and negative requests become 1, which also lets longPageImage divide by the result.
std::int64_t clampSide(std::int64_t pixels) { return std::clamp<std::int64_t>(pixels, 1, largestSide); }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An empty piece, such as the part before the hyphen in "-5", is no number. The upper bound is
// tested before the value is narrowed to int; zero passes here and is refused by pageSelection.
std::optional<int> pageNumber(std::string_view piece) {
    if (piece.empty() || piece.front() == '-') return std::nullopt;
    const std::optional<std::int64_t> value = Numbers::parseInteger(piece);
    if (!value || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

// The page upright, in RGB, fitted into a square of `side` pixels.
struct Fitted {
    PdfBitmap bitmap;
    // Pixels per page unit; recognisedText derives the resolution from it.
    double scale = 1;
};

// Scales the page so that its longer side becomes `side` and the other follows in proportion. A
// page of 595 by 842 with side 2200 gets scale 2200 / 842 ≈ 2.613 and a bitmap of 1555 by 2200.
Fitted fitted(const PdfDocument& doc, int index, std::int64_t side) {
    const auto [w, h] = doc.uprightSize(index);
    // Written as !(w > 0) so that NaN is refused too; w <= 0 would be false for it and let it
    // through to the division.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) throw PdfError("empty page");
    const double scale = static_cast<double>(side) / std::max(w, h);
    const auto pixels = [&](double points) {
        // A very thin page could round to no pixels at all: 1 unit at scale 0.22 gives 0, which is
        // raised to 1.
        return static_cast<int>(std::clamp<double>(std::round(points * scale), 1, static_cast<double>(side)));
    };
    return {doc.render(index, scale, pixels(w), pixels(h)), scale};
}

// The bitmap's pixels as a three-band image; the bitmap must outlive it.
vips::VImage rgbImage(const PdfBitmap& bitmap) {
    // The image library has to be running before the first VImage is made.
    ImageLayer::start();
    // new_from_memory takes no row length and expects the rows packed end to end, so a padded
    // bitmap would come out skewed.
    if (bitmap.stride() != bitmap.width() * 4) throw PdfError("unexpected row length");
    // libvips only points at these bytes and doesn't copy them. The const_cast is there because
    // the call takes a non-const pointer.
    vips::VImage words = vips::VImage::new_from_memory(const_cast<unsigned char*>(bitmap.data()),
                                                       std::size_t(bitmap.stride()) * std::size_t(bitmap.height()),
                                                       bitmap.width(), bitmap.height(), 4, VIPS_FORMAT_UCHAR);
    // One 0x00RRGGBB word a pixel: its bytes lie backwards on a little-endian machine.
    const bool little = std::endian::native == std::endian::little;
    // In memory a little-endian pixel is BB GG RR 00, so red, green and blue are bands 2, 1 and 0.
    // A big-endian one is 00 RR GG BB, which gives bands 1, 2 and 3.
    vips::VImage rgb = vips::VImage::bandjoin(
        {words.extract_band(little ? 2 : 1), words.extract_band(little ? 1 : 2), words.extract_band(little ? 0 : 3)});
    // This sets the colour space label and leaves the pixel values as they are.
    return rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void writePageImage(const PdfDocument& doc, int index, const PdfCall& call, const fs::path& to) {
    const std::string ext = call.id == "pdf-jpg" ? "jpg" : "png";
    // The optional is filled inside the first try and lives on to the end of the function. libvips
    // works lazily and reads the bitmap's pixels only while the file is encoded, so the bitmap
    // must still exist then.
    std::optional<Fitted> page;
    try {
        page.emplace(fitted(doc, index, clampSide(call.pixels)));
    } catch (const PdfError&) {
        throw WorkError(pageImageText);
    }
    try {
        // Turns a percentage into a fraction: 85 becomes 0.85, and 140 is held at 1.0.
        const double quality = static_cast<double>(std::clamp<std::int64_t>(call.quality, 0, 100)) / 100.0;
        ImageWriter::encodeToFile(rgbImage(page->bitmap), ext, quality, ImageOptions{}, ImageWriter::Source{}, to);
    } catch (const VisualError&) {
        throw WorkError(pageImageText);
    } catch (const vips::VError&) {
        throw WorkError(pageImageText);
    } catch (const PdfError&) {
        throw WorkError(pageImageText);
    }
}

// Draws the page, repacks it as RGB and joins the recognised lines with line breaks. A page
// without text gives an empty string, which renderPDF relies on to tell whether anything was
// recognised at all.
std::string recognisedText(const PdfDocument& doc, int index) {
    std::optional<Fitted> page;
    try {
        page.emplace(fitted(doc, index, recognitionSquare));
    } catch (const PdfError&) {
        throw WorkError(ocrRenderText);
    }
    const PdfBitmap& bitmap = page->bitmap;
    // Three bytes a pixel without padding, matching bytesPerLine below. The factors are widened
    // first so that the product isn't computed in int.
    std::vector<unsigned char> rgb(std::size_t(bitmap.width()) * std::size_t(bitmap.height()) * 3);
    for (int y = 0; y < bitmap.height(); ++y) bitmap.rowRGB(y, &rgb[std::size_t(y) * std::size_t(bitmap.width()) * 3]);
    TextRecognition::Image image;
    // The image holds a bare pointer into `rgb`, so the vector must stay alive and unresized until
    // recognition is done.
    image.pixels = rgb.data();
    image.width = bitmap.width();
    image.height = bitmap.height();
    image.bytesPerPixel = 3;
    image.bytesPerLine = bitmap.width() * 3;
    // PDF sizes count 72 units to the inch, so the scale gives the resolution: 72 × 2.613 is about
    // 188 dpi for a page 842 units high.
    image.dpi = static_cast<int>(std::lround(72 * page->scale));
    std::string out;
    for (const std::string& line : TextRecognition::lines(image)) {
        // The test is on the text so far, not on the line's position, so empty lines at the start
        // leave no leading breaks.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// A machine without the PDF library has no PDF engine.
PdfDocument opened(const fs::path& file) {
    try {
        return PdfDocument::open(file);
    } catch (const PdfError&) {
        throw WorkError(noEngineText);
    }
}

} // namespace

// Cuts the text at commas and expands each part in turn. One bad part refuses the whole selection:
// "1-3,5" for a document of 4 pages gives nothing, not pages 1 to 3.
std::optional<std::vector<int>> pageSelection(std::string_view text, int pageCount) {
    std::vector<int> pages;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part =
            trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const std::size_t hyphen = part.find('-');
        std::optional<int> first, last;
        if (hyphen == std::string_view::npos) {
            first = last = pageNumber(part);
        } else {
            // A second hyphen, as in "1-2-3", makes the part invalid.
            if (part.find('-', hyphen + 1) != std::string_view::npos) return std::nullopt;
            first = pageNumber(part.substr(0, hyphen));
            last = pageNumber(part.substr(hyphen + 1));
        }
        // Checking against pageCount before the loop also limits how many entries one range can
        // add.
        if (!first || !last || *first < 1 || *first > *last || *last > pageCount) return std::nullopt;
        for (int p = *first; p <= *last; ++p) pages.push_back(p);
        // The last part is handled before leaving, so "1," has a second, empty part and is
        // refused. Its start equals the text's length, which substr accepts.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pages;
}

std::string pageFileName(int number, const std::string& ext) {
    char digits[16];
    // The width pads but never cuts: 7 gives "0007" and 12345 stays "12345". Names therefore sort
    // in page order up to 9999.
    std::snprintf(digits, sizeof digits, "%04d", number);
    return std::string(digits) + "." + ext;
}

// `output` is a directory for pdf-split, pdf-render and pdf-jpg, which name a file for each page,
// and the file itself for the other actions.
void renderPDF(const PdfCall& call, const std::vector<fs::path>& inputs, const fs::path& output,
               const Cancelled& cancelled, const Progress& progress) {
    const std::string& id = call.id;
    // Every id outside these six, pdf-range among them, gathers its pages in the assembly and
    // saves them as one PDF at the end.
    const bool assembles = id != "pdf-split" && id != "pdf-render" && id != "pdf-jpg" && id != "pdf-text" &&
                           id != "pdf-ocr" && id != "pdf-long";
    std::optional<PdfAssembly> assembly;
    // Splitting needs the assembly too, but writes it page by page, so `assembles` stays false and
    // the final write is passed over.
    if (assembles || id == "pdf-split") assembly.emplace();
    std::vector<std::string> texts;
    const double count = static_cast<double>(inputs.size());

    for (std::size_t f = 0; f < inputs.size(); ++f) {
        PdfDocument doc = opened(inputs[f]);
        // Opening can succeed for a document that isn't readable yet, so the state is tested
        // before any page is used. At least one page is also what keeps `pages` from being empty
        // below.
        if (doc.state() != PdfDocument::State::open || doc.pageCount() < 1) throw WorkError(notOpenText);
        if (!doc.allowsCopying()) throw WorkError(noCopyText);
        // Comes after the state and copy checks, so they hold for the long image as well. It
        // returns within the first round and so works on the first input alone.
        if (id == "pdf-long") {
            longPageImage(doc, output, call.pixels, cancelled, progress);
            return;
        }
        std::vector<int> pages;
        if (id == "pdf-range") {
            const std::optional<std::vector<int>> chosen = pageSelection(call.pages, doc.pageCount());
            if (!chosen) throw WorkError(rangeText);
            // The selection counts from 1 and the document from 0: "1-3,5" becomes 0, 1, 2, 4. The
            // range is checked anew against the page count of each input.
            for (int number : *chosen) pages.push_back(number - 1);
        } else {
            for (int i = 0; i < doc.pageCount(); ++i) pages.push_back(i);
        }
        int source = -1;
        if (assembly) {
            try {
                // The assembly takes the path, not `doc`, so it can fail on a file that `doc` has
                // opened.
                source = assembly->addSource(inputs[f]);
            } catch (const PdfError&) {
                throw WorkError(notOpenText);
            }
        }
        const double n = static_cast<double>(pages.size());
        for (std::size_t k = 0; k < pages.size(); ++k) {
            checkCancel(cancelled);
            const int i = pages[k];
            // The document and the assembly report their page counts separately; a page has to
            // exist in both before it is appended.
            if (i >= doc.pageCount() || (assembly && i >= assembly->pageCount(source))) throw WorkError(pageUnreadText);
            if (id == "pdf-split") {
                try {
                    // The page is appended and written before the next one is taken. The file name
                    // carries the page number counted from 1.
                    assembly->append(source, i);
                    assembly->write(output / pageFileName(i + 1, "pdf"));
                } catch (const PdfError&) {
                    throw WorkError(pageSaveText);
                }
            } else if (id == "pdf-render" || id == "pdf-jpg") {
                writePageImage(doc, i, call, output / pageFileName(i + 1, id == "pdf-jpg" ? "jpg" : "png"));
            } else if (id == "pdf-ocr") {
                texts.push_back(recognisedText(doc, i));
            } else if (id == "pdf-text") {
                try {
                    texts.push_back(doc.text(i));
                } catch (const PdfError&) {
                    throw WorkError(pageUnreadText);
                }
            } else {
                try {
                    assembly->append(source, i);
                } catch (const PdfError&) {
                    throw WorkError(pageUnreadText);
                }
            }
            // Each input has an equal share, whatever its length. After page 2 of 4 in the second
            // of two inputs this is (0.5 + 1) / 2 × 0.95 = 0.7125.
            if (progress) progress(((static_cast<double>(k + 1) / n) + static_cast<double>(f)) / count * progressShare);
        }
    }

    // Single blank pages are fine; only a run in which no page gave any text fails, before a file
    // is written. Plain extraction has no such check.
    if (id == "pdf-ocr" && std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); }))
        throw WorkError(noTextText);
    if (id == "pdf-text" || id == "pdf-ocr") {
        // Pages are parted by a blank line, and empty pages keep their place in the list. Mode
        // 0600 leaves the text readable to its owner only.
        FileIO::writeAtomically(output, joined(texts, "\n\n"), 0600, 0700, FileIO::Durability::whenPlaced);
    } else if (assembles) {
        try {
            // Reached only when every page of every input was appended, so a cancelled or failed
            // run doesn't get to this write.
            assembly->write(output);
        } catch (const PdfError&) {
            throw WorkError(pdfSaveText);
        }
    }
}

// Works in two passes over the pages. The first fixes each height, and with it the buffer's size
// and every page's place; the second draws in bands straight into the buffer, which is then
// encoded. It needs a document with at least one page.
void longPageImage(const PdfDocument& doc, const fs::path& output, std::int64_t pixels, const Cancelled& cancelled,
                   const Progress& progress) {
    const std::int64_t width = clampSide(pixels);
    // The pixel limit as a number of rows: width 1000 leaves 40,000 rows, and width 8192 leaves
    // 4882.
    const std::int64_t limit = longImagePixelLimit / width;
    const int pageCount = doc.pageCount();

    // Every height first, so that a document past the limit fails before any drawing.
    std::vector<std::int64_t> heights;
    std::int64_t total = 0;
    for (int j = 0; j < pageCount; ++j) {
        double w = 0, h = 0;
        try {
            std::tie(w, h) = doc.uprightSize(j);
        } catch (const PdfError&) {
            throw WorkError(measureText);
        }
        // Every page fills the full width, so its height follows from its proportions: 595 by 842
        // at width 1000 gives 1415.1, rounded to 1415.
        const double exact = (h / w) * static_cast<double>(width);
        const double rounded = std::round(exact); // halves away from zero
        // Compares with the rows still left, so `total` can't pass `limit`. A page of zero width
        // gives infinity or NaN and stops here. The test must come before the cast, because
        // converting a double that doesn't fit is undefined.
        if (!std::isfinite(rounded) || rounded < 1 || rounded > static_cast<double>(limit - total))
            throw WorkError(longLimitText);
        heights.push_back(static_cast<std::int64_t>(rounded));
        total += heights.back();
    }

    const std::size_t rowBytes = std::size_t(width) * 3;
    // The pixel limit holds this to 120,000,000 bytes. The nothrow form returns null when memory
    // is short, so the user gets a message of its own. The bytes start uninitialised; the bands
    // below cover every row.
    std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[rowBytes * std::size_t(total)]);
    if (!image) throw WorkError(longMemoryText);

    // Width 1000 gives bands of 8000 rows and width 8192 gives 976. Width 100 would give 80,000
    // and is held at 32,767.
    const int bandRows = static_cast<int>(std::clamp<std::int64_t>(bandPixels / width, 1, bandRowLimit));
    std::int64_t y = 0;
    for (int j = 0; j < pageCount; ++j) {
        checkCancel(cancelled);
        const std::int64_t h = heights[std::size_t(j)];
        try {
            const auto [pw, ph] = doc.uprightSize(j);
            // Rounding the height makes the two ratios differ slightly, and the smaller one keeps
            // the page inside both sides. For 595 by 842 in 1000 by 1415 they are 1.68067 and
            // 1.68052, so the second is used.
            const double scale = std::min(static_cast<double>(width) / pw, static_cast<double>(h) / ph);
            for (std::int64_t top = 0; top < h; top += bandRows) {
                // The last band is usually shorter: 20,000 rows in bands of 8000 are drawn as
                // 8000, 8000 and 4000.
                const int rows = static_cast<int>(std::min<std::int64_t>(bandRows, h - top));
                const PdfBitmap band = doc.render(j, scale, static_cast<int>(width), rows, static_cast<int>(top));
                // `y` is the page's first row in the long image, `top` the band's first row in the
                // page and `r` the row within the band.
                for (int r = 0; r < rows; ++r) band.rowRGB(r, &image[std::size_t(y + top + r) * rowBytes]);
            }
        } catch (const PdfError&) {
            throw WorkError(drawText);
        }
        y += h;
        if (progress) progress(static_cast<double>(j + 1) * progressShare / pageCount);
    }

    // Declared after `image`, so it is destroyed first; it points into that buffer, which must
    // also outlive the encoding below.
    vips::VImage picture;
    try {
        ImageLayer::start();
        picture = vips::VImage::new_from_memory(image.get(), rowBytes * std::size_t(total), static_cast<int>(width),
                                                static_cast<int>(total), 3, VIPS_FORMAT_UCHAR)
                      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const VisualError&) {
        throw WorkError(longSaveText);
    } catch (const vips::VError&) {
        throw WorkError(longSaveText);
    }
    try {
        ImageWriter::encodeToFile(picture, "png", 1.0, ImageOptions{}, ImageWriter::Source{}, output);
    } catch (const VisualError&) {
        throw WorkError(pngSaveText);
    }
}

} // namespace KestCore::PdfRenders

namespace KestCore {

void ImageRecipes::renderPDF(const PdfCall& call, const std::vector<fs::path>& inputs, const fs::path& output,
                             const Cancelled& cancelled, const Progress& progress) {
    // The qualifier matters: a bare renderPDF would find this function itself and recurse.
    PdfRenders::renderPDF(call, inputs, output, cancelled, progress);
}

} // namespace KestCore
