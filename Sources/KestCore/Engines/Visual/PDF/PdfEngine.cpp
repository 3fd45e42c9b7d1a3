#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Platform/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Unicode.hpp"

namespace KestCore {

std::shared_ptr<const PdfEngine> PdfEngine::shared() {
    static const std::shared_ptr<const PdfEngine> engine(new PdfEngine());
    return engine;
}

std::vector<fs::path> PdfEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                         CancelToken& cancel) const {
    VisualKit::guardInput(request.input, VisualKit::maxInputBytes);
    VisualKit::guardOutput(request.input, request.output);
    VisualKit::ensureFolder(request.work);
    const PDFOptions options = request.options.pdf.value_or(PDFOptions{});
    if (progress) progress(0.02);
    const std::string& to = request.edge.to.raw;
    if (to == "pdf") return PdfOps::process(request.input, request.output, options, request.work, progress, cancel);

    const PdfOps::Opened opened = PdfOps::open(request.input, request.work, options.password, cancel);
    const PdfDocument& document = *opened.document;
    if (to == "txt" || to == "md") {
        const std::vector<int> indices = VisualKit::pageIndices(options.pages, document.pageCount());
        const int count = static_cast<int>(indices.size());
        std::string joined;
        for (int k = 0; k < count; ++k) {
            cancel.check();
            const int index = indices[std::size_t(k)];
            if (k) joined += to == "md" ? "\n\n---\n\n" : "\n\n";
            joined += to == "md" ? PdfExtract::markdown(document, index) : document.text(index);
            if (progress) progress(static_cast<double>(k + 1) / count);
        }
        joined += "\n";
        if (Unicode::trimWhitespace(joined).empty()) throw VisualError(noTextLayerText);
        FileIO::writeAtomically(request.output, joined, 0644, 0755, FileIO::Durability::whenPlaced);
        if (progress) progress(1);
        return {request.output};
    }
    return VisualKit::perFile(
        [&] { return PdfExtract::images(document, to, request.output, request.options, progress, cancel); });
}

} // namespace KestCore
