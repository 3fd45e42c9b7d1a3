#pragma once
// The one in-memory document through which the document readers, writers and
// renderers meet. Plain values only: copying a document copies its content,
// and nothing here refers to files, engines or windows. Every record is an
// aggregate, so a reader builds a document with designated initialisers (each
// member has an initialiser, which keeps -Wextra quiet about the ones left out):
//   DocDocument{.title = "Notes", .blocks = {DocHeading{.level = 1, .runs = {{.text = "Notes"}}}}}
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KestCore {

// One run of text with uniform formatting; a line feed in `text` is a hard
// line break.
struct DocInline {
    std::string text{};
    bool bold = false;
    bool italic = false;
    bool code = false;
    std::optional<std::string> link{};

    bool operator==(const DocInline&) const = default;
};

// Nesting is carried by `level` (0 outermost, never negative): an item one
// level deeper than its predecessor opens a list inside that predecessor.
struct DocListItem {
    std::vector<DocInline> inlines{};
    std::int64_t level = 0;
    bool ordered = false;

    bool operator==(const DocListItem&) const = default;
};

struct DocImage {
    std::optional<std::string> data{}; // the file's bytes when embedded or loaded
    std::string ext{};                 // lower-case type word: "png", "jpg", "svg" …
    std::string src{};                 // the reference as the source gave it, or a made-up name
    std::string alt{};
    std::optional<std::int64_t> width{};
    std::optional<std::int64_t> height{};

    bool operator==(const DocImage&) const = default;
};

// The cases of a block, in their fixed order. Renderers clamp heading
// levels into 1…6.
struct DocHeading {
    std::int64_t level = 1;
    std::vector<DocInline> runs{};
    bool operator==(const DocHeading&) const = default;
};
struct DocParagraph {
    std::vector<DocInline> runs{};
    bool operator==(const DocParagraph&) const = default;
};
struct DocList {
    std::vector<DocListItem> items{};
    bool operator==(const DocList&) const = default;
};
using DocRows = std::vector<std::vector<std::string>>;
// Rows may differ in length and a cell may hold line feeds.
struct DocTable {
    DocRows rows{};
    bool header = false; // the first row is a header row
    bool operator==(const DocTable&) const = default;
};
// An image standing as a block is a DocImage itself.
struct DocCode {
    std::string text{}; // verbatim, line feeds kept
    bool operator==(const DocCode&) const = default;
};
struct DocQuote {
    std::vector<DocInline> runs{};
    bool operator==(const DocQuote&) const = default;
};
struct DocRule {
    bool operator==(const DocRule&) const = default;
};
struct DocPageBreak {
    bool operator==(const DocPageBreak&) const = default;
};

using DocBlock =
    std::variant<DocHeading, DocParagraph, DocList, DocTable, DocImage, DocCode, DocQuote, DocRule, DocPageBreak>;

struct DocChapter {
    std::string title{};
    std::vector<DocBlock> blocks{};
};

// No equality of its own: readers are compared through their blocks.
struct DocDocument {
    std::optional<std::string> title{};
    std::optional<std::string> author{};
    std::optional<std::string> language{}; // a language tag such as "ko"
    std::vector<DocBlock> blocks{};

    // The title when present and not empty, else the plain text of the first
    // heading (even when that text is empty), else "문서".
    std::string plainTitle() const;
    // The rows of every table in document order, without their header flags.
    std::vector<DocRows> tables() const;
    // The body cut at its level-1 headings when it has at least two of them,
    // else at its headings of level 1 and 2. Each chapter after the first
    // begins with its heading; blocks before the first cut form a chapter of
    // their own. Never empty.
    std::vector<DocChapter> chapters() const;
};

} // namespace KestCore
