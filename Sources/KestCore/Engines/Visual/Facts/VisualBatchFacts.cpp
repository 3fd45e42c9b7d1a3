/*
 * Routes a visual batch to the lightest module able to do it and answers what a batch accepts
 * without opening one. A run tries the PDF or TIFF road when its kind and all its input extensions
 * fit, and otherwise goes to the image module. The shared engines at the end differ only in the
 * kind and flag they are built with.
 */
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Modules/TiffModule.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>

namespace KestCore {

std::vector<fs::path> VisualBatchKit::sorted(const std::vector<fs::path>& inputs, MergeSort sort) {
    return MergeRules::order(sort, inputs);
}

PaperSize VisualBatchKit::paper() { return MergeRules::userPaperSize(); }

std::set<FormatID> VisualBatchEngine::accepts() const {
    // A set, so a format that is already readable is not listed twice when PDF is added.
    std::set<FormatID> out(VisualFormats::readable().begin(), VisualFormats::readable().end());
    if (takesPDF_) out.insert(FormatID("pdf"));
    return out;
}

std::vector<fs::path> VisualBatchEngine::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                             const PresetOptions& options, const fs::path& work,
                                             const ProgressAction& progress, CancelToken& cancel) const {
    // PDF files alone are the PDF module's: no image layer is opened for them.
    const auto pdf = [](const fs::path& input) { return Unicode::lowercase(input.extension().string()) == ".pdf"; };
    // all_of is true for an empty list, hence the separate test: a run without inputs falls
    // through to the image module. So does a.pdf with b.png, since one other extension is enough.
    if (kind_ == BatchKind::mergePDF && !inputs.empty() && std::all_of(inputs.begin(), inputs.end(), pdf))
        return PdfModule::merge(inputs, output, options, work, progress, cancel);
    // TIFF scans alone are bound by libtiff, when it reads every page itself.
    const auto tiff = [](const fs::path& input) {
        // Only the name is looked at, in lower case, so SCAN.TIF counts as a TIFF.
        const std::string ext = Unicode::lowercase(input.extension().string());
        return ext == ".tif" || ext == ".tiff";
    };
    // An empty result from bind is no failure: control falls through and the image module does the
    // same inputs.
    if (kind_ == BatchKind::multipageTIFF && !inputs.empty() && std::all_of(inputs.begin(), inputs.end(), tiff))
        if (auto done = TiffModule::bind(inputs, output, options, progress, cancel)) return std::move(*done);
    return ImageModule::batchRun(kind_)(inputs, output, options, work, progress, cancel);
}

BatchEngineRef MergePDFBatch::shared() {
    // Built at the first call and kept, so all callers share one const engine.
    static const BatchEngineRef engine = std::make_shared<const VisualBatchEngine>(BatchKind::mergePDF, true);
    return engine;
}

BatchEngineRef MergeImagesBatch::shared() {
    static const BatchEngineRef engine = std::make_shared<const VisualBatchEngine>(BatchKind::mergeImages, false);
    return engine;
}

BatchEngineRef MultipageTIFFBatch::shared() {
    static const BatchEngineRef engine = std::make_shared<const VisualBatchEngine>(BatchKind::multipageTIFF, true);
    return engine;
}

} // namespace KestCore
