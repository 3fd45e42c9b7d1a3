// What it drives: our own cost around translation, for
// Benchmarks/translate-overhead.sh.
//   kest-translate-bench package IN OUT docx|epub   every text member parsed,
//                                                   "translated" unchanged, written again
//   kest-translate-bench segments PORT N            N segments through the segment
//                                                   translator against a server on PORT
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslator.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

using namespace KestCore;

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        CancelToken cancel;
        if (mode == "package" && argc == 5) {
            // The identity: every segment comes back as it went, so each member
            // is parsed and written, and none is changed.
            const DocTranslator identity([](const std::vector<std::string>& texts) { return texts; });
            const std::string kind = argv[4];
            if (kind == "docx")
                DocTranslateEngine::translatePackage(
                    argv[2], argv[3], R"(^word/(document|header[0-9]*|footer[0-9]*|footnotes|endnotes)\.xml$)", {"p"},
                    std::string("t"), identity, cancel, {});
            else
                DocTranslateEngine::translatePackage(argv[2], argv[3], R"(\.(xhtml|html|htm)$)",
                                                     DocTranslateEngine::htmlBlocks(), std::nullopt, identity, cancel,
                                                     {});
            return 0;
        }
        if (mode == "segments" && argc == 4) {
            DocOllama::Link link = DocOllama::Link::onPort(std::stoi(argv[2]));
            const int n = std::stoi(argv[3]);
            std::vector<std::string> segments;
            for (int i = 0; i < n; ++i) segments.push_back("Segment number " + std::to_string(i) + " of the text.");
            const auto started = std::chrono::steady_clock::now();
            const DocTranslator translator = DocTranslator::ollama({}, cancel, link);
            const auto done = translator.translate(segments, cancel, {});
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            std::printf("%lld %zu\n", static_cast<long long>(ms), done.size());
            return done.size() == segments.size() ? 0 : 1;
        }
        std::fprintf(stderr, "usage: kest-translate-bench package IN OUT docx|epub | segments PORT N\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kest-translate-bench: %s\n", error.what());
        return 1;
    }
}
