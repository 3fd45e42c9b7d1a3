/*
 * Turns a PDF, a folder of pictures or an image file into pages, and recognised lines into plain
 * text or a searchable PDF. Opening fills only a list of indices; each later request for a page
 * decodes one entry and gives its picture with its size in points. The pixel, resolution and PDF
 * steps all work from that pair. Line boxes are fractions of the page with y growing upwards, so
 * they fit a page of any size. A searchable PDF is constructed, given its pages in output order,
 * then written.
 */
#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePages.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cmath>
#include <cstdio>

namespace KestCore::OCRKit {

namespace {

constexpr int frameLimit = 500;
constexpr const char* unreadableText = "이미지를 읽을 수 없어요.";

// What the file records when it is more than 72 dpi, else 150.
double pageDPI(const ImageSource& source) {
    const std::optional<double> dpi = ImageWriter::source(source, 0).sourceDPI;
    // A record of 72 or less counts as none: 300 stays 300, while 72 becomes 150.
    return dpi && *dpi > 72 ? *dpi : 150;
}

} // namespace

Pages::Pages(Pages&&) noexcept = default;
Pages::~Pages() = default;

// Keeps the token's address, not a copy, so the token must outlive the returned pages.
Pages Pages::open(const fs::path& input, const PresetOptions& options, CancelToken& cancel) {
    Pages pages;
    pages.input_ = input;
    pages.cancel_ = &cancel;
    if (Unicode::lowercase(input.extension().string()) == ".pdf") {
        std::optional<PdfDocument> document;
        try {
            document.emplace(PdfDocument::open(input));
        } catch (const PdfError&) {
            throw VisualError("PDF를 열 수 없어요.");
        }
        // Tested before the general state check, so a locked file gets the password message and
        // not the plain failure.
        if (document->state() == PdfDocument::State::locked) throw VisualError("암호가 걸린 PDF예요.");
        if (document->state() != PdfDocument::State::open || document->pageCount() < 1)
            throw VisualError("PDF를 열 수 없어요.");
        const std::optional<PDFOptions>& pdf = options.pdf;
        pages.indices_ = VisualKit::pageIndices(pdf ? pdf->pages : std::nullopt, document->pageCount());
        // Replaces the member's default of 150, which the image paths start from.
        pages.dpi_ = pdf && pdf->renderDPI ? *pdf->renderDPI : 300;
        pages.document_ = std::make_unique<PdfDocument>(std::move(*document));
        return pages;
    }
    if (fs::is_directory(input)) {
        // Here an index picks a file, and dpi_ stays unused: page() takes each picture's own
        // resolution.
        for (const ImagePagesEngine::Picture& picture : ImagePagesEngine::pictures(input, cancel))
            pages.pictures_.push_back(picture.file);
        if (pages.pictures_.empty()) throw VisualError(unreadableText);
        for (int i = 0; i < static_cast<int>(pages.pictures_.size()); ++i) pages.indices_.push_back(i);
        return pages;
    }
    int frames = 0;
    try {
        const ImageSource source = ImageSource::open(input);
        frames = source.frameCount();
        pages.dpi_ = pageDPI(source);
    } catch (const VisualError&) {
        frames = 0;
    }
    // A file that failed to open has 0 frames, yet the clamp lists one page, so the error comes
    // from page(0) and not from opening. A file of 800 frames gives its first 500.
    for (int i = 0; i < std::clamp(frames, 1, frameLimit); ++i) pages.indices_.push_back(i);
    return pages;
}

// Here k counts within the selection, not the document: with indices 4 and 6, page(1) draws index
// 6. A k out of range throws std::out_of_range from at().
Page Pages::page(int k) const {
    cancel_->check();
    const int index = indices_.at(std::size_t(k));
    Page page;
    if (document_) {
        const auto [w, h] = document_->uprightSize(index);
        // Written as !(w > 0) so that NaN fails too; the finite test then stops infinity.
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) throw VisualError(PdfExtract::drawText);
        page.image = PdfExtract::render(*document_, index, dpi_, false);
        page.pdfIndex = index;
        page.width = w;
        page.height = h;
        return page;
    }
    const bool picture = !pictures_.empty();
    std::optional<ImageSource> source;
    try {
        // Opened anew on each call, so no decoded source is held between pages.
        source.emplace(ImageSource::open(picture ? pictures_.at(std::size_t(index)) : input_));
    } catch (const VisualError&) {
        throw VisualError(unreadableText);
    }
    // In a folder the index has already chosen the file, so its first frame is taken; otherwise
    // the index is the frame itself.
    const int frame = picture ? 0 : index;
    if (frame >= source->frameCount()) throw VisualError(unreadableText);
    const double dpi = picture ? pageDPI(*source) : dpi_;
    page.image = VisualKit::loadImage(*source, frame, std::nullopt, cancel_);
    // Pixels to points: 1240 pixels at 150 dpi make 595.2 points.
    page.width = page.image.width() * 72.0 / dpi;
    page.height = page.image.height() * 72.0 / dpi;
    return page;
}

