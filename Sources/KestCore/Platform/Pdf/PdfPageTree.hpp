#pragma once
// The page tree, read before any page is drawn, copied or rebuilt. A small
// file can list one page object a hundred thousand times, or loop, and so
// keep every reader busy for minutes: such a tree is a damaged file.
#include <filesystem>
#include <optional>

class QPDF;

namespace KestCore::PdfPageTree {

// Levels below the root. Writers keep trees shallow (a balanced tree of a
// million pages needs about twenty); the bound leaves room for writers that
// wrap the old root at every append, and stops chains made to exhaust the
// readers that recurse once a level.
inline constexpr int depthLimit = 1000;

struct Survey {
    // A node met twice (a loop, a repeated page or subtree), or a path deeper than depthLimit.
    bool damaged = false;
    // Distinct leaves met before the walk ended.
    long long pages = 0;
};

// The tree under the catalogue's /Pages. Never throws: an object that
// cannot be read ends its branch, as the readers skip it too.
Survey survey(QPDF& document);
// The same of a file; nothing when qpdf cannot read it (or not without a password).
std::optional<Survey> survey(const std::filesystem::path& file, const char* password);

} // namespace KestCore::PdfPageTree
