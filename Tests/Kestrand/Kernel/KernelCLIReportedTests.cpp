// test-label: speed
#include "Kestrand/Kernel/KernelCLIBackend.hpp"
#include "Support/TestSupport.hpp"

#include <map>
#include <type_traits>
#include <variant>

using namespace KestCore;
using Kestrand::KernelCLIBackend;

// Every publication passes all files of a job; each file's events come once
// per state and its progress steps are its own, whatever the others do.
TEST(CLIReported, EachFileIsToldAboutOnceAcrossPublications) {
    struct Step {
        int file;
        FileState state;
        double progress;
    };
    // The whole job is passed after each step, as the queue publishes it.
    const std::vector<Step> steps = {
        {0, FileState::running, 0.00}, {1, FileState::running, 0.00}, {0, FileState::running, 0.04},
        {1, FileState::running, 0.06}, {2, FileState::running, 0.10}, {0, FileState::done, 1.00},
        {1, FileState::failed, 0.06},  {2, FileState::running, 0.12}, {2, FileState::skipped, 1.00},
    };
    std::vector<FileSnapshot> files(3);
    for (int i = 0; i < 3; ++i) {
        files[i].id = i;
        files[i].input = "/in/" + std::to_string(i) + ".png";
    }
    KernelCLIBackend::Reported reported;
    std::map<std::string, std::vector<std::string>> told; // per input: its events in order
    auto handler = [&](const CLIProgressEvent& e) {
        std::visit(
            [&](const auto& event) {
                using T = std::decay_t<decltype(event)>;
                std::string text;
                if constexpr (std::is_same_v<T, CLIProgressEvent::Started>) text = "started";
                else if constexpr (std::is_same_v<T, CLIProgressEvent::Progress>)
                    text = "progress " + std::to_string(int(event.fraction * 100 + 0.5));
                else if constexpr (std::is_same_v<T, CLIProgressEvent::Finished>) text = "finished";
                else if constexpr (std::is_same_v<T, CLIProgressEvent::Failed>) text = "failed";
                else text = "skipped";
                told[event.file.string()].push_back(text);
            },
            e.value);
    };
    for (const Step& step : steps) {
        files[step.file].state = step.state;
        files[step.file].progress = step.progress;
        for (const auto& file : files) reported.emit(file, handler);
    }
    EXPECT_EQ(told["/in/0.png"], (std::vector<std::string>{"started", "progress 0", "finished"}));
    EXPECT_EQ(told["/in/1.png"], (std::vector<std::string>{"started", "progress 0", "progress 6", "failed"}));
    EXPECT_EQ(told["/in/2.png"], (std::vector<std::string>{"started", "progress 10", "skipped"}));
}
