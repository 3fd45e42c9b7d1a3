// Subtitle text (SRT and WebVTT) as the translator splits it into cues.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DocTranslator same([](const std::vector<std::string>& texts) { return texts; });
    CancelToken cancel;
    Fuzz::quietly([&] { DocTranslateEngine::translateSubtitles(Fuzz::text(data, size), same, cancel, [](double) {}); });
    return 0;
}
