#pragma once
#include <string>
#include <vector>

namespace KestTest {

// The visual engines in the catalogue's fixed order, for the tests that check it.
inline const std::vector<std::string> visualEngineOrder{
    "visual.image",
    "visual.webp",
    "visual.background",
    "visual.trace",
    "visual.pdf",
    "visual.ocr.vision",
    "visual.ocr.tesseract",
    "visual.vector",
    "visual.postscript",
    "visual.palette",
    "visual.metadata.imageio",
    "visual.metadata.exiftool",
    "visual.upscale.esrgan",
    "visual.upscale.lanczos",
    "visual.cad.dxf",
    "visual.cad.dwg",
    "visual.cad.dxf2dwg",
    "visual.gcode",
    "visual.mesh",
    "visual.mesh.assimp",
    "visual.relief",
    "visual.geo",
    "visual.geo.ogr",
};

} // namespace KestTest
