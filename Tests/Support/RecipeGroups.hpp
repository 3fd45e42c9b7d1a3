#pragma once
// The real recipe catalogue as the interface store sees it: each recipe's group and inputs.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <vector>

namespace KestTest {

inline KestCore::QuickActionCatalogue recipeGroups() {
    return []() -> const std::vector<KestCore::QuickActionInputs>& {
        static const std::vector<KestCore::QuickActionInputs> actions = [] {
            KestCore::RecipeSetup::install();
            std::vector<KestCore::QuickActionInputs> out;
            for (const KestCore::Recipe& recipe : KestCore::Recipe::catalog()) out.push_back({recipe.group, recipe.inputs});
            return out;
        }();
        return actions;
    };
}

} // namespace KestTest
