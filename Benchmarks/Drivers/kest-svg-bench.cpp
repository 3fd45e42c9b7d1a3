// What it drives: one SVG read into a scene and drawn at the scene's size
// into a PNG, for Benchmarks/vs-peers.sh to time against rsvg-convert.
//   kest-svg-bench INPUT.svg OUTPUT.png
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <exception>

using namespace KestCore;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kest-svg-bench INPUT.svg OUTPUT.png\n");
        return 2;
    }
    try {
        auto read = FileIO::read(argv[1]);
        // A failed read is told by its status and gets its own message; exceptions from the later
        // steps go to the handler below.
        if (read.status != FileIO::ReadStatus::ok) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        const SVGScene scene(read.bytes);
        // The scene is built, so the file's text is let go before the pixels are allocated.
        read.bytes = std::string();
        // Cairo surfaces have whole pixels, so a width of 99.5 becomes 100.
        const int width = static_cast<int>(std::lround(scene.width));
        const int height = static_cast<int>(std::lround(scene.height));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        // Drawn into the rounded size, not the scene's own, so the picture spans the whole
        // surface.
        scene.draw(cr, {0, 0, static_cast<double>(width), static_cast<double>(height)});
        cairo_destroy(cr);
        // The surface outlives its context and is destroyed before the status is tested, so both
        // outcomes release it. A surface that could not be created also shows up here as an error
        // status.
        const auto status = cairo_surface_write_to_png(surface, argv[2]);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::fprintf(stderr, "%zu items, %d × %d\n", scene.items.size(), width, height);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
