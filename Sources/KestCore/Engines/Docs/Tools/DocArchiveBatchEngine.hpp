#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Archives/ArchiveWriter.hpp"

namespace KestCore {

// Packs many files and folders into one archive or disk image; the output's
// extension chooses the kind (".tar.gz" is a gzip tar). Each input becomes
// one top-level entry, its name made unique without regard to letter case.
class DocArchiveBatchEngine : public BatchEngine {
public:
    // A library with an emptied slot stands for one that cannot write.
    explicit DocArchiveBatchEngine(const DocLibArchive& library = DocLibArchive::linked());

    BatchKind kind() const override { return BatchKind::archive; }
    std::set<FormatID> accepts() const override { return {}; }
    EngineStatus status() const override;
    std::vector<std::filesystem::path> run(const std::vector<std::filesystem::path>& inputs,
                                           const std::filesystem::path& output, const PresetOptions& options,
                                           const std::filesystem::path& work, const ProgressAction& progress,
                                           CancelToken& cancel) const override;
    // Names the links and special files it left out of the folders.
    std::vector<std::filesystem::path> runNoting(const std::vector<std::filesystem::path>& inputs,
                                                 const std::filesystem::path& output, const PresetOptions& options,
                                                 const std::filesystem::path& work, const ProgressAction& progress,
                                                 CancelToken& cancel, std::vector<std::string>& notes) const override;

private:
    DocLibArchive library_;
};

} // namespace KestCore
