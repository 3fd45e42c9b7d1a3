#pragma once
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::ExternalTools {

namespace fs = std::filesystem;

// Where the quick-action path finds a program, or absent. Our own
// replacements come first, then Engines, then the fixed folders; "soffice"
// is taken only from Engines or the office suite's own folder.
std::optional<fs::path> executable(const std::string& name, const ProgramLocator& locator = ProgramLocator());

struct Limits {
    Milliseconds deadline{900'000};
    Milliseconds pollInterval{50}; // how often the cancellation query is asked
    Milliseconds grace{500};
};

// One found program of a recipe's tool step, ready to be started any number
// of times in the run's staging folder.
struct ToolLaunch {
    fs::path program;
    fs::path workFolder;
    std::string tool; // the recipe's tool text, used in the failure message
    std::function<bool()> cancelled;
    CancelToken* token = nullptr; // optional; wakes the launch at once
    Limits limits;
    // Set on top of our own environment for every start.
    std::vector<std::pair<std::string, std::string>> environment;

    // Returns when the program ended with status 0. Standard output goes to
    // `standardOutput` (made empty first) or is discarded; standard error is
    // discarded. Throws WorkError, CancelledError, or ProcessStartError.
    void run(const std::vector<std::string>& arguments,
             const std::optional<fs::path>& standardOutput = std::nullopt) const;
};

} // namespace KestCore::ExternalTools
