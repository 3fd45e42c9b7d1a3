#pragma once
#include <dlfcn.h>
#include <string>
#include <unistd.h>

// Libraries opened at their first use rather than linked, so that a process
// that never needs them never loads them. Each stays open for the life of
// the process; their symbols are kept to the caller (RTLD_LOCAL).
namespace KestCore::SharedLibrary {

// The library of that file name (with its ABI version: another ABI is never
// bound), or null when it cannot be opened.
inline void* open(const char* fileName) { return ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

// GIO, which the desktop's trash, file types, applications and proxy share;
// null when it cannot be opened. GLib's own functions are reached through it.
inline void* gio() {
    static void* const handle = open("libgio-2.0.so.0");
    return handle;
}

// Points `slot` at the library's symbol; false when it has none.
template <class Function> bool bind(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    return slot != nullptr;
}

// A symbol of a library the package depends on. One that cannot be opened is
// a broken installation: said as the loader says it, and the process ends.
inline void* required(const char* fileName, const char* name) {
    void* handle = ::dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
    void* found = handle ? ::dlsym(handle, name) : nullptr;
    if (!found) {
        const char* why = ::dlerror();
        const std::string line = std::string("Kestrand: ") + (why ? why : fileName) + "\n";
        [[maybe_unused]] auto ignored = ::write(2, line.data(), line.size());
        ::_exit(127);
    }
    return found;
}

} // namespace KestCore::SharedLibrary

// A function of a library linked late: defined under the library's own name
// and kept to the file that links it (hidden), it opens the library on its
// first call. The compiler checks the line against the library's header.
#define KEST_LATE(library, result, name, parameters, arguments)                                                        \
    extern "C" __attribute__((visibility("hidden"))) result name parameters {                                          \
        static const auto real =                                                                                       \
            reinterpret_cast<result(*) parameters>(KestCore::SharedLibrary::required(Soname::library, #name));          \
        return real arguments;                                                                                         \
    }
