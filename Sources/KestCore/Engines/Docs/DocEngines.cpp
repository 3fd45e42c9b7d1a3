/*
 * Builds the document engines from a fixed table of maker functions and hands them out as shared,
 * immutable objects. The first call to all() runs the makers with the flag off and keeps the
 * result, so later calls copy pointers and not engines. The overload with a flag starts from that
 * kept list and remakes just the entries marked as reading the preference. Both walk the same
 * table and skip the same empty makers, which keeps list positions and table places in step. The
 * batch engines have their own table and their own kept list.
 */
#include "KestCore/Engines/Docs/DocEngines.hpp"

#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"
#include "KestCore/Engines/Docs/Core/DocNativeEngines.hpp"
#include "KestCore/Engines/Docs/Data/DocDataEngine.hpp"
#include "KestCore/Engines/Docs/Data/DocSequence.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetEngine.hpp"
#include "KestCore/Engines/Docs/Fonts/DocFontEngine.hpp"
#include "KestCore/Engines/Docs/Fonts/DocP7MEngine.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveBatchEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"
#include "KestCore/Engines/Docs/Tools/GhostscriptEngine.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"
#include "KestCore/Engines/Docs/Tools/RhwpEngine.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPXEngine.hpp"
#include "KestCore/Engines/Docs/Word/DocOOXMLEngine.hpp"
#include "KestCore/Engines/EngineMakers.hpp"

#include <functional>
#include <memory>

namespace KestCore::DocEngines {

namespace {

// Only the office-suite engine reads the flag.
using Maker = std::function<ConversionEngineRef(bool preferLibreOffice)>;
using BatchMaker = std::function<BatchEngineRef()>;

// One position in the engine order. An empty `make` is a valid state that both walks over the
// table must skip, because calling an empty std::function throws.
struct Place {
    Maker make;
    // Must be true for a maker whose result depends on its argument; otherwise all(true) keeps the
    // engine that was made with false.
    bool readsPreference = false;
};

// Every place of the list in its fixed order; places whose engine is not
// built yet are empty and left out, so the engines that exist keep their
// relative order when the others arrive.
const std::vector<Place>& conversionPlaces() {
    // A function-local static is built on first use, so a caller running during the static
    // initialisation of another source file still finds a complete table.
    static const std::vector<Place> places{
        {[](bool) { return std::make_shared<const DocMarkdownEngine>(); }},                    // doc.markdown
        {[](bool) { return std::make_shared<const DocNativeDocumentEngine>(); }},              // doc.native
        {[](bool prefer) { return std::make_shared<const LibreOfficeEngine>(prefer); }, true}, // doc.libreoffice
        {[](bool) { return std::make_shared<const PandocEngine>(); }},                         // doc.pandoc
        {[](bool) { return std::make_shared<const GhostscriptEngine>(); }},                    // doc.ghostscript
        {[](bool) { return std::make_shared<const DocOOXMLEngine>(); }},                       // doc.ooxml
        {[](bool) { return std::make_shared<const DocSheetEngine>(); }},                       // doc.sheet
        {[](bool) { return std::make_shared<const DocEmailEngine>(); }},                       // doc.email
        {[](bool) { return std::make_shared<const DocP7MEngine>(); }},                         // doc.p7m
        {[](bool) { return std::make_shared<const DocArchiveEngine>(); }},                     // doc.archive
        {[](bool) { return std::make_shared<const DocDataEngine>(); }},                        // doc.data
        {[](bool) { return std::make_shared<const DocSequenceEngine>(); }},                    // doc.sequence
        {[](bool) { return std::make_shared<const DocFontEngine>(); }},                        // doc.font
        {[](bool) { return std::make_shared<const DocEbookEngine>(); }},                       // doc.ebook
        {[](bool) { return std::make_shared<const CalibreEngine>(); }},                        // doc.calibre
        {[](bool) { return std::make_shared<const DocHWPXEngine>(); }},                        // doc.hwpx
        {[](bool) { return std::make_shared<const RhwpEngine>(); }},                           // doc.rhwp
        {[](bool) { return std::make_shared<const DocTranslateEngine>(); }},                   // doc.translate
    };
    return places;
}

// Separate from the conversion table because these makers return another engine type and take no
// preference.
const std::vector<BatchMaker>& batchPlaces() {
    static const std::vector<BatchMaker> places{
        [] { return std::make_shared<const DocArchiveBatchEngine>(); }, // archive
    };
    return places;
}

} // namespace

// One set of values for the life of the process: the registry tells engines
// apart by identity.
std::vector<ConversionEngineRef> all() {
    // The lambda runs once, and C++ makes concurrent first callers wait until the list is
    // complete.
    static const std::vector<ConversionEngineRef> list = [] {
        std::vector<ConversionEngineRef> out;
        // Empty places add no entry, so an engine's index in the list can be lower than its place
        // in the table.
        for (const Place& place : conversionPlaces())
            if (place.make) out.push_back(place.make(false));
        return out;
    }();
    return list;
}

// Engines that ignore the flag are the same objects that all() returns. A replaced one is made
// anew on each call with true, so it is never pointer-equal to its counterpart in all().
std::vector<ConversionEngineRef> all(bool preferLibreOffice) {
    std::vector<ConversionEngineRef> out = all();
    if (!preferLibreOffice) return out;
    // Position in `out`, not in the table. With places A, empty, B, the engine of B sits at index
    // 1, though its place is number 2.
    std::size_t index = 0;
    for (const Place& place : conversionPlaces()) {
        // Has to skip exactly what all() skipped, without advancing `index`; otherwise the
        // replacement would land on a neighbouring engine or past the end.
        if (!place.make) continue;
        if (place.readsPreference) out[index] = place.make(true);
        ++index;
    }
    return out;
}

// The makers' results are kept after the first call, so callers share the same batch engines.
std::vector<BatchEngineRef> batch() {
    static const std::vector<BatchEngineRef> list = madeEngines(batchPlaces());
    return list;
}

} // namespace KestCore::DocEngines
