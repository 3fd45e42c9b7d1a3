/*
 * Makes default print settings for a named sheet and turns a paper name into its measures in
 * millimetres.
 */
#include "KestCore/Engines/Docs/Tools/SheetPrintSettings.hpp"

#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore {

SheetPrintSettings SheetPrintSettings::forSheet(std::optional<std::string> sheet) {
    SheetPrintSettings settings;
    settings.sheet = std::move(sheet);
    return settings;
}

SheetPrintSettings::PaperSize SheetPrintSettings::size(Paper paper) {
    switch (paper) {
    case Paper::a3: return {297, 420};
    case Paper::a4: return {210, 297};
    case Paper::a5: return {148, 210};
    case Paper::b4: return {257, 364};
    case Paper::b5: return {182, 257};
    case Paper::letter: return {215.9, 279.4};
    case Paper::legal: return {215.9, 355.6};
    case Paper::tabloid: return {279.4, 431.8};
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; it gets the
    // A4 measures.
    return {210, 297};
}

KEST_DEFINE_OPTION_RECORD(SheetPrintSettings)

} // namespace KestCore
