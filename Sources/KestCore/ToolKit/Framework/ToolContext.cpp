/*
 * Steps a tool window through its files and hands its completion one result. advance moves the
 * index and turns into finish after the last file; finish delivers and then closes the window,
 * whose close handling comes back through closed, which delivers only if the completion is still
 * there. Both fall back on the saved files, or on a cancel when there are none.
 */
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <utility>

namespace KestCore {

// Walks the window's files, not the answer's, which keeps the window's order and drops strangers:
// window a, b, c with files c, a, x gives a, c.
std::vector<fs::path> ToolResults::Options::filesOf(const std::vector<fs::path>& window) const {
    if (!files) return window;
    std::vector<fs::path> out;
    for (const auto& file : window)
        if (std::find(files->begin(), files->end(), file) != files->end()) out.push_back(file);
    return out;
}

bool ToolKey::isWindowKey() const {
    return keyCode == KeyCode::returnKey || keyCode == KeyCode::enter || keyCode == KeyCode::escape || has(control);
}

ToolContext::ToolContext(ToolWindowKind kind, std::vector<fs::path> files, std::optional<PresetOptions> initial,
                         ToolEnvironment environment, DiscardPrompt prompt)
    : kind(kind), files(std::move(files)), initial(std::move(initial)), environment(std::move(environment)),
      prompt_(std::move(prompt)) {}

void ToolContext::setIndex(int index) {
    if (index == index_) return;
    index_ = index;
    if (onIndexChange) onIndexChange();
}

std::optional<fs::path> ToolContext::current() const {
    if (index_ < 0 || static_cast<std::size_t>(index_) >= files.size()) return std::nullopt;
    return files[static_cast<std::size_t>(index_)];
}

std::string ToolContext::counter() const {
    if (files.size() < 2) return {};
    return std::to_string(index_ + 1) + " / " + std::to_string(files.size());
}

std::string ToolContext::saveTitle() const {
    const auto count = static_cast<int>(files.size());
    // With three files, indexes 0 and 1 give the save-and-next title and index 2 the plain one.
    return L10n::t(count > 1 && index_ < count - 1 ? "tool.saveAndNext" : "tool.save");
}

void ToolContext::advance() {
    if (static_cast<std::size_t>(index_) + 1 >= files.size()) return finish();
    setIndex(index_ + 1);
}

void ToolContext::deliver(const ToolResult& result) {
    // Taken out before the call: a finish or a close from inside the
    // completion finds nothing left to deliver.
    if (auto taken = std::exchange(completion, nullptr)) taken(result);
}

void ToolContext::finish(std::optional<ToolResult> result) {
    if (!result) {
        if (saved.empty()) result = ToolResults::Cancelled{};
        else result = ToolResults::Saved{saved};
    }
    deliver(*result);
    // Closing the window can lead back into finish; this stops a second close from inside the
    // first.
    if (closing_) return;
    if (auto handle = window.lock(); handle && handle->exists()) {
        closing_ = true;
        handle->close();
        closing_ = false;
    }
}

void ToolContext::closed() {
    if (!closeRan_) {
        // Set before the callback runs, so a nested closed cannot run it twice.
        closeRan_ = true;
        if (auto taken = std::exchange(onWindowClose, nullptr)) taken();
    }
    if (!completion) return;
    if (saved.empty()) deliver(ToolResults::Cancelled{});
    else deliver(ToolResults::Saved{saved});
}

bool ToolContext::confirmDiscard() {
    if (!hasUnsavedChanges || !hasUnsavedChanges()) return true;
    // With nobody to ask, the answer is no and the unsaved edits stay.
    if (!prompt_) return false;
    const auto file = current();
    const std::string name = file ? file->filename().string() : L10n::t("tool.discard.thisFile");
    return prompt_({L10n::t("tool.discard.message"), L10n::t("tool.discard.informative", name),
                    L10n::t("tool.discard.keep"), L10n::t("tool.discard.discard")});
}

} // namespace KestCore
