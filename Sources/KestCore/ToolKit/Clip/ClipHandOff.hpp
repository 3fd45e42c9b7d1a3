#pragma once
// What the clip editor window ends with when it hands the edit to the job queue.
#include "KestCore/Kernel/Options/MediaOptions.hpp"
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

namespace KestCore::ClipHandOff {

// The edit's media options. In ringtone mode the parts keep only the ring's range of the
// output (the media engine reads parts in source seconds and would ignore a ringtone start),
// so no ringtone start is set and the ringtone question is off.
MediaOptions media(const ClipEditor& editor);

// The window's result: the context's initial options (empty ones without) with their media
// replaced by `media(editor)`, every other family as it was, listing only the editor's open
// file so the job leaves the window's other files alone.
ToolResult result(const ClipEditor& editor, const ToolContext& context);

} // namespace KestCore::ClipHandOff
