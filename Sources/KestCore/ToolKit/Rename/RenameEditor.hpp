#pragma once
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Rename/RenamePlan.hpp"
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// The rename window's model; main thread only. The plan, the last message,
// the failures and the undo list are published; the files are not.
class RenameEditor : public Observable {
public:
    // Four names that do not exist, to try a plan before any file is loaded.
    static std::vector<fs::path> sampleFiles();

    const RenamePlan& plan() const { return plan_; }
    void setPlan(RenamePlan plan);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    const std::vector<std::string>& failures() const { return failures_; }
    void setFailures(std::vector<std::string> failures);
    const std::vector<RenameUndo>& lastUndo() const { return lastUndo_; }
    void setLastUndo(std::vector<RenameUndo> undo);

    std::vector<fs::path> files;

    // `files`, or the samples while there are none.
    std::vector<fs::path> samples() const;
    // Computed anew on every call, each file dated by its modification time.
    std::vector<RenamePreviewRow> rows() const;
    void addRule(RenameRule::Kind kind);
    // Swaps the rule with its neighbour `offset` places away, kept within the list.
    void move(const std::string& id, int offset);
    // Brings back what a crashed rename left hidden; run when the window opens.
    std::size_t recover(const fs::path& journal = RenamePreview::journalPath());

private:
    RenamePlan plan_;
    std::optional<std::string> message_;
    std::vector<std::string> failures_;
    std::vector<RenameUndo> lastUndo_;
};

} // namespace KestCore
