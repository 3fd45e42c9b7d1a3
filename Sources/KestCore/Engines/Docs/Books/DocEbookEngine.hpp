#pragma once
// The built-in e-book engine: EPUB, KEPUB, FictionBook, HTMLZ and TXTZ among
// themselves and the plain document formats, comic archives into PDF, EPUB,
// CBZ or the text recognised on their pages, and PDF pages into a CBZ.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

namespace KestCore {

class DocEbookEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.ebook";

    DocEbookEngine() : TableEngine(engineID, "전자책(내장)", &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // A book or document by its format id.
    static DocDocument read(const std::filesystem::path& file, const std::string& format, CancelToken& cancel);
};

// Conversions among e-book and document formats by the outside e-book
// converter, one run per hop, each with settings of its own.
class CalibreEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.calibre";

    CalibreEngine() : TableEngine(engineID, "Calibre", &edgeList, &reads, 2) {}
    static const std::vector<ConversionEdge>& edgeList();
    static bool reads(const FormatID& format);
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
