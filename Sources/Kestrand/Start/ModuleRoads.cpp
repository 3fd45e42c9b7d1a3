/*
 * Carries PDF, vector and TIFF work to module functions found through ModuleEntries::symbol.
 * Arguments mostly cross as addresses, and results come back through an out parameter, a status
 * number or a raw pointer; the functions here turn these into optionals, exceptions and owning
 * pointers. Most keep their entry in a static after the first call, so the module must stay loaded
 * from then on.
 */
#include "KestCore/Engines/Visual/Modules/ModuleEntries.hpp"
#include "KestCore/Engines/Visual/Modules/ModuleRoad.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Modules/TiffModule.hpp"
#include "KestCore/Engines/Visual/Modules/VectorModule.hpp"

// The executable's side of the PDF, vector and TIFF modules: the test programs
// link the modules' own definitions instead.
namespace KestCore {

namespace {

// Shared by the PDF and vector conversions. The entry is looked up on each call because the road
// varies: a static here would hold the first road, and a vector conversion after a PDF one would
// run the PDF entry.
ModuleRoad::Made take(ModuleEntries::Entry road, const ConvertRequest& request, const ProgressAction& progress,
                      CancelToken& cancel) {
    const auto entry = reinterpret_cast<ModuleRoad::Entry>(ModuleEntries::symbol(road));
    std::vector<std::filesystem::path> made;
    // Zero means no result, and whatever was put in the list is dropped. Any other status returns
    // the list, even an empty one, so callers must tell nullopt from an empty list.
    if (entry(&request, &progress, &cancel, &made) == 0) return std::nullopt;
    return made;
}

} // namespace

ModuleRoad::Made PdfModule::convert(const ConvertRequest& request, const ProgressAction& progress,
                                    CancelToken& cancel) {
    return take(ModuleEntries::pdfConvert, request, progress, cancel);
}

// Only an answer of exactly 1 counts as damaged; 0, or any other number, gives false.
bool PdfModule::damagedPdf(const std::filesystem::path& file) {
    using Entry = int (*)(const char*);
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::pdfDamaged));
    return entry(file.c_str()) == 1;
}

// There is no status to test here: the caller gets what the entry put in the list, which is empty
// if it added nothing.
std::vector<std::filesystem::path> PdfModule::merge(const std::vector<std::filesystem::path>& inputs,
                                                    const std::filesystem::path& output, const PresetOptions& options,
                                                    const std::filesystem::path& work, const ProgressAction& progress,
                                                    CancelToken& cancel) {
    static const auto entry = reinterpret_cast<MergeEntry>(ModuleEntries::symbol(ModuleEntries::pdfMerge));
    std::vector<std::filesystem::path> made;
    entry(&inputs, &output, &options, &work, &progress, &cancel, &made);
    return made;
}

// The entry hands over a raw pointer that the unique_ptr owns from here on. A null one becomes an
// empty unique_ptr, so callers must test it before use.
std::unique_ptr<PdfModule::PdfPreview> PdfModule::openPreview(const std::filesystem::path& file) {
    using Entry = PdfPreview* (*)(const char*);
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::pdfPreview));
    return std::unique_ptr<PdfPreview>(entry(file.c_str()));
}

// The entry receives the address of this function's own shared_ptr, which is gone after the
// return. A preview that reads the bytes later must hold a copy of the shared_ptr, not that
// address.
std::unique_ptr<PdfModule::PdfPreview> PdfModule::openPreview(std::shared_ptr<const std::string> bytes) {
    using Entry = PdfPreview* (*)(const std::shared_ptr<const std::string>*);
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::pdfPreviewBytes));
    return std::unique_ptr<PdfPreview>(entry(&bytes));
}

void PdfModule::rewritePdf(const std::filesystem::path& from, const std::filesystem::path& to) {
    static const auto entry = reinterpret_cast<RewriteEntry>(ModuleEntries::symbol(ModuleEntries::pdfRewrite));
    std::string failure;
    const int written = entry(&from, &to, &failure);
    // The status is 1 for success and negative for a file error, whose code is the number with its
    // sign turned: -28 throws FileError with 28. This test has to come first, since a negative
    // number also differs from 1; what is left, such as 0, throws PdfError.
    if (written < 0) throw FileError(failure, -written);
    if (written != 1) throw PdfError(failure);
}

void PdfModule::writeCropBoxes(const std::filesystem::path& source, const std::filesystem::path& to,
                               const std::vector<PageCropBox>& boxes) {
    static const auto entry = reinterpret_cast<CropBoxesEntry>(ModuleEntries::symbol(ModuleEntries::pdfCropBoxes));
    std::string failure;
    // Same status rule as rewritePdf, with the failure text filled by the entry.
    const int written = entry(&source, &to, &boxes, &failure);
    if (written < 0) throw FileError(failure, -written);
    if (written != 1) throw PdfError(failure);
}

std::unique_ptr<PdfModule::PdfPagesSource> PdfModule::openPages(const std::filesystem::path& file, int number) {
    using Entry = PdfPagesSource* (*)(const char*, int);
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::pdfPagesOpen));
    return std::unique_ptr<PdfPagesSource>(entry(file.c_str(), number));
}

PdfModule::PdfPagesMade PdfModule::arrangePages(const PdfPagesSource& first, const std::vector<PdfPagesChosen>& chosen,
                                                const std::optional<PdfInfo>& attributes) {
    static const auto entry = reinterpret_cast<ArrangeEntry>(ModuleEntries::symbol(ModuleEntries::pdfArrange));
    // Starts as the read error, so an entry that returns without setting a result is reported as a
    // failure and not as made pages.
    PdfPagesMade made = PdfBuildError::read;
    entry(&first, &chosen, &attributes, &made);
    return made;
}

ModuleRoad::Made VectorModule::convert(const ConvertRequest& request, const ProgressAction& progress,
                                       CancelToken& cancel) {
    return take(ModuleEntries::vectorConvert, request, progress, cancel);
}

ModuleRoad::Made TiffModule::bind(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
                                  const PresetOptions& options, const ProgressAction& progress, CancelToken& cancel) {
    static const auto entry = reinterpret_cast<BindEntry>(ModuleEntries::symbol(ModuleEntries::tiffBind));
    std::vector<std::filesystem::path> made;
    // Same zero rule as take(), which cannot serve here because this entry takes inputs, output
    // and options in place of a ConvertRequest.
    if (entry(&inputs, &output, &options, &progress, &cancel, &made) == 0) return std::nullopt;
    return made;
}

} // namespace KestCore
