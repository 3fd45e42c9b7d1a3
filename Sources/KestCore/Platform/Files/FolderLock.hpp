#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace KestCore {

namespace fs = std::filesystem;

// An advisory lock (flock) on a folder, held while the object lives. Other
// processes, and other locks in this one, see the folder as in use.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Makes the folder (and missing parents) and locks it. A folder removed
    // by someone else between making and locking is made again. Throws FileError.
    static FolderLock create(const fs::path& folder, mode_t mode = 0700);
    // Locks an existing folder without waiting; none when it is missing,
    // not a folder, or locked already.
    static std::optional<FolderLock> tryLock(const fs::path& folder);

    // Removes what lies directly below `root` under a name `named` accepts:
    // folders only when their lock is free (their owner has ended), other
    // entries at once. Symbolic links are removed, never followed.
    static void sweep(const fs::path& root, const std::function<bool(const std::string& name)>& named);

    bool isHeld() const { return fd_ >= 0; }
    void release();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace KestCore
