/*
 * Answers what the engine can convert, whether its program is installed, and which recognition
 * languages to ask for, all without opening a document. The first two need no run of the program;
 * the languages come from parsing its own listing.
 */
#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"
#include "KestCore/Engines/Visual/Raster/TesseractOCREngine.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/TextPieces.hpp"

#include <algorithm>

namespace KestCore {

const std::vector<ConversionEdge>& TesseractOCREngine::edgeList() {
    // Built on the first call and shared afterwards; 36 is the cost given to the edges.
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
        // A failed run counts as an empty listing, which ends in the "eng" fallback.
        listing.clear();
    }
    std::vector<std::string> lines;
    std::string line;
    // Every line break ends a line: LF, VT, FF, CR (CR LF once), NEL, LS, PS.
    for (std::size_t i = 0; i < listing.size(); ++i) {
        // Unsigned, because a plain char may be negative and would then never equal 0xC2 or 0xE2.
        const unsigned char c = static_cast<unsigned char>(listing[i]);
        std::size_t skip = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') skip = (c == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n') ? 1 : 0;
        else if (c == 0xC2 && i + 1 < listing.size() && static_cast<unsigned char>(listing[i + 1]) == 0x85) skip = 1;
        else if (c == 0xE2 && i + 2 < listing.size() && static_cast<unsigned char>(listing[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(listing[i + 2]) == 0xA8 || static_cast<unsigned char>(listing[i + 2]) == 0xA9))
            skip = 2;
        else {
            line += listing[i];
            continue;
        }
        // Steps over the rest of the break: one byte for CR LF or NEL, two for LS or PS. The
        // loop's own step passes the first byte.
        i += skip;
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from string has no promised content, so it is cleared before reuse.
        line.clear();
    }
    // Keeps a last line that has no break after it.
    if (!line.empty()) lines.push_back(std::move(line));
    std::string out;
    // Whole lines are compared, so a listed "chi_sim_vert" does not stand for "chi_sim". The order
    // is this list's, not the program's: "eng" then "kor" gives "kor+eng".
    for (const char* code : {"kor", "eng", "jpn", "chi_sim", "chi_tra"})
        if (std::find(lines.begin(), lines.end(), code) != lines.end()) {
            if (!out.empty()) out += '+';
            out += code;
        }
    return out.empty() ? "eng" : out;
}

} // namespace KestCore
