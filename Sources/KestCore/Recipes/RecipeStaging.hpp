#pragma once
#include <filesystem>

namespace KestCore::RecipeStaging {

// Removes a staging folder and all it holds; folders a child left without
// write permission are opened up and the removal tried once more. Errors
// are ignored.
void remove(const std::filesystem::path& folder) noexcept;

} // namespace KestCore::RecipeStaging
