#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <string>

// The engines that convert through the image layer (vips and the libraries
// under it). The test programs link it; the application opens it as a module
// at the first conversion that needs it, so that its start loads none of it.
namespace KestCore::ImageModule {

// The module's file, beside the executable.
inline constexpr const char* fileName = "kestrand-image.so";
// Its one entry: const ConversionEngine* (const char* id), null for an id it lacks.
inline constexpr const char* entryName = "kestrand_image_engine";

// The engine of that id (ImageEngine::engineID, WebPImageEngine::engineID, PdfEngine::engineID,
// TraceEngine::engineID, VectorEngine::engineID or another engine the module holds).
// Fails with UserError when the module cannot be opened.
const ConversionEngine& engine(const std::string& id);

// Opens the module now, for a run about to need it; nothing where the module
// is linked in. Fails with UserError when the module cannot be opened.
void prepare();

// The run of a visual batch (VisualBatch.hpp) as the module does it.
using BatchRun = std::vector<std::filesystem::path> (*)(const std::vector<std::filesystem::path>& inputs,
                                                        const std::filesystem::path& output,
                                                        const PresetOptions& options, const std::filesystem::path& work,
                                                        const ProgressAction& progress, CancelToken& cancel);
// Its second entry: BatchRun (int kind, the BatchKind), null for a kind it lacks.
inline constexpr const char* batchEntryName = "kestrand_image_batch";
// Fails with UserError when the module cannot be opened.
BatchRun batchRun(BatchKind kind);

} // namespace KestCore::ImageModule
