/*
 * Lists what text recognition can start from and builds its edges to pdf and txt. The cost is the
 * caller's, so the edges are made anew on each call while the source list is kept.
 */
#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"

namespace KestCore::OCRKit {

const std::vector<FormatID>& ocrSources() {
    static const std::vector<FormatID> sources = [] {
        std::vector<FormatID> out;
        for (const char* ext : {"jpg", "png", "tiff", "bmp", "gif", "heic", "jp2", "webp", "avif"})
            if (VisualKit::canRead(ext)) out.emplace_back(ext);
        return out;
    }();
    return sources;
}

std::vector<ConversionEdge> edges(int cost) {
    // pdf is added by hand, as ocrSources holds images only. Two readable images give three
    // sources and six edges, pdf to pdf among them.
    std::vector<FormatID> sources{FormatID("pdf")};
    sources.insert(sources.end(), ocrSources().begin(), ocrSources().end());
    std::vector<ConversionEdge> out;
    for (const FormatID& from : sources)
        for (const char* to : {"pdf", "txt"}) {
            ConversionEdge edge;
            edge.from = from;
            edge.to = FormatID(to);
            edge.cost = cost;
            edge.mode = EdgeMode::ocr;
            out.push_back(std::move(edge));
        }
    return out;
}

} // namespace KestCore::OCRKit
