#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace KestCore {

// Whole snapshots of a tool's editable state, newest last. A new change ends
// every redo path; only recording trims, so a redo never grows `past` beyond
// what it held before the matching undo.
template <class T> struct UndoStack {
    std::vector<T> past;
    std::vector<T> future;
    std::size_t limit = 200;

    // The state just before a change.
    void record(T snapshot) {
        past.push_back(std::move(snapshot));
        if (past.size() > limit)
            past.erase(past.begin(), past.begin() + static_cast<std::ptrdiff_t>(past.size() - limit));
        future.clear();
    }

    // The state to make current; nothing (and no change) when there is none.
    std::optional<T> undo(T current) { return swap(past, future, std::move(current)); }
    std::optional<T> redo(T current) { return swap(future, past, std::move(current)); }

    bool operator==(const UndoStack&) const = default;

private:
    static std::optional<T> swap(std::vector<T>& from, std::vector<T>& to, T current) {
        if (from.empty()) return std::nullopt;
        std::optional<T> taken(std::move(from.back()));
        from.pop_back();
        to.push_back(std::move(current));
        return taken;
    }
};

} // namespace KestCore
