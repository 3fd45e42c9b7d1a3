/*
 * Decides which languages the Vision engine recognises and whether it can be offered at all.
 * Language tags such as "ko-KR" are translated to the codes of the installed language data, the
 * installed ones are looked up, and the tags that have data are returned in order of preference.
 * Status and language choice both rest on that lookup, and the status asks only about the five
 * built-in codes.
 */
#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <unicode/uloc.h>

#include <algorithm>

namespace KestCore {

namespace {

const std::vector<std::string> candidates{"ko-KR", "en-US", "ja-JP", "zh-Hans", "zh-Hant"};
// Paired with the tags above by position: index 2 is "ja-JP" and "jpn". Both lists must keep the
// same length and order, since engineCode indexes one with the other's position.
const std::vector<std::string> engineCodes{"kor", "eng", "jpn", "chi_sim", "chi_tra"};

} // namespace

const std::vector<ConversionEdge>& VisionOCREngine::edgeList() {
    static const std::vector<ConversionEdge> edges = OCRKit::edges(30);
    return edges;
}

// Nothing is recognised without language data, so the engine is not offered then.
EngineStatus VisionOCREngine::engineStatus() {
    if (TextRecognition::installed(engineCodes).empty()) return EngineStatus::missing("tesseract", noDataText);
    return EngineStatus::ready();
}

std::string VisionOCREngine::engineCode(const std::string& tag) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (tag == candidates[i]) return engineCodes[i];
        // Tags compare exactly: "ko-kr" is not one the recogniser lists.
        if (Unicode::lowercase(tag) == Unicode::lowercase(candidates[i])) return "";
    }
    // A tag outside the list goes through ICU, so "fr-FR" becomes "fra". ICU gives an empty text
    // for a language it does not know, and the tag itself is then returned.
    const char* iso3 = uloc_getISO3Language(tag.c_str());
    return iso3 && *iso3 ? std::string(iso3) : tag;
}

std::vector<std::string> VisionOCREngine::languages(
    const std::optional<std::string>& hint,
    const std::function<std::vector<std::string>(const std::vector<std::string>&)>& installed) {
    std::vector<std::string> tags = candidates;
    if (hint && !hint->empty()) {
        static const std::vector<std::pair<std::string, std::string>> aliases{
            {"ko", "ko-KR"}, {"en", "en-US"}, {"ja", "ja-JP"}, {"zh", "zh-Hans"}, {"zh-cn", "zh-Hans"}, {"zh-tw", "zh-Hant"}};
        std::string code = *hint;
        const std::string lower = Unicode::lowercase(*hint);
        // Only the hint's lower-case form is matched against the aliases; a hint that matches none
        // is kept exactly as given.
        for (const auto& [alias, tag] : aliases)
            if (lower == alias) code = tag;
        // Removing the tag before putting it in front keeps it from appearing twice. Hint "ja"
        // gives ja-JP, ko-KR, en-US, zh-Hans, zh-Hant.
        tags.erase(std::remove(tags.begin(), tags.end(), code), tags.end());
        tags.insert(tags.begin(), code);
    }
    std::vector<std::string> codes;
    for (const std::string& tag : tags) codes.push_back(engineCode(tag));
    // A caller's own lookup replaces the usual one when it is given.
    const std::vector<std::string> have = installed ? installed(codes) : TextRecognition::installed(codes);
    std::vector<std::string> out;
    // codes[i] belongs to tags[i], so the order of the result is that of the tags, not that of the
    // lookup.
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (std::find(have.begin(), have.end(), codes[i]) != have.end()) out.push_back(tags[i]);
    // The result is never empty: English is named even when no data was found for it.
    if (out.empty()) out.push_back("en-US");
    return out;
}

} // namespace KestCore
