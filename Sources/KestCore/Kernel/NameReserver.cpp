/*
 * Picks output file names that clash neither with files on disk nor with names already spoken for.
 * Paths become folded text keys, so spellings differing only in letter case, Unicode composition
 * or a trailing slash count as one. Reserving checks a folder listing, the reserved keys and the
 * counted protected keys, then records the winner under the same lock, so two threads cannot be
 * given one name. A reservation holds until it is released.
 */
#include "KestCore/Kernel/NameReserver.hpp"
#include "KestCore/Platform/Unicode.hpp"

#include <dirent.h>

#include <algorithm>
#include <charconv>

namespace KestCore {

namespace {

// Plain ASCII needs neither composition nor Unicode case mapping, and it is
// what folders of thousands of numbered names are made of.
std::string nameKey(std::string_view name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return Unicode::lowercase(Unicode::nfc(name));
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A folder that cannot be opened yields an empty set, so no name in it counts as taken on disk.
std::unordered_set<std::string> keysIn(const fs::path& directory) {
    std::unordered_set<std::string> keys;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) return keys;
    while (dirent* entry = ::readdir(folder)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        keys.insert(nameKey(name));
    }
    ::closedir(folder);
    return keys;
}

std::string folderKey(const fs::path& directory) {
    // Normalising is purely textual: "/a/./b/" and "/a/b" give the same key, but symbolic links
    // are not resolved.
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return nameKey(text);
}

// Number 0 means no suffix: "photo", "png" gives "photo.png", and number 2 gives "photo (2).png".
// An empty extension adds no dot.
std::string fileName(const std::string& stem, const std::string& ext, int number) {
    std::string name = stem;
    if (number > 0) {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        name += " (";
        name.append(digits, end);
        name += ")";
    }
    if (!ext.empty()) name += "." + ext;
    return name;
}

} // namespace

std::string NameReserver::key(const fs::path& url) {
    return folderKey(url);
}

NameReserver::NameReserver(const std::vector<fs::path>& protecting) { protect(protecting); }

void NameReserver::protect(const std::vector<fs::path>& urls) {
    std::lock_guard guard(lock_);
    // Counted, so a path protected twice stays protected until it has been unprotected twice.
    for (const auto& url : urls) ++protectedCounts_[key(url)];
}

void NameReserver::unprotect(const std::vector<fs::path>& urls) {
    std::lock_guard guard(lock_);
    for (const auto& url : urls) {
        auto it = protectedCounts_.find(key(url));
        if (it == protectedCounts_.end()) continue;
        // The last count removes the entry instead of leaving zero, because reserve() tests only
        // whether the key is present.
        if (it->second >= 2) --it->second;
        else protectedCounts_.erase(it);
    }
}

void NameReserver::release(const fs::path& url) {
    std::lock_guard guard(lock_);
    reserved_.erase(key(url));
}

NameReserver::Outcome NameReserver::reserve(const fs::path& directory, const std::string& stem, const std::string& ext,
                                            ConflictPolicy conflict) {
    // Results of this queue are reserved before they are written, so a
    // listing taken before the lock misses nothing the lock would have shown.
    const std::unordered_set<std::string> onDisk = keysIn(directory.lexically_normal());
    const std::string prefix = folderKey(directory) + "/";
    auto keyOf = [&](const std::string& name) { return prefix + nameKey(name); };
    auto exists = [&](const std::string& name) { return onDisk.count(nameKey(name)) != 0; };

    std::lock_guard guard(lock_);
    std::string name = fileName(stem, ext, 0);
    std::string candidate = keyOf(name);
    bool taken = exists(name);
    bool isReserved = reserved_.count(candidate) != 0;
    bool isProtected = protectedCounts_.count(candidate) != 0;
    // Overwrite applies only to files on disk; a reserved or protected name goes on to numbering
    // under every policy but the skip case below.
    if (!isReserved && !isProtected) {
        if (!taken || conflict == ConflictPolicy::overwrite) {
            reserved_.insert(candidate);
            return Outcome::use(directory / name);
        }
        if (conflict == ConflictPolicy::skip) return Outcome::skip();
    } else if (conflict == ConflictPolicy::skip && taken && !isProtected) {
        return Outcome::skip();
    }
    // Numbering starts at 2, the unnumbered name being the first. If every number up to maxNumber
    // is taken, the outcome is a skip.
    for (int n = 2; n <= maxNumber; ++n) {
        name = fileName(stem, ext, n);
        candidate = keyOf(name);
        if (reserved_.count(candidate) || protectedCounts_.count(candidate) || exists(name)) continue;
        reserved_.insert(candidate);
        return Outcome::use(directory / name);
    }
    return Outcome::skip();
}

} // namespace KestCore
