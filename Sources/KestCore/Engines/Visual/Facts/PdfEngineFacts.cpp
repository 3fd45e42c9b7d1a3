/*
 * Builds the table of edges that lead out of pdf: to pdf itself, to the images the platform can
 * write, and to text, table and slide formats. Both lists are made once, on first use.
 */
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

// What the engine list shows of the PDF engine, known without the image module.
namespace KestCore {

const std::vector<FormatID>& PdfEngine::imageTargets() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        // A name needs both a known type and a writer, so the list can be shorter than this row.
        for (const char* name : {"png", "jpg", "tiff", "bmp", "gif", "heic", "jp2", "avif"})
            if (VisualKit::utType(name) && VisualKit::canWrite(name)) out.emplace_back(name);
        return out;
    }();
    return list;
}

const std::vector<ConversionEdge>& PdfEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        const FormatID pdf("pdf");
        const FormatSet onlyPDF{pdf};
        // The originals set holds only pdf on the txt, md, csv and xlsx edges; the pdf, image and
        // pptx edges leave it unset.
        auto add = [&](const char* to, int cost, std::optional<FormatSet> originals) {
            ConversionEdge edge;
            edge.from = pdf;
            edge.to = FormatID(to);
            edge.cost = cost;
            edge.originals = std::move(originals);
            out.push_back(std::move(edge));
        };
        add("pdf", 10, std::nullopt);
        for (const FormatID& to : imageTargets()) add(to.raw.c_str(), 10, std::nullopt);
        add("txt", 10, onlyPDF);
        add("md", 14, onlyPDF);
        add("csv", 22, onlyPDF);
        add("xlsx", 22, onlyPDF);
        add("pptx", 18, std::nullopt);
        return out;
    }();
    return edges;
}

} // namespace KestCore
