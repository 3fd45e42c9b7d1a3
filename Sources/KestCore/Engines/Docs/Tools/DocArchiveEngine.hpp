#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <filesystem>

namespace KestCore {

// Unpacks archives and lone compressed streams into folders. Repacking,
// packing folders, recompression and disk images join once the write side
// is in; until then their edges are not offered.
class DocArchiveEngine : public ConversionEngine {
public:
    std::string id() const override { return "doc.archive"; }
    std::string name() const override { return "압축"; }
    std::vector<ConversionEdge> edges() const override;
    int maxParallel() const override { return 2; }
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // Decodes one lone compressed stream into `output` (0644), with fixed
    // bounds: 16 GiB, or 250 times the input once 256 MiB are written.
    // Throws DocError, the cancellation error or FileError.
    static void decompressStream(const std::filesystem::path& input, const std::filesystem::path& output,
                                 const CancelToken& cancel);
};

} // namespace KestCore
