#include "KestCore/Engines/Visual/VectorModule.hpp"
#include "KestCore/Platform/ModuleLoader.hpp"

// The executable's side of the vector module: the test programs link the
// module's own definition instead.
namespace KestCore {

std::optional<std::vector<std::filesystem::path>>
VectorModule::convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
    using Entry =
        int (*)(const ConvertRequest*, const ProgressAction*, CancelToken*, std::vector<std::filesystem::path>*);
    static const Entry entry = reinterpret_cast<Entry>(ModuleLoader::symbol(fileName, entryName));
    std::vector<std::filesystem::path> made;
    if (entry(&request, &progress, &cancel, &made) == 0) return std::nullopt;
    return made;
}

} // namespace KestCore
