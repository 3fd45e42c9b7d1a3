#pragma once
// What the sheet print window decides without Qt: the header's sheet count,
// when the export may start, and the export itself (the renderer's PDFs
// placed beside the workbook under free names).
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintEditor.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KestCore::SheetPrintExport {

namespace fs = std::filesystem;

// "시트 N개", every sheet counted, printed or not.
std::string detail(const SheetPrintJob& job);
// A renderer, one printed sheet, and every printed sheet's range valid.
bool allowed(const SheetPrintJob& job, bool renderer);

// The renderer's PDFs of one export: `out` alone, or with one PDF per sheet
// every PDF beside it that is `out` or named its stem + "_", by code point.
// A folder that cannot be listed gives none.
std::vector<fs::path> listing(const fs::path& out, bool onePDFPerSheet);

// Places each listed PDF in the source's folder: the source's stem (counter
// stripped) with the file's suffix past `out`'s stem, " (n)" when taken;
// moved when it lies there already, else copied. Never replaces a file.
std::vector<fs::path> place(const std::vector<fs::path>& listed, const fs::path& out, const fs::path& source);

// The whole export on the calling thread: render `job` without `only`, list,
// place, then remove the renderer's folder under `renderRoot`. Throws
// UserError; nothing placed is a failure, and so is a PDF that cannot be
// placed (those placed before it stay).
std::vector<fs::path> run(const SheetPrintEditor::Renderer& renderer, SheetPrintJob job, const fs::path& source,
                          const fs::path& renderRoot);

// Whether the export of the context's current file may start with `job`: not without a
// renderer or a file, nor (saying why in `refusal`) with a job read from another file.
bool mayStart(const ToolContext& context, const SheetPrintJob& job, std::string& refusal);

} // namespace KestCore::SheetPrintExport
