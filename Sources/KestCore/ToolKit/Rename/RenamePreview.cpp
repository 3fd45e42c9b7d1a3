#include "KestCore/ToolKit/Rename/RenamePreview.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace KestCore::RenamePreview {

namespace {

using Clock = std::chrono::system_clock;

// Paths compared as on a case-insensitive volume: normal, composed, lower-cased.
// Each folder's part is made once, as a batch mostly shares a few folders.
class Keys {
public:
    std::string operator()(const fs::path& folder, std::string_view name) {
        auto [at, added] = folders_.try_emplace(folder.native());
        if (added) at->second = Unicode::lowercase(Unicode::nfc((folder / "").lexically_normal().native()));
        return at->second + Unicode::lowercase(Unicode::nfc(name));
    }

private:
    std::unordered_map<std::string, std::string> folders_;
};

std::string displayName(const fs::path& file) { return Unicode::nfc(Unicode::repairedUTF8(file.filename().native())); }

// A name that is not UTF-8 is never rewritten: its bytes could not come back.
bool unchanged(const RenamePreviewRow& row, bool validName) { return !validName || Unicode::nfc(row.new_) == row.old; }
bool unchanged(const RenamePreviewRow& row) {
    return unchanged(row, Unicode::isValidUTF8(row.url.filename().native()));
}

struct Mover {
    explicit Mover(const RenameMover& given)
        : move(given.move ? given.move : SafeMove::rename), exists(given.exists ? given.exists : SafeMove::exists),
          journal(given.journal.empty() ? journalPath() : given.journal), betweenPhases(given.betweenPhases) {}
    std::function<int(const fs::path&, const fs::path&)> move;
    std::function<bool(const fs::path&)> exists;
    fs::path journal;
    std::function<void()> betweenPhases;
};

fs::path temporaryBeside(const fs::path& file) {
    return file.parent_path() / (std::string(temporaryPrefix) + makeUUID());
}

std::string hiddenNote(const fs::path& temporary) {
    std::string note = " ";
    note += L10n::t("tool.rename.failure.hidden", temporary.filename().string());
    return note;
}

// Puts a file back beside `home` when its own name cannot be had: first
// `home` itself, then the first free numbered variant. False when neither.
bool moveHome(const Mover& mover, const fs::path& temporary, const fs::path& home) {
    if (mover.move(temporary, home) == 0) return true;
    const fs::path other = ToolOutput::next(home, std::nullopt, mover.exists);
    return mover.move(temporary, other) == 0;
}

// One file between the phases: in `folder`, hidden as `temporary`, coming
// from `old` and going to `new_`.
struct JournalEntry {
    fs::path folder;
    fs::path temporary;
    fs::path old;
    fs::path new_;
    bool operator==(const JournalEntry&) const = default;
};

// Paths keep their own bytes: a text when they are UTF-8, else the bytes as numbers.
Json pathJson(const fs::path& path) {
    const std::string bytes = path.string();
    if (Unicode::isValidUTF8(bytes)) return bytes;
    Json list = Json::array();
    for (unsigned char c : bytes) list.push_back(c);
    return list;
}

fs::path pathFrom(const Json& value, const std::string& where) {
    if (value.is_string()) return fs::path(value.get<std::string>());
    if (!value.is_array()) throw JsonError("not a path", where);
    std::string bytes;
    for (const auto& c : value) bytes += static_cast<char>(JsonReader::decode<unsigned char>(c, where));
    return fs::path(bytes);
}

// What the journal holds now; `usable` false when a file stands there that
// could be neither read nor set aside, and so must not be written over.
std::vector<JournalEntry> readJournal(const fs::path& journal, bool& usable) {
    std::vector<JournalEntry> out;
    const StoredFile::Opened opened =
        StoredFile::open(journal, "rename-journal.broken-", StoredFile::libraryLimits, [&](Json& root) {
            JsonReader reader(root, "journal");
            const Json* entries = reader.find("entries");
            if (!entries || !entries->is_array()) throw JsonError("no entries", "journal");
            for (const auto& item : *entries) {
                JsonReader entry(item, "journal.entries");
                auto get = [&](std::string_view name) {
                    const Json* value = entry.find(name);
                    if (!value) throw JsonError("missing key", entry.pathOf(name));
                    return pathFrom(*value, entry.pathOf(name));
                };
                out.push_back({get("folder"), get("temporary"), get("old"), get("new")});
            }
        });
    usable = opened.state != StoredFile::Opened::State::held;
    if (opened.state != StoredFile::Opened::State::read) out.clear();
    return out;
}

void writeJournal(const fs::path& journal, const std::vector<JournalEntry>& entries) {
    std::error_code ignored;
    if (entries.empty()) {
        fs::remove(journal, ignored);
        return;
    }
    Json list = Json::array();
    for (const auto& e : entries) {
        Json item = Json::object();
        item["folder"] = pathJson(e.folder);
        item["temporary"] = pathJson(e.temporary);
        item["old"] = pathJson(e.old);
        item["new"] = pathJson(e.new_);
        list.push_back(std::move(item));
    }
    Json root = Json::object();
    root["entries"] = std::move(list);
    FileIO::writeAtomically(journal, JsonText::write(root, {-1}));
}

// The journal of one call: its entries added to whatever an earlier crashed
// call left, and taken out again once the call is over. A call whose entries
// cannot be written down moves nothing: a crash would leave hidden names
// that nothing leads back to.
class Journal {
public:
    Journal(fs::path path, std::vector<JournalEntry> mine) : path_(std::move(path)), mine_(std::move(mine)) {
        if (mine_.empty()) return;
        bool usable = true;
        std::vector<JournalEntry> all = readJournal(path_, usable);
        if (!usable) {
            refused_ = refusal(EBUSY);
            return;
        }
        all.insert(all.end(), mine_.begin(), mine_.end());
        try {
            writeJournal(path_, all);
        } catch (const FileError& error) {
            refused_ = refusal(error.code);
        }
    }
    // Why nothing may move; empty when the entries are written down.
    const std::string& refused() const { return refused_; }
    // Drops this call's entries but those whose file is still hidden (one flag per entry, in order).
    void finish(const std::vector<bool>& stillHidden) {
        if (mine_.empty() || !refused_.empty()) return;
        try {
            std::unordered_map<std::string, size_t> index;
            for (size_t i = 0; i < mine_.size(); ++i) index.emplace((mine_[i].folder / mine_[i].temporary).native(), i);
            bool usable = true;
            std::vector<JournalEntry> all = readJournal(path_, usable);
            if (!usable) return;
            std::erase_if(all, [&](const JournalEntry& e) {
                const auto at = index.find((e.folder / e.temporary).native());
                return at != index.end() && mine_[at->second] == e && !stillHidden[at->second];
            });
            writeJournal(path_, all);
        } catch (const std::exception&) {
            // Left listed: the next recovery finds those files at their new names and drops them.
        }
    }

private:
    std::string refusal(int error) const {
        const std::string why =
            error == ENOSPC || error == EDQUOT ? L10n::t("tool.rename.failure.full") : reason(error);
        return L10n::t("tool.rename.noJournal", path_.parent_path().string(), why);
    }

