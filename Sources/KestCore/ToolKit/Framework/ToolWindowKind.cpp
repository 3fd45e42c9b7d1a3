/*
 * Keeps the fixed look of every window kind in one compile-time table and answers toolLook() by
 * using the kind's enum value as the row index. Two static_asserts guard this: the first proves
 * that the table has one row a kind in declaration order, the second that the plain cast from
 * ToolKind to ToolWindowKind keeps the raw value. A new kind without its row, or a row out of
 * place, therefore stops the build.
 */
#include "KestCore/ToolKit/Framework/ToolWindowKind.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

namespace {

// Plain pointers and sizes, so that the table can be constexpr; titleKey is a text key that
// toolLook() looks up on each call.
struct SpecRow {
    ToolWindowKind kind;
    const char* titleKey;
    const char* symbol;
    Size size, minSize;
};

constexpr SpecRow specTable[] = {
    {ToolWindowKind::crop, "tool.title.crop", "crop", {1000, 700}, {760, 520}},
    {ToolWindowKind::clip, "tool.title.clip", "timeline.selection", {1120, 760}, {880, 600}},
    {ToolWindowKind::imageEdit, "tool.title.imageEdit", "slider.horizontal.3", {960, 680}, {760, 520}},
    {ToolWindowKind::hide, "tool.title.hide", "eye.slash", {1000, 700}, {760, 520}},
    {ToolWindowKind::annotate, "tool.title.annotate", "pencil.tip.crop.circle", {1040, 720}, {780, 520}},
    {ToolWindowKind::background, "tool.title.background", "rectangle.inset.filled", {1000, 700}, {780, 540}},
    {ToolWindowKind::metadata, "tool.title.metadata", "info.circle", {880, 660}, {680, 480}},
    {ToolWindowKind::upscale, "tool.title.upscale", "arrow.up.left.and.arrow.down.right", {700, 540}, {580, 440}},
    {ToolWindowKind::pdfPages, "tool.title.pdfPages", "doc.on.doc", {1040, 740}, {760, 520}},
    {ToolWindowKind::sheetPrint, "tool.title.sheetPrint", "printer", {1120, 760}, {860, 560}},
    {ToolWindowKind::rename, "tool.title.rename", "character.cursor.ibeam", {940, 660}, {880, 500}},
    {ToolWindowKind::mergeOrder, "tool.title.mergeOrder", "list.number", {820, 620}, {640, 460}},
    {ToolWindowKind::askPages, "tool.title.askPages", "doc.text.magnifyingglass", {560, 460}, {480, 400}},
    {ToolWindowKind::askCompression,
     "tool.title.askCompression",
     "arrow.down.right.and.arrow.up.left",
     {580, 480},
     {480, 400}},
};

// One row a kind, in declaration order, so the table is indexed by the kind itself.
constexpr bool tableInOrder() {
    // Compared first: the loop visits only the rows there are, so it would not notice a missing
    // last row.
    if (std::size(specTable) != allCases<ToolWindowKind>().size()) return false;
    for (std::size_t i = 0; i < std::size(specTable); ++i)
        if (specTable[i].kind != static_cast<ToolWindowKind>(i)) return false;
    return true;
}
static_assert(tableInOrder());

constexpr bool everyToolHasItsWindow() {
    // The cast holds only while both enums list the tools in the same order from zero; a dialog
    // put before them would shift each tool's window.
    for (ToolKind tool : allCases<ToolKind>())
        if (rawValue(toolWindowKind(tool)) != rawValue(tool)) return false;
    return true;
}
static_assert(everyToolHasItsWindow());

} // namespace

ToolLook toolLook(ToolWindowKind kind) {
    // Needs no search, since tableInOrder() ties row and value: crop is row 0, askCompression row
    // 13.
    const SpecRow& row = specTable[static_cast<std::size_t>(kind)];
    return {L10n::t(row.titleKey), row.symbol, row.size, row.minSize};
}

std::optional<ToolWindowKind> toolWindowKind(std::string_view raw) { return fromRawValue<ToolWindowKind>(raw); }

} // namespace KestCore
