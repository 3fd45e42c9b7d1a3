// kest-kernel: the application kernel without windows, for developers and tests. Not installed.
//   kest-kernel faces FILE...                       the cursor menu's two faces for each file, then all
//   kest-kernel run PRESET FILE... [--answer KIND=keep|cancel]... [--folder DIR|--no-folder]
// `run` answers every question window itself ("ask KIND files=N" is printed for each; the
// answer keeps the options, or cancels where --answer says so) and every folder question with
// DIR, or with nothing for --no-folder. It prints each job update whose state changed, then
// the new history entry.
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace KestCore;
using Kestrand::AppKernel;
namespace fs = std::filesystem;

namespace {

// Each line is flushed at once, so a test reading through a pipe sees it when it happens, not when
// a buffer fills.
void print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Writes one slice and, by recursion, its children four spaces deeper. A disabled slice with a
// caption reads `id "Label" [caption] disabled: reason`; without a recorded reason nothing follows
// the colon.
void printSlice(const MenuKit::MenuSlice& slice, const std::string& indent) {
    std::string line = indent + slice.id + " \"" + slice.label + "\"";
    if (slice.caption) line += " [" + *slice.caption + "]";
    line += slice.enabled ? " enabled" : " disabled: " + slice.disabledReason.value_or("");
    print(line);
    if (slice.children)
        for (const auto& child : *slice.children) printSlice(child, indent + "    ");
}

int usage() {
    std::fputs("usage: kest-kernel faces FILE...\n"
               "       kest-kernel run PRESET FILE... [--answer KIND=keep|cancel]... [--folder DIR|--no-folder]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Both sub-commands need at least one word after their name, so a bare `faces` or `run` is
    // refused before the kernel is built. `run PRESET` without files passes.
    if (args.size() < 2) return usage();
    RecipeSetup::install();
    LegacyEngines::connect();
    // The same queue object is installed as the process's main queue and handed to the kernel's
    // parts. It is a manual one: its work runs on this thread, when the code below calls
    // runPending.
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::install(main);
    std::shared_ptr<AppKernel> kernel = AppKernel::create(AppKernel::standardParts(main));

    if (args[0] == "faces") {
        std::vector<fs::path> files;
        for (auto it = args.begin() + 1; it != args.end(); ++it) files.push_back(fs::absolute(*it));
        const auto show = [&](const std::vector<fs::path>& chosen, const std::string& title) {
            const MenuKit::MenuFaces faces = kernel->menuFaces(chosen);
            print(title);
            print("  front:");
            for (const auto& slice : faces.front) printSlice(slice, "    ");
            print("  back:");
            for (const auto& slice : faces.back) printSlice(slice, "    ");
        };
        // Each file's own menu, then the menu for all of them together.
        for (const auto& file : files) show({file}, file.filename().string() + ":");
        if (files.size() > 1) show(files, "all " + std::to_string(files.size()) + ":");
        kernel->shutdown();
        return 0;
    }
    if (args[0] != "run") return usage();

    const std::string presetID = args[1];
    std::vector<fs::path> files;
    std::map<std::string, std::string> answers;
    // Stays empty without --folder, which answers a folder question just as --no-folder does. The
    // later of the two options on the command line wins.
    std::optional<fs::path> folder;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--answer" && i + 1 < args.size()) {
            const std::string& pair = args[++i];
            // Splits at the first equals sign. Only the exact value `cancel` cancels later on;
            // `keep` or other text keeps the options.
            const auto equals = pair.find('=');
            if (equals == std::string::npos) return usage();
            answers[pair.substr(0, equals)] = pair.substr(equals + 1);
        } else if (args[i] == "--folder" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == "--no-folder") {
            folder.reset();
        } else {
            files.push_back(fs::absolute(args[i]));
        }
    }

    // Set by the handlers when a question is cancelled or a tool would open, so that the wait loop
    // stops without waiting for `done`.
    bool ended = false;
    kernel->askTool = [&](ToolWindowKind kind, const std::vector<fs::path>& asked, const PresetOptions& options,
                          const std::string&, std::function<void(const ToolResult&)> reply) {
        const std::string name(rawValue(kind));
        print("ask " + name + " files=" + std::to_string(asked.size()));
        // A kind without an --answer yields an empty string here, which is not `cancel`, so its
        // options are kept.
        if (answers[name] == "cancel") {
            ended = true;
            reply(ToolResults::Cancelled{});
        } else if (kind == ToolWindowKind::mergeOrder) {
            // A merge keeps the order in which the files were asked about.
            reply(ToolResults::Ordered{asked, options});
        } else {
            reply(ToolResults::Options{options});
        }
    };
    kernel->askFolder = [&](const Preset& preset, auto reply) {
        print("folder " + preset.id + (folder ? " -> " + folder->string() : " cancelled"));
        if (!folder) ended = true;
        reply(folder);
    };
    kernel->openTool = [&](const Preset& preset, const std::vector<fs::path>& toolFiles) {
        print("tool " + preset.id + " files=" + std::to_string(toolFiles.size()));
        ended = true;
    };
    // Each state of each job once, however often the queue publishes it.
    std::set<std::pair<std::string, JobState>> told;
    kernel->onJobUpdate = [&](const JobSnapshot& job) {
        if (!told.insert({job.id, job.state}).second) return;
        print("job " + job.presetID + " " + std::string(rawValue(job.state)) +
              " outputs=" + std::to_string(job.outputs().size()));
    };
    std::optional<JobSnapshot> done;
    // An empty id is not yet a refusal, so `kernel->pending()` also decides below whether waiting
    // makes sense. The handlers are set before this call, so a question raised from within it
    // already finds its answer.
    const std::optional<JobID> id =
        kernel->run(presetID, files, std::nullopt, [&](const JobSnapshot& job) { done = job; });
    print(id ? "submitted" : "not submitted at once");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // Without a job on its way, nothing more can happen.
    while (!done && !ended && (id || kernel->pending() > 0) && std::chrono::steady_clock::now() < deadline) {
        // Waits at most half a second at a time, so that the loop looks at the deadline and its
        // other conditions again even when nothing is posted.
        main->waitForPending(1, Seconds(0.5));
        main->runPending();
    }
    // Runs what was posted while the loop was ending, so that its lines come out before the
    // history.
    main->runPending();
    int status = 0;
    if (done) {
        if (std::optional<HistoryEntry> entry = kernel->history()->entry(done->id)) {
            print("history " + entry->presetID + " " + std::string(rawValue(entry->outcome)) +
                  " outputs=" + std::to_string(entry->outputs.size()));
            for (const auto& output : entry->outputs) print("  " + output.path);
            for (const auto& failure : entry->failures) print("  failed: " + failure.message);
        } else {
            print("history none");
        }
        // Only a completed job gives 0; one that ended in another state gives 1. A cancelled
        // question or an opened tool leaves the status at 0.
        status = done->state == JobState::completed ? 0 : 1;
    } else if (!ended && kernel->pending() == 0 && !id) {
        print("nothing ran");
    }
    // Called while the locals the handlers refer to still exist: they are declared after `kernel`
    // and so are destroyed before it.
    kernel->shutdown();
    return status;
}
