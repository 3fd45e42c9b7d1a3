/*
 * Turns PDF pages into slides or image files, after the PDF module has had the first chance at the
 * request. What that module declines is opened once through PdfOps::open, and the resulting
 * document is read by either branch: "pptx" goes to slidesTo, any other target to
 * PdfExtract::images.
 */
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Engines/Visual/OOXMLWriter.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

std::shared_ptr<const PdfEngine> PdfEngine::shared() {
    // The constructor is private, so std::make_shared could not reach it; the static is
    // initialised once, even with concurrent first calls.
    static const std::shared_ptr<const PdfEngine> engine(new PdfEngine());
    return engine;
}

namespace {

// Every slide takes the size of the first selected page, whatever the sizes of the rest. The
// output is written only after the loop, so a cancel or failed render leaves it untouched.
void slidesTo(const PdfDocument& document, const PDFOptions& options, const fs::path& output,
              const ProgressAction& progress, CancelToken& cancel) {
    // At 150 dpi a 612 × 792 pt page renders at 1275 × 1650 pixels.
    const int dpi = options.renderDPI.value_or(150);
    const int pages = document.pageCount();
    const std::vector<int> indices = VisualKit::pageIndices(options.pages, pages);
    const int count = static_cast<int>(indices.size());
    std::pair<double, double> size;
    try {
        // Thrown inside the try so that an empty selection ends in the same noPageText error as an
        // unreadable first page.
        if (indices.empty()) throw PdfError("no page");
        // The upright size: the crop box with a quarter turn's sides swapped.
        size = document.uprightSize(indices.front());
    } catch (const PdfError&) {
        throw VisualError(PdfEngine::noPageText);
    }
    std::vector<OOXMLWriter::Slide> slides;
    for (int i = 0; i < count; ++i) {
        cancel.check();
        const int index = indices[std::size_t(i)];
        if (index < 0 || index >= pages) continue;
        // Opaque on white, since JPEG has no alpha.
        const vips::VImage picture = PdfExtract::render(document, index, dpi, false);
        slides.push_back({ImageWriter::encode(picture, "jpg", 0.88, ImageOptions{}, ImageWriter::Source{}), "jpeg"});
        // Three pages report 0.3, 0.6 and 0.9; the last tenth is left for building and writing the
        // file.
        if (progress) progress((i + 1) * 0.9 / count);
    }
    FileIO::writeAtomically(output, OOXMLWriter::pptx(std::move(slides), size.first, size.second), 0644, 0755,
                            FileIO::Durability::whenPlaced);
}

} // namespace

std::vector<fs::path> PdfEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                         CancelToken& cancel) const {
    // The targets that need no pictures are the PDF module's.
    if (auto done = PdfModule::convert(request, progress, cancel)) return std::move(*done);
    VisualKit::guardFiles(request.input, request.output);
    // Must precede the open, which may put a rebuilt file in this folder.
    VisualKit::ensureFolder(request.work);
    const PDFOptions options = request.options.pdf.value_or(PDFOptions{});
    if (progress) progress(0.02);
    const std::string& to = request.edge.to.raw;
    // A rebuilt file may have lost text or pages: the result says so.
    const PdfOps::Opened opened = PdfOps::open(request.input, request.work, options.password, cancel);
    // Added before converting, so the note stays even if a later step throws.
    if (opened.repaired && request.notes) request.notes->push_back(L10n::t(repairedNote));
    // Borrowed from `opened`, which has to outlive both branches.
    const PdfDocument& document = *opened.document;
    if (to == "pptx") {
        VisualKit::perFile([&] { slidesTo(document, options, request.output, progress, cancel); });
        if (progress) progress(1);
        return {request.output};
    }
    return VisualKit::perFile(
        [&] { return PdfExtract::images(document, to, request.output, request.options, progress, cancel); });
}

} // namespace KestCore
