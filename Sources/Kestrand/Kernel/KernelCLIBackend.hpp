#pragma once
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Kestrand {

// The command line's conversions, run with the program's own engines, presets,
// job queue and output rules, without the application kernel or any window.
// Keeps nothing between calls.
class KernelCLIBackend final : public KestCore::CLIBackend {
public:
    KernelCLIBackend(std::shared_ptr<const KestCore::EngineRegistry> registry, std::filesystem::path libraryFile);

    // The standard engine catalogue and the user's library file.
    static std::shared_ptr<const KernelCLIBackend> standard();

    std::vector<KestCore::CLIFileResult> convert(const std::vector<std::filesystem::path>& files,
                                                 const KestCore::CLITarget& target,
                                                 const KestCore::CLIConvertOptions& options,
                                                 const KestCore::CLIProgressHandler& progress,
                                                 const KestCore::CancelTokenRef& cancel) const override;
    std::vector<KestCore::CLIFormatInfo> formats() const override;
    std::vector<KestCore::CLIPresetInfo> presets() const override;
    std::vector<KestCore::CLIEngineInfo> engines() const override;
    void install(const std::string& package, const KestCore::CLIInstallProgressHandler& progress) const override;

    // Lays the command-line options over a preset.
    static void apply(const KestCore::CLIConvertOptions& options, KestCore::Preset& preset);
    // The files to convert: named files, folders walked when recursive (or
    // kept whole with `wholeFolders`), then the include filter. A folder that
    // cannot be read is left out and named in `unreadable`; the rest of the
    // walk goes on.
    struct Expansion {
        struct File {
            std::filesystem::path path;
            bool found = false; // came from a folder walk rather than being named
        };
        std::vector<File> files;
        std::vector<std::pair<std::filesystem::path, int>> unreadable; // with the errno
    };
    static Expansion expand(const std::vector<std::filesystem::path>& inputs,
                            const KestCore::CLIConvertOptions& options, bool wholeFolders = false);
    // The conversion preset made for a bare format target.
    static KestCore::Preset formatPreset(const KestCore::FormatID& format);

    // Sends each file's events once per state, however often the queue publishes.
    class Reported {
    public:
        void emit(const KestCore::FileSnapshot& file, const KestCore::CLIProgressHandler& progress);

    private:
        // By the file's index in its job, so a look-up does not grow with the batch.
        struct Seen {
            bool started = false;
            bool finished = false;
            std::optional<double> progress;
        };
        std::mutex lock_;
        std::vector<Seen> seen_;
    };

private:
    std::shared_ptr<const KestCore::EngineRegistry> registry_;
    std::filesystem::path libraryFile_;
};

} // namespace Kestrand
