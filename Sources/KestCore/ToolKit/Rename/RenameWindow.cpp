/*
 * Carries out the rename window's actions on a RenameEditor and derives the texts and button
 * states that depend on its rows. A rename takes the editor's rows, drops those in folders that
 * refuse writing and hands the rest to RenamePreview::perform. The undo list that comes back
 * updates the editor's file paths and is stored for undoRename, which runs it through
 * RenamePreview::revert. That stored list also decides what closing reports.
 */
#include "KestCore/ToolKit/Rename/RenameWindow.hpp"

#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <map>

namespace KestCore::RenameWindow {

using L10n::t;

namespace {

// Each file found in `moved` (compared in their normal form) takes its new place.
void remap(RenameEditor& editor, const std::map<fs::path, fs::path>& moved) {
    // Each file is looked up once in the finished map, so a swap works: with a to b and b to a,
    // neither path is moved twice. Files not in the map keep their path.
    for (auto& file : editor.files)
        if (const auto found = moved.find(file.lexically_normal()); found != moved.end()) file = found->second;
}

} // namespace

Counts counts(const std::vector<RenamePreviewRow>& rows) {
    Counts made;
    for (const auto& row : rows) {
        // A conflict outranks a changed name, so a row is never counted twice: of five rows with
        // two conflicts and one unchanged name, changed is 2.
        if (row.conflict) ++made.conflicts;
        else if (row.new_ != row.old) ++made.changed;
    }
    return made;
}

bool brokenRegex(const RenamePlan& plan) {
    // An empty pattern is passed over, so a regex rule just added does not block the rename.
    for (const auto& rule : plan.rules)
        if (rule.kind == RenameRule::Kind::regex && !rule.find.empty() && !Regex::compile(rule.find)) return true;
    return false;
}

// Conflicts do not block the rename, since perform skips those rows.
bool canRename(const Counts& made, const RenamePlan& plan) { return made.changed > 0 && !brokenRegex(plan); }

std::string headerName(std::size_t files) {
    return files ? t("tool.rename.files", std::to_string(files)) : t("tool.rename.workbench");
}

std::string headerDetail(std::size_t files) { return files ? std::string() : t("tool.rename.workbenchDetail"); }

std::string renameTitle(const Counts& made) {
    return made.changed ? t("tool.rename.renameCount", std::to_string(made.changed)) : t("tool.rename.rename");
}

void renameNow(RenameEditor& editor, const RenameMover& mover) {
    // A folder that takes no new names is named once, before anything moves there.
    std::vector<RenamePreviewRow> rows = editor.rows();
    std::map<fs::path, std::string> closed;
    std::vector<std::string> refused;
    std::erase_if(rows, [&](const RenamePreviewRow& row) {
        if (row.conflict || row.new_ == row.old) return false;
        const fs::path folder = row.url.parent_path();
        // Rows of one folder share one check; an empty text means the folder can be written to.
        auto [at, added] = closed.try_emplace(folder);
        if (added) {
            try {
                ToolImageIO::requireWritable(folder);
            } catch (const ToolError& error) {
                at->second = error.what();
            }
        }
        if (at->second.empty()) return false;
        refused.push_back(row.old + ": " + at->second);
        return true;
    });
    if (!refused.empty() && RenameWindow::counts(rows).changed == 0) {
        std::string message;
        // One line per closed folder, however many of its files were refused; the failure list
        // names each file.
        for (const auto& [folder, why] : closed)
            if (!why.empty()) message += (message.empty() ? "" : "\n") + why;
        editor.setFailures(refused);
        editor.setMessage(message);
        return;
    }
    RenameResult result = RenamePreview::perform(rows, mover);
    result.failed.insert(result.failed.begin(), refused.begin(), refused.end());
    if (!result.refused.empty()) {
        // Nothing moved: the last rename's undo still stands.
        refused.push_back(result.refused);
        editor.setFailures(refused);
        editor.setMessage(result.refused);
        return;
    }
    std::map<fs::path, fs::path> moved;
    // Undo entries point backwards, so `to` is the old path and serves as the key here.
    for (const auto& entry : result.undo) moved[entry.to.lexically_normal()] = entry.from;
    remap(editor, moved);
    editor.setLastUndo(result.undo);
    editor.setFailures(result.failed);
    editor.setMessage(result.failed.empty()
                          ? t("tool.rename.done", std::to_string(result.done.size()))
                          : t("tool.rename.partly", std::to_string(result.done.size()),
                              std::to_string(result.failed.size())));
    editor.setPlan(editor.plan());
}

void undoRename(RenameEditor& editor, const RenameMover& mover) {
    std::string refused;
    const auto failed = RenamePreview::revert(editor.lastUndo(), mover, &refused);
    // Must be tested before `failed`: a refused revert also returns an empty list, which would
    // read as full success.
    if (!refused.empty()) {
        // Nothing moved back: the undo is kept for another try.
        editor.setFailures({refused});
        editor.setMessage(refused);
        return;
    }
    std::map<fs::path, fs::path> moved;
    for (const auto& entry : editor.lastUndo()) moved[entry.from.lexically_normal()] = entry.to;
    remap(editor, moved);
    editor.setLastUndo({});
    editor.setFailures(failed);
    editor.setMessage(failed.empty() ? t("tool.rename.undone")
                                     : t("tool.rename.undoFailed", std::to_string(failed.size())));
    editor.setPlan(editor.plan());
}

ToolResult closing(const RenameEditor& editor) {
    // An empty undo list means no rename stands, also after an undo.
    if (editor.lastUndo().empty()) return ToolResults::Cancelled{};
    return ToolResults::Saved{editor.files};
}

std::optional<std::string> recoveredMessage(std::size_t count) {
    if (!count) return std::nullopt;
    return t("tool.rename.recovered", std::to_string(count));
}

} // namespace KestCore::RenameWindow
