#pragma once
#include "KestCore/Kernel/Jobs/History.hpp"
#include "KestCore/Kernel/Output/OutputRule.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// What one undo did with each output, in the order of the entry's outputs.
struct UndoResult {
    std::vector<fs::path> trashed; // unchanged, now in the Trash
    std::vector<fs::path> changed; // edited since; left alone
    std::vector<fs::path> missing; // gone already
    std::vector<fs::path> failed;  // unchanged, but the Trash refused them

    bool operator==(const UndoResult&) const = default;
    bool isComplete() const { return failed.empty(); }
};

// The newest finished jobs, in memory and in the history file. Any thread may call it.
class HistoryStore {
public:
    // applicationFolder()/history.json
    static fs::path defaultFile();

    // Reads the file once (StoredFile::open); never fails and never writes it.
    // A file that cannot be read, is no regular file, passes
    // StoredFile::libraryLimits or does not decode is set aside as
    // "history.broken-<secs>.json" and the history starts empty; one that
    // cannot be set aside is left alone, and this store then never writes it.
    HistoryStore(fs::path file, std::int64_t limit, FileOps fileOps);
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const fs::path& file() const { return file_; }
    // False after a start that could not read the file; changes then stay in memory.
    bool writesFile() const;
    // What went wrong reading the file at the start; empty when nothing did.
    std::string readProblem() const;

    std::int64_t limit() const;
    // Below 1 counts as 1; drops the oldest entries beyond it and saves, also when nothing was dropped.
    void setLimit(std::int64_t limit);

    std::vector<HistoryEntry> entries() const;
    std::optional<HistoryEntry> entry(const JobID& id) const;

    // Puts the entry first, in place of any with the same id, and keeps the limit.
    // An entry whose id is not a UUID could never be read back and is not kept.
    void add(HistoryEntry entry);
    void add(const JobSnapshot& snapshot);
    // Saves also when nothing matched.
    void remove(const JobID& id);
    void clear();

    // Moves the entry's unchanged outputs to the Trash; an edited one is left
    // where it is and stays undoable, a refused one can be tried again later.
    // The file is written once, at the end, when any output was marked undone.
    UndoResult undo(const JobID& id);

    // The entry's failed inputs that still exist, run again with `preset`.
    std::optional<JobRequest> retryRequest(const JobID& id, const Preset& preset) const;

private:
    void cutToLimit();
    void save();
    // Marks one output undone, without saving; false when it no longer fits.
    bool markUndone(const JobID& id, std::size_t position);

    const fs::path file_;
    const FileOps fileOps_;
    mutable std::mutex lock_;
    std::vector<HistoryEntry> items_;
    std::int64_t maxEntries_ = 1;
    bool writesFile_ = true;
    std::string readProblem_;
};

} // namespace KestCore
