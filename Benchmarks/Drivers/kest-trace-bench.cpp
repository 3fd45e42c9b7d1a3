// What it drives: one picture read through the shared image loader and
// traced to SVG by the trace engine (line art, or colour with --colour), for
// Benchmarks/vs-peers.sh to time against potrace without the
// program's start and module loading.
//   kest-trace-bench [--colour] INPUT OUTPUT.svg
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <cstdio>
#include <cstring>
#include <exception>

using namespace KestCore;

int main(int argc, char** argv) {
    const bool colour = argc == 4 && std::strcmp(argv[1], "--colour") == 0;
    if (argc != 3 && !colour) {
        std::fprintf(stderr, "usage: kest-trace-bench [--colour] INPUT OUTPUT.svg\n");
        return 2;
    }
    try {
        CancelToken cancel;
        TraceOptions options;
        options.lineArt = !colour;
        const vips::VImage image = VisualKit::loadImage(argv[argc - 2], 0, std::nullopt, &cancel);
        FileIO::writeAtomically(argv[argc - 1], TraceEngine::trace(image, options, nullptr, cancel), 0644);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
