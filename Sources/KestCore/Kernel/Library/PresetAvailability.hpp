#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace KestCore {

// Whether a preset can run on some input formats, and if not, why.
struct PresetAvailability {
    bool enabled = true;
    std::string reasonText;             // only when disabled
    std::optional<std::string> package; // install package that would help

    static PresetAvailability ok() { return {}; }
    static PresetAvailability disabled(std::string reason, std::optional<std::string> package = std::nullopt) {
        return {false, std::move(reason), std::move(package)};
    }
    static PresetAvailability notForThese() { return disabled("이 파일에는 쓸 수 없어요"); }

    bool isEnabled() const { return enabled; }
    std::optional<std::string> reason() const {
        return enabled ? std::nullopt : std::optional<std::string>(reasonText);
    }
    bool operator==(const PresetAvailability&) const = default;
};

// A frozen view of the engines and the library for a batch of questions.
struct AvailabilityContext {
    RoutePlanner planner;
    EngineSnapshot snapshot;
    std::vector<BatchEngineRef> batchEngines;
    // The library's list, not a copy of it: it must outlive the context.
    const std::vector<Preset>* presets = nullptr;
    const FormatRegistry* formats = &FormatRegistry::shared();

    AvailabilityContext(RoutePlanner planner, EngineSnapshot snapshot, std::vector<BatchEngineRef> batchEngines,
                        const std::vector<Preset>& presets, const FormatRegistry& formats = FormatRegistry::shared());
    AvailabilityContext(const EngineRegistry& registry, const std::vector<Preset>& presets);
    AvailabilityContext(RoutePlanner, EngineSnapshot, std::vector<BatchEngineRef>, std::vector<Preset>&&,
                        const FormatRegistry& = FormatRegistry::shared()) = delete;
    AvailabilityContext(const EngineRegistry&, std::vector<Preset>&&) = delete;

    // The first preset of the id, or null.
    const Preset* preset(const std::string& id) const;
};

// The route for one input format: a route, nothing to do (nullopt), or why not.
using PresetPlan = std::variant<std::optional<ConversionRoute>, PresetAvailability>;

// The first engine of the route that cannot run now, told as its status's
// reason, else its display name and " 설치 필요"; none when all can run.
std::optional<std::string> missingEngineReason(const ConversionRoute& route, const EngineSnapshot& snapshot);

PresetPlan plan(const Preset& preset, const FormatID& input, const AvailabilityContext& context);
PresetAvailability availability(const Preset& preset, const std::vector<FormatID>& inputs,
                                const AvailabilityContext& context);

// What the recipe catalogue says of a recipe preset.
struct RecipeCheck {
    std::optional<ConversionRoute> route; // the recipe's one-step route from the input
    bool usable = false;
    std::optional<EngineStatus> toolStatus; // present when the recipe names an outside program
};
// None when the catalogue has no such recipe (or none is connected).
std::optional<RecipeCheck> checkRecipe(const std::string& recipeID, const FormatID& input);
using RecipeChecker = std::function<std::optional<RecipeCheck>(const std::string& recipeID, const FormatID& input)>;
// Set by the layer that holds the recipe catalogue.
void setRecipeChecker(RecipeChecker checker);

} // namespace KestCore
