#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Model/RoutePlanner.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The recipe catalogue offered as engines (ids begin with "legacy.").
namespace KestCore::LegacyEngines {

enum class RoleKind { batch, conversion, preset, composite };

struct Role {
    RoleKind kind = RoleKind::conversion;
    std::optional<BatchKind> batch; // only for RoleKind::batch
    bool operator==(const Role&) const = default;
};

// The ids that are always offered as ready-made presets.
const std::set<std::string>& presetRecipes();

Role role(const Recipe& recipe);
// The display name of a recipe's outside program ("기본 제공" for none).
std::string toolName(const std::string& tool);
// The key the install hints and the installer know a tool by.
std::string installKey(const std::string& tool);
// Looks on disk on every call.
EngineStatus status(const std::string& tool);

// 0 for built-in work (the queue's own limit), 1 for the e-book converter, else 2.
int maxParallel(const std::string& tool);

// The result format of a recipe, and its input formats in ascending order;
// formats the registry does not know are left out.
std::optional<FormatID> outputFormat(const Recipe& recipe, const FormatRegistry& registry);
std::vector<FormatID> inputFormats(const Recipe& recipe, const FormatRegistry& registry);

// The engine of one outside program, or of the built-in recipes ("legacy.native").
class ToolEngine : public ConversionEngine {
public:
    ToolEngine(std::string tool, std::vector<ConversionEdge> edges, std::map<std::string, std::string> recipeFor);
    // edgeRecipes names the recipe of each edge, in the edges' order. An
    // empty recipeFor is made from the two when first asked for.
    ToolEngine(std::string tool, std::vector<ConversionEdge> edges, std::map<std::string, std::string> recipeFor,
               std::vector<std::string> edgeRecipes);
    // The edges with the recipe of each, made when first asked for: a
    // listing of the engines never needs them. `reads`, when given, tells
    // without making them whether they would hold an edge from a format.
    struct Table {
        std::vector<ConversionEdge> edges;
        std::vector<std::string> edgeRecipes;
    };
    ToolEngine(std::string tool, std::function<Table()> make, std::function<bool(const FormatID&)> reads = {});

    std::string id() const override;
    std::string name() const override;
    // Only the edges whose recipe has its worker: one that has not landed yet
    // must not take a route from an engine that can run it. One list per set
    // of workers, kept for the engine's life.
    const std::vector<ConversionEdge>& edges() const override;
    bool mayRead(const FormatID& format) const override;
    int maxParallel() const override;
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    const std::string& tool() const { return tool_; }
    // "from>to>mode" to the id of the recipe serving that edge.
    const std::map<std::string, std::string>& recipeFor() const;

private:
    const Table& table() const;

    std::string tool_;
    // The planner asks for the edges on every conversion; the recipe names
    // beside them spare a key per edge.
    mutable std::once_flag made_;
    mutable std::function<Table()> make_;
    std::function<bool(const FormatID&)> reads_;
    mutable Table table_;
    // Made from the two above when first asked for: only a conversion needs it.
    mutable std::once_flag keyed_;
    mutable std::map<std::string, std::string> recipeFor_;
    struct Offered {
        std::weak_ptr<const RecipeWorkers> workers;
        std::unique_ptr<const std::vector<ConversionEdge>> own; // none when every edge is offered
        const std::vector<ConversionEdge>* edges = nullptr;     // `own`, or the engine's whole list
    };
    mutable std::mutex offeredLock_;
    mutable std::vector<Offered> offered_;
};

// The engine of exactly one recipe, built when a preset names it.
class RecipeEngine : public ConversionEngine, public std::enable_shared_from_this<RecipeEngine> {
public:
    // Null when the catalogue has no recipe of that id.
    static std::shared_ptr<const RecipeEngine> make(const std::string& recipeID,
                                                    const FormatRegistry& registry = FormatRegistry::shared());
    RecipeEngine(Recipe recipe, std::vector<ConversionEdge> edges);

    std::string id() const override { return "legacy.recipe." + recipe_.id; }
    std::string name() const override { return recipe_.name; }
    // None while the recipe's worker has not landed.
    const std::vector<ConversionEdge>& edges() const override;
    int maxParallel() const override;
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    const Recipe& recipe() const { return recipe_; }
    // One step through this engine from the format, or none.
    std::optional<ConversionRoute> route(const FormatID& from) const;

private:
    Recipe recipe_;
    std::vector<ConversionEdge> edges_;
};

// A recipe that turns many inputs into one result.
class RecipeBatchEngine : public BatchEngine {
public:
    RecipeBatchEngine(BatchKind kind, std::set<FormatID> accepts, Recipe recipe);

    BatchKind kind() const override { return kind_; }
    std::set<FormatID> accepts() const override { return accepts_; }
    EngineStatus status() const override;
    std::vector<std::filesystem::path> run(const std::vector<std::filesystem::path>& inputs,
                                           const std::filesystem::path& output, const PresetOptions& options,
                                           const std::filesystem::path& work, const ProgressAction& progress,
                                           CancelToken& cancel) const override;

    const Recipe& recipe() const { return recipe_; }

private:
    BatchKind kind_;
    std::set<FormatID> accepts_;
    Recipe recipe_;
};

// One engine per tool with a usable conversion recipe, in the order the
// tools first appear; built afresh on each call.
std::vector<std::shared_ptr<const ToolEngine>> toolEngines(const FormatRegistry& registry);
// The tool engines and the batch engines, built at the first call for a
// registry and the same objects after that.
std::vector<ConversionEngineRef> all(const FormatRegistry& registry);
std::vector<BatchEngineRef> batch(const FormatRegistry& registry);
// One preset per preset-role recipe, in catalogue order; not yet marked built in.
std::vector<Preset> presets(const FormatRegistry& registry);

// Hands the preset list and the recipe check to the library layer below.
// Idempotent.
void connect();

} // namespace KestCore::LegacyEngines
