#pragma once
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The quick actions of the archive tool done in process: listing, HWPX body
// text and packing. The packer lives in a layer above and is put in from there.
namespace KestCore::ArchiveRows {

enum class PackKind { zip, tar, tgz };

// The kind of a "pack-*" recipe, or nothing for any other id.
std::optional<PackKind> packKind(std::string_view id);

struct PackCall {
    const std::vector<fs::path>& inputs;
    const fs::path& output;
    PackKind kind;
    const CancelQuery& cancelled;
    const std::function<void(const std::string&)>& notice;
};

// Writes `call.output` from `call.inputs`, each as "./" + its name, folders
// with their contents and links left out; what was left out is told to
// `call.notice` when it listens.
using Packer = std::function<void(const PackCall& call)>;
void installPacker(Packer packer);

// Whether the recipe is one of these rows.
bool handles(const Recipe& recipe);

// Runs one of these rows and returns the file it produced (the planned output).
// Throws WorkError for a recipe it does not handle or a packer not installed.
fs::path run(const WorkerCall& call);

// Each entry's path and "\n", in archive order; the question is put before each entry.
void list(const fs::path& archive, const fs::path& output, const CancelQuery& cancelled = {});

} // namespace KestCore::ArchiveRows
