#pragma once
#include <string>

namespace KestCore::ModuleLoader {

// A symbol of one of our modules, the file of that name beside the executable.
// The module is opened once (every symbol bound at once, none shared with
// modules opened later) and stays for the life of the process. Fails with
// UserError naming the file and what the loader said.
void* symbol(const std::string& module, const std::string& name);

} // namespace KestCore::ModuleLoader
