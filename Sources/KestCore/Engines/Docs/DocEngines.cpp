#include "KestCore/Engines/Docs/DocEngines.hpp"

#include "KestCore/Engines/Docs/Core/DocNativeEngines.hpp"

#include <functional>

namespace KestCore::DocEngines {

namespace {

// Only the office-suite engine reads the flag.
using Maker = std::function<ConversionEngineRef(bool preferLibreOffice)>;
using BatchMaker = std::function<BatchEngineRef()>;

// Every place of the list in its fixed order; places whose engine is not
// built yet are empty and left out, so the engines that exist keep their
// relative order when the others arrive.
const std::vector<Maker>& conversionPlaces() {
    static const std::vector<Maker> places{
        [](bool) { return std::make_shared<const DocMarkdownEngine>(); },       // doc.markdown
        [](bool) { return std::make_shared<const DocNativeDocumentEngine>(); }, // doc.native
        nullptr,                                                                // doc.libreoffice
        nullptr,                                                                // doc.pandoc
        nullptr,                                                                // doc.ghostscript
        nullptr,                                                                // doc.ooxml
        nullptr,                                                                // doc.sheet
        nullptr,                                                                // doc.email
        nullptr,                                                                // doc.p7m
        nullptr,                                                                // doc.archive
        nullptr,                                                                // doc.data
        nullptr,                                                                // doc.sequence
        nullptr,                                                                // doc.font
        nullptr,                                                                // doc.ebook
        nullptr,                                                                // doc.calibre
        nullptr,                                                                // doc.hwpx
        nullptr,                                                                // doc.rhwp
        nullptr,                                                                // doc.translate
    };
    return places;
}

const std::vector<BatchMaker>& batchPlaces() {
    static const std::vector<BatchMaker> places{
        nullptr, // archive
    };
    return places;
}

} // namespace

std::vector<ConversionEngineRef> all() { return all(false); }

std::vector<ConversionEngineRef> all(bool preferLibreOffice) {
    std::vector<ConversionEngineRef> out;
    for (const Maker& make : conversionPlaces())
        if (make) out.push_back(make(preferLibreOffice));
    return out;
}

std::vector<BatchEngineRef> batch() {
    std::vector<BatchEngineRef> out;
    for (const BatchMaker& make : batchPlaces())
        if (make) out.push_back(make());
    return out;
}

} // namespace KestCore::DocEngines
