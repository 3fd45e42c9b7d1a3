#include "KestCore/Platform/ProcessSafety.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    KestCore::ProcessSafety::useUTF8CharacterType();
    KestCore::ProcessSafety::ignoreBrokenPipes();
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("Kestrand %s\n", KEST_VERSION);
        return 0;
    }
    std::printf("Kestrand %s\nUsage: Kestrand <convert|watch|formats|presets|engines|help> [options]\n", KEST_VERSION);
    return 0;
}
