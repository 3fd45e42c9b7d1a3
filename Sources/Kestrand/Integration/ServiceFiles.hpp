#pragma once
#include "Kestrand/Integration/ActionFiles.hpp"

#include <filesystem>
#include <vector>

namespace Kestrand::ServiceFiles {

// The file-manager action files for this program, named by "services.title".
std::vector<ActionFiles::Outcome> install();
std::vector<std::filesystem::path> remove();

// What the setting asks for: ours written (rewritten where they name another
// program, as after the program moved), or ours removed.
void apply(bool on);

// Brings the file-manager action files that are installed up to date; touches
// nothing while none is installed.
void refresh();

} // namespace Kestrand::ServiceFiles
