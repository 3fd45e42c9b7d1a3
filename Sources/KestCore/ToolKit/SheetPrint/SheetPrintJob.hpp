#pragma once
#include "KestCore/Engines/Docs/Tools/SheetPrintSettings.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KestCore {

// The folder under the cache folder where the sheet renderer leaves each
// rendering in a UUID-named folder of its own.
inline constexpr const char* sheetPrintFolder = "sheet-print";

enum class SheetPaper { a4, letter, a3, legal };
enum class SheetPageOrder { downThenOver, overThenDown };

template <> struct RawEnum<SheetPaper> {
    static constexpr auto cases = rawCases<SheetPaper>({
        {SheetPaper::a4, "a4"},
        {SheetPaper::letter, "letter"},
        {SheetPaper::a3, "a3"},
        {SheetPaper::legal, "legal"},
    });
};

template <> struct RawEnum<SheetPageOrder> {
    static constexpr auto cases = rawCases<SheetPageOrder>({
        {SheetPageOrder::downThenOver, "downThenOver"},
        {SheetPageOrder::overThenDown, "overThenDown"},
    });
};

// "A4", "Letter", "A3", "Legal".
std::string_view title(SheetPaper paper);

// Millimetres.
struct SheetMargins {
    double top = 15;
    double bottom = 15;
    double left = 12;
    double right = 12;

    static constexpr auto fields() {
        using R = SheetMargins;
        using namespace Record;
        return std::tuple{required("top", &R::top), required("bottom", &R::bottom), required("left", &R::left),
                          required("right", &R::right)};
    }
    KEST_OPTION_RECORD(SheetMargins)
};

// The print set-up of one sheet, found by its name. The defaults are those
// of a sheet of a newly loaded file.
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
    // Carried in the job and copied between sheets; the renderer has no use for them.
    bool includeHiddenRows = false;
    std::vector<std::int64_t> rowBreaks;

    // Empty, or one cell or two joined by ":" ("$A$1", "a1:F40"); the text as
    // it stands, untrimmed, no sheet prefix, digits of any script.
    bool rangeIsValid() const;

    static constexpr auto fields() {
        using R = SheetPrintSheet;
        using namespace Record;
        return std::tuple{
            required("name", &R::name),
            required("include", &R::include),
            required("range", &R::range),
            required("paper", &R::paper),
            required("landscape", &R::landscape),
            required("fit", &R::fit),
            required("scale", &R::scale),
            required("fitWide", &R::fitWide),
            required("fitTall", &R::fitTall),
            required("order", &R::order),
            required("margins", &R::margins),
            required("includeHiddenRows", &R::includeHiddenRows),
            required("rowBreaks", &R::rowBreaks),
        };
    }
    KEST_OPTION_RECORD(SheetPrintSheet)
};

// What the sheet print tool hands to the sheet renderer. Its JSON decodes
// strictly: every key but "source" and "only" is required, and an unknown
// paper or order fails the whole job. "source" is the file's URL.
struct SheetPrintJob {
    std::optional<std::filesystem::path> source;
    std::vector<SheetPrintSheet> sheets;
    bool onePDFPerSheet = false;
    std::optional<std::string> only; // print just this sheet, into one PDF

    bool operator==(const SheetPrintJob&) const = default;
    Json toJson() const;
    // Throws JsonError naming the offending key.
    static SheetPrintJob fromJson(const Json& json, const std::string& path = {});
    std::size_t hash() const;

    // The first sheet of that name; none when no sheet has it.
    const SheetPrintSheet* sheet(std::string_view name) const;
    SheetPrintSheet* sheet(std::string_view name);

    // The office suite's settings, one per sheet in the job's order. With
    // `only` set, exactly the sheet of that name is included. Ranges pass in
    // the form the office suite's printing takes (one cell as "A1:A1", ASCII
    // digits); a job of one sheet also gives its settings to every sheet, for
    // the files whose sheet names cannot be read and go by the file's name.
    // Hidden rows and row breaks are not among them.
    std::vector<SheetPrintSettings> printSettings() const;
    // One PDF per sheet: asked for, and no single sheet named.
    bool perSheet() const { return onePDFPerSheet && !only; }
};

} // namespace KestCore
