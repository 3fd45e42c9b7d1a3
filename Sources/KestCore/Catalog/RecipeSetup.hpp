#pragma once

// Puts the workers of the layers above the recipe runner into its seam; the
// image layer's facts need no image module, its work opens it when first run.
namespace KestCore::RecipeSetup {

// Once per process; later calls do nothing. Call before the recipe catalogue is first read.
void install();

} // namespace KestCore::RecipeSetup
