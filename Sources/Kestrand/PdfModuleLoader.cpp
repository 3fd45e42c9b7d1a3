/*
 * Forwards the PDF module's calls to functions looked up by name in a separately loaded module,
 * passing plain pointers and turning integer results back into C++ values.
 */
#include "KestCore/Engines/Visual/PdfModule.hpp"
#include "KestCore/Platform/ModuleLoader.hpp"

// The executable's side of the PDF module: the test programs link the
// module's own definition instead.
namespace KestCore {

std::optional<std::vector<std::filesystem::path>>
PdfModule::convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
    using Entry =
        int (*)(const ConvertRequest*, const ProgressAction*, CancelToken*, std::vector<std::filesystem::path>*);
    // Looked up on the first call and then kept. The cast checks nothing, so this signature must
    // match the module's.
    static const Entry entry = reinterpret_cast<Entry>(ModuleLoader::symbol(fileName, entryName));
    std::vector<std::filesystem::path> made;
    // Zero means failure, and any paths already gathered are dropped.
    if (entry(&request, &progress, &cancel, &made) == 0) return std::nullopt;
    return made;
}

bool PdfModule::damagedPdf(const std::filesystem::path& file) {
    using Entry = int (*)(const char*);
    static const Entry entry = reinterpret_cast<Entry>(ModuleLoader::symbol(fileName, pdfTreeEntryName));
    // Only 1 counts as damaged; any other result reads as false.
    return entry(file.c_str()) == 1;
}

} // namespace KestCore