// Undoes the sizing in page(): 1240 pixels over 595.2 points give 150 again. A width of zero or
// NaN is refused before the division.
int Pages::resolution(const Page& page) {
    if (!(page.width > 0) || !std::isfinite(page.width)) throw VisualError(PdfExtract::drawText);
    return static_cast<int>(std::lround(page.image.width() / page.width * 72.0));
}

namespace {

// Compares centres, where the larger y is the higher row. With heights 0.02 and 0.03, centres more
// than 0.01 apart are separate rows. Sharing a row does not carry over: a may share one with b,
// and b with c, while a stands above c, which std::sort does not allow.
bool before(const Line& a, const Line& b) {
    const double ma = a.y + a.height / 2, mb = b.y + b.height / 2;
    if (std::abs(ma - mb) > 0.5 * std::min(a.height, b.height)) return ma > mb;
    return a.x < b.x;
}

} // namespace

void readingOrder(std::vector<Line>& lines) {
    // Bottom-up merging: a later line goes first only when it strictly comes before.
    std::vector<Line> buffer(lines.size());
    // Runs of 1, 2, 4 and so on are merged in pairs; five lines take three passes. The min calls
    // below cut the last pair short, and an empty right half is simply copied.
    for (std::size_t width = 1; width < lines.size(); width *= 2) {
        for (std::size_t left = 0; left < lines.size(); left += 2 * width) {
            const std::size_t mid = std::min(left + width, lines.size());
            const std::size_t right = std::min(left + 2 * width, lines.size());
            std::size_t i = left, j = mid, k = left;
            while (i < mid && j < right) buffer[k++] = before(lines[j], lines[i]) ? lines[j++] : lines[i++];
            while (i < mid) buffer[k++] = lines[i++];
            while (j < right) buffer[k++] = lines[j++];
        }
        // The merged pass becomes the next one's input. The lines left in the buffer are
        // moved-from or stale, but the next pass overwrites every slot.
        lines.swap(buffer);
    }
}

// Takes its own copy because it sorts in place. Pages "a" and "b" give "a", a blank line, "b" and
// a line feed; a page without lines still keeps its separator.
std::string text(std::vector<std::vector<Line>> pages) {
    std::string out;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p) out += "\n\n";
        readingOrder(pages[p]);
        for (std::size_t i = 0; i < pages[p].size(); ++i) {
            if (i) out += '\n';
            out += pages[p][i].text;
        }
    }
    return out + "\n";
}

