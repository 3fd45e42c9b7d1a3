#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

// A direct road into one of our modules (PdfModule, VectorModule): a call
// the module does alone, or nothing when it is another module's.
namespace KestCore::ModuleRoad {

using Made = std::optional<std::vector<std::filesystem::path>>;
using Road = Made (*)(const ConvertRequest&, const ProgressAction&, CancelToken&);
// A road as a module's entry hands it across: 1 with `made` filled, or 0.
using Entry = int (*)(const ConvertRequest*, const ProgressAction*, CancelToken*, std::vector<std::filesystem::path>*);

template <Road road> int enter(const ConvertRequest* request, const ProgressAction* progress, CancelToken* cancel,
                               std::vector<std::filesystem::path>* made) {
    Made done = road(*request, *progress, *cancel);
    if (!done) return 0;
    *made = std::move(*done);
    return 1;
}

} // namespace KestCore::ModuleRoad
