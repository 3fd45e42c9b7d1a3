// What it drives: one document read by our own reader and written by our own
// writer, as the document engines do, for the word-processing comparison
// scripts to time against pandoc. The planner sends some of these routes to
// pandoc when it is installed, so `Kestrand convert` would time pandoc.
//   kest-doc-convert INPUT OUTPUT    formats from the two extensions
#include "KestCore/Engines/Docs/Core/DocIO.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kest-doc-convert INPUT OUTPUT\n");
        return 2;
    }
    try {
        KestCore::DocIO::write(KestCore::DocIO::read(argv[1]), argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kest-doc-convert: %s\n", error.what());
        return 1;
    }
    return 0;
}
