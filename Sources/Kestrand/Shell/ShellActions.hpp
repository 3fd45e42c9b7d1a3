#pragma once
#include "KestCore/Kernel/Jobs/History.hpp"
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/Kernel/Watch/SettleTracker.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Kestrand::ShellActions {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;
using Completion = std::function<void(const KestCore::JobSnapshot&)>;

// What the retry and the watch hit reach; the application gives the kernel,
// the hub's cards and a password question. Main thread only.
struct Parts {
    std::function<KestCore::Library()> library;
    std::function<void(const std::string& presetID, const Files& files)> run;
    std::function<void(KestCore::JobRequest request, Completion completion)> submit;
    // "PDF" or "archive": the password typed, or nothing when the user declined.
    std::function<std::optional<std::string>(const std::string& what)> askPassword;
    std::function<void(const std::string& source, const std::string& message)> showFailure;
    // For the tool windows' results: the history, and a file's format.
    std::function<void(KestCore::HistoryEntry entry)> addHistory;
    std::function<std::optional<KestCore::FormatID>(const fs::path& file)> formatOf;
    // Opens the presets page of the settings on this preset.
    std::function<void(const KestCore::Preset& preset)> showPreset;
};

inline constexpr const char* pdfPassword = "PDF";
inline constexpr const char* archivePassword = "archive";

// Runs an entry's files again: its failed files where the preset works file by
// file, the lost passwords asked again. A password lives only in the request.
void retry(const KestCore::HistoryEntry& entry, const Parts& parts);

// After a watch job: moves each converted original away unless it changed (or
// went) since the job was submitted.
struct WatchCompletion {
    KestCore::WatchRule rule;
    std::vector<std::optional<KestCore::SettleTracker::Signature>> kept; // by file id
    std::function<void(const std::string& source, const std::string& message)> showFailure;
    void operator()(const KestCore::JobSnapshot& job) const;
};

// Converts a watch folder's settled files as its rule says.
void runWatch(const KestCore::WatchRule& rule, const Files& files, const Parts& parts);

// What a tool window of a preset ended with becomes: saved files go into the
// history, new options run as a conversion of the same files, or of those the
// options list.
void toolFinished(const KestCore::Preset& preset, const Files& files, const KestCore::ToolResult& result,
                  const Parts& parts);

// A history entry for the files a tool wrote that were not among its inputs;
// nothing when every one of them was (the tool saved over its input).
std::optional<KestCore::HistoryEntry> toolOutputsEntry(const KestCore::Preset& preset, const Files& inputs,
                                                       const Files& outputs);

// A menu entry's preset (the one it was made from, else its own id) opened
// for editing; false when the library no longer has it.
bool editPreset(const KestCore::MenuKit::MenuSlice& slice, const Parts& parts);

} // namespace Kestrand::ShellActions
