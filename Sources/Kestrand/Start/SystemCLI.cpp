#include "Kestrand/Start/SystemCLI.hpp"

#include <mutex>

namespace Kestrand::SystemCLI {

using namespace KestCore;

namespace {

// The engine catalogue and its planner are built by the first command that
// asks for them: `--version` and `--help` never do, and were more than half
// of their own run.
class FirstUse final : public CLIBackend {
public:
    using Maker = std::shared_ptr<const CLIBackend> (*)();
    explicit FirstUse(Maker make) : make_(make) {}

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
        std::call_once(once_, [this] { backend_ = make_(); });
        return *backend_;
    }
    Maker make_;
    mutable std::once_flag once_;
    mutable std::shared_ptr<const CLIBackend> backend_;
};

} // namespace

std::shared_ptr<const KestCore::CLIBackend> backend;

std::shared_ptr<const KestCore::CLIBackend> onFirstUse(std::shared_ptr<const KestCore::CLIBackend> (*make)()) {
    return std::make_shared<FirstUse>(make);
}

} // namespace Kestrand::SystemCLI
