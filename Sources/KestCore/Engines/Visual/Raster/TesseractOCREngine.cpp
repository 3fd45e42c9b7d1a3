#include "KestCore/Engines/Visual/Raster/TesseractOCREngine.hpp"

#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <cstdio>

namespace KestCore {

namespace {

constexpr std::int64_t inputLimit = 2'000'000'000;

// The action may be empty, so it is tested before the call.
void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

} // namespace

// The constructor is private, which std::make_shared could not reach, hence the plain new.
std::shared_ptr<const TesseractOCREngine> TesseractOCREngine::shared() {
    static const std::shared_ptr<const TesseractOCREngine> engine(new TesseractOCREngine());
    return engine;
}

std::vector<fs::path> TesseractOCREngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                  CancelToken& cancel) const {
    const std::optional<fs::path> program = VisualKit::tool({"tesseract"});
    if (!program) throw VisualError(InstallGuide::decorate(missingText, "tesseract"));
    VisualKit::guardFiles(request.input, request.output, inputLimit);
    VisualKit::ensureFolder(request.work);

    // Each page goes to its file as soon as it is drawn, then is let go.
    const OCRKit::Pages pages = OCRKit::Pages::open(request.input, request.options, cancel);
    std::string list;
    for (int k = 0; k < pages.count(); ++k) {
        const OCRKit::Page page = pages.page(k);
        char name[32];
        std::snprintf(name, sizeof name, "ocr-%04d.png", k + 1);
        const fs::path file = fs::absolute(request.work / name);
        VisualKit::writePNG(page.image, file, OCRKit::Pages::resolution(page));
        list += file.string() + "\n";
    }
    FileIO::writeAtomically(request.work / "pages.txt", list, 0644, 0700, FileIO::Durability::whenPlaced);
    report(progress, 0.2);

    const std::string kind = request.edge.to == FormatID("txt") ? "txt" : "pdf";
    const fs::path base = request.work / "tess-out";
    const std::vector<std::string> arguments{(request.work / "pages.txt").string(), base.string(), "-l",
                                             languages(*program, cancel), kind};
    // Its OpenMP threads spin while they wait, which beside other busy threads made a small page take a
    // minute: one thread.
    VisualKit::run(*program, arguments, cancel, request.work, false, std::nullopt, runTimeout,
                   std::vector<std::pair<std::string, std::string>>{{"OMP_THREAD_LIMIT", "1"}}, "Tesseract");
    const fs::path result = base.string() + "." + kind;
    if (!fs::is_regular_file(result)) throw VisualError("Tesseract가 결과를 만들지 못했어요.");
    // Through a temporary beside the output, so a failed copy never leaves half a result there.
    const fs::path temporary = request.output.parent_path() / (".kestrand-" + request.output.filename().string());
    try {
        fs::copy_file(result, temporary, fs::copy_options::overwrite_existing);
        fs::rename(temporary, request.output);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    report(progress, 1.0);
    return {request.output};
}

} // namespace KestCore
