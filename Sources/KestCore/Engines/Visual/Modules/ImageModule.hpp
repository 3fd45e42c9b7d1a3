#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <string>

// The engines that convert through the image layer (vips and the libraries
// under it). The test programs link it; the application opens it as a module
// at the first conversion that needs it, so that its start loads none of it.
namespace KestCore::ImageModule {

// Its one entry (ModuleEntries::imageEngine): const ConversionEngine* (const char* id), null for an id it lacks.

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
// Its second entry (ModuleEntries::imageBatch): BatchRun (int kind, the BatchKind), null for a kind it lacks.
// Fails with UserError when the module cannot be opened.
BatchRun batchRun(BatchKind kind);

} // namespace KestCore::ImageModule
