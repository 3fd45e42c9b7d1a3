#pragma once
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace KestCore {

namespace fs = std::filesystem;

// Word-processor, spreadsheet, presentation and drawing files, and PDFs into
// drawings, through the office suite's soffice: one run per file, each in a
// profile slot of its own.
class LibreOfficeEngine final : public TableEngine {
public:
    enum class Family { writer, calc, impress, draw, pdf };

    // Appended to a PDF filter: the export option that selects PDF/A-2b.
    static constexpr const char* pdfAOption = ":{\"SelectPdfVersion\":{\"type\":\"long\",\"value\":\"2\"}}";

    explicit LibreOfficeEngine(bool preferred = false)
        : TableEngine("doc.libreoffice", "LibreOffice", preferred ? &preferredEdges : &edgeList, 2),
          preferred_(preferred) {}
    static const std::vector<ConversionEdge>& edgeList();
    // The same at the lower cost of the preferred office engine.
    static const std::vector<ConversionEdge>& preferredEdges();

    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    bool preferred() const { return preferred_; }

    static std::optional<Family> family(const FormatID& format);
    // The text after "--convert-to".
    static std::string filter(Family family, const std::string& to, bool pdfA, std::optional<std::int64_t> sheet);
    // The sheet number handed on for a spreadsheet's CSV: a whole decimal
    // number with an optional sign, else none.
    static std::optional<std::int64_t> sheetNumber(const std::optional<std::string>& sheet);

    // Stages the input as "source.<ext>" in a fresh folder of `work`, runs
    // soffice in a profile slot and returns the file it made (in `work`).
    // Throws DocError, CancelledError or FileError.
    static fs::path run(const fs::path& input, const std::string& to, const std::string& filter,
                        const std::optional<std::string>& inFilter, const fs::path& work, CancelToken& cancel,
                        Seconds timeout = DocProcess::officeTimeout);

private:
    bool preferred_;
};

} // namespace KestCore
