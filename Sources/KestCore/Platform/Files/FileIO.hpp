#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include <chrono>
#include <cstdint>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// A file-system failure; `code` is the errno value behind it.
class FileError : public UserError {
public:
    FileError(const std::string& message, int code) : UserError(message), code(code) {}
    int code;
};

namespace FileIO {

// Only a missing file means "start fresh"; any other read failure is `failed`,
// so stores can refuse to overwrite what they could not read.
enum class ReadStatus { ok, missing, failed };
struct ReadResult {
    ReadStatus status = ReadStatus::missing;
    std::string bytes;
    int error = 0;
};

ReadResult read(const fs::path& path);

// Writes every byte to a descriptor, retrying after signals and short writes;
// 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

// Up to `length` bytes of an open file from `offset`, retrying after signals
// and short reads: fewer at the end of the file, none when it cannot be read.
// The descriptor's own offset is not moved.
std::string readAt(int fd, std::uint64_t offset, std::size_t length);

// A file opened once for reading (close-on-exec, never blocking on a pipe),
// so that the steps of one conversion that sniff, check and decode it read
// one descriptor instead of opening the path again. Read it with readAt
// only: the descriptor's offset is shared by everyone holding it.
class OpenedFile {
public:
    // fd() is -1 when the file cannot be opened.
    explicit OpenedFile(const fs::path& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// `synced`: on disk before the call returns. `whenPlaced`: a result in a
// job's work folder, made durable once, where it is finally placed.
enum class Durability { synced, whenPlaced };

// Writes through a hidden temporary file in the same folder: fsync, rename,
// fsync of the folder (the fsyncs only when synced). Readers see the old
// content or the new, never a mix. Missing parent folders are made with `folderMode`.
void writeAtomically(const fs::path& path, std::string_view bytes, mode_t mode = 0600, mode_t folderMode = 0700,
                     Durability durability = Durability::synced);

// fsync of a file's data, or of a folder's entries; 0, or the errno.
int syncFile(const fs::path& file);
int syncFolder(const fs::path& folder);
// The same for many files, synced at once: a journalling file system then
// commits them together instead of once a file. 0, or the first errno met,
// with `failed` set to its file; every file is synced either way.
int syncFiles(const std::vector<fs::path>& files, fs::path* failed = nullptr);

// A fresh hidden name beside `path`: ".kestrand-UUID.tmp", 50 bytes whatever
// the length of `path`'s name.
fs::path temporaryBeside(const fs::path& path);
// Whether `name` is one temporaryBeside makes.
bool isTemporaryName(const std::string& name);

// Removes what a killed process left directly in `folder`: regular files
// (never links or folders) whose name `leftover` accepts and that nothing
// has changed for `settled` before `now`, so that a file another process is
// still writing stays. How many went.
std::size_t removeLeftovers(const fs::path& folder, const std::function<bool(const std::string& name)>& leftover,
                            std::chrono::seconds settled,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// For files that a library writes itself: `make` writes the temporary path
// beside `path`; only when it returns is that file moved to `path` (replacing
// what is there, or with `replace` false failing with FileError EEXIST when
// the name is taken). On any failure or exception, a cancel included, the
// temporary file is removed and `path` is left as it was.
void writeThrough(const fs::path& path, const std::function<void(const fs::path& temporary)>& make,
                  bool replace = true);

// Makes the folder and its missing parents; new folders get `mode`.
void makeFolders(const fs::path& path, mode_t mode = 0700);

// The size in bytes of what the path names, links followed; 0 when it cannot be read.
std::int64_t fileSize(const fs::path& path) noexcept;

// "path: reason" for messages.
std::string describe(const fs::path& path, int error);

} // namespace FileIO
} // namespace KestCore
