#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"

// What the engine list shows of the trace engine, known without the image module.
namespace KestCore {

const std::vector<ConversionEdge>& TraceEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        for (const FormatID& from : VisualFormats::common()) {
            ConversionEdge edge;
            edge.from = from;
            edge.to = FormatID("svg");
            edge.cost = 40;
            edge.imageSources = true;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return edges;
}

} // namespace KestCore
