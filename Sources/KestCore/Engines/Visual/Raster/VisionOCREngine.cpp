/*
 * Recognises the text on the pages of an input and writes it as plain text or as a searchable PDF.
 * One recogniser, built for all chosen languages, serves every page; the lines found go into a
 * list for the text output or straight into the PDF. The output is written after the last page,
 * and a run that finds no text fails for plain text but still gives a PDF.
 */
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"

#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>

namespace KestCore {

namespace {

constexpr std::int64_t inputLimit = 2'000'000'000;

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// The translation's source language, else the captions' language.
std::optional<std::string> hint(const PresetOptions& options) {
    if (options.translate && options.translate->source) return options.translate->source;
    if (options.media && options.media->captionLanguage) return options.media->captionLanguage;
    return std::nullopt;
}

} // namespace

std::shared_ptr<const VisionOCREngine> VisionOCREngine::shared() {
    static const std::shared_ptr<const VisionOCREngine> engine(new VisionOCREngine());
    return engine;
}

std::vector<fs::path> VisionOCREngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const {
    // A folder comes only from the e-book engine: a comic book's pages, unpacked.
    if (request.edge.from != FormatID::folder) VisualKit::guardInput(request.input, inputLimit);
    VisualKit::guardOutput(request.input, request.output);
    VisualKit::ensureFolder(request.work);
    const OCRKit::Pages pages = OCRKit::Pages::open(request.input, request.options, cancel);
    report(progress, 0.1);

    std::string codes;
    std::vector<std::string> used;
    for (const std::string& tag : languages(hint(request.options))) {
        const std::string code = engineCode(tag);
        // Different tags can share a code, so a repeat is dropped and the first place kept. The
        // tags ko-KR and en-US give "kor+eng".
        if (std::find(used.begin(), used.end(), code) != used.end()) continue;
        used.push_back(code);
        if (!codes.empty()) codes += '+';
        codes += code;
    }
    TextRecognition::Recogniser recogniser(codes);
    const bool toText = request.edge.to == FormatID("txt");
    std::optional<OCRKit::SearchablePDF> pdf;
    if (!toText) pdf.emplace(request.input, pages, request.work);

    // Page by page: drawn, recognised, added, let go.
    std::vector<std::vector<OCRKit::Line>> lines;
    bool any = false;
    for (int k = 0; k < pages.count(); ++k) {
        cancel.check();
        const OCRKit::Page page = pages.page(k);
        const OCRKit::PagePixels rgb = OCRKit::pixels(page);
        TextRecognition::Image image;
        // Only a pointer is handed over, so rgb must stay alive until lines has returned.
        image.pixels = rgb.rgb.data();
        image.width = rgb.width;
        image.height = rgb.height;
        image.bytesPerPixel = 3;
        // Rows are packed without padding: a page 1000 pixels wide has 3000 bytes per line.
        image.bytesPerLine = rgb.width * 3;
        image.dpi = OCRKit::Pages::resolution(page);
        std::vector<OCRKit::Line> found = recogniser.lines(image);
        // Must be read before found is moved into the list below.
        any = any || !found.empty();
        if (pdf) pdf->add(page, found);
        else lines.push_back(std::move(found));
        // Pages fill the range from 0.1 to 0.9; the second of four reports 0.5.
        report(progress, 0.1 + 0.8 * (k + 1) / pages.count());
    }
    if (toText) {
        if (!any) throw VisualError(nothingText);
        FileIO::writeAtomically(request.output, OCRKit::text(std::move(lines)), 0644, 0755,
                                FileIO::Durability::whenPlaced);
    } else {
        cancel.check();
        pdf->write(request.output);
    }
    report(progress, 1.0);
    return {request.output};
}

} // namespace KestCore
