// The image sniffer, under a name with no extension and under extensions of the formats without a signature.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* name : {"input", "input.tga", "input.ppm", "input.svg"}) {
        const auto file = Fuzz::asFile(data, size, name);
        Fuzz::quietly([&] { ImageLayer::sniff(file); });
    }
    return 0;
}
