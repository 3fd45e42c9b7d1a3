#include "KestCore/SystemKit/InteractionLog.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace KestCore::InteractionLog {

namespace {

// 0 unknown, 1 off, 2 on: once known, a disabled trace costs one load.
std::atomic<int> state{0};
std::once_flag readSwitch;

bool readUserDefault() {
    try {
        auto value = UserDefaults::value("TraceDrag");
        return value && value->is_boolean() && value->get<bool>();
    } catch (...) {
        return false; // a broken defaults file keeps the trace off
    }
}

std::string fileName() { return "Kestrand-interaction-" + Numbers::decimal(::getpid()) + ".log"; }

// The runtime folder counts only when it is a real folder of this user's;
// anything else would let another account read or redirect the trace.
std::optional<std::filesystem::path> runtimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || *value != '/') return std::nullopt;
    struct stat info {};
    if (::lstat(value, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    return std::filesystem::path(value);
}

struct Folder {
    std::filesystem::path path;
    bool shared = false; // a folder of our own made inside the shared temporary folder
};

Folder folder() {
    if (auto runtime = runtimeFolder()) return {*runtime, false};
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error || temporary.empty()) temporary = "/tmp";
    return {temporary / ("kestrand-" + Numbers::decimal(::geteuid())), true};
}

// The folder opened without following a link, after it was made 0700 and
// found to be ours; -1 when that cannot be had.
int openFolder(const Folder& where) {
    if (where.shared) ::mkdir(where.path.c_str(), 0700); // EEXIST is judged below
    int fd = ::open(where.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    if (ours && where.shared && (info.st_mode & 0777) != 0700) ours = ::fchmod(fd, 0700) == 0;
    if (!ours) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeLine(const std::string& line) {
    int folderFd = openFolder(folder());
    if (folderFd < 0) return;
    int fd = ::openat(folderFd, fileName().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(folderFd);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        // One write of the whole line, so lines of one process never interleave.
        [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
    }
    ::close(fd);
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\x";
                Numbers::appendHexByte(out, byte);
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

bool isOn() {
    int known = state.load(std::memory_order_acquire);
    if (known == 0) {
        std::call_once(readSwitch, [] {
            int expected = 0;
            state.compare_exchange_strong(expected, readUserDefault() ? 2 : 1);
        });
        known = state.load(std::memory_order_acquire);
    }
    return known == 2;
}

void switchOn(bool on) { state.store(on ? 2 : 1, std::memory_order_release); }

std::filesystem::path file() { return folder().path / fileName(); }

void event(const std::function<std::string()>& text) {
    if (!isOn() || !text) return;
    try {
        double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        writeLine(Numbers::text(seconds) + " " + escaped(text()) + "\n");
    } catch (...) {
        // The trace never fails its caller.
    }
}

} // namespace KestCore::InteractionLog
