/*
 * Lists the edges for background removal, from each common visual format to png, tiff or heic,
 * built on the first call and kept for later ones.
 */
#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"

namespace KestCore {

const std::vector<ConversionEdge>& BackgroundRemovalEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        for (const FormatID& from : VisualFormats::common())
            for (const char* to : {"png", "tiff", "heic"}) {
                // png is listed without asking; tiff and heic appear only when canWrite accepts
                // them.
                if (std::string_view(to) != "png" && !VisualKit::canWrite(to)) continue;
                ConversionEdge edge;
                edge.from = from;
                edge.to = FormatID(to);
                edge.cost = 30;
                edge.directOnly = true;
                edge.imageSources = true;
                out.push_back(std::move(edge));
            }
        return out;
    }();
    return edges;
}

} // namespace KestCore
