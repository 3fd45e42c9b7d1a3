/*
 * Holds what the rename window shows and tells its observers after a change to the plan, message,
 * failures or undo list. The preview rows are not stored: rows() runs the current plan over the
 * files, or over sample names while there are none. Assigning `files` sends no notice, so whoever
 * sets it must see to the refresh.
 */
#include "KestCore/ToolKit/Rename/RenameEditor.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"

#include <algorithm>

namespace KestCore {

std::vector<fs::path> RenameEditor::sampleFiles() {
    const fs::path folder = "/예시";
    return {folder / "IMG_2041 (2).HEIC", folder / "회의록 사본.docx", folder / "03 스크린샷 2026-11-27 오후 3.12.png",
            folder / "Vacation Photo [final].JPG"};
}

void RenameEditor::setPlan(RenamePlan plan) {
    plan_ = std::move(plan);
    notifyChanged();
}

void RenameEditor::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    notifyChanged();
}

void RenameEditor::setFailures(std::vector<std::string> failures) {
    failures_ = std::move(failures);
    notifyChanged();
}

void RenameEditor::setLastUndo(std::vector<RenameUndo> undo) {
    lastUndo_ = std::move(undo);
    notifyChanged();
}

std::vector<fs::path> RenameEditor::samples() const { return files.empty() ? sampleFiles() : files; }

std::vector<RenamePreviewRow> RenameEditor::rows() const {
    // The sample names stand for no real files, so the disk is not asked about them; with loaded
    // files the real check takes over.
    RenamePreview::Exists exists = [](const fs::path&) { return false; };
    if (!files.empty()) exists = SafeMove::exists;
    return RenamePreview::rows(samples(), plan_, std::nullopt, RenamePreview::modificationDate, exists);
}

void RenameEditor::addRule(RenameRule::Kind kind) {
    plan_.rules.push_back(RenameRule::make(kind));
    notifyChanged();
}

void RenameEditor::move(const std::string& id, int offset) {
    auto& rules = plan_.rules;
    auto found = std::find_if(rules.begin(), rules.end(), [&](const RenameRule& rule) { return rule.id == id; });
    if (found == rules.end()) return;
    const auto from = found - rules.begin();
    // With three rules, moving the last by +1 clamps back to index 2, and nothing is changed or
    // announced. Moving the first by +2 swaps it with the last and leaves the middle one in place.
    const auto to = std::clamp<std::ptrdiff_t>(from + offset, 0, static_cast<std::ptrdiff_t>(rules.size()) - 1);
    if (to == from) return;
    std::swap(rules[static_cast<size_t>(from)], rules[static_cast<size_t>(to)]);
    notifyChanged();
}

std::size_t RenameEditor::recover(const fs::path& journal) { return RenamePreview::recover(journal); }

} // namespace KestCore