    fs::path path_;
    std::vector<JournalEntry> mine_;
    std::string refused_;
};

} // namespace

std::vector<RenamePreviewRow> rows(const std::vector<fs::path>& files, const RenamePlan& plan,
                                   const std::optional<std::string>& preset, const DateOf& date,
                                   const Exists& exists) {
    // Files are taken a stripe per thread; each stripe writes only its own slots.
    constexpr std::size_t smallestStripe = 256;
    constexpr int stripes = 4;
    const std::size_t count = files.size();
    std::vector<RenamePreviewRow> out(count);
    std::vector<std::string> sourceKeys(count), targetKeys(count);
    std::vector<char> changed(count);
    inStripes(count, smallestStripe, stripes, [&](std::size_t first, std::size_t last) {
        Keys keys;
        for (std::size_t i = first; i < last; ++i) {
            const fs::path& file = files[i];
            const fs::path name = file.filename(), folder = file.parent_path();
            const bool valid = Unicode::isValidUTF8(name.native());
            RenamePreviewRow& row = out[i];
            row.url = file;
            row.old = valid ? Unicode::nfc(name.native()) : displayName(file);
            if (valid) {
                const auto when = plan.usesDate(name.native(), preset) ? date(file) : Clock::time_point{};
                row.new_ = plan.apply(file, static_cast<int>(i), when, preset);
            } else {
                row.new_ = row.old;
            }
            changed[i] = !unchanged(row, valid);
            sourceKeys[i] = keys(folder, name.native());
            targetKeys[i] = keys(folder, row.new_);
        }
    });

    // A target another row already takes is a duplicate (both marked); a new
    // target no file of the batch leaves is asked of the disk.
    std::unordered_set<std::string_view> sources(sourceKeys.begin(), sourceKeys.end());
    std::unordered_map<std::string_view, std::size_t> targets;
    targets.reserve(count);
    std::vector<char> duplicated(count), taken(count);
    std::vector<std::size_t> ask, caseOnly;
    for (std::size_t j = 0; j < count; ++j) {
        auto [at, inserted] = targets.try_emplace(targetKeys[j], j);
        if (!inserted) {
            duplicated[j] = true;
            duplicated[at->second] = true;
        } else if (changed[j] && !sources.contains(targetKeys[j])) {
            ask.push_back(j);
        } else if (changed[j] && targetKeys[j] == sourceKeys[j]) {
            caseOnly.push_back(j);
        }
    }
    inStripes(ask.size(), smallestStripe, stripes, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const RenamePreviewRow& row = out[ask[k]];
            taken[ask[k]] = exists(row.url.parent_path() / row.new_);
        }
    });
    // Where letter case counts, a case-only change can land on another file
    // outside the batch; where it does not, that name is the file itself.
    if (!caseOnly.empty()) {
        std::unordered_set<std::string> exact;
        for (const fs::path& file : files) exact.insert(file.lexically_normal().native());
        for (std::size_t j : caseOnly) {
            const fs::path target = out[j].url.parent_path() / out[j].new_;
            if (exact.contains(target.lexically_normal().native()) || !exists(target)) continue;
            struct stat there {};
            struct stat own {};
            taken[j] = ::stat(target.c_str(), &there) == 0 && ::stat(out[j].url.c_str(), &own) == 0 &&
                       (there.st_dev != own.st_dev || there.st_ino != own.st_ino);
        }
    }
    // "Taken" was found before any later duplicate, so it stays.
    const std::string duplicate = L10n::t("tool.rename.conflict.duplicate");
    const std::string takenText = L10n::t("tool.rename.conflict.taken");
    for (std::size_t j = 0; j < count; ++j) {
        if (taken[j]) out[j].conflict = takenText;
        else if (duplicated[j]) out[j].conflict = duplicate;
    }
    return out;
}

