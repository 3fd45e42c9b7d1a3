// Icon files: the element table and each element decoded.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (ImageLayer::start(), true);
    (void)started;
    Fuzz::quietly([&] {
        const auto icns = IcnsFile::parse(std::string(Fuzz::text(data, size)));
        if (!icns) return;
        for (int i = 0; i < icns->count(); ++i) {
            // A big element is a memory figure, not a finding.
            if (icns->side(i) > 1024) continue;
            Fuzz::quietly<vips::VError>([&] { icns->decode(i).avg(); });
        }
    });
    return 0;
}
