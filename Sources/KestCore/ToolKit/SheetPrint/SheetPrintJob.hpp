#pragma once
#include "KestCore/Engines/Docs/Tools/SheetPrintSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

enum class SheetPaper { a4, letter, a3, legal };
enum class SheetPageOrder { downThenOver, overThenDown };

// Millimetres.
struct SheetMargins {
    double top = 15;
    double bottom = 15;
    double left = 12;
    double right = 12;
    bool operator==(const SheetMargins&) const = default;
};

// The print set-up of one sheet, found by its name.
struct SheetPrintSheet {
    std::string name;
    bool include = true;
    std::string range; // A1 notation; empty: the sheet's whole used range
    SheetPaper paper = SheetPaper::a4;
    bool landscape = false;
    bool fit = false;         // fit to fitWide × fitTall pages, else print at scale
    std::int64_t scale = 100; // percent
    std::int64_t fitWide = 1;
    std::int64_t fitTall = 0; // 0: as many as needed
    SheetPageOrder order = SheetPageOrder::downThenOver;
    SheetMargins margins;
    bool includeHiddenRows = false;
    std::vector<std::int64_t> rowBreaks;
    bool operator==(const SheetPrintSheet&) const = default;
};

// What the sheet print tool hands to the sheet renderer.
struct SheetPrintJob {
    std::optional<std::filesystem::path> source;
    std::vector<SheetPrintSheet> sheets;
    bool onePDFPerSheet = false;
    std::optional<std::string> only; // print just this sheet, into one PDF
    bool operator==(const SheetPrintJob&) const = default;

    // The office suite's settings, one per sheet in the job's order. With
    // `only` set, exactly the sheet of that name is included. Hidden rows and
    // row breaks are not among them.
    std::vector<SheetPrintSettings> printSettings() const;
    // One PDF per sheet: asked for, and no single sheet named.
    bool perSheet() const { return onePDFPerSheet && !only; }
};

} // namespace KestCore
