#pragma once
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

namespace KestCore::UpscaleNative {

inline constexpr const char* modelID = "native-lanczos";

// The built-in enlarger's entry, first in the upscale tool's model list; its
// texts in the current language.
UpscaleModel model();

} // namespace KestCore::UpscaleNative
