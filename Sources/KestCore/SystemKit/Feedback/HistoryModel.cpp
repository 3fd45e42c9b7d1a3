/*
 * Keeps a copy of the history entries and, parallel to it, one folded search text per entry, so
 * that filtering only looks for substrings. A query is split and folded when it is set, and
 * filtered() compares the two. Removing, clearing and undoing go out through the callbacks, then
 * reload() replaces the whole copy and tells the subscribers.
 */
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore {

namespace {

// The same fold on both sides, so that decomposed names match composed queries.
std::string searchKey(std::string_view text) { return Unicode::foldCase(Unicode::nfc(text)); }

// Trailing slashes are dropped first, so "/a/b/" gives "b"; "/" stays as it is, and a path without
// a slash is returned whole.
std::string lastComponent(const std::string& path) {
    std::string_view view(path);
    while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
    std::size_t slash = view.rfind('/');
    return std::string(slash == std::string_view::npos || view.size() == 1 ? view : view.substr(slash + 1));
}

// The blanks between the parts keep a term, which never contains one, from matching across two of
// them.
std::string searchText(const HistoryEntry& entry) {
    std::string text = entry.title + " " + entry.presetName;
    for (const auto& input : entry.inputs) text += " " + lastComponent(input);
    for (const auto& output : entry.outputs) text += " " + lastComponent(output.path);
    return searchKey(text);
}

} // namespace

HistoryModel::HistoryModel(HistoryStore& store, std::function<void(const HistoryEntry&)> retry)
    : load([&store] { return store.entries(); }), removeEntry([&store](const JobID& id) { store.remove(id); }),
      clearAll([&store] { store.clear(); }),
      undo([&store](const JobID& id) -> std::optional<UndoResult> { return store.undo(id); }),
      retry(std::move(retry)) {
    reload();
}

void HistoryModel::setEntries(std::vector<HistoryEntry> entries) {
    entries_ = std::move(entries);
    // Rebuilt before anyone is notified: filtered() uses one index for both vectors without
    // checking it.
    searchTexts_.clear();
    searchTexts_.reserve(entries_.size());
    for (const auto& entry : entries_) searchTexts_.push_back(searchText(entry));
    notifyChanged();
}

void HistoryModel::setQuery(std::string query) {
    query_ = std::move(query);
    terms_.clear();
    // Only U+0020 separates terms; other white space belongs to a term.
    std::string_view rest(query_);
    while (!rest.empty()) {
        std::size_t blank = rest.find(' ');
        std::string_view term = rest.substr(0, blank);
        // Blanks in a row or at the ends give empty terms, which are skipped: "Foo  bar" becomes
        // "foo" and "bar".
        if (!term.empty()) terms_.push_back(searchKey(term));
        // Must come before the step below: npos + 1 wraps to 0, nothing would be removed and the
        // loop would not end.
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    notifyChanged();
}

void HistoryModel::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    notifyChanged();
}

std::vector<std::size_t> HistoryModel::filtered() const {
    std::vector<std::size_t> out;
    out.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string& text = searchTexts_[i];
        // Without terms this holds for every entry, so an empty query lists them all.
        if (std::all_of(terms_.begin(), terms_.end(),
                        [&](const std::string& term) { return text.find(term) != std::string::npos; }))
            out.push_back(i);
    }
    return out;
}

void HistoryModel::reload() {
    // With load unset the entries stay and nobody is notified, also after remove() and clear().
    if (load) setEntries(load());
}

void HistoryModel::remove(const JobID& id) {
    if (removeEntry) removeEntry(id);
    reload();
}

void HistoryModel::clear() {
    if (clearAll) clearAll();
    reload();
}

std::string HistoryModel::undoMessage(const UndoResult& result) {
    std::vector<std::string> parts;
    auto count = [](const std::vector<fs::path>& files) { return static_cast<int>(files.size()); };
    if (!result.trashed.empty()) parts.push_back(L10n::t("history.undo.done", count(result.trashed)));
    if (!result.changed.empty()) parts.push_back(L10n::t("history.undo.changed", count(result.changed)));
    if (!result.missing.empty()) parts.push_back(L10n::t("history.undo.missing", count(result.missing)));
    if (!result.failed.empty()) {
        std::string names;
        // Only failed files are named; the other groups give just their count.
        for (const auto& file : result.failed) names += (names.empty() ? "" : ", ") + lastComponent(file.string());
        parts.push_back(L10n::t("history.undo.failed", count(result.failed)) + " " + names);
    }
    if (parts.empty()) return L10n::t("history.undo.nothing");
    std::string message;
    for (const auto& part : parts) message += (message.empty() ? "" : " ") + part;
    return message;
}

void HistoryModel::performUndo(const JobID& id) {
    std::optional<UndoResult> result = undo ? undo(id) : std::nullopt;
    // Set directly, not through setMessage(), so that subscribers hear once, from reload(), with
    // message and entries both new. Without a result the earlier message stays.
    if (result) message_ = undoMessage(*result);
    reload();
    // reload() was silent in this case, yet the message may have changed.
    if (!load) notifyChanged();
}

} // namespace KestCore
