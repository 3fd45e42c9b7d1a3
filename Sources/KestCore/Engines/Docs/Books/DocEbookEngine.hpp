#pragma once
// The built-in e-book engine: EPUB, KEPUB, FictionBook, HTMLZ and TXTZ among
// themselves and the plain document formats, comic archives into PDF, EPUB,
// CBZ or the text recognised on their pages, and PDF pages into a CBZ.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

namespace KestCore {

class DocEbookEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "doc.ebook";

    std::string id() const override { return engineID; }
    std::string name() const override { return "전자책(내장)"; }
    std::vector<ConversionEdge> edges() const override;
    EngineStatus status() const override { return EngineStatus::ready(); }
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // A book or document by its format id.
    static DocDocument read(const std::filesystem::path& file, const std::string& format, CancelToken& cancel);
};

// Conversions among e-book and document formats by the outside e-book
// converter, one run per hop, each with settings of its own.
class CalibreEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "doc.calibre";

    std::string id() const override { return engineID; }
    std::string name() const override { return "Calibre"; }
    std::vector<ConversionEdge> edges() const override;
    int maxParallel() const override { return 2; }
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
