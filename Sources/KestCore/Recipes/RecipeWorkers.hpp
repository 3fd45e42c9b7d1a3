#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KestCore {

// The worker a run hands its recipe to, chosen from the recipe alone.
enum class RecipeWorker { route, drawings, unpack, photosPDF, renderImage, renderPDF, structured, writeJSON, tool };

// What a worker is given. `output` is the planned output in the staging
// folder ("result.<ext>", or the empty folder "pages").
struct WorkerCall {
    const Recipe& recipe;
    const std::vector<fs::path>& inputs;
    fs::path output;
    fs::path staging;
    const RunOptions& options;
    const CancelQuery& cancelled;
    const ProgressSink& progress;
};

// The workers and image-layer facts the runner reaches through closures, so
// that layers above (and tests) put them in. An empty worker has not landed:
// its recipes are unavailable and fail with "지원하지 않는 엔진이에요.".
struct RecipeWorkers {
    using Worker = std::function<void(const WorkerCall&)>;
    Worker drawings, unpack, photosPDF, renderImage, renderPDF, structured, writeJSON;
    // Returns the file it actually produced.
    std::function<fs::path(const WorkerCall&)> runTool;

    // The extensions the image layer reads, in its order; read once, when the catalogue is built.
    std::function<std::vector<std::string>()> imageReadable;
    // Whether the image layer writes files of this extension.
    std::function<bool(const std::string& ext)> imageWritable;
    // Whether the background cut-out and text recognition have what they need.
    std::function<bool()> cutoutReady, ocrReady;
    // Where a recipe's outside program lies; by default the quick-action lookup.
    std::function<bool(const std::string& tool)> toolPresent;

    const Worker* worker(RecipeWorker kind) const;

    // The set in force; empty until something is installed.
    static std::shared_ptr<const RecipeWorkers> current();
    // Replaces the set; runs already started keep the one they took.
    static void install(RecipeWorkers workers);

    // Puts a set in for the lifetime of the scope, then the previous one back.
    class Scope {
    public:
        explicit Scope(RecipeWorkers workers);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<const RecipeWorkers> previous_;
    };
};

// Which worker a run of this recipe goes to, by the runner's fixed order.
RecipeWorker workerFor(const Recipe& recipe);

} // namespace KestCore
