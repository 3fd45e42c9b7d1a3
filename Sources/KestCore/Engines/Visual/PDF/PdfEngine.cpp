#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Engines/Visual/OOXMLWriter.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

std::shared_ptr<const PdfEngine> PdfEngine::shared() {
    static const std::shared_ptr<const PdfEngine> engine(new PdfEngine());
    return engine;
}

namespace {

void write(const fs::path& output, const std::string& bytes) {
    FileIO::writeAtomically(output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

void tablesTo(const std::string& to, const PdfDocument& document, const PDFOptions& options, const fs::path& output,
              const ProgressAction& progress, CancelToken& cancel) {
    std::vector<PdfExtract::Table> tables = PdfExtract::tables(document, options.pages, progress, cancel);
    std::erase_if(tables, [](const PdfExtract::Table& t) { return t.rows.empty(); });
    if (tables.empty()) throw VisualError(PdfEngine::noTableText);
    if (to == "csv") {
        PdfExtract::Rows rows;
        for (PdfExtract::Table& table : tables) {
            if (!rows.empty()) rows.emplace_back();
            std::move(table.rows.begin(), table.rows.end(), std::back_inserter(rows));
        }
        write(output, PdfExtract::csv(rows));
    } else {
        std::vector<OOXMLWriter::Sheet> sheets;
        for (PdfExtract::Table& table : tables) sheets.push_back({std::move(table.name), std::move(table.rows)});
        write(output, OOXMLWriter::xlsx(std::move(sheets)));
    }
}

void slidesTo(const PdfDocument& document, const PDFOptions& options, const fs::path& output,
              const ProgressAction& progress, CancelToken& cancel) {
    const int dpi = options.renderDPI.value_or(150);
    const int pages = document.pageCount();
    const std::vector<int> indices = VisualKit::pageIndices(options.pages, pages);
    const int count = static_cast<int>(indices.size());
    std::pair<double, double> size;
    try {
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
        const vips::VImage picture = PdfExtract::render(document, index, dpi, false);
        slides.push_back({ImageWriter::encode(picture, "jpg", 0.88, ImageOptions{}, ImageWriter::Source{}), "jpeg"});
        if (progress) progress((i + 1) * 0.9 / count);
    }
    write(output, OOXMLWriter::pptx(std::move(slides), size.first, size.second));
}

} // namespace

std::vector<fs::path> PdfEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                         CancelToken& cancel) const {
    VisualKit::guardInput(request.input, VisualKit::maxInputBytes);
    VisualKit::guardOutput(request.input, request.output);
    VisualKit::ensureFolder(request.work);
    const PDFOptions options = request.options.pdf.value_or(PDFOptions{});
    if (progress) progress(0.02);
    const std::string& to = request.edge.to.raw;
    // A rebuilt file may have lost text or pages: the result says so.
    if (to == "pdf") {
        bool repaired = false;
        std::vector<fs::path> made =
            PdfOps::process(request.input, request.output, options, request.work, progress, cancel, &repaired);
        if (repaired && request.notes) request.notes->push_back(L10n::t(repairedNote));
        return made;
    }

    const PdfOps::Opened opened = PdfOps::open(request.input, request.work, options.password, cancel);
    if (opened.repaired && request.notes) request.notes->push_back(L10n::t(repairedNote));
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
        write(request.output, joined);
        if (progress) progress(1);
        return {request.output};
    }
    if (to == "csv" || to == "xlsx") {
        VisualKit::perFile([&] { tablesTo(to, document, options, request.output, progress, cancel); });
        if (progress) progress(1);
        return {request.output};
    }
    if (to == "pptx") {
        VisualKit::perFile([&] { slidesTo(document, options, request.output, progress, cancel); });
        if (progress) progress(1);
        return {request.output};
    }
    return VisualKit::perFile(
        [&] { return PdfExtract::images(document, to, request.output, request.options, progress, cancel); });
}

} // namespace KestCore
