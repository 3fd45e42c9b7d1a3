#pragma once
#include "KestCore/Platform/Files/FileIO.hpp"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace KestCore {

namespace fs = std::filesystem;

// A folder that paths from outside are opened under: every open, new folder
// and rename is resolved by the kernel relative to a descriptor of the root
// held since construction, so a ".." or a symbolic link that leads out is
// refused even when it was swapped in after the path was checked. Relative
// links that stay inside are followed; absolute links and "/proc" magic links
// are refused even when they point inside. Where the kernel lacks openat2,
// the same rules are applied one component at a time with O_NOFOLLOW opens.
//
// Paths given are relative to the root ("" or "." is the root itself); an
// absolute one is refused with EXDEV. Failures throw FileError whose code is
// the errno: EXDEV for a path that would leave the root, ELOOP for a final
// link that O_NOFOLLOW refused or for too many links.
class BeneathRoot {
public:
    enum class Way { kernel, components };

    // Opens the root folder (links in `root` itself are followed); throws FileError.
    explicit BeneathRoot(const fs::path& root, Way way = preferredWay());
    ~BeneathRoot();
    BeneathRoot(BeneathRoot&& other) noexcept;
    BeneathRoot& operator=(BeneathRoot&& other) noexcept;
    BeneathRoot(const BeneathRoot&) = delete;
    BeneathRoot& operator=(const BeneathRoot&) = delete;

    // openat2 when this kernel has it (asked once), else components.
    static Way preferredWay();

    const fs::path& root() const { return root_; }
    Way way() const { return way_; }

    // A descriptor the caller closes. `flags` as for open(2), close-on-exec
    // is always added; O_NOFOLLOW refuses a link as the last component.
    int open(const fs::path& relative, int flags, mode_t mode = 0600) const;
    // Makes the folder and its missing parents beneath the root.
    void makeFolders(const fs::path& relative, mode_t mode = 0700) const;
    // Renames within the root; with `replace` false a taken name fails with EEXIST.
    void rename(const fs::path& from, const fs::path& to, bool replace = false) const;
    // What the path names, links at the end not followed.
    struct stat status(const fs::path& relative) const;

private:
    struct Parent;
    Parent parentOf(const fs::path& relative) const;
    int openComponents(const fs::path& relative, int flags, mode_t mode) const;
    [[noreturn]] void fail(const fs::path& relative, int error) const;

    fs::path root_;
    int fd_ = -1;
    Way way_;
};

} // namespace KestCore
