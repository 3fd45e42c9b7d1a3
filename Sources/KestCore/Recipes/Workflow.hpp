#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore::Workflow {

inline constexpr std::size_t maxSteps = 16;

// Whether `next` may take the result of `previous`: nothing follows a folder,
// no crop after a step, and `next` accepts any input or `previous`'s extension.
bool canFollow(const Recipe& previous, const Recipe& next);

// The recipes of a chain of ids when it may run in that order, else nothing.
// Looks at neither files nor availability.
std::optional<std::vector<Recipe>> resolve(const std::vector<std::string>& ids);

// Runs the chain: the first recipe on all files, each next one on the
// previous result; only the last result reaches the destination. Throws
// WorkError("연결 형식과 필요한 엔진을 확인하세요."), FileError, or any error
// of a step's run unchanged.
fs::path run(const std::vector<Recipe>& steps, const std::vector<fs::path>& files, const RunOptions& options,
             const CancelQuery& cancelled = {}, const ProgressSink& progress = {});

} // namespace KestCore::Workflow
