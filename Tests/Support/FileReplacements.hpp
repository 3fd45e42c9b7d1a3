#pragma once
// Counts how often a file of a folder is written: a new version renamed into place or a
// write closed. Read with count(); events are taken without waiting.
#include <filesystem>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

namespace KestTest {

class FileReplacements {
public:
    FileReplacements(const std::filesystem::path& folder, std::string name)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        if (fd_ >= 0) watching_ = ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }
    ~FileReplacements() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    bool watching() const { return watching_; }
    // Writes seen since the last call: one per rename onto the name, one per closed write of it.
    int count() {
        int seen = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && name_ == event->name) ++seen;
                at += sizeof(inotify_event) + event->len;
            }
        return seen;
    }

private:
    int fd_;
    bool watching_ = false;
    std::string name_;
};

} // namespace KestTest
