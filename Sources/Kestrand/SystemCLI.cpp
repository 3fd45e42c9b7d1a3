#include "Kestrand/SystemCLI.hpp"

#include "Kestrand/Kernel/KernelCLIBackend.hpp"

#include <mutex>

namespace Kestrand::SystemCLI {

using namespace KestCore;

namespace {

// The engine catalogue and its planner are built by the first command that
// asks for them: `--version` and `--help` never do, and were more than half
// of their own run.
class FirstUse final : public CLIBackend {
public:
    std::vector<CLIFileResult> convert(const std::vector<fs::path>& files, const CLITarget& target,
                                       const CLIConvertOptions& options, const CLIProgressHandler& progress,
                                       const CancelTokenRef& cancel) const override {
        return made().convert(files, target, options, progress, cancel);
    }
    std::vector<CLIFormatInfo> formats() const override { return made().formats(); }
    std::vector<CLIPresetInfo> presets() const override { return made().presets(); }
    std::vector<CLIEngineInfo> engines() const override { return made().engines(); }
    void install(const std::string& package, const CLIInstallProgressHandler& progress) const override {
        made().install(package, progress);
    }

private:
    const CLIBackend& made() const {
        std::call_once(once_, [this] { backend_ = KernelCLIBackend::standard(); });
        return *backend_;
    }
    mutable std::once_flag once_;
    mutable std::shared_ptr<const CLIBackend> backend_;
};

} // namespace

std::shared_ptr<const KestCore::CLIBackend> backend;

std::shared_ptr<const KestCore::CLIBackend> makeBackend() { return std::make_shared<FirstUse>(); }

} // namespace Kestrand::SystemCLI
