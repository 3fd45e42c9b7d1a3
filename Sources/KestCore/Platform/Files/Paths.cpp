#include "KestCore/Platform/Files/Paths.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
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

fs::path downloadsFolder() {
    // user-dirs.dirs holds lines like XDG_DOWNLOAD_DIR="$HOME/Downloads".
    fs::path config = configHome() / "user-dirs.dirs";
    std::ifstream in(config);
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home().string() + value.substr(5);
        if (!value.empty() && value[0] == '/' && fs::path(value) != home()) return fs::path(value);
    }
    return home() / "Downloads";
}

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
    if (homeText.size() > 1 && text.rfind(homeText, 0) == 0 &&
        (text.size() == homeText.size() || text[homeText.size()] == '/')) {
        std::string out = "~";
        out.append(text, homeText.size(), std::string::npos);
        return out;
    }
    return text;
}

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
        if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
            return fs::path(text);
        base = found->pw_dir;
    }
    return rest.empty() ? base : base / rest;
}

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
