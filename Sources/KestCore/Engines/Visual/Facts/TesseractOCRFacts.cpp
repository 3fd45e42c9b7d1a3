/*
 * Answers what the Tesseract engine can offer without recognising anything: its conversion edges,
 * whether the program is found, and the language argument built from the program's own listing.
 * The edges are built once and shared by later calls. The language list is asked afresh at each
 * call, since it starts the program.
 */
#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"
#include "KestCore/Engines/Visual/Raster/TesseractOCREngine.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Text/TextLines.hpp"

#include <algorithm>

namespace KestCore {

const std::vector<ConversionEdge>& TesseractOCREngine::edgeList() {
    static const std::vector<ConversionEdge> edges = OCRKit::edges(36);
    return edges;
}

EngineStatus TesseractOCREngine::engineStatus() {
    if (!VisualKit::tool({"tesseract"})) return EngineStatus::missing("tesseract", missingText);
    return EngineStatus::ready();
}

std::string TesseractOCREngine::languages(const fs::path& program, CancelToken& cancel, Seconds timeout) {
    std::string listing;
    try {
        listing = VisualKit::run(program, {"--list-langs"}, cancel, std::nullopt, true, std::nullopt, timeout,
                                 std::nullopt, std::nullopt);
    } catch (...) {
        // Any exception from the run ends here as an empty listing, so the result becomes "eng".
        listing.clear();
    }
    // Lines compare as they stand, without trimming; empty ones are left out.
    std::vector<std::string> lines;
    TextLines::forEach(listing, [&](std::string_view line) {
        if (!line.empty()) lines.emplace_back(line);
    });
    std::string out;
    // This array sets the order, not the listing: lines "eng", "kor" and "osd" give "kor+eng".
    for (const char* code : {"kor", "eng", "jpn", "chi_sim", "chi_tra"})
        if (std::find(lines.begin(), lines.end(), code) != lines.end()) {
            if (!out.empty()) out += '+';
            out += code;
        }
    return out.empty() ? "eng" : out;
}

} // namespace KestCore
