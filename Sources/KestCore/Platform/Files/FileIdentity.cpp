#include "KestCore/Platform/Files/FileIdentity.hpp"

#include <sys/stat.h>

namespace KestCore::FileIdentity {

namespace fs = std::filesystem;

std::optional<ID> of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return ID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    // weakly_canonical resolves the links of the existing leading part and
    // normalises the rest, so a planned output that does not exist yet still
    // compares by the folder it would land in.
    fs::path ra = fs::weakly_canonical(fs::absolute(a), ea);
    fs::path rb = fs::weakly_canonical(fs::absolute(b), eb);
    if (ea) ra = fs::absolute(a).lexically_normal();
    if (eb) rb = fs::absolute(b).lexically_normal();
    struct stat sa {
    }, sb{};
    if (::stat(ra.c_str(), &sa) == 0 && ::stat(rb.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ra == rb;
}

std::optional<FileID> identify(const fs::path& path, bool followLinks) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
    return FileID{info.st_dev, info.st_ino};
}

} // namespace KestCore::FileIdentity
