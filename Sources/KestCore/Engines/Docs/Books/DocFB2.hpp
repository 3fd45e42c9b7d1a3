#pragma once
// FictionBook 2: one XML file with the description, the bodies and the
// pictures as Base64 binaries.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <filesystem>
#include <string>

namespace KestCore::DocFB2 {

// Throws DocError; at most 256 MiB are read.
DocDocument read(const std::filesystem::path& file);
// The whole FictionBook text; never fails.
std::string write(const DocDocument& document);

} // namespace KestCore::DocFB2
