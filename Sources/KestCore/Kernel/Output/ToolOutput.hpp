#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Where the tool windows put what they make: beside the source, under a
// free name with a " (n)" counter. Kept apart from NameReserver, whose
// conversion results follow other rules (key comparison, limits).
namespace KestCore::ToolOutput {

namespace fs = std::filesystem;

// Whether a name is taken; anything at the path counts, a dangling link too.
using Exists = std::function<bool(const fs::path& path)>;

// A free name in the source's folder for a result of `source` saved as
// `ext` (without the dot; absent: the source's own extension). The plain
// name is tried only when the extension differs from the source's, ignoring
// case; then "base (2)", "base (3)", ... without an upper bound. Nothing is
// created: the name may be taken before it is written, see place().
fs::path next(const fs::path& source, const std::optional<std::string>& ext, const Exists& exists = {});

// A free name in `folder` for `base` and `ext` (empty: no dot), the plain
// name first with `startPlain`. With `lastCounter`, no counter above it is
// tried and an empty path means every name was taken.
fs::path unique(const fs::path& folder, const std::string& base, const std::string& ext, bool startPlain,
                const Exists& exists = {}, std::optional<std::uint64_t> lastCounter = std::nullopt);

// The name without a trailing " (n)" copy counter: "a (1) (2)" → "a (1)".
std::string strip(const std::string& name);

// Moves a finished file `made` (in the same folder) to `to` without ever
// replacing anything: when `to` was taken meanwhile, the next counter of its
// name is used. The name it got; throws FileError for anything but a taken name.
fs::path place(const fs::path& made, const fs::path& to);

} // namespace KestCore::ToolOutput
