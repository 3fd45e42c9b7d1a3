// The ZIP reader of packages: every member read whole, within its limits.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.zip");
    Fuzz::quietly([&] {
        const DocZipReader package(file);
        for (const auto& name : package.names()) package.data(name);
    });
    return 0;
}
