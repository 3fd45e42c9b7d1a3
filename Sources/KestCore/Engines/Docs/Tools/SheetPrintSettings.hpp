#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KestCore {

// The print set-up of one sheet, or of every sheet without one of its own.
// Any values are held; limits apply only where they are written into a
// spreadsheet.
struct SheetPrintSettings {
    enum class Paper { a3, a4, a5, b4, b5, letter, legal, tabloid };
    enum class PageOrder { topToBottom, leftToRight };

    std::optional<std::string> sheet;
    bool include = true;
    std::optional<std::string> range; // "B2:F40"; "$" and lower case accepted
    Paper paper = Paper::a4;
    bool landscape = false;
    std::optional<int> scalePercent; // only when no fit value is set
    std::optional<int> fitWidth;
    std::optional<int> fitHeight;
    std::optional<double> marginTop; // millimetres
    std::optional<double> marginBottom;
    std::optional<double> marginLeft;
    std::optional<double> marginRight;
    PageOrder pageOrder = PageOrder::topToBottom;
    bool gridlines = false;
    bool centerHorizontally = false;

    static SheetPrintSettings forSheet(std::optional<std::string> sheet);

    // Short side by long side in millimetres; b4 and b5 are the JIS sizes.
    struct PaperSize {
        double shortSide;
        double longSide;
    };
    static PaperSize size(Paper paper);

    static constexpr auto fields() {
        using R = SheetPrintSettings;
        using namespace Record;
        return std::tuple{
            optional("sheet", &R::sheet),
            required("include", &R::include),
            optional("range", &R::range),
            required("paper", &R::paper),
            required("landscape", &R::landscape),
            optional("scalePercent", &R::scalePercent),
            optional("fitWidth", &R::fitWidth),
            optional("fitHeight", &R::fitHeight),
            optional("marginTop", &R::marginTop),
            optional("marginBottom", &R::marginBottom),
            optional("marginLeft", &R::marginLeft),
            optional("marginRight", &R::marginRight),
            required("pageOrder", &R::pageOrder),
            required("gridlines", &R::gridlines),
            required("centerHorizontally", &R::centerHorizontally),
        };
    }
    KEST_OPTION_RECORD(SheetPrintSettings)
};

template <> struct RawEnum<SheetPrintSettings::Paper> {
    using P = SheetPrintSettings::Paper;
    static constexpr auto cases = rawCases<P>({
        {P::a3, "a3"},
        {P::a4, "a4"},
        {P::a5, "a5"},
        {P::b4, "b4"},
        {P::b5, "b5"},
        {P::letter, "letter"},
        {P::legal, "legal"},
        {P::tabloid, "tabloid"},
    });
};

template <> struct RawEnum<SheetPrintSettings::PageOrder> {
    using O = SheetPrintSettings::PageOrder;
    static constexpr auto cases = rawCases<O>({
        {O::topToBottom, "topToBottom"},
        {O::leftToRight, "leftToRight"},
    });
};

} // namespace KestCore
