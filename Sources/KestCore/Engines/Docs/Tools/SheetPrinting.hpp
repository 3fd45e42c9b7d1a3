#pragma once
#include "KestCore/Engines/Docs/Tools/SheetPrintSettings.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

// A spreadsheet into PDF with a print set-up per sheet: the office suite
// writes it as one flat XML file, we write the set-up into that, and the
// office suite prints the result.
namespace KestCore::SheetPrinting {

namespace fs = std::filesystem;

using Lookup = std::function<SheetPrintSettings(const std::string& sheet)>;

EngineStatus status();

// The settings of a sheet: its own entry, else the first without a sheet
// name, else the defaults.
SheetPrintSettings setting(const std::vector<SheetPrintSettings>& settings, const std::string& sheet);

// One PDF of every printed sheet, or one per printed sheet ("Book.pdf",
// "Book_p2.pdf", ...); returns them in order. PDFs already placed stay when
// a later one fails.
std::vector<fs::path> exportPDF(const fs::path& input, const fs::path& output,
                                const std::vector<SheetPrintSettings>& settings, bool perSheet, const fs::path& work,
                                CancelToken& cancel);
std::vector<fs::path> exportSheetsPDF(const fs::path& input, const fs::path& output,
                                      const std::vector<SheetPrintSettings>& settings, bool perSheet, bool pdfA,
                                      const fs::path& work, CancelToken& cancel,
                                      const std::function<void(double)>& progress = {});

// Writes every sheet's page layout, master page and table style into a flat
// spreadsheet; only the sheets in `visible` are shown.
void apply(Xml::Document& document, const Lookup& settings, const std::set<std::string>& visible);

// The name of the PDF with number k (from 0).
fs::path resultName(const fs::path& output, std::size_t k);

} // namespace KestCore::SheetPrinting
