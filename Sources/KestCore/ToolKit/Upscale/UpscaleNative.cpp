#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace KestCore::UpscaleNative {

UpscaleModel model() {
    return {modelID, L10n::t("tool.upscale.native.name"), L10n::t("tool.upscale.native.detail"), true, {2, 3, 4}};
}

} // namespace KestCore::UpscaleNative
