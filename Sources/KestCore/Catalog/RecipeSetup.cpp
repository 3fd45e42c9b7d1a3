#include "KestCore/Catalog/RecipeSetup.hpp"

#include "KestCore/Engines/Visual/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/VisualSupport.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <mutex>

namespace KestCore::RecipeSetup {

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        RecipeWorkers workers;
        workers.photosPDF = [](const WorkerCall& call) {
            ImageRecipes::photosPDF(call.inputs, call.output, call.cancelled, call.progress);
        };
        workers.imageReadable = [] {
            std::vector<std::string> out;
            for (const FormatID& format : VisualFormats::readable()) out.push_back(format.raw);
            return out;
        };
        workers.imageWritable = [](const std::string& ext) {
            return VisualKit::utType(ext).has_value() && VisualKit::canWrite(ext);
        };
        RecipeWorkers::install(std::move(workers));
    });
}

} // namespace KestCore::RecipeSetup
