/*
 * Builds the conversion lists of the two raster engines from the shared format tables, and tells
 * whether a WebP encoder is installed. Each list is made on the first call, kept in a
 * function-local static and returned by reference, so it stays fixed for the life of the process.
 * The image engine's edges pair the readable formats with its writable targets, so that first call
 * also settles the targets.
 */
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"

// What the engine list shows of the two raster engines, answered without the
// image layer they convert with.
namespace KestCore {

const std::vector<ConversionEdge>& ImageEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        const std::set<FormatID> heavier{"ico", "icns", "tga", "psd", "exr"};
        const std::set<FormatID> noSelf{"pdf", "ico", "icns"};
        for (const FormatID& from : VisualFormats::readable()) {
            for (const FormatID& to : targets()) {
                // Other formats keep the pair with themselves, as a re-save with new options.
                if (from == to && noSelf.count(to)) continue;
                ConversionEdge edge;
                edge.from = from;
                edge.to = to;
                // A raw source to psd costs 10 + 2 + 2 = 14, a non-raw one to apng 10 + 3 = 13.
                edge.cost = 10 + (VisualFormats::raw().count(from) ? 2 : 0) + (heavier.count(to) ? 2 : 0) +
                            (to.raw == "apng" ? 3 : 0);
                out.push_back(std::move(edge));
            }
        }
        return out;
    }();
    return edges;
}

const std::vector<FormatID>& ImageEngine::targets() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const char* name : {"jpg", "png", "tiff", "bmp", "gif", "heic", "jp2", "ico", "icns", "pdf", "tga", "psd",
                                 "avif", "apng", "exr"}) {
            const std::string_view n(name);
            // The two fixed names skip the lookups; the others need both a known type and a
            // writer.
            if (n == "pdf" || n == "apng" || (VisualKit::utType(name) && VisualKit::canWrite(name)))
                out.emplace_back(name);
        }
        return out;
    }();
    return list;
}

const std::vector<ConversionEdge>& WebPImageEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        for (const FormatID& from : VisualFormats::readable()) {
            ConversionEdge edge;
            edge.from = from;
            edge.to = FormatID("webp");
            edge.cost = from.raw == "webp" ? 10 : 11;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return edges;
}

EngineStatus WebPImageEngine::encoderStatus() {
    if (VisualKit::tool({"cwebp"})) return EngineStatus::ready();
    return EngineStatus::missing("webp", "설치 필요: WebP 인코더(kestrand-webp 또는 cwebp)가 없어요.");
}

} // namespace KestCore
