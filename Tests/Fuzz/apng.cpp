// Animated PNG: the frame table and the canvas composed.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (ImageLayer::start(), true);
    (void)started;
    Fuzz::quietly([&] {
        const auto apng = ApngFile::parse(std::string(Fuzz::text(data, size)));
        if (!apng) return;
        apng->delays();
        // A big canvas is a memory figure, not a finding.
        if (apng->count() == 0 || apng->width() * apng->height() > 1 << 20 || apng->count() > 64) return;
        Fuzz::quietly<vips::VError>([&] { apng->compose(apng->count() - 1).avg(); });
    });
    return 0;
}