Clock::time_point modificationDate(const fs::path& file) {
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) return Clock::now();
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
}

std::string reason(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY: return L10n::t("tool.rename.failure.exists");
    case EACCES:
    case EPERM: return L10n::t("tool.rename.failure.permission");
    case EROFS: return L10n::t("tool.rename.failure.readOnly");
    case ENOENT: return L10n::t("tool.rename.failure.missing");
    default: return L10n::t("tool.rename.failure.other");
    }
}

RenameResult perform(const std::vector<RenamePreviewRow>& rows, const RenameMover& given) {
    const Mover mover(given);
    struct Staged {
        const RenamePreviewRow* row;
        fs::path temporary;
        fs::path final;
        bool hidden = false;
    };
    std::vector<Staged> planned;
    std::vector<JournalEntry> entries;
    RenameResult result;
    for (const auto& row : rows) {
        if (row.conflict || unchanged(row)) continue;
        // A new name is one name in the same folder, never a path elsewhere.
        if (row.new_.empty() || row.new_ == "." || row.new_ == ".." || row.new_.find('/') != std::string::npos) {
            result.failed.push_back(row.old + ": " + reason(EINVAL));
            continue;
        }
        Staged staged{&row, temporaryBeside(row.url), row.url.parent_path() / row.new_};
        entries.push_back({row.url.parent_path(), staged.temporary.filename(), row.url.filename(), row.new_});
        planned.push_back(std::move(staged));
    }
    Journal journal(mover.journal, entries);
    if (!journal.refused().empty()) {
        result.refused = journal.refused();
        return result;
    }

    std::vector<Staged*> staged;
    for (auto& entry : planned) {
        const int error = mover.move(entry.row->url, entry.temporary);
        if (error == 0) {
            staged.push_back(&entry);
            entry.hidden = true;
        } else {
            result.failed.push_back(entry.row->old + ": " + reason(error));
        }
    }
    if (mover.betweenPhases) mover.betweenPhases();

    for (Staged* entry : staged) {
        const int error = mover.exists(entry->final) ? EEXIST : mover.move(entry->temporary, entry->final);
        if (error == 0) {
            entry->hidden = false;
            result.done.push_back(entry->final);
            result.undo.push_back({entry->final, entry->row->url, FileIdentity::identify(entry->final, false)});
            continue;
        }
        std::string line = entry->row->old + ": " + reason(error);
        if (moveHome(mover, entry->temporary, entry->row->url)) entry->hidden = false;
        else line += hiddenNote(entry->temporary);
        result.failed.push_back(std::move(line));
    }

    std::vector<bool> hidden;
    for (const auto& entry : planned) hidden.push_back(entry.hidden);
    journal.finish(hidden);
    return result;
}

