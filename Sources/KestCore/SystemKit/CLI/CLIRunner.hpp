#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"
#include "KestCore/SystemKit/CLI/WatchTracker.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::CLIRunner {

// Key order of these lines is part of the format, so they are built in order.
using OrderedJson = nlohmann::ordered_json;

std::string version();

// The whole command line: never throws, returns the exit status.
std::int32_t run(const std::vector<std::string>& arguments, const std::shared_ptr<const CLIBackend>& backend,
                 CLIOutput& output);
std::int32_t execute(const CLICommand& command, const CLIBackend& backend, CLIOutput& output);
// One backend conversion with its lines; `rejected` inputs were refused before.
std::int32_t convert(const std::vector<fs::path>& files, const CLITarget& target, const CLIConvertOptions& options,
                     bool json, const CLIBackend& backend, CLIOutput& output, int rejected,
                     std::vector<fs::path>* producedOutputs = nullptr);
std::string describe(const std::exception& error);
// A refusal of the whole call: the message, or with `json` one "error" event
// line, with the path it concerns when there is one.
void refuse(CLIOutput& output, bool json, const std::string& message,
            const std::optional<fs::path>& file = std::nullopt);
// The --output folder, made before anything is converted, so that one that
// cannot serve is said once and plainly instead of after every file's work.
// The folders made for it that are still empty when this ends are removed.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    // Makes the folder with its parents; false, with the refusal written,
    // when it names something other than a folder or cannot be made or
    // written to. Nothing to do without --output.
    bool prepare(const CLIConvertOptions& options, bool json, CLIOutput& output);

private:
    std::vector<fs::path> made_; // outermost first
};

// How the watch loop waits between scans; tests replace the sleep.
struct WatchControl {
    CancelTokenRef cancel;       // stops the loop; made by watch when absent
    std::function<void()> sleep; // replaces the interval wait when set
};
std::int32_t watch(const fs::path& folder, const CLITarget& target, const CLIConvertOptions& options, bool json,
                   double interval, const CLIBackend& backend, CLIOutput& output, WatchControl control = {});

// Compact JSON, "/" unescaped, UTF-8 as is (invalid bytes replaced); "{}" when
// the value cannot be written.
std::string jsonString(const OrderedJson& value);
std::string jsonLine(const CLIProgressEvent& event);
std::string refusalLine(const std::string& message, const std::optional<fs::path>& file = std::nullopt);
std::string summaryLine(std::int64_t total, std::int64_t failed);
std::string installLine(const std::string& package, double fraction);
// Fractions to three decimals, halves away from zero; progress clamped to 0..1.
double roundedProgress(double fraction);

} // namespace KestCore::CLIRunner
