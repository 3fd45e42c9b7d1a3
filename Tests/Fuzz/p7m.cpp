// Signed files: the CMS wrapper around the document.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Fonts/DocP7MEngine.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocP7MEngine::unwrap(std::string(Fuzz::text(data, size))); });
    return 0;
}
