#include "KestCore/Engines/Visual/ImageModule.hpp"
#include "KestCore/Platform/ModuleLoader.hpp"

#include <stdexcept>

// The executable's side of the image module: the test programs link the
// module's own definition instead.
namespace KestCore {

const ConversionEngine& ImageModule::engine(const std::string& id) {
    using Entry = const ConversionEngine* (*)(const char*);
    static const Entry entry = reinterpret_cast<Entry>(ModuleLoader::symbol(fileName, entryName));
    if (const ConversionEngine* found = entry(id.c_str())) return *found;
    throw std::logic_error("no image engine " + id);
}

} // namespace KestCore
