/*
 * Works out where the user's and the program's folders are, and converts between paths and their
 * "~" forms. Almost everything rests on home(), which the XDG fallbacks, the downloads folder and
 * the tilde functions all ask. Environment variables are read afresh on each call, so a change to
 * them takes effect at once. Only the downloads folder, checked against its config file's state,
 * and the program's own folder are remembered between calls. No folder is created here.
 */
#include "KestCore/Platform/Files/Paths.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KestCore::Paths {

namespace {

// XDG variables count only when they hold an absolute path.
fs::path xdg(const char* variable, const char* fallbackBelowHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return fs::path(value);
    return home() / fallbackBelowHome;
}

} // namespace

// Tries an absolute HOME, then the user's passwd entry, then "/". Trailing slashes are cut from
// HOME ("/home/me/" becomes "/home/me") because abbreviated() compares it as text and expects the
// slash to come after it.
fs::path home() {
    if (const char* value = std::getenv("HOME"); value && value[0] == '/') {
        std::string text = value;
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return fs::path(text);
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return fs::path(entry->pw_dir);
    return fs::path("/");
}

fs::path dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }

fs::path configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }

fs::path applicationFolder() { return dataHome() / "Kestrand"; }

fs::path cacheFolder() { return xdg("XDG_CACHE_HOME", ".cache") / "Kestrand"; }

fs::path enginesFolder() { return applicationFolder() / "Engines"; }

namespace {

// With home "/home/me", the value "$HOME/Downloads" loses its quotes, then its first five
// characters are replaced by the home, giving "/home/me/Downloads". The first usable line wins.
fs::path readDownloadsFolder(const fs::path& config) {
    // user-dirs.dirs holds lines like XDG_DOWNLOAD_DIR="$HOME/Downloads".
    std::ifstream in(config);
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(in, line)) {
        // The key must start the line, so lines commented out with "#" are passed over.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home().string() + value.substr(5);
        // A relative value, or one equal to the home folder itself, is not accepted; the search
        // goes on and may end at the default below.
        if (!value.empty() && value[0] == '/' && fs::path(value) != home()) return fs::path(value);
    }
    return home() / "Downloads";
}

} // namespace

fs::path downloadsFolder() {
    // Asked by every settings record made and every drop taken: the file is read again only when
    // it, the home or the config folder changed.
    struct Seen {
        // The home is part of the key because both "$HOME" in the file and the default folder
        // depend on it.
        fs::path config, home;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        // Written out because timespec has no comparison of its own.
        bool operator==(const Seen& o) const {
            return config == o.config && home == o.home && exists == o.exists && device == o.device &&
                   inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
                   modified.tv_nsec == o.modified.tv_nsec;
        }
    };
    static std::mutex lock;
    static std::optional<std::pair<Seen, fs::path>> cached;
    Seen now;
    now.config = configHome() / "user-dirs.dirs";
    now.home = home();
    // The state is taken before the file is read. If the file changes in between, the stored state
    // is the older one, so the next call sees a difference and reads again.
    struct stat info {};
    // Only a regular file is read: opening a pipe put there would wait for a writer forever.
    if (::stat(now.config.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        now.exists = true;
        now.device = info.st_dev;
        now.inode = info.st_ino;
        now.size = info.st_size;
        now.modified = info.st_mtim;
    }
    {
        // The lock covers only the cache, not the reading of the file. Two threads may therefore
        // both read it, and the later one's result stays.
        const std::lock_guard hold(lock);
        if (cached && cached->first == now) return cached->second;
    }
    fs::path folder = now.exists ? readDownloadsFolder(now.config) : now.home / "Downloads";
    const std::lock_guard hold(lock);
    cached.emplace(std::move(now), folder);
    return folder;
}

// Finds the running program through Linux's /proc. A failure is remembered as well, and each call
// then gives the current folder, or an empty path if that cannot be had either.
fs::path executableFolder() {
    // Read once: every program search of every engine asks for it.
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
        std::error_code error;
        fs::path self = fs::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return self.parent_path();
    }();
    if (folder) return *folder;
    std::error_code error;
    return fs::current_path(error);
}

std::string abbreviated(const fs::path& path) {
    std::string text = path.string();
    std::string homeText = home().string();
    // The character after the home must be a slash or the end: with home "/home/me", "/home/me/a"
    // becomes "~/a" but "/home/mel/a" stays. A home of "/" is never shortened.
    if (homeText.size() > 1 && text.rfind(homeText, 0) == 0 &&
        (text.size() == homeText.size() || text[homeText.size()] == '/')) {
        std::string out = "~";
        out.append(text, homeText.size(), std::string::npos);
        return out;
    }
    return text;
}

// For "~user/docs" the slash is at 5, so the user is "user" and the rest "docs". An empty user, as
// in "~/docs", means the current one.
fs::path expandTilde(const std::string& text) {
    if (text.empty() || text[0] != '~') return fs::path(text);
    size_t slash = text.find('/');
    std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    fs::path base;
    if (user.empty()) {
        base = home();
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        // An unknown user leaves the text as typed. The entry's strings lie in `buffer`, so the
        // folder is copied into `base` before the buffer goes away.
        if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
            return fs::path(text);
        base = found->pw_dir;
    }
    // Joining an empty rest would add a trailing slash to the folder.
    return rest.empty() ? base : base / rest;
}

// Gives the extension without its dot: "a.tar.GZ" gives "gz", while ".profile" and "a." give an
// empty string. `name` only points into the path's own text, so nothing is copied until the result
// is made.
std::string lowerExtension(const fs::path& path) {
    // path::extension()'s rule read off the text, without making two more paths per call.
    const std::string& text = path.native();
    const std::size_t slash = text.rfind('/');
    const std::string_view name = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return Unicode::lowercase(name.substr(dot + 1));
}

} // namespace KestCore::Paths
