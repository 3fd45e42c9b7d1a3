#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Kernel/Jobs/JobRecords.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// What the island's progress pill shows about one job; a desk job and a queue job read the same.
struct IslandActivity {
    std::string label;
    std::string filename;
    double progress = 0;
    bool finished = false;
    // The job ended without a full result, or it is stalled.
    bool warning = false;

    bool operator==(const IslandActivity&) const = default;

    // No files: the fallback; one: its name; more: "a.png 외 2개".
    static std::string fileCaption(const std::vector<fs::path>& files, std::string_view fallback);

    // The few fields of a desk job the island reads.
    struct DeskJob {
        bool done = false;
        double fraction = 0;
        bool hasOutput = false;
        std::string label;
        std::vector<fs::path> inputs;
        std::string recipeName;
    };

    static IslandActivity of(const DeskJob& job);
    static IslandActivity of(const Job& job);
    static IslandActivity of(const JobSnapshot& job);
};

} // namespace KestCore
