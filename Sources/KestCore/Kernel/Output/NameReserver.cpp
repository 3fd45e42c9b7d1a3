#include "KestCore/Kernel/Output/NameReserver.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace KestCore {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Plain ASCII needs neither composition nor Unicode case mapping, and it is
// what folders of thousands of numbered names are made of.
void nameKey(std::string_view name, std::string& out) {
    if (!isASCII(name)) {
        out = Unicode::lowercase(Unicode::nfc(name));
        return;
    }
    out.assign(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string nameKey(std::string_view name) {
    std::string out;
    nameKey(name, out);
    return out;
}

std::string folderKey(const fs::path& directory) {
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return nameKey(text);
}

std::string fileName(const std::string& stem, const std::string& ext, int number) {
    std::string name = stem;
    if (number > 0) name += " (" + Numbers::decimal(number) + ")";
    if (!ext.empty()) name += "." + ext;
    return name;
}

// The folder's change time and identity tell whether a listing still holds.
bool folderState(const fs::path& directory, std::uint64_t& device, std::uint64_t& inode, std::int64_t& modified,
                 std::int64_t& changed) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    device = info.st_dev;
    inode = info.st_ino;
    // Both times: a rename inside the folder changes them together, a
    // timestamp set back by hand changes the second.
    modified = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    changed = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return true;
}

} // namespace

std::string NameReserver::key(const fs::path& url) { return folderKey(url); }

std::shared_ptr<const NameReserver::Listing> NameReserver::listing(const fs::path& directory) {
    auto made = std::make_shared<Listing>();
    // Stated before listing: a change while listing makes the next call list again.
    if (!folderState(directory, made->device, made->inode, made->modified, made->changed)) return made;
    const std::string folder = folderKey(directory);
    {
        std::lock_guard guard(listingsLock_);
        auto it = listings_.find(folder);
        if (it != listings_.end() && it->second->device == made->device && it->second->inode == made->inode &&
            it->second->modified == made->modified && it->second->changed == made->changed)
            return it->second;
    }
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) return std::make_shared<Listing>();
    std::string key;
    while (dirent* entry = ::readdir(handle)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        nameKey(name, key);
        made->names.emplace(key, std::string(name));
    }
    ::closedir(handle);
    std::lock_guard guard(listingsLock_);
    listings_[folder] = made;
    return made;
}

void NameReserver::placed(const fs::path& url) {
    const fs::path directory = url.parent_path().lexically_normal();
    const std::string folder = folderKey(directory);
    std::lock_guard guard(listingsLock_);
    auto it = listings_.find(folder);
    if (it == listings_.end()) return;
    auto grown = std::make_shared<Listing>(*it->second);
    if (!folderState(directory, grown->device, grown->inode, grown->modified, grown->changed)) {
        listings_.erase(it);
        return;
    }
    grown->names.emplace(nameKey(url.filename().string()), url.filename().string());
    it->second = std::move(grown);
}

void NameReserver::forget(const fs::path& directory) {
    std::lock_guard guard(listingsLock_);
    listings_.erase(folderKey(directory));
}

NameReserver::NameReserver(const std::vector<fs::path>& protecting) { protect(protecting); }

void NameReserver::protect(const std::vector<fs::path>& urls) {
    std::vector<std::optional<FileIdentity::FileID>> files;
    for (const auto& url : urls) files.push_back(FileIdentity::identify(url));
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        Protection& protection = protectedCounts_[key(urls[i])];
        if (protection.count++ > 0) continue;
        protection.file = files[i];
        if (protection.file) ++protectedFiles_[*protection.file];
    }
}

void NameReserver::unprotect(const std::vector<fs::path>& urls) {
    std::lock_guard guard(lock_);
    for (const auto& url : urls) {
        auto it = protectedCounts_.find(key(url));
        if (it == protectedCounts_.end()) continue;
        if (--it->second.count > 0) continue;
        if (const auto& file = it->second.file) {
            auto held = protectedFiles_.find(*file);
            if (held != protectedFiles_.end() && --held->second <= 0) protectedFiles_.erase(held);
        }
        protectedCounts_.erase(it);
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
    const std::string name = fileName(stem, ext, 0);
    const std::string plainKey = nameKey(name);
    const std::string head = nameKey(stem + " (");
    const std::string tail = nameKey(ext.empty() ? std::string(")") : ")." + ext);
    const std::shared_ptr<const Listing> onDisk = listing(directory.lexically_normal());
    const auto plainOnDisk = onDisk->names.find(plainKey);
    const bool plainTaken = plainOnDisk != onDisk->names.end();
    // Only the canonical spelling of a number can be taken: digits, blanks
    // and brackets stop every context rule of case mapping and composition,
    // so the keys join exactly.
    auto numberTaken = [&](const std::string& numbered) { return onDisk->names.count(numbered) != 0; };
    const std::string prefix = folderKey(directory) + "/";
    // The link itself: replacing a link to an input leaves the input alone.
    std::optional<FileIdentity::FileID> plainFile;
    if (plainTaken) plainFile = FileIdentity::identify(directory / plainOnDisk->second, false);

    std::lock_guard guard(lock_);
    std::string candidate = prefix + plainKey;
    bool isReserved = reserved_.count(candidate) != 0;
    bool isProtected = protectedCounts_.count(candidate) != 0 || (plainFile && protectedFiles_.count(*plainFile) != 0);
    if (!isReserved && !isProtected) {
        if (!plainTaken || conflict == ConflictPolicy::overwrite) {
            reserved_.insert(std::move(candidate));
            return Outcome::use(directory / name);
        }
        if (conflict == ConflictPolicy::skip) return Outcome::skip();
    } else if (conflict == ConflictPolicy::skip && plainTaken && !isProtected) {
        return Outcome::skip();
    }
    // All three tests must pass, so the cheapest (the listing) goes first.
    for (int n = 2; n <= maxNumber; ++n) {
        const std::string numbered = head + Numbers::decimal(n) + tail;
        if (numberTaken(numbered)) continue;
        candidate = prefix + numbered;
        if (reserved_.count(candidate) || protectedCounts_.count(candidate)) continue;
        reserved_.insert(std::move(candidate));
        return Outcome::use(directory / fileName(stem, ext, n));
    }
    return Outcome::skip();
}

} // namespace KestCore
