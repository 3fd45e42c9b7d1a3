#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Unicode.hpp"

#include <cmath>

namespace KestCore::OCRKit {

namespace {

constexpr int frameLimit = 500;

} // namespace

Pages::Pages(Pages&&) noexcept = default;
Pages::~Pages() = default;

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
        if (document->state() == PdfDocument::State::locked) throw VisualError("암호가 걸린 PDF예요.");
        if (document->state() != PdfDocument::State::open || document->pageCount() < 1)
            throw VisualError("PDF를 열 수 없어요.");
        const std::optional<PDFOptions>& pdf = options.pdf;
        pages.indices_ = VisualKit::pageIndices(pdf ? pdf->pages : std::nullopt, document->pageCount());
        pages.dpi_ = pdf && pdf->renderDPI ? *pdf->renderDPI : 300;
        pages.document_ = std::make_unique<PdfDocument>(std::move(*document));
        return pages;
    }
    int frames = 0;
    try {
        const ImageSource source = ImageSource::open(input);
        frames = source.frameCount();
        const std::optional<double> dpi = ImageWriter::source(source, 0).sourceDPI;
        if (dpi && *dpi > 72) pages.dpi_ = *dpi;
    } catch (const VisualError&) {
        frames = 0;
    }
    for (int i = 0; i < std::clamp(frames, 1, frameLimit); ++i) pages.indices_.push_back(i);
    return pages;
}

Page Pages::page(int k) const {
    cancel_->check();
    const int index = indices_.at(std::size_t(k));
    Page page;
    if (document_) {
        const auto [w, h] = document_->uprightSize(index);
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) throw VisualError(PdfExtract::drawText);
        page.image = PdfExtract::render(*document_, index, dpi_, false);
        page.pdfIndex = index;
        page.width = w;
        page.height = h;
        return page;
    }
    std::optional<ImageSource> source;
    try {
        source.emplace(ImageSource::open(input_));
    } catch (const VisualError&) {
        throw VisualError("이미지를 읽을 수 없어요.");
    }
    if (index >= source->frameCount()) throw VisualError("이미지를 읽을 수 없어요.");
    page.image = VisualKit::loadImage(*source, index, std::nullopt, cancel_);
    page.width = page.image.width() * 72.0 / dpi_;
    page.height = page.image.height() * 72.0 / dpi_;
    return page;
}

int Pages::resolution(const Page& page) {
    if (!(page.width > 0) || !std::isfinite(page.width)) throw VisualError(PdfExtract::drawText);
    return static_cast<int>(std::lround(page.image.width() / page.width * 72.0));
}

} // namespace KestCore::OCRKit
