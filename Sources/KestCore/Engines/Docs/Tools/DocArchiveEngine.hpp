#pragma once
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Archives/ArchiveWriter.hpp"

#include <filesystem>

namespace KestCore {

// One file or folder per call: unpacks an archive into a folder, repacks it
// as another kind or a disk image, packs a folder, or recompresses a lone
// gz, bz2 or xz stream. Everything but unpacking into a folder is made in
// the work folder and only a finished result is placed on the output.
class DocArchiveEngine : public TableEngine {
public:
    // A library with an emptied slot stands for one that cannot write.
    explicit DocArchiveEngine(const DocLibArchive& library = DocLibArchive::linked());
    static const std::vector<ConversionEdge>& edgeList();

    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // Decodes one lone compressed stream into `output` (0644), with fixed
    // bounds: 16 GiB, or 250 times the input once 256 MiB are written.
    // Throws DocError, the cancellation error or FileError.
    static void decompressStream(const std::filesystem::path& input, const std::filesystem::path& output,
                                 const CancelToken& cancel);

private:
    DocLibArchive library_;
};

} // namespace KestCore
