#pragma once
#include "Kestrand/Integration/ActionFiles.hpp"

#include <filesystem>
#include <vector>

namespace Kestrand::ServiceFiles {

// The file-manager action files for this program, named by "services.title".
// Only an explicit action of the user installs or removes them.
std::vector<ActionFiles::Outcome> install();
std::vector<std::filesystem::path> remove();

// Brings the file-manager action files that are installed up to date; touches
// nothing while none is installed.
void refresh();

} // namespace Kestrand::ServiceFiles
