#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Office Open XML packages written from scratch: a workbook of named tables
// of strings, and a slide deck of one full-slide picture a slide. Both are
// whole in memory and returned as the package's bytes; failures are the ZIP
// writer's VisualError.
namespace KestCore::OOXMLWriter {

struct Sheet {
    std::string name;
    std::vector<std::vector<std::string>> rows;
};

// Through the one workbook writer: a cell is a number when its text, trimmed
// of spaces and tabs, is a plain decimal of at most 15 integer digits (the
// trimmed text is written), else an inline string of its first 32,767
// characters; rows past 1,048,576 and cells past 16,384 are left out; no
// sheets give one empty "Sheet1"; an empty name becomes "Sheet".
std::string xlsx(std::vector<Sheet> sheets);

// Spreadsheet column letters of a 0-based index: 0 → A, 26 → AA, 16,383 → XFD.
std::string columnName(std::int64_t index);
// The sheet name to use for `wanted` against the lower-cased names in
// `used`, which it joins; "Sheet" when nothing usable is left.
std::string sheetName(std::string_view wanted, std::set<std::string>& used);

struct Slide {
    std::string image; // the encoded picture, written unchanged
    std::string ext;   // its part's extension; "png" is PNG, anything else JPEG
};

// Every slide `widthPt` × `heightPt` points, its picture stretched over it.
// No slides fail with VisualError (noSlidesText) before anything is built.
std::string pptx(std::vector<Slide> slides, double widthPt, double heightPt);
// Points as EMU (12,700 a point, cut toward zero), held to 1 to 56 inches.
std::int64_t emu(double points);
// The drawing theme of every deck, without the XML declaration.
const std::string& theme();

inline constexpr const char* noSlidesText = "슬라이드로 만들 페이지가 없어요.";

} // namespace KestCore::OOXMLWriter
