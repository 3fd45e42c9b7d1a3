/*
 * Looks up symbols in shared libraries through one table of open handles, with a single mutex held
 * across both the open and the lookup.
 */
#include "KestCore/Platform/Processes/ModuleLoader.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Processes/LibraryMessages.hpp"

#include <dlfcn.h>
#include <map>
#include <mutex>

namespace KestCore::ModuleLoader {

namespace {

[[noreturn]] void fail(const std::string& module) {
    // dlerror() clears its message when read, so it is called once and the answer kept.
    const char* said = ::dlerror();
    throw UserError("구성 요소 " + module + "을(를) 열지 못했어요: " + (said ? said : "알 수 없는 오류"));
}

} // namespace

void* symbol(const std::string& module, const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, void*> opened;
    std::lock_guard hold(lock);
    void*& handle = opened[module];
    // A failed open leaves a null entry behind, so the next call for that module tries again.
    if (!handle) {
        const std::string file = (Paths::executableFolder() / module).string();
        handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) fail(module);
        LibraryMessages::libraryOpened();
    }
    ::dlerror();
    void* found = ::dlsym(handle, name.c_str());
    if (!found) fail(module);
    return found;
}

} // namespace KestCore::ModuleLoader
