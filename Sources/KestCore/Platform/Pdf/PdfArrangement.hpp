#pragma once
// Pages of opened PDFs, chosen, ordered and turned, made into a new document
// from the first source's own bytes: its outline and page links are carried
// to the pages that remain and re-pointed there, each page keeps its label;
// what points at a page left out is dropped, and pages left out are really
// gone from the file.
#include "KestCore/Platform/Pdf/PdfSource.hpp"

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace KestCore {

// One page of the new document: which page of which opening, and its turn in degrees.
struct PdfChosenPage {
    const PdfSource* source = nullptr;
    int sourceIndex = 0;
    int rotation = 0;
};

// `read`: a source that is not open or a page it does not have; `write`:
// nothing chosen, or a page whose annotations did not survive the copy.
enum class PdfBuildError { read, write };

// A document made in memory; nothing is on disk until it is placed. It
// shares its sources' bytes, so it outlives them.
class PdfBuilt {
public:
    PdfBuilt(PdfBuilt&&) noexcept;
    PdfBuilt& operator=(PdfBuilt&&) noexcept;
    ~PdfBuilt();
    // Written under a hidden name in `target`'s folder and renamed to it
    // without replacing: FileError (EEXIST when the name is taken) or
    // PdfError; the hidden file never stays behind.
    void place(const fs::path& target) const;

    // Made by PdfArrangement::build only: what it holds is the PDF layer's own.
    struct Work;
    explicit PdfBuilt(std::unique_ptr<Work> work);

private:
    std::unique_ptr<Work> work_;
};

namespace PdfArrangement {

// `chosen` in order; `attributes`, when given, become the information dictionary.
std::variant<PdfBuilt, PdfBuildError> build(const PdfSource& source, const std::vector<PdfChosenPage>& chosen,
                                            const std::optional<PdfInfo>& attributes);

// How deep an outline is followed; deeper items are dropped with their children.
inline constexpr int outlineDepthLimit = 512;

} // namespace PdfArrangement

} // namespace KestCore