std::vector<std::string> revert(const std::vector<RenameUndo>& undo, const RenameMover& given, std::string* refused) {
    const Mover mover(given);
    struct Staged {
        const RenameUndo* pair;
        fs::path temporary;
        bool hidden = false;
    };
    std::vector<std::string> notRestored;
    std::vector<Staged> planned;
    std::vector<JournalEntry> entries;
    for (const auto& pair : undo) {
        // Another file at the renamed name is not ours to move.
        if (pair.identity && FileIdentity::identify(pair.from, false) != pair.identity) {
            notRestored.push_back(displayName(pair.from));
            continue;
        }
        Staged staged{&pair, temporaryBeside(pair.from)};
        entries.push_back({pair.from.parent_path(), staged.temporary.filename(), pair.from.filename(), pair.to});
        planned.push_back(std::move(staged));
    }
    Journal journal(mover.journal, entries);
    if (!journal.refused().empty()) {
        if (refused) *refused = journal.refused();
        return {};
    }

    std::vector<Staged*> staged;
    for (auto& entry : planned) {
        if (mover.move(entry.pair->from, entry.temporary) == 0) {
            entry.hidden = true;
            staged.push_back(&entry);
        } else {
            notRestored.push_back(displayName(entry.pair->from));
        }
    }
    if (mover.betweenPhases) mover.betweenPhases();

    for (Staged* entry : staged) {
        if (moveHome(mover, entry->temporary, entry->pair->to)) entry->hidden = false;
        else notRestored.push_back(displayName(entry->pair->to) + hiddenNote(entry->temporary));
    }

    std::vector<bool> hidden;
    for (const auto& entry : planned) hidden.push_back(entry.hidden);
    journal.finish(hidden);
    return notRestored;
}

fs::path journalPath() { return Paths::applicationFolder() / "rename-journal.json"; }

std::size_t recover(const fs::path& journal) {
    bool usable = true;
    std::vector<JournalEntry> entries = readJournal(journal, usable);
    if (entries.empty()) return 0;
    const Mover mover(RenameMover{{}, {}, {}, journal});
    std::size_t count = 0;
    std::vector<JournalEntry> left;
    for (const auto& e : entries) {
        const fs::path temporary = e.folder / e.temporary;
        struct stat info {};
        if (::lstat(temporary.c_str(), &info) != 0) {
            // Gone from a folder that is there: it reached a name. A folder that is
            // away (a drive unplugged, a share offline) still holds it.
            struct stat folder {};
            const bool folderThere =
                errno == ENOENT && ::stat(e.folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            if (!folderThere) left.push_back(e);
            continue;
        }
        if (moveHome(mover, temporary, e.folder / e.old)) ++count;
        else left.push_back(e);
    }
    if (left != entries) {
        try {
            writeJournal(journal, left);
        } catch (const FileError&) {}
    }
    return count;
}

} // namespace KestCore::RenamePreview
