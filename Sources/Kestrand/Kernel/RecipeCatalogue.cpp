/*
 * Gives the interface settings each recipe's group and inputs, in catalogue order.
 */
#include "Kestrand/Kernel/RecipeCatalogue.hpp"

#include "KestCore/Recipes/Recipe.hpp"

namespace Kestrand {

KestCore::QuickActionCatalogue recipeCatalogue() {
    return []() -> const std::vector<KestCore::QuickActionInputs>& {
        // Built on the first call and kept for the program's life, so the returned reference stays
        // valid.
        static const std::vector<KestCore::QuickActionInputs> actions = [] {
            std::vector<KestCore::QuickActionInputs> out;
            for (const KestCore::Recipe& recipe : KestCore::Recipe::catalog())
                out.push_back({recipe.group, recipe.inputs});
            return out;
        }();
        return actions;
    };
}

} // namespace Kestrand
