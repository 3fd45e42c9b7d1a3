#include "Kestrand/SystemCLI.hpp"

#include "KestCore/Kernel/FormatRegistry.hpp"
#include "KestCore/SystemKit/L10n.hpp"

#include <algorithm>

namespace Kestrand::SystemCLI {

using namespace KestCore;

std::shared_ptr<const CLIBackend> backend;

namespace {

class InterimCLIBackend final : public CLIBackend {
public:
    std::vector<CLIFileResult> convert(const std::vector<fs::path>&, const CLITarget&, const CLIConvertOptions&,
                                       const CLIProgressHandler&, const CancelTokenRef&) const override {
        throw unavailable();
    }
    std::vector<CLIFormatInfo> formats() const override {
        std::vector<CLIFormatInfo> list;
        for (const auto& format : FormatRegistry::shared().formats())
            list.push_back({format.id.raw, std::string(FormatFamilies::raw(format.family)), false, false});
        std::stable_sort(list.begin(), list.end(), [](const CLIFormatInfo& a, const CLIFormatInfo& b) {
            return a.family != b.family ? a.family < b.family : a.id < b.id;
        });
        return list;
    }
    std::vector<CLIPresetInfo> presets() const override { throw unavailable(); }
    std::vector<CLIEngineInfo> engines() const override { throw unavailable(); }
    void install(const std::string&, const CLIInstallProgressHandler&) const override { throw unavailable(); }

private:
    static CLIBackendError unavailable() { return CLIBackendError::other(L10n::t("cli.err.noBackend")); }
};

} // namespace

std::shared_ptr<const CLIBackend> makeBackend() { return std::make_shared<InterimCLIBackend>(); }

} // namespace Kestrand::SystemCLI
