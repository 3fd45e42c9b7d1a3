#include "KestCore/Catalog/RecipeSetup.hpp"

#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"
#include "KestCore/Engines/Visual/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/VisualSupport.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/WorkError.hpp"
#include "KestCore/Recipes/RecipeTools.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <mutex>

namespace KestCore::RecipeSetup {

namespace {

RecipeTools::Fronts toolFronts() {
    RecipeTools::Fronts fronts;
    fronts.office = [](const fs::path& input, const std::string& ext, const std::string& filter, const fs::path& work,
                       CancelToken& cancel) {
        return LibreOfficeEngine::run(input, ext, filter, std::nullopt, work, cancel);
    };
    fronts.pandoc = [](const fs::path& program, const fs::path& input, const fs::path& output, const fs::path& work,
                       CancelToken& cancel) {
        std::string from = input.extension().string();
        if (!from.empty()) from.erase(0, 1);
        for (char& c : from) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (from == "markdown") from = "md";
        std::string to = output.extension().string();
        if (!to.empty()) to.erase(0, 1);
        const auto reader = PandocEngine::reader(FormatID(from)), writer = PandocEngine::writer(FormatID(to));
        if (!reader || !writer) throw WorkError("지원하지 않는 엔진이에요.");
        Pandoc::Job job;
        job.program = program;
        job.reader = *reader;
        job.writer = *writer;
        job.input = input;
        job.result = output;
        job.work = work;
        Pandoc::convert(job, cancel);
    };
    return fronts;
}

} // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        RecipeWorkers workers;
        workers.photosPDF = [](const WorkerCall& call) {
            ImageRecipes::photosPDF(call.inputs, call.output, call.cancelled, call.progress);
        };
        workers.runTool = [fronts = toolFronts()](const WorkerCall& call) {
            return RecipeTools::runTool(call, fronts);
        };
        // Only formats the registry knows, so that every image recipe edge names one
        // (the layer's catch-all "raw" is no format of its own there).
        workers.imageReadable = [] {
            std::vector<std::string> out;
            for (const FormatID& format : VisualFormats::readable())
                if (FormatRegistry::shared().canonical(format.raw)) out.push_back(format.raw);
            return out;
        };
        workers.imageWritable = [](const std::string& ext) {
            return VisualKit::utType(ext).has_value() && VisualKit::canWrite(ext);
        };
        RecipeWorkers::install(std::move(workers));
    });
}

} // namespace KestCore::RecipeSetup
