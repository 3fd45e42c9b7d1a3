#pragma once
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// The history as the windows see it: the store's entries, a search text and the
// summary of the last undo. It reaches the store only through its callbacks; subscribers
// hear of every change of entries, query or message. Main thread only.
class HistoryModel : public Observable {
public:
    // Callbacks unset and nothing loaded; for a model without a store.
    HistoryModel() = default;
    // The callbacks over the store (which must outlive the model), then entries = load().
    explicit HistoryModel(HistoryStore& store, std::function<void(const HistoryEntry&)> retry = {});

    std::function<std::vector<HistoryEntry>()> load;
    std::function<void(const JobID&)> removeEntry;
    std::function<void()> clearAll;
    std::function<std::optional<UndoResult>(const JobID&)> undo;
    // Runs the failed inputs of an entry again; unset while nothing can.
    std::function<void(const HistoryEntry&)> retry;

    const std::vector<HistoryEntry>& entries() const { return entries_; }
    void setEntries(std::vector<HistoryEntry> entries);
    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);

    // Positions in entries() of the entries that match query(), in order: every
    // blank-separated term is contained, without regard to case, in the title,
    // the preset name or the last path component of an input or an output.
    std::vector<std::size_t> filtered() const;

    // entries = load(); nothing when load is unset.
    void reload();
    void remove(const JobID& id);
    void clear();
    // Undoes one entry, says in message() what happened to its outputs, reloads.
    void performUndo(const JobID& id);
    // The message for one undo's result.
    static std::string undoMessage(const UndoResult& result);

private:
    std::vector<HistoryEntry> entries_;
    std::vector<std::string> searchTexts_; // folded, one per entry, made when the entries are set
    std::string query_;
    std::vector<std::string> terms_; // folded terms of query_
    std::optional<std::string> message_;
};

} // namespace KestCore
