#pragma once
#include "KestCore/Platform/Files/FileIdentity.hpp"
#include "KestCore/ToolKit/Rename/RenamePlan.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One line of the preview: the file, its name now and the name it would get.
struct RenamePreviewRow {
    fs::path url;
    std::string old;  // NFC; U+FFFD for bytes that are not UTF-8
    std::string new_; // equal to `old` for a name that is not UTF-8
    std::optional<std::string> conflict;
    bool operator==(const RenamePreviewRow&) const = default;
};

// One renamed file: where it is now, where it came from, and what it was
// when renamed, so that an undo never moves a file another program put there.
struct RenameUndo {
    fs::path from;
    fs::path to;
    std::optional<FileIdentity::FileID> identity;
    bool operator==(const RenameUndo&) const = default;
};

struct RenameResult {
    std::vector<fs::path> done;
    std::vector<std::string> failed;
    std::vector<RenameUndo> undo;
    // Why nothing was moved: the journal could not be written. Empty otherwise.
    std::string refused;
};

// How a rename touches the disk. The defaults are the real ones; tests put
// failing movers in, and a hook that runs between the two phases.
struct RenameMover {
    // 0, or the errno value; must never replace what lies at `to`.
    std::function<int(const fs::path& from, const fs::path& to)> move;
    std::function<bool(const fs::path& path)> exists;
    std::function<void()> betweenPhases;
    // Empty: RenamePreview::journalPath().
    fs::path journal;
};

namespace RenamePreview {

using Exists = std::function<bool(const fs::path& path)>;
using DateOf = std::function<std::chrono::system_clock::time_point(const fs::path& file)>;

// The preview of a batch, one row per file in order; touches nothing.
// Names are compared as on a case-insensitive volume. `date` is asked only
// when the plan reads dates; `date` and `exists` may be called from a few
// threads at once, so they must be safe for that.
std::vector<RenamePreviewRow> rows(const std::vector<fs::path>& files, const RenamePlan& plan,
                                   const std::optional<std::string>& preset, const DateOf& date,
                                   const Exists& exists);

// The file's modification time, or now when it cannot be read.
std::chrono::system_clock::time_point modificationDate(const fs::path& file);

// Renames the rows through hidden temporary names in two phases, so that
// swaps, cycles and case changes work. Never throws; unchanged rows and rows
// with a conflict are left alone. Nothing moves unless the journal holds the
// batch first (`refused` says why not).
RenameResult perform(const std::vector<RenamePreviewRow>& rows, const RenameMover& mover = {});

// Moves renamed files back the same way; the names that were not restored.
// Like perform, nothing moves when the journal cannot be written: then
// `refused`, when given, says why.
std::vector<std::string> revert(const std::vector<RenameUndo>& undo, const RenameMover& mover = {},
                                std::string* refused = nullptr);

// The failure text for an errno value.
std::string reason(int error);

// Where the temporaries of a rename in progress are written down, so that a
// crash between the phases leaves a way back.
fs::path journalPath();

// Moves every temporary a journal still lists back to its old name (a free
// numbered variant when that is taken); how many came back. Entries of a
// folder that is away stay listed until it is back. A journal that is no
// readable file is set aside, never waited on.
std::size_t recover(const fs::path& journal = journalPath());

inline constexpr std::string_view temporaryPrefix = ".kestrand-rename-";

} // namespace RenamePreview

} // namespace KestCore
