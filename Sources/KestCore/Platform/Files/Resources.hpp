#pragma once
#include <filesystem>
#include <optional>

namespace KestCore::Resources {

// The folder holding Kestrand's shipped resources: "Resources" beside the
// executable, then ../share/kestrand, then the source tree of a developer build.
std::optional<std::filesystem::path> folder();

// A file inside that folder, when it exists.
std::optional<std::filesystem::path> file(const std::filesystem::path& relative);

} // namespace KestCore::Resources
