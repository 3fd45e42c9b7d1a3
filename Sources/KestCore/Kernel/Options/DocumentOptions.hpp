#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KestCore {

enum class PDFSplit { none, everyPage, everyN, nParts, range };

template <> struct RawEnum<PDFSplit> {
    static constexpr auto cases = rawCases<PDFSplit>({
        {PDFSplit::none, "none"},
        {PDFSplit::everyPage, "everyPage"},
        {PDFSplit::everyN, "everyN"},
        {PDFSplit::nParts, "nParts"},
        {PDFSplit::range, "range"},
    });
};

struct PDFOptions {
    std::optional<std::string> pages;
    bool askPages = false;
    PDFSplit split = PDFSplit::none;
    std::optional<int> splitN;
    int rotate = 0;
    std::optional<int> compress;
    bool stripMetadata = false;
    std::optional<int> pagesPerSheet;
    bool trimMargins = false;
    std::optional<std::string> watermark;
    bool pageNumbers = false;
    // Lives only in memory; files hold "needsPassword" instead.
    std::optional<std::string> password;
    bool pdfA = false;
    std::optional<int> renderDPI;
    std::optional<std::int64_t> maxBytes;
    // Read from files whose record had a password: the run must get it again.
    bool needsPassword = false;

    static constexpr auto fields() {
        using R = PDFOptions;
        using namespace Record;
        return std::tuple{
            optional("pages", &R::pages),
            required("askPages", &R::askPages),
            required("split", &R::split),
            optional("splitN", &R::splitN),
            required("rotate", &R::rotate),
            optional("compress", &R::compress),
            required("stripMetadata", &R::stripMetadata),
            optional("pagesPerSheet", &R::pagesPerSheet),
            required("trimMargins", &R::trimMargins),
            optional("watermark", &R::watermark),
            required("pageNumbers", &R::pageNumbers),
            secret("password", &R::password, "needsPassword"),
            required("pdfA", &R::pdfA),
            optional("renderDPI", &R::renderDPI),
            optional("maxBytes", &R::maxBytes),
            marker("needsPassword", &R::needsPassword),
        };
    }
    KEST_OPTION_RECORD(PDFOptions)
};

struct DocumentOptions {
    bool preferLibreOffice = false;
    bool pdfA = false;
    bool withoutPictures = false;
    std::optional<std::string> sheet;

    static constexpr auto fields() {
        using R = DocumentOptions;
        using namespace Record;
        return std::tuple{
            required("preferLibreOffice", &R::preferLibreOffice),
            required("pdfA", &R::pdfA),
            required("withoutPictures", &R::withoutPictures),
            optional("sheet", &R::sheet),
        };
    }
    KEST_OPTION_RECORD(DocumentOptions)
};

namespace PDFRules {

inline constexpr const char* badRangeMessage = "페이지 범위를 확인하세요. 예: 1-3,5";
inline constexpr const char* nothingSelectedMessage = "선택한 페이지가 없어요.";
inline constexpr const char* passwordAgainMessage = "저장된 설정에는 암호가 남지 않아요. PDF 암호를 다시 입력하세요.";

// 0-based indices in the order of the list, repeats kept; absent or blank text selects every page.
// Fails with badRangeMessage or nothingSelectedMessage.
std::vector<int> pageIndices(const std::optional<std::string>& text, int count);

// The pages the pipeline works on: every page for `range` splits, else the selection.
std::vector<int> selectedPages(const PDFOptions& options, int count);

// Output files as groups of 0-based indices into the `count` pages of the finished stage.
std::vector<std::vector<int>> splitGroups(const PDFOptions& options, int count);

// 2, 4, 6, 8 or 9 pages per sheet; anything else is one.
int pagesPerSheet(std::optional<int> value);
// Trimmed watermark text, or nothing when it draws nothing.
std::optional<std::string> watermark(const std::optional<std::string>& text);
// 150 when absent.
int renderDPI(std::optional<int> value);
// The password to encrypt or open with; fails with passwordAgainMessage when the
// record came from a file that had one and none was given since.
std::optional<std::string> password(const PDFOptions& options);

} // namespace PDFRules

namespace DocumentRules {

// The 0-based sheet a single-table conversion takes: exact name first, then a number
// from 1 to the sheet count; absent or empty takes the first. Fails with "'X' 시트를 찾지 못했어요.".
std::size_t sheetIndex(const std::optional<std::string>& sheet, const std::vector<std::string>& sheetNames);
// The 1-based sheet number handed to the office suite, when the text is a whole number.
std::optional<int> sheetNumber(const std::optional<std::string>& sheet);

} // namespace DocumentRules

} // namespace KestCore
