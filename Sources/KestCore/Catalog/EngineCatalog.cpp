/*
 * Gathers the conversion and batch engines of the visual, media and document families and fills
 * engine registries with them. standard() registers the family engines first and the recipe
 * engines after them, while withLegacyEngines() takes the recipe engines alone and leaves broken
 * pipes as they are. Both install the recipe setup before they ask for recipe engines.
 */
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Media/MediaEngines.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"

namespace KestCore::EngineCatalog {

namespace {

// Takes the second list by value and moves its elements out, so shared pointers change hands
// without a new count.
template <class T> void append(std::vector<T>& list, std::vector<T> more) {
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

std::vector<ConversionEngineRef> conversion() {
    auto list = VisualEngines::all();
    append(list, MediaEngines::all());
    append(list, DocEngines::all());
    return list;
}

std::vector<BatchEngineRef> batch() {
    auto list = VisualEngines::batch();
    append(list, MediaEngines::batch());
    append(list, DocEngines::batch());
    return list;
}

std::shared_ptr<EngineRegistry> standard(std::vector<std::string> priorityOrder) {
    ProcessSafety::ignoreBrokenPipes();
    // This goes before LegacyEngines::all, which asks some recipes whether they are available and
    // keeps the resulting lists for the process.
    RecipeSetup::install();
    auto registry = std::make_shared<EngineRegistry>(std::move(priorityOrder));
    registry->register_(conversion());
    for (auto& engine : batch()) registry->register_(engine);
    const auto& formats = FormatRegistry::shared();
    registry->register_(LegacyEngines::all(formats));
    for (auto& engine : LegacyEngines::batch(formats)) registry->register_(engine);
    return registry;
}

std::shared_ptr<EngineRegistry> withLegacyEngines(std::vector<std::string> priorityOrder) {
    RecipeSetup::install();
    auto registry = std::make_shared<EngineRegistry>(std::move(priorityOrder));
    const auto& formats = FormatRegistry::shared();
    registry->register_(LegacyEngines::all(formats));
    for (auto& engine : LegacyEngines::batch(formats)) registry->register_(engine);
    return registry;
}

} // namespace KestCore::EngineCatalog
