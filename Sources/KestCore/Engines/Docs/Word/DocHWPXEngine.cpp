/*
 * Converts in two steps, reading the input into the document model and writing the model out
 * again. HWPX and EPUB input have their own readers, HWPX output has its own writer, and the
 * remaining formats pass through the hub. Progress is reported after each step.
 */
#include "KestCore/Engines/Docs/Word/DocHWPXEngine.hpp"

#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"

namespace KestCore {

namespace fs = std::filesystem;

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const std::vector<ConversionEdge>& DocHWPXEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        auto edges = ConversionEdge::matrix({"hwpx"}, DocEdges::f("txt md html docx"), 12);
        auto more = ConversionEdge::matrix(DocEdges::f("docx txt md html epub"), {"hwpx"}, 14);
        edges.insert(edges.end(), more.begin(), more.end());
        return edges;
    }();
    return list;
}

std::vector<fs::path> DocHWPXEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                             CancelToken& cancel) const {
    DocRun::check(request, false);
    const DocDocument document = request.edge.from == "hwpx"   ? DocHWPX::read(request.input, &cancel)
                                 : request.edge.from == "epub" ? DocEpub::read(request.input, &cancel)
                                                               : hub_.read(request.input, request.edge.from, cancel);
    if (progress) progress(0.6);
    // DocHWPX::write takes no cancel token, so this is the last point at which a cancel can stop a
    // conversion to HWPX.
    cancel.check();
    if (request.edge.to == "hwpx") DocHWPX::write(document, request.output);
    else hub_.write(document, request.output, request.edge.to, cancel);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
