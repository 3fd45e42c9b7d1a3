// What it measures: nothing by itself. One packing run of DocArchiveKit for
// Benchmarks/vs-peers.sh (the pack-* cases) to time against bsdtar and genisoimage:
//   build/bench-ArchivePackTool zip|txz|iso FOLDER OUTPUT
// The folder's contents form the archive's top level, as `bsdtar -C FOLDER .`
// and genisoimage write them; libarchive's default levels on both sides.
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"

#include <cstdio>
#include <exception>
#include <string>

using namespace KestCore;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zip|txz|iso FOLDER OUTPUT\n", argv[0]);
        return 2;
    }
    ProcessSafety::useUTF8CharacterType();
    const std::string kind = argv[1];
    try {
        if (kind == "iso") {
            DocArchiveKit::makeISO(argv[2], argv[3], std::string("BENCH"), nullptr);
        } else {
            auto packed = DocArchiveKit::kind(FormatID(kind));
            if (!packed) {
                std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
                return 2;
            }
            DocArchiveKit::pack(DocArchiveKit::items(argv[2], ""), argv[3], *packed, std::nullopt, std::nullopt,
                                nullptr);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
