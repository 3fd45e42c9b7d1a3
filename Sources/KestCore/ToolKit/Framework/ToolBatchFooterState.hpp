#pragma once
// What the footer of a batch tool window shows, and what its close and skip
// buttons do, worked out without a display.
#include <cstddef>
#include <optional>
#include <string>

namespace KestCore {

class ToolContext;

struct ToolBatchFooterState {
    std::string closeTitle, closeTooltip;
    bool closeEnabled = true;
    bool spinner = false;
    bool skipShown = false;
    std::string skipTitle, skipTooltip;
    bool skipEnabled = true;
    std::string primaryTitle, primaryTooltip;
    bool primaryEnabled = true;
    bool operator==(const ToolBatchFooterState&) const = default;
};

struct ToolBatchFooterInput {
    std::size_t fileCount = 0;
    std::string saveTitle;                   // the context's, for its current file
    std::optional<std::string> primaryTitle; // the tool's own, when it has one
    bool primaryEnabled = true;
    bool busy = false;
};

ToolBatchFooterState presentBatchFooter(const ToolBatchFooterInput& input);
ToolBatchFooterInput batchFooterInput(const ToolContext& context, std::optional<std::string> primaryTitle,
                                      bool primaryEnabled, bool busy);

// Both ask before unsaved edits are lost; a refusal changes nothing.
void closeBatch(ToolContext& context);
void skipFile(ToolContext& context);

} // namespace KestCore
