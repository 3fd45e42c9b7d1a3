/*
 * Keeps the list of finished jobs in memory behind one mutex and mirrors it to a file. A change
 * locks, edits the list and unlocks, and then save takes the lock again to encode and write. The
 * mutex is not recursive, so save and markUndone must be called without it, whereas cutToLimit
 * expects it to be held. Undo and retry work on a copy of the entry and ask the disk outside the
 * lock.
 */
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>
#include <cerrno>

namespace KestCore {

fs::path HistoryStore::defaultFile() { return Paths::applicationFolder() / "history.json"; }

HistoryStore::HistoryStore(fs::path file, std::int64_t limit, FileOps fileOps)
    : file_(std::move(file)), fileOps_(std::move(fileOps)), maxEntries_(std::max<std::int64_t>(limit, 1)) {
    // Items are only assigned once the whole tree has decoded, so a fault midway leaves the list
    // empty. The loaded list is not cut here; the next add or setLimit does that.
    const StoredFile::Opened opened =
        StoredFile::open(file_, "history.broken-", StoredFile::libraryLimits,
                         [&](const Json& tree) { items_ = HistoryFile::fromJson(tree); });
    readProblem_ = opened.problem;
    // It may hold a good history this run cannot see: never replace it.
    if (opened.state == StoredFile::Opened::State::held) writesFile_ = false;
}

bool HistoryStore::writesFile() const {
    std::lock_guard guard(lock_);
    return writesFile_;
}

std::string HistoryStore::readProblem() const {
    std::lock_guard guard(lock_);
    return readProblem_;
}

std::int64_t HistoryStore::limit() const {
    std::lock_guard guard(lock_);
    return maxEntries_;
}

void HistoryStore::setLimit(std::int64_t limit) {
    {
        std::lock_guard guard(lock_);
        maxEntries_ = std::max<std::int64_t>(limit, 1);
        cutToLimit();
    }
    save();
}

std::vector<HistoryEntry> HistoryStore::entries() const {
    std::lock_guard guard(lock_);
    return items_;
}

std::optional<HistoryEntry> HistoryStore::entry(const JobID& id) const {
    std::lock_guard guard(lock_);
    for (const auto& item : items_)
        if (item.id == id) return item;
    return std::nullopt;
}

void HistoryStore::add(HistoryEntry entry) {
    if (!isUUID(entry.id)) return;
    {
        std::lock_guard guard(lock_);
        // An entry with the same id goes first, so adding a job twice leaves one entry. The new
        // one is inserted at the front because cutToLimit drops from the back.
        std::erase_if(items_, [&](const HistoryEntry& item) { return item.id == entry.id; });
        items_.insert(items_.begin(), std::move(entry));
        cutToLimit();
    }
    save();
}

void HistoryStore::add(const JobSnapshot& snapshot) { add(HistoryEntry::recording(snapshot)); }

void HistoryStore::remove(const JobID& id) {
    {
        std::lock_guard guard(lock_);
        std::erase_if(items_, [&](const HistoryEntry& item) { return item.id == id; });
    }
    save();
}

void HistoryStore::clear() {
    {
        std::lock_guard guard(lock_);
        items_.clear();
    }
    save();
}

UndoResult HistoryStore::undo(const JobID& id) {
    UndoResult result;
    // A copy, so the loop can run without the lock while other threads change the list.
    std::optional<HistoryEntry> found = entry(id);
    if (!found) return result;
    bool marked = false;
    // The file system and the Trash are asked without the lock; each marking takes it alone.
    for (std::size_t i = 0; i < found->outputs.size(); ++i) {
        const OutputRecord& output = found->outputs[i];
        if (output.undone) continue;
        fs::path url = output.url();
        if (!SafeMove::exists(url)) {
            result.missing.push_back(url);
            // markUndone stands left of the || so that it runs even when marked is already true;
            // the other way round, the outputs after the first marked one would not be marked.
            marked = markUndone(id, i) || marked;
        } else if (!output.isUnchanged()) {
            result.changed.push_back(url);
        } else {
            try {
                fileOps_.trash(url);
            } catch (...) {
                result.failed.push_back(url);
                continue;
            }
            result.trashed.push_back(url);
            marked = markUndone(id, i) || marked;
        }
    }
    if (marked) save();
    return result;
}

std::optional<JobRequest> HistoryStore::retryRequest(const JobID& id, const Preset& preset) const {
    std::optional<HistoryEntry> found = entry(id);
    if (!found) return std::nullopt;
    std::vector<fs::path> files;
    for (const auto& input : found->failedInputs())
        if (SafeMove::exists(input)) files.push_back(input);
    // With no failed input left on disk there is no request at all, so the caller does not receive
    // one with an empty file list.
    if (files.empty()) return std::nullopt;
    JobRequest request;
    request.preset = preset;
    request.files = std::move(files);
    request.title = found->title;
    return request;
}

void HistoryStore::cutToLimit() {
    // The caller holds the lock. With a limit of 3 and 5 entries, resize drops the last two, which
    // are the oldest.
    if (static_cast<std::int64_t>(items_.size()) > maxEntries_) items_.resize(static_cast<std::size_t>(maxEntries_));
}

bool HistoryStore::markUndone(const JobID& id, std::size_t position) {
    std::lock_guard guard(lock_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const HistoryEntry& item) { return item.id == id; });
    // The entry may have been removed or replaced since undo copied it, so the id and the position
    // are both checked again.
    if (it == items_.end() || position >= it->outputs.size()) return false;
    it->outputs[position].undone = true;
    return true;
}

void HistoryStore::save() {
    // Held through the write, so the file always gets a state that was whole in memory.
    std::lock_guard guard(lock_);
    if (!writesFile_) return;
    std::string bytes;
    try {
        bytes = HistoryFile::encode(items_);
    } catch (const JsonError&) {
        // An entry that cannot be encoded stops the save before the file is touched, so the file
        // keeps its earlier content.
        return;
    }
    // The list in memory stays as it is; the next save that works writes it.
    try {
        FileIO::writeAtomically(file_, bytes);
    } catch (const std::exception&) {}
}

} // namespace KestCore
