#pragma once
// The one way the application opens tool windows and option dialogs. Keeps
// every window it opened alive until it closes and holds the services handed
// to tools. Main thread only.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace Kestrand {

class ToolWindowController;

namespace ToolLauncher {

using Completion = std::function<void(const KestCore::ToolResult& result)>;
// Makes a tool's view for a window's context; the window takes the widget.
using ViewFactory = std::function<QWidget*(const std::shared_ptr<KestCore::ToolContext>& context)>;

// The services every window gets unless its opener names others. The kernel's
// tool bridge replaces it wholesale.
KestCore::ToolEnvironment& environment();

// The windows opened here and not yet closed.
const std::map<const ToolWindowController*, ToolWindowController*>& live();

// A tool announces its view; kinds without one show a placeholder.
void registerView(KestCore::ToolWindowKind kind, ViewFactory factory);
QWidget* content(const std::shared_ptr<KestCore::ToolContext>& context);

// A new window every call. Without files (other than for renaming) nothing
// opens: the completion hears `cancelled` at once and the answer is null.
// `prepare` sees the context before the view is made (a crop sink goes in there).
ToolWindowController* open(KestCore::ToolWindowKind kind, std::vector<KestCore::fs::path> files,
                           std::optional<KestCore::PresetOptions> initial,
                           std::optional<KestCore::ToolEnvironment> environment, Completion completion,
                           const std::function<void(KestCore::ToolContext& context)>& prepare = {});
// For a preset's tool, with the shared services.
void open(KestCore::ToolKind tool, std::vector<KestCore::fs::path> files,
          std::optional<KestCore::PresetOptions> initial, Completion completion);

// The discard question as a warning box over `window`: true for "버리기".
bool askDiscard(QWidget* window, const KestCore::DiscardQuestion& question);

} // namespace ToolLauncher

} // namespace Kestrand
