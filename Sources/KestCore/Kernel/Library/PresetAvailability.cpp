/*
 * Answers whether a preset can run on a set of input formats, and if not, which message and
 * install package to show. The availability check applies the preset's own input limits, then
 * branches by kind: conversions plan each distinct format, groups ask their children, and batch
 * jobs look at the batch engines. Planning tries a route that runs now, then one that assumes
 * missing engines are installed, so that it can name what is lacking. Recipe presets go instead
 * through a checker, shared process-wide behind a mutex, that must be set beforehand.
 */
#include "KestCore/Kernel/Library/PresetAvailability.hpp"

#include <algorithm>
#include <mutex>
#include <set>

namespace KestCore {

// Both the list and the registry are kept by address, so neither may be a temporary or die before
// the context.
AvailabilityContext::AvailabilityContext(RoutePlanner planner, EngineSnapshot snapshot,
                                         std::vector<BatchEngineRef> batchEngines, const std::vector<Preset>& list,
                                         const FormatRegistry& registry)
    : planner(std::move(planner)), snapshot(std::move(snapshot)), batchEngines(std::move(batchEngines)),
      presets(&list), formats(&registry) {}

// The pointer leads into the library's own list, so a change that moves or removes its elements
// invalidates it.
const Preset* AvailabilityContext::preset(const std::string& id) const {
    auto found = std::find_if(presets->begin(), presets->end(), [&](const Preset& p) { return p.id == id; });
    return found == presets->end() ? nullptr : &*found;
}

AvailabilityContext::AvailabilityContext(const EngineRegistry& registry, const std::vector<Preset>& list)
    : AvailabilityContext(registry.planner(), registry.onDemand(), registry.allBatch(), list) {}

namespace {

// Guards recipeChecker, since a std::function must not be read while another thread assigns it.
std::mutex checkerLock;
RecipeChecker recipeChecker;

} // namespace

void setRecipeChecker(RecipeChecker checker) {
    std::lock_guard hold(checkerLock);
    recipeChecker = std::move(checker);
}

std::optional<RecipeCheck> checkRecipe(const std::string& recipeID, const FormatID& input) {
    RecipeChecker checker;
    {
        // Copied under the lock but called after its release, so a slow checker blocks nobody and
        // one that calls setRecipeChecker does not deadlock.
        std::lock_guard hold(checkerLock);
        checker = recipeChecker;
    }
    return checker ? checker(recipeID, input) : std::nullopt;
}

namespace {

std::optional<ConversionRoute> installedRoute(const AvailabilityContext& context, const FormatID& from,
                                              const FormatID& to, EdgeMode mode) {
    return context.planner.planByStatus(from, to, mode, context.snapshot.lookup());
}

bool familiesAllow(const std::set<FormatFamily>& allowed, const std::vector<FormatID>& inputs,
                   const FormatRegistry& formats) {
    // An input whose family is unknown counts as not allowed. An empty input list would pass,
    // which is why availability turns it away first.
    return std::all_of(inputs.begin(), inputs.end(), [&](const FormatID& input) {
        auto family = formats.familyOf(input);
        return family && allowed.count(*family);
    });
}

PresetAvailability batchAvailability(BatchKind kind, const std::vector<FormatID>& inputs,
                                     const AvailabilityContext& context) {
    // Counts files, not distinct formats: two inputs of the same format are enough.
    if (batchNeedsSeveral(kind) && inputs.size() < 2) return PresetAvailability::disabled("파일을 두 개 이상 고르세요");
    std::vector<BatchEngineRef> ofKind, ready;
    for (const auto& engine : context.batchEngines)
        if (engine->kind() == kind) ofKind.push_back(engine);
    // Copying to a folder is allowed even with no engine registered for it; the other kinds need
    // one.
    if (ofKind.empty())
        return kind == BatchKind::copyToFolder ? PresetAvailability::ok()
                                               : PresetAvailability::disabled("이 작업을 할 엔진이 없어요");
    for (const auto& engine : ofKind)
        if (engine->status().available) ready.push_back(engine);
    if (ready.empty()) {
        // When no engine of the kind is ready, the first in list order supplies the reason and
        // package.
        EngineStatus status = ofKind.front()->status();
        return PresetAvailability::disabled(status.reason.value_or("엔진 설치 필요"), status.package);
    }
    auto accepts = [&](const FormatID& format) {
        return std::any_of(ready.begin(), ready.end(), [&](const BatchEngineRef& engine) {
            auto set = engine->accepts();
            return set.empty() || set.count(format);
        });
    };
    std::set<FormatID> distinct(inputs.begin(), inputs.end());
    auto natural = batchNaturalInput(kind);
    for (const auto& input : distinct) {
        // An input that no ready engine accepts still passes if the kind has a natural input
        // format that one accepts and an installed route leads there. One input failing both ways
        // refuses the whole batch.
        if (accepts(input)) continue;
        if (!natural) return PresetAvailability::notForThese();
        if (!accepts(*natural) || !installedRoute(context, input, *natural, EdgeMode::convert))
            return PresetAvailability::notForThese();
    }
    return PresetAvailability::ok();
}

} // namespace

std::optional<std::string> missingEngineReason(const ConversionRoute& route, const EngineSnapshot& snapshot) {
    for (const auto& engineID : route.engineIDs()) {
        const EngineStatus* status = snapshot.status(engineID);
        // An engine absent from the snapshot counts as unable to run, and is named by its id if
        // the snapshot has no name for it.
        if (status && status->available) continue;
        if (status && status->reason) return *status->reason;
        return snapshot.name(engineID).value_or(engineID) + " 설치 필요";
    }
    return std::nullopt;
}

PresetPlan plan(const Preset& preset, const FormatID& input, const AvailabilityContext& context) {
    if (preset.recipe) {
        auto check = checkRecipe(*preset.recipe, input);
        if (!check || !check->route) return PresetAvailability::notForThese();
        if (check->usable) return check->route;
        // A recipe not marked usable still yields its route when its outside program is available;
        // otherwise that program's status explains the refusal.
        if (check->toolStatus) {
            if (check->toolStatus->available) return check->route;
            return PresetAvailability::disabled(check->toolStatus->reason.value_or("쓸 수 없어요"),
                                                check->toolStatus->package);
        }
        return PresetAvailability::disabled("이 컴퓨터에서 쓸 수 없어요");
    }
    const PlannerTarget asked = plannerTarget(preset, input);
    const FormatID& target = asked.format;
    // Same format, plain convert and default options leave nothing to do, which is an empty route
    // rather than a failure. Any changed option makes a same-format request go on to the planner.
    if (input == target && asked.mode == EdgeMode::convert && preset.options == PresetOptions{})
        return std::optional<ConversionRoute>{};
    if (auto route = installedRoute(context, input, target, asked.mode)) return route;
    // Reached when no installed route exists. This second plan is never returned as a route; it
    // serves to find the missing engine and the first package to suggest.
    auto assumed = context.planner.planAssumingInstalledByStatus(input, target, asked.mode, context.snapshot.lookup());
    if (!assumed) return PresetAvailability::notForThese();
    if (auto reason = missingEngineReason(assumed->route, context.snapshot)) {
        std::optional<std::string> package;
        if (!assumed->packages.empty()) package = assumed->packages.front();
        return PresetAvailability::disabled(*reason, package);
    }
    return PresetAvailability::notForThese();
}

PresetAvailability availability(const Preset& preset, const std::vector<FormatID>& inputs,
                                const AvailabilityContext& context) {
    if (inputs.empty()) return PresetAvailability::disabled("파일이 없어요");
    if (preset.inputFormats) {
        for (const auto& input : inputs)
            if (!preset.inputFormats->count(input)) return PresetAvailability::notForThese();
    }
    if (preset.inputFamilies && !familiesAllow(*preset.inputFamilies, inputs, *context.formats))
        return PresetAvailability::notForThese();

    switch (preset.kind) {
    case PresetKind::convert: {
        if (preset.batch) return batchAvailability(*preset.batch, inputs, context);
        // A hundred files of one format are planned once. The sorted order also makes the reported
        // failure independent of the order in which files were selected.
        std::set<FormatID> distinct(inputs.begin(), inputs.end()); // ascending by id text
        bool anyRoute = false;
        for (const auto& input : distinct) {
            PresetPlan result = plan(preset, input, context);
            if (auto* failure = std::get_if<PresetAvailability>(&result)) return *failure;
            anyRoute = anyRoute || std::get<std::optional<ConversionRoute>>(result).has_value();
        }
        // With a plain PNG preset, a PNG beside a JPEG that has a route is enabled, since one
        // input has work; a PNG alone is told it already has this format.
        return anyRoute ? PresetAvailability::ok() : PresetAvailability::disabled("이미 이 형식이에요");
    }
    case PresetKind::group: {
        if (preset.children.empty()) return PresetAvailability::notForThese();
        std::optional<PresetAvailability> firstDisabled;
        for (const auto& childID : preset.children) {
            const Preset* found = context.preset(childID);
            // Skipping missing children and nested groups keeps the recursion one level deep, so
            // groups that refer to each other cannot loop.
            if (!found || found->kind == PresetKind::group) continue;
            PresetAvailability child = availability(*found, inputs, context);
            if (child.isEnabled()) return child;
            // One enabled child enables the group; failing that, the first refusal in child order
            // is shown.
            if (!firstDisabled) firstDisabled = child;
        }
        return firstDisabled.value_or(PresetAvailability::notForThese());
    }
    case PresetKind::tool: {
        if (!preset.tool) return PresetAvailability::notForThese();
        if (auto families = toolFamilies(*preset.tool); families && !familiesAllow(*families, inputs, *context.formats))
            return PresetAvailability::notForThese();
        if (*preset.tool == ToolKind::upscale) {
            // Works on a copy reshaped into an upscale conversion, with PNG as the target if none
            // is set, so the ordinary planner can judge whether an engine is there.
            Preset upscale = preset;
            upscale.kind = PresetKind::convert;
            upscale.mode = EdgeMode::upscale;
            upscale.target = preset.target.value_or(FormatID("png"));
            for (const auto& input : std::set<FormatID>(inputs.begin(), inputs.end())) {
                PresetPlan result = plan(upscale, input, context);
                if (auto* failure = std::get_if<PresetAvailability>(&result)) return *failure;
            }
        }
        return PresetAvailability::ok();
    }
    case PresetKind::copyToFolder: return PresetAvailability::ok();
    }
    return PresetAvailability::ok();
}

} // namespace KestCore
