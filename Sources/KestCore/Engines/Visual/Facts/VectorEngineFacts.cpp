/*
 * Lists the conversions of the vector engine: SVG and SVGZ to pictures, PDF and DXF, and each of
 * the two into the other. The picture targets are a fixed list narrowed by the type table, and
 * both lists are built once, at first use.
 */
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

// What the engine list shows of the vector engine, known without the image module.
namespace KestCore {

const std::vector<FormatID>& VectorEngine::rasterTargets() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const char* name : {"png", "jpg", "tiff", "bmp", "heic", "gif"})
            if (VisualKit::utType(name) && VisualKit::canWrite(name)) out.emplace_back(name);
        return out;
    }();
    return list;
}

const std::vector<ConversionEdge>& VectorEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        auto add = [&](const char* from, const std::string& to, int cost) {
            ConversionEdge edge;
            edge.from = FormatID(from);
            edge.to = FormatID(to);
            edge.cost = cost;
            out.push_back(std::move(edge));
        };
        // With the six picture targets that the table lets through, each source gets eight edges
        // here; the pair below brings the total to 18.
        for (const char* from : {"svg", "svgz"}) {
            for (const FormatID& to : rasterTargets()) add(from, to.raw, 10);
            add(from, "pdf", 10);
            add(from, "dxf", 20);
        }
        add("svg", "svgz", 3);
        add("svgz", "svg", 3);
        return out;
    }();
    return edges;
}

} // namespace KestCore
