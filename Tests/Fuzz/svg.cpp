// The SVG scene and its outlines.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

using namespace KestCore;

// Builds a scene from the bytes, then flattens it to polylines, which is skipped if building
// throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] {
        const SVGScene scene(Fuzz::text(data, size));
        scene.polylines(0.5);
    });
    return 0;
}
