/*
 * Works out the footer of a batch window from a file count, titles and a busy flag, and carries
 * out its close and skip. batchFooterInput takes the facts from a context, presentBatchFooter
 * turns them into texts and enabled states, and closeBatch and skipFile act on the context only
 * once confirmDiscard agrees.
 */
#include "KestCore/ToolKit/Framework/ToolBatchFooterState.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

namespace KestCore {

ToolBatchFooterState presentBatchFooter(const ToolBatchFooterInput& input) {
    ToolBatchFooterState state;
    state.closeTitle = L10n::t("common.close");
    state.closeTooltip = input.busy ? L10n::t("tool.footer.closeWhenSaved") : state.closeTitle + " (Esc)";
    state.closeEnabled = !input.busy;
    state.spinner = input.busy;
    state.skipShown = input.fileCount >= 2;
    state.skipTitle = L10n::t("tool.footer.skip");
    state.skipTooltip = L10n::t("tool.footer.skipHelp");
    state.skipEnabled = !input.busy;
    // Only absence is tested, so a tool's own title wins even when it is empty.
    state.primaryTitle = input.primaryTitle ? *input.primaryTitle : input.saveTitle;
    state.primaryTooltip = state.primaryTitle + " (\u23CE)";
    state.primaryEnabled = input.primaryEnabled && !input.busy;
    return state;
}

ToolBatchFooterInput batchFooterInput(const ToolContext& context, std::optional<std::string> primaryTitle,
                                      bool primaryEnabled, bool busy) {
    return {context.files.size(), context.saveTitle(), std::move(primaryTitle), primaryEnabled, busy};
}

void closeBatch(ToolContext& context) {
    if (context.confirmDiscard()) context.finish();
}

void skipFile(ToolContext& context) {
    if (context.confirmDiscard()) context.advance();
}

} // namespace KestCore
