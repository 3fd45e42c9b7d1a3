// The YAML reader of data files.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocYAML::parse(Fuzz::text(data, size)); });
    return 0;
}