PagePixels pixels(const Page& page) {
    vips::VImage x = ImageLayer::toSRGB8(page.image);
    // Two or four bands mean grey or colour with alpha. Flattening must come before the grey test
    // below, since it leaves the one band that test looks for.
    if (x.bands() == 4 || x.bands() == 2) x = x.flatten(vips::VImage::option()->set("background", 255.0));
    if (x.bands() == 1) x = x.bandjoin({x, x});
    x = x.cast(VIPS_FORMAT_UCHAR);
    PagePixels out;
    out.width = x.width();
    out.height = x.height();
    std::size_t size = 0;
    void* bytes = x.write_to_memory(&size);
    out.rgb.assign(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
    // The buffer from write_to_memory belongs to the caller and comes from GLib, so g_free
    // releases it once copied.
    g_free(bytes);
    // Holds the result to three bytes a pixel with no row padding; another band count ends here.
    if (size != std::size_t(out.width) * std::size_t(out.height) * 3) throw VisualError("이미지를 만들지 못했어요.");
    return out;
}

// The source handle is set only for PDF input, and the counter numbers only pages stored as
// pixels.
struct SearchablePDF::State {
    PdfSheets sheets;
    std::optional<int> source;
    fs::path work, font;
    int pages = 0;
};

namespace {

constexpr const char* makeText = "PDF를 만들 수 없어요.";

// Passes on the action's result, such as the source handle, and turns a PdfError into the
// VisualError callers expect.
template <typename Action> auto pdfStep(Action action) -> decltype(action()) {
    try {
        return action();
    } catch (const PdfError&) {
        throw VisualError(makeText);
    }
}

} // namespace

// The font is looked up first, so a missing one fails before any page is added. The pages object
// only tells whether the input is a PDF and is not kept.
SearchablePDF::SearchablePDF(const fs::path& input, const Pages& pages, const fs::path& work)
    : state_(std::make_unique<State>()) {
    state_->work = work;
    const std::optional<fs::path> font = TextRecognition::glyphlessFont();
    if (!font) throw VisualError(makeText);
    state_->font = *font;
    if (pages.document()) state_->source = pdfStep([&] { return state_->sheets.addSource(input); });
}

SearchablePDF::~SearchablePDF() = default;

void SearchablePDF::add(const Page& page, const std::vector<Line>& lines) {
    const double w = page.width, h = page.height;
    const PdfBox whole{0, 0, w, h};
    if (page.pdfIndex && state_->source) {
        pdfStep([&] {
            state_->sheets.beginSheet(w, h);
            state_->sheets.place(*state_->source, *page.pdfIndex, whole, false);
        });
    } else {
        const PagePixels rgb = pixels(page);
        // Counted up first, so the names start at ocr-page-1.rgb and no page overwrites another's
        // pixels, which must stay until write().
        const fs::path file = state_->work / ("ocr-page-" + std::to_string(++state_->pages) + ".rgb");
        FileIO::writeAtomically(file, std::string_view(reinterpret_cast<const char*>(rgb.rgb.data()), rgb.rgb.size()),
                                0600, 0700, FileIO::Durability::whenPlaced);
        pdfStep([&] {
            state_->sheets.beginSheet(w, h);
            state_->sheets.image(file, rgb.width, rgb.height, whole);
        });
    }
    std::vector<std::pair<std::string, PdfBox>> placed;
    // Fractions to points: x 0.1 on a page 612 points wide becomes 61.2.
    for (const Line& line : lines) placed.push_back({line.text, {line.x * w, line.y * h, line.width * w, line.height * h}});
    // Goes onto the sheet begun in either branch above, so it has to come after them.
    pdfStep([&] { state_->sheets.invisibleText(placed, state_->font); });
}

void SearchablePDF::write(const fs::path& to) {
    // In the target's own folder, so the rename stays on one file system; the UUID keeps parallel
    // writes apart.
    const fs::path temporary = to.parent_path() / (".kestrand-" + makeUUID() + ".pdf");
    try {
        pdfStep([&] {
            state_->sheets.setInfo({{"Creator", "Kestrand OCR"}});
            state_->sheets.write(temporary, FileIO::Durability::whenPlaced);
        });
        fs::rename(temporary, to);
    } catch (...) {
        // With an error code the removal cannot throw, so the first failure is the one passed on.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

} // namespace KestCore::OCRKit
