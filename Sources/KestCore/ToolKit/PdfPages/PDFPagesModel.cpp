/*
 * Builds and rearranges the ordered list of pages from which a new PDF is written. Entries are
 * made from an opening's pages, then moved, turned, deleted or replaced by id. Each of those
 * changes hands the list as it stood to `history` just before altering it, so a new operation must
 * keep that order for undo to find the earlier state. `document` goes back to the openings,
 * matching each entry's `source` number against the `openings` map.
 */
#include "KestCore/ToolKit/PdfPages/PDFPagesModel.hpp"

#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>

namespace KestCore {

namespace {

bool chosen(const PDFPageIds& ids, const PDFPageEntry& entry) { return ids.contains(entry.id); }

// Compares ids alone, so turns do not count; lists of different length are unequal.
bool sameOrder(const std::vector<PDFPageEntry>& a, const std::vector<PDFPageEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PDFPageEntry& x, const PDFPageEntry& y) { return x.id == y.id; });
}

} // namespace

std::vector<PDFPageEntry> PDFPagesModel::entries(int source, const std::vector<std::optional<PDFPageFacts>>& pages,
                                                 const std::optional<std::string>& origin) {
    std::vector<PDFPageEntry> made;
    made.reserve(pages.size());
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // The index still counts a skipped page: given A, nothing, C, the entries get
        // `sourceIndex` 0 and 2 and still name the right pages.
        if (!pages[index]) continue;
        made.push_back({makeUUID(), source, static_cast<int>(index), pages[index]->page, pages[index]->rotation, origin});
    }
    return made;
}

std::vector<PDFPageEntry> PDFPagesModel::entries(const PdfModule::PdfPagesSource& opening,
                                                 const std::optional<std::string>& origin) {
    std::vector<std::optional<PDFPageFacts>> facts;
    const int count = opening.state() == PdfModule::PdfPagesSource::State::open ? opening.pageCount() : 0;
    facts.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // A page that cannot be given still takes a slot, since the other overload reads the page
        // index from the slot's position.
        if (const auto page = opening.page(index)) facts.push_back(PDFPageFacts{*page, opening.rotation(index)});
        else facts.push_back(std::nullopt);
    }
    return entries(opening.number(), facts, origin);
}

std::vector<int> PDFPagesModel::indices(const PDFPageIds& ids) const {
    std::vector<int> found;
    // Walking the pages, not the unordered set, makes the result ascending; `replace` relies on
    // the first being the lowest.
    for (std::size_t at = 0; at < pages.size(); ++at)
        if (chosen(ids, pages[at])) found.push_back(static_cast<int>(at));
    return found;
}

void PDFPagesModel::move(const PDFPageIds& ids, int destination) {
    std::vector<PDFPageEntry> moving, remaining;
    for (const auto& entry : pages) (chosen(ids, entry) ? moving : remaining).push_back(entry);
    if (moving.empty()) return;
    const auto looked = static_cast<std::size_t>(std::clamp<long long>(destination, 0, static_cast<long long>(pages.size())));
    // The destination counts the moving entries too, so those standing before it are subtracted to
    // get a place in `remaining`. Moving B and D of A B C D E to 4 gives 4 - 2 = 2 in A C E, hence
    // A C B D E.
    const auto before = std::count_if(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(looked),
                                      [&](const PDFPageEntry& entry) { return chosen(ids, entry); });
    const auto at = std::clamp<long long>(static_cast<long long>(destination) - before, 0,
                                          static_cast<long long>(remaining.size()));
    remaining.insert(remaining.begin() + static_cast<std::ptrdiff_t>(at), moving.begin(), moving.end());
    // Dropping a block where it already stands must not leave an empty undo step.
    if (sameOrder(remaining, pages)) return;
    history.record(pages);
    pages = std::move(remaining);
}

void PDFPagesModel::rotate(const PDFPageIds& ids, int degrees) {
    if (ids.empty()) return;
    history.record(pages);
    for (auto& entry : pages) {
        if (!chosen(ids, entry)) continue;
        // In 64 bits: a turn near INT_MAX must not overflow before the remainder.
        auto turned = static_cast<int>((static_cast<long long>(entry.rotation) + degrees) % 360);
        // The remainder keeps the sign of the sum, so negative turns are lifted into range: 270 +
        // 180 gives 90, and 0 - 90 gives -90, then 270.
        entry.rotation = turned < 0 ? turned + 360 : turned;
    }
}

void PDFPagesModel::delete_(const PDFPageIds& ids) {
    // Ids that match no entry leave no undo step.
    if (std::none_of(pages.begin(), pages.end(), [&](const PDFPageEntry& entry) { return chosen(ids, entry); }))
        return;
    history.record(pages);
    std::erase_if(pages, [&](const PDFPageEntry& entry) { return chosen(ids, entry); });
}

void PDFPagesModel::replace(const PDFPageIds& ids, const std::vector<PDFPageEntry>& replacements) {
    const auto found = indices(ids);
    // With no replacements the chosen pages stay, so this never acts as a plain delete.
    if (found.empty() || replacements.empty()) return;
    history.record(pages);
    std::erase_if(pages, [&](const PDFPageEntry& entry) { return chosen(ids, entry); });
    // Nothing before the first chosen entry is erased, so its old index still fits: replacing B
    // and D of A B C D with X Y inserts at 1 and gives A X Y C.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(found.front()), pages.size());
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(at), replacements.begin(), replacements.end());
}

PdfModule::PdfPagesMade PDFPagesModel::document(const std::optional<PDFPageIds>& only,
                                                const std::optional<PdfInfo>& attributes) const {
    const auto opening = [&](int number) -> const PdfModule::PdfPagesSource* {
        const auto found = openings.find(number);
        return found == openings.end() ? nullptr : found->second.get();
    };
    const PdfModule::PdfPagesSource* first = source ? opening(*source) : nullptr;
    if (!first) return PdfBuildError::read;
    std::vector<PdfModule::PdfPagesChosen> picked;
    for (const PDFPageEntry& entry : pages) {
        // Filtered before the lookup, so an entry left out cannot fail the build through its
        // opening.
        if (only && !chosen(*only, entry)) continue;
        const PdfModule::PdfPagesSource* from = opening(entry.source);
        if (!from) return PdfBuildError::read;
        // The raw pointers borrow from `openings`, which keeps the sources alive during the call
        // below.
        picked.push_back({from, entry.sourceIndex, entry.rotation});
    }
    // The writer tells a first file that does not open before an empty choice.
    return PdfModule::arrangePages(*first, picked, attributes);
}

} // namespace KestCore
