#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Engines/Docs/Tools/SheetPrintSettings.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace Kestrand {

class AppKernel;

// The services of the core that tool windows may use, as far as this machine
// offers them: sheets printed to PDF by the office suite and images enlarged
// by the Real-ESRGAN program. The two services block their caller and may run
// on any thread; each writes into a new UUID-named folder of its own under the
// cache folder, which the next start sweeps.
namespace ToolBridge {

namespace fs = std::filesystem;

inline constexpr const char* sheetFolder = KestCore::sheetPrintFolder;
inline constexpr const char* upscaleFolder = KestCore::UpscaleNative::scratchName;
inline constexpr const char* upscaleEngineID = "visual.upscale.esrgan";

// What the bridge reaches; standard() gives the real ones.
struct Services {
    fs::path cacheRoot; // ~/.cache/Kestrand
    std::function<KestCore::EngineStatus()> sheetStatus;
    std::function<KestCore::EngineStatus()> upscalerStatus;
    std::function<std::vector<fs::path>(const fs::path& input, const fs::path& output,
                                        const std::vector<KestCore::SheetPrintSettings>& settings, bool perSheet,
                                        const fs::path& work, KestCore::CancelToken& cancel)>
        exportPDF;
    std::function<std::vector<fs::path>(const KestCore::ConvertRequest& request,
                                        const KestCore::ProgressAction& progress, KestCore::CancelToken& cancel)>
        upscale;
    std::function<std::optional<KestCore::FormatID>(const fs::path& file)> formatOf;
};

// The office suite's sheet printing and the kernel's Real-ESRGAN engine.
Services standard(const AppKernel& kernel);
// The office suite's sheet printing alone, its folders under `cacheRoot`.
Services sheetPrinting(const fs::path& cacheRoot);

// The whole environment: the model list always (built-in first), each service
// only while it is available, no preset saving.
KestCore::ToolEnvironment environment(const Services& services);

// The first PDF written; WorkError without a source or without a PDF.
fs::path renderSheets(const Services& services, const KestCore::SheetPrintJob& job);

// The enlarged PNG; WorkError when the engine wrote nothing. The built-in and
// the engine's own model ids ask for the engine's default model.
fs::path upscaleWithESRGAN(const Services& services, const fs::path& input, const KestCore::UpscaleOptions& options,
                           const KestCore::ToolEnvironment::Progress& progress, KestCore::CancelToken& cancel);

// The work folders the services leave, for the start's sweep.
std::vector<fs::path> workRoots(const fs::path& cacheRoot);

} // namespace ToolBridge

} // namespace Kestrand
