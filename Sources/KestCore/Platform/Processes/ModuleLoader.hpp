#pragma once
#include <string>

namespace KestCore::ModuleLoader {

// A symbol of one of our modules, the file of that name beside the executable.
// The module is opened once (none of its symbols shared with modules opened
// later) and stays for the life of the process. Its functions are bound at
// their first call: binding all of them and those of the seventy libraries
// it links took a tenth of a picture conversion, for the few it ever calls. Fails with
// UserError naming the file and what the loader said.
void* symbol(const std::string& module, const std::string& name);

} // namespace KestCore::ModuleLoader
