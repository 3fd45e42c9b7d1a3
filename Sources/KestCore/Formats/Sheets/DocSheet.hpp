#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The table every spreadsheet and table path shares: named sheets of rows of
// cells that keep their text and a kind telling writers how to encode it.
namespace KestCore {

struct DocCell {
    enum class Kind { string, number, boolean, date };

    std::string text;
    Kind kind = Kind::string;

    // The kind a bare cell text stands for in a sheet: numbers of at most 15
    // integer digits without a leading zero or plus, and TRUE/FALSE. Kept
    // apart from DocValue::infer, which types values of data trees.
    static Kind sheetKind(std::string_view text);

    // An optional "-", digits (at most `maxIntegerDigits`, without a leading
    // zero unless `leadingZeros`), an optional fraction of at least one digit
    // and, when `exponent`, an optional exponent: the whole text.
    struct DecimalShape {
        std::size_t maxIntegerDigits = 15;
        bool leadingZeros = false;
        bool exponent = true;
    };
    static bool isDecimal(std::string_view text, const DecimalShape& shape);

    friend bool operator==(const DocCell&, const DocCell&) = default;
};

using DocCellRow = std::vector<DocCell>;

struct DocSheet {
    std::string name;
    std::vector<DocCellRow> rows;

    // Cells of the given texts, typed by sheetKind when `infer`, else all text.
    static DocSheet fromStrings(std::string name, std::vector<std::vector<std::string>> rows, bool infer);
    std::vector<std::vector<std::string>> strings() const;
    // Drops empty cells at the ends of rows, then empty rows at the end.
    void trim();

    friend bool operator==(const DocSheet&, const DocSheet&) = default;
};

} // namespace KestCore
