#pragma once
#include <dlfcn.h>

// Libraries opened at their first use rather than linked, so that a process
// that never needs them never loads them. Each stays open for the life of
// the process; their symbols are kept to the caller (RTLD_LOCAL).
namespace KestCore::SharedLibrary {

// The library of that file name (with its ABI version: another ABI is never
// bound), or null when it cannot be opened.
inline void* open(const char* fileName) { return ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

// Points `slot` at the library's symbol; false when it has none.
template <class Function> bool bind(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    return slot != nullptr;
}

} // namespace KestCore::SharedLibrary
