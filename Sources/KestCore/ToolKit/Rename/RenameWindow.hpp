#pragma once
// What the rename window shows and does over its editor, without widgets:
// the counts, the titles, when the rename may run, and the rename and undo
// with the file list brought up to date.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Rename/RenameEditor.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace KestCore::RenameWindow {

struct Counts {
    std::size_t changed = 0;   // a new name and no conflict: what a rename touches
    std::size_t conflicts = 0;
    bool operator==(const Counts&) const = default;
};
Counts counts(const std::vector<RenamePreviewRow>& rows);

// A regex rule whose pattern does not compile, switched on or not.
bool brokenRegex(const RenamePlan& plan);
bool canRename(const Counts& counts, const RenamePlan& plan);

std::string headerName(std::size_t files);
std::string headerDetail(std::size_t files);
std::string renameTitle(const Counts& counts);

// Renames the editor's rows now; the message, failures, undo list and files follow.
void renameNow(RenameEditor& editor, const RenameMover& mover = {});
// Moves the last rename back; the undo list is emptied unless nothing could move.
void undoRename(RenameEditor& editor, const RenameMover& mover = {});
// The result "닫기" ends with: the files as they are now after a rename, else cancelled.
ToolResult closing(const RenameEditor& editor);
// The message after recovering `count` files, none for zero.
std::optional<std::string> recoveredMessage(std::size_t count);

} // namespace KestCore::RenameWindow
