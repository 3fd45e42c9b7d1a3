#pragma once
// SVG documents read and drawn into pixels by our own scene and cairo, with
// no image layer: what the vector module does alone, and the image module
// builds on.
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace KestCore::VectorDrawing {

// The file's bytes, gunzipped when the content (whatever the name says) is
// gzip. Fails with FileError, or VisualError past VectorEngine::maxFileBytes.
std::string source(const std::filesystem::path& file);

// The document's scene. Fails with VisualError (VectorEngine::unreadableText).
SVGScene scene(std::string_view data);

// A side of the document in whole pixels: halves away from zero, at least 1.
std::int64_t pixelSide(double length);

// Straight 8-bit RGBA, or RGB when no pixel is transparent, rows top down;
// the buffer comes from g_malloc, and is freed with the drawing unless released.
struct Pixels {
    unsigned char* data = nullptr;
    std::int64_t width = 0, height = 0;
    int bands = 4;
    Pixels() = default;
    Pixels(Pixels&& other) noexcept;
    Pixels& operator=(Pixels&&) = delete;
    ~Pixels();
    unsigned char* release();
};

// The scene drawn on transparent pixels at width × height (within the pixel
// limit, checked by the caller); sides past cairo's limit are drawn in strips.
// Sides that are the document's own rounded up keep its scale unstretched.
// Fails with VisualError (no memory, or VectorEngine::notDrawnText).
Pixels draw(const SVGScene& scene, std::int64_t width, std::int64_t height);

} // namespace KestCore::VectorDrawing
