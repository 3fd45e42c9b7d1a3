#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <filesystem>
#include <optional>
#include <vector>

// One engine call into the recipe runner: inputs staged under names the
// recipe accepts, the result moved to the path the engine world asked for.
namespace KestCore::LegacyRun {

namespace fs = std::filesystem;

// Returns exactly {output}. Throws the file system's errors, the runner's
// errors unchanged, and CancelledError when the token was cancelled, even
// after the recipe finished.
std::vector<fs::path> run(const Recipe& recipe, const std::vector<fs::path>& inputs,
                          const std::optional<FormatID>& fromHint, const fs::path& output, const PresetOptions& options,
                          const fs::path& work, const ProgressAction& progress, CancelToken& cancel);

RunOptions runOptions(const PresetOptions& options, const fs::path& destination);

// The folder of the job a work folder belongs to: its nearest ancestor named
// by a job id, else the work folder itself. Only files inside it are ours to
// hard-link.
fs::path jobFolder(const fs::path& work);

// Puts `input` at `staged`: a hard link when the input lies inside
// `linkable`, else a reflinked or plain copy, so that a program writing its
// input in place never reaches a user's file.
void stage(const fs::path& input, const fs::path& staged, const fs::path& linkable);

// Removes a tree, making folders a program left read-only writable first.
void removeTree(const fs::path& folder) noexcept;

} // namespace KestCore::LegacyRun
