#pragma once
// Every tool's view, announced to the launcher in one place. A new tool joins
// the table in ToolViews.cpp.

namespace Kestrand {

// Called once by the shell before any tool window can open; calling it again
// changes nothing.
void registerToolViews();

} // namespace Kestrand
