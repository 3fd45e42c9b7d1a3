#pragma once
// The pages being arranged into a new PDF: their order, turns and undo
// history. Entries name their pages by PdfPageRef, so the model holds no
// PDF object and every operation but the writer's is plain list work; the
// writer reaches the openings through the PDF module.
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Pdf/PdfPageRef.hpp"
#include "KestCore/ToolKit/Framework/UndoStack.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace KestCore {

// One page in the order being made. `id` is fresh for every entry made and
// never changes, so an entry keeps its identity through moves and turns.
struct PDFPageEntry {
    std::string id;
    // The opening the page belongs to: the opened file or one inserted file.
    int source = 0;
    // The page's 0-based index in that opening when the entry was made.
    int sourceIndex = 0;
    PdfPageRef page;
    // Degrees; 0 to 359 after any turn.
    int rotation = 0;
    // The file name the page was inserted from; nothing for the opened file's pages.
    std::optional<std::string> origin;

    // Only identity and turn count: the rest follows from the id.
    bool operator==(const PDFPageEntry& other) const { return id == other.id && rotation == other.rotation; }
};

using PDFPageIds = std::unordered_set<std::string>;

// What an opening tells of one of its pages; nothing for an index whose page it cannot give.
struct PDFPageFacts {
    PdfPageRef page;
    int rotation = 0;
};

struct PDFPagesModel {
    std::vector<PDFPageEntry> pages;
    UndoStack<std::vector<PDFPageEntry>> history;
    // The opened file's opening; nothing when it did not open or was locked.
    std::optional<int> source;
    // Every opening the entries come from, by number; shared, so a copy of
    // the model or a made document never opens a file again.
    std::map<int, std::shared_ptr<const PdfModule::PdfPagesSource>> openings;

    // One fresh entry per page given, in order; pages given as nothing are skipped.
    static std::vector<PDFPageEntry> entries(int source, const std::vector<std::optional<PDFPageFacts>>& pages,
                                             const std::optional<std::string>& origin);
    // One fresh entry per page of an opening, in page order; none unless it is open.
    static std::vector<PDFPageEntry> entries(const PdfModule::PdfPagesSource& opening,
                                             const std::optional<std::string>& origin);

    // Positions of the entries with these ids, ascending.
    std::vector<int> indices(const PDFPageIds& ids) const;
    // Those entries, in their order, as a block to `destination`, a position
    // counted in the order before the move (beyond the end: the end;
    // below 0: the start). Records nothing when the order stays.
    void move(const PDFPageIds& ids, int destination);
    // Adds `degrees` to those entries' turns. Records whenever `ids` is not
    // empty, even when no entry matches, so one undo step answers each press.
    void rotate(const PDFPageIds& ids, int degrees);
    // `delete` in the house spelling.
    void delete_(const PDFPageIds& ids);
    // Removes those entries and puts `replacements` where the first stood.
    void replace(const PDFPageIds& ids, const std::vector<PDFPageEntry>& replacements);
    // A new document of the entries in `only` (all when nothing), in their
    // order and turns, made from the opened file's bytes; `attributes`, when
    // given, its information. `read` when the opened file or an entry's
    // opening is not at hand, `write` when no entry is chosen. Changes nothing
    // here, and nothing is on disk until the result is placed.
    PdfModule::PdfPagesMade document(const std::optional<PDFPageIds>& only,
                                     const std::optional<PdfInfo>& attributes) const;
};

} // namespace KestCore
