/*
 * Checks whether recipes can be chained and runs them one after another, feeding each result to
 * the next. Both resolve and run rely on canFollow for neighbouring steps, and run repeats the
 * whole check on the ids it is given. Intermediate results live in a private staging folder inside
 * the destination, which is removed on success and on failure alike.
 */
#include "KestCore/Recipes/Workflow.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/RecipeStaging.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace KestCore::Workflow {

namespace {

constexpr const char* checkChainText = "연결 형식과 필요한 엔진을 확인하세요.";

} // namespace

bool canFollow(const Recipe& previous, const Recipe& next) {
    if (previous.folderOutput || next.id == "crop-region") return false;
    return next.inputs.empty() || next.inputs.count(previous.ext) > 0;
}

std::optional<std::vector<Recipe>> resolve(const std::vector<std::string>& ids) {
    if (ids.empty() || ids.size() > maxSteps) return std::nullopt;
    std::vector<Recipe> recipes;
    for (const std::string& id : ids) {
        const Recipe* recipe = Recipe::find(id);
        if (!recipe) return std::nullopt;
        recipes.push_back(*recipe);
    }
    // Starts at the second recipe, so the rules in canFollow never apply to the first:
    // "crop-region" may open a chain but not continue one.
    for (std::size_t i = 1; i < recipes.size(); ++i)
        if (!canFollow(recipes[i - 1], recipes[i])) return std::nullopt;
    return recipes;
}

fs::path run(const std::vector<Recipe>& steps, const std::vector<fs::path>& files, const RunOptions& options,
             const CancelQuery& cancelled, const ProgressSink& progress) {
    if (files.empty()) throw WorkError(checkChainText);
    std::vector<std::string> ids;
    for (const Recipe& step : steps) ids.push_back(step.id);
    // Also rejects an empty list, so from here on there is at least one step.
    if (!resolve(ids)) throw WorkError(checkChainText);
    for (const Recipe& step : steps)
        if (!step.available()) throw WorkError(checkChainText);
    // A single step has no intermediate result, so it runs with the caller's options and progress
    // as they are and no staging folder is made.
    if (steps.size() == 1) return steps[0].run(files, options, cancelled, progress);

    const fs::path destination = options.destination ? fs::absolute(*options.destination).lexically_normal()
                                                     : fs::absolute(files[0]).lexically_normal().parent_path();
    const fs::path staging = destination / (".kestrand-workflow-" + makeUUID());
    if (::mkdir(staging.c_str(), 0700) != 0) {
        // Saved at once, because describing the error may itself change errno.
        const int error = errno;
        throw FileError(FileIO::describe(staging, error), error);
    }
    ::chmod(staging.c_str(), 0700);

    std::vector<fs::path> current = files;
    const double count = static_cast<double>(steps.size());
    try {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            RunOptions stepOptions = options;
            // Only the last step writes to the destination. With three steps, the first two write
            // to staging.
            stepOptions.destination = i + 1 == steps.size() ? destination : staging;
            const double index = static_cast<double>(i);
            const fs::path result = steps[i].run(current, stepOptions, cancelled, [&](double x) {
                // Maps a step's own 0 to 1 onto its share of the chain: halfway through the second
                // of four steps gives (0.5 + 1) / 4 = 0.375.
                if (progress) progress((x + index) / count);
            });
            current = {result};
        }
    } catch (...) {
        RecipeStaging::remove(staging);
        throw;
    }
    RecipeStaging::remove(staging);
    return current[0];
}

} // namespace KestCore::Workflow
