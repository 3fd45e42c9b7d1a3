#pragma once
// What the text-recognition engines share: the sources they take, their
// edges, and the pages of a file, loaded one at a time as they are asked for.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <functional>
#include <memory>

namespace KestCore {

class PdfDocument;

namespace OCRKit {

// "jpg", "png", "tiff", "bmp", "gif", "heic", "jp2", "webp", "avif": those the image layer reads.
const std::vector<FormatID>& ocrSources();
// "pdf" and every source, each to "pdf" and to "txt", mode ocr.
std::vector<ConversionEdge> edges(int cost);

struct Page {
    vips::VImage image;
    std::optional<int> pdfIndex; // the source page, for a PDF
    double width = 0, height = 0; // points, as the page shows upright
};

// The pages of a file, each decoded only when asked for, so that a long
// document holds one page at a time. Opening checks the file (a PDF that is
// unreadable or locked, the page selection) before any page is drawn. A
// folder (a comic book's unpacked pages) gives one page per picture, in the
// order of the file names.
class Pages {
public:
    static Pages open(const fs::path& input, const PresetOptions& options, CancelToken& cancel);
    Pages(Pages&&) noexcept;
    ~Pages();
    int count() const { return static_cast<int>(indices_.size()); }
    // The k-th page in order; throws CancelledError, VisualError.
    Page page(int k) const;
    // Whole pixels a 72th of an inch on the page: what its image file records.
    static int resolution(const Page& page);
    const PdfDocument* document() const { return document_.get(); }

private:
    Pages() = default;
    fs::path input_;
    std::unique_ptr<PdfDocument> document_;
    std::vector<int> indices_;
    std::vector<fs::path> pictures_; // a folder's pages
    double dpi_ = 150;
    CancelToken* cancel_ = nullptr;
};

using Line = TextRecognition::Line;

// Lines in reading order: a higher row first, and within one row (centres
// closer than half the smaller height) the one further left. The relation is
// no strict weak order, so a merge sort of our own keeps equal lines in
// recognition order and never reads outside the list.
void readingOrder(std::vector<Line>& lines);
// Each page's lines in reading order joined by line feeds, pages by a blank
// line, and a final line feed.
std::string text(std::vector<std::vector<Line>> pages);

// A PDF of the pages with their recognised text as an invisible layer: a
// PDF page drawn as it is (vectors and fonts kept), a picture as its pixels.
// Pages are added one at a time; their pixels wait on disk in `work` until
// the file is written. Throws VisualError("PDF를 만들 수 없어요.").
class SearchablePDF {
public:
    SearchablePDF(const fs::path& input, const Pages& pages, const fs::path& work);
    ~SearchablePDF();
    void add(const Page& page, const std::vector<Line>& lines);
    // Into a temporary beside `to`, which becomes `to` when it is whole.
    void write(const fs::path& to);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The page as 8-bit RGB on white, as the recogniser takes it.
struct PagePixels {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
};
PagePixels pixels(const Page& page);

} // namespace OCRKit

} // namespace KestCore
