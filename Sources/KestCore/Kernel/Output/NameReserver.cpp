#include "KestCore/Kernel/Output/NameReserver.hpp"
#include "KestCore/Platform/Numbers.hpp"
#include "KestCore/Platform/Unicode.hpp"

#include <dirent.h>

#include <algorithm>
#include <charconv>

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

// Which of a result's candidate names a folder already holds, by key: the
// plain name and the numbers n of "stem (n).ext". The parts around the
// number are keyed apart; digits, blanks and brackets stop every context
// rule of case mapping and composition, so the keys join exactly.
struct Taken {
    bool plain = false;
    std::string plainName; // as spelled on disk
    std::vector<bool> numbers = std::vector<bool>(NameReserver::maxNumber + 1, false);
};

Taken takenNames(const fs::path& directory, const std::string& plainKey, const std::string& head,
                 const std::string& tail) {
    Taken taken;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) return taken;
    std::string key;
    while (dirent* entry = ::readdir(folder)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        nameKey(name, key);
        if (key == plainKey) {
            taken.plain = true;
            taken.plainName.assign(name);
            continue;
        }
        if (key.size() <= head.size() + tail.size() || key.compare(0, head.size(), head) != 0 ||
            key.compare(key.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string_view digits(key.data() + head.size(), key.size() - head.size() - tail.size());
        if (digits.size() > 6 || digits.front() == '0') continue;
        int number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && number >= 2 &&
            number <= NameReserver::maxNumber)
            taken.numbers[static_cast<size_t>(number)] = true;
    }
    ::closedir(folder);
    return taken;
}

} // namespace

std::string NameReserver::key(const fs::path& url) { return folderKey(url); }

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
    const Taken onDisk = takenNames(directory.lexically_normal(), plainKey, head, tail);
    const std::string prefix = folderKey(directory) + "/";
    // The link itself: replacing a link to an input leaves the input alone.
    std::optional<FileIdentity::FileID> plainFile;
    if (onDisk.plain) plainFile = FileIdentity::identify(directory / onDisk.plainName, false);

    std::lock_guard guard(lock_);
    std::string candidate = prefix + plainKey;
    bool isReserved = reserved_.count(candidate) != 0;
    bool isProtected = protectedCounts_.count(candidate) != 0 || (plainFile && protectedFiles_.count(*plainFile) != 0);
    if (!isReserved && !isProtected) {
        if (!onDisk.plain || conflict == ConflictPolicy::overwrite) {
            reserved_.insert(std::move(candidate));
            return Outcome::use(directory / name);
        }
        if (conflict == ConflictPolicy::skip) return Outcome::skip();
    } else if (conflict == ConflictPolicy::skip && onDisk.plain && !isProtected) {
        return Outcome::skip();
    }
    // All three tests must pass, so the cheapest (the listing) goes first.
    for (int n = 2; n <= maxNumber; ++n) {
        if (onDisk.numbers[static_cast<size_t>(n)]) continue;
        candidate = prefix + head + Numbers::decimal(n) + tail;
        if (reserved_.count(candidate) || protectedCounts_.count(candidate)) continue;
        reserved_.insert(std::move(candidate));
        return Outcome::use(directory / fileName(stem, ext, n));
    }
    return Outcome::skip();
}

} // namespace KestCore
