/*
 * Keeps a parsed copy of each defaults file in a map by path and serves reads from it while the
 * file's stamp stays the same. current() compares stamps and reopens the file on a difference;
 * usable() turns a held file into a FileError. load(), value() and write() take the one lock
 * before they call these. Callers get copies, so nothing they hold refers into the map.
 */
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace KestCore::UserDefaults {

namespace {

// What stands at the path: a different one means another process replaced the file.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const Stamp&) const = default;
};

// Uses lstat, so a link is stamped as itself. A path that cannot be examined gives the empty
// stamp, and two of those are equal: a missing file stays cached as empty until one appears.
Stamp stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

struct Kept {
    Stamp stamp;
    Json values = Json::object();
    int heldBy = 0; // the file could not be set aside: errno
    std::string problem;
};

// One reader at a time, so that two first calls never both set a broken file aside.
std::mutex lock;
std::map<std::filesystem::path, Kept>& kept() {
    static std::map<std::filesystem::path, Kept> files;
    return files;
}

// Under the lock.
Kept& current(const std::filesystem::path& file) {
    auto& files = kept();
    auto found = files.find(file);
    if (found != files.end() && found->second.stamp == stampOf(file)) return found->second;
    Kept fresh;
    // When the file is missing or set aside, the lambda leaves fresh.values untouched, so the
    // result is an empty object.
    const StoredFile::Opened opened =
        StoredFile::open(file, "defaults.broken-", StoredFile::settingsLimits, [&](Json& tree) {
            if (!tree.is_object()) throw JsonError("expected an object", "");
            fresh.values = std::move(tree);
        });
    if (opened.state == StoredFile::Opened::State::held) {
        fresh.heldBy = opened.error;
        fresh.problem = opened.problem;
    }
    // Taken after open(), which may have moved the file away; an earlier stamp would differ at the
    // next call and force another read.
    fresh.stamp = stampOf(file);
    return files[file] = std::move(fresh);
}

const Kept& usable(const std::filesystem::path& file) {
    const Kept& k = current(file);
    if (k.heldBy) throw FileError(k.problem, k.heldBy);
    return k;
}

} // namespace

std::filesystem::path defaultPath() { return Paths::applicationFolder() / "defaults.json"; }

Json load(const std::filesystem::path& file) {
    std::lock_guard guard(lock);
    return usable(file).values;
}

std::optional<Json> value(std::string_view key, const std::filesystem::path& file) {
    std::lock_guard guard(lock);
    const Json& all = usable(file).values;
    auto it = all.find(std::string(key));
    if (it == all.end()) return std::nullopt;
    return *it;
}

void write(const Json& values, const std::filesystem::path& file) {
    if (!values.is_object()) throw JsonError("expected an object", "");
    // The lock is held from the read to the new stamp, so two writes in this process cannot lose
    // each other's keys.
    std::lock_guard guard(lock);
    // A file held at the last look may be movable now: a write tries once more.
    if (auto found = kept().find(file); found != kept().end() && found->second.heldBy) kept().erase(found);
    Json all = usable(file).values;
    // Merges top-level keys only: {"a":1,"b":2} written with {"b":3} becomes {"a":1,"b":3}. A
    // nested object is replaced whole, and a null is stored, not taken as a removal.
    for (const auto& [key, v] : values.items()) all[key] = v;
    FileIO::writeAtomically(file, JsonText::write(all));
    // Reached only if the file write did not throw, so a failed write leaves the kept values as
    // they were. The new stamp keeps our own write from looking like a foreign one.
    Kept& k = kept()[file];
    k.values = std::move(all);
    k.stamp = stampOf(file);
}

void remove(std::string_view key, const std::filesystem::path& file) {
    // The kept copy is not changed here; a later call sees the new stamp and reads the file again.
    Json all = load(file);
    if (all.erase(std::string(key)) == 0) return;
    FileIO::writeAtomically(file, JsonText::write(all));
}

} // namespace KestCore::UserDefaults
