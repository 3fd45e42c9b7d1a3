#pragma once
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SetAside.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the application reads back a file it stored itself (defaults,
// settings, library, history, the listings kept in the cache folder). Such a
// file may have been replaced by anything: a FIFO that never answers, a link
// to an endless device, a folder, a file of gigabytes. None of them may stop
// a start or lose what was there.
namespace KestCore::StoredFile {

// The most a store may hold; a larger file is none the application wrote.
// The values bound what its tree may cost, whatever the bytes hold.
struct Limits {
    std::size_t bytes;
    std::size_t values;
};
inline constexpr Limits settingsLimits{std::size_t{16} << 20, std::size_t{1} << 20}; // defaults.json, settings.json
inline constexpr Limits libraryLimits{std::size_t{64} << 20, std::size_t{4} << 20};  // library.json, history.json
inline constexpr std::size_t cacheLimit = std::size_t{1} << 20; // listings kept in the cache folder, in bytes

// Reads a stored file whole: a regular file only, opened without following a
// link (ELOOP) and without waiting on a FIFO, refused when it is a folder
// (EISDIR) or anything else but a regular file (EINVAL), or holds more than
// `limit` bytes (EFBIG). `missing` means ENOENT and nothing else.
FileIO::ReadResult read(const std::filesystem::path& file, std::size_t limit);

// Where a stored file's bytes are: `file` itself, or, when it is a symbolic
// link (as dotfile managers keep them), the regular file owned by this user
// that it ends at. A link to anything else (a FIFO, a device, a folder,
// another user's file, nothing) answers `file`, which read() then refuses.
std::filesystem::path resolve(const std::filesystem::path& file);

// Writes a store atomically where resolve() says its bytes are, so that a
// link stays a link and its target is replaced whole. Throws FileError.
void write(const std::filesystem::path& file, std::string_view bytes);

// "path: reason" for the errors of read(), in words that fit them.
std::string describe(const std::filesystem::path& file, int error);

// What opening a store found.
struct Opened {
    enum class State {
        missing,  // no file: the store's defaults
        read,     // decoded
        setAside, // unusable, kept under `setAsideTo`: the defaults
        held,     // unusable and could not be moved: the defaults, and the file must not be written over
    };
    State state = State::missing;
    std::optional<std::filesystem::path> setAsideTo;
    // held: the errno that kept the file from being moved.
    int error = 0;
    // What was wrong with the file; empty when nothing was.
    std::string problem;
};

// Reads `file` once (read() above, at most `limits.bytes`), parses it (at
// most `limits.values`) and hands the tree to `decode`, which throws
// JsonError when it is no record of the store. A file that cannot be read, is
// no regular file, passes a limit or does not decode is moved aside in its
// folder as "<stem><seconds>.json" (SetAside::keep), whatever it is, so its
// bytes stay as they were. Each set-aside or held file is also kept for the
// start's one notice (takeNotices). A read that failed for want of memory or
// descriptors leaves the file held where it is: it may be perfectly good.
// Stores written through write() read through their link (Links::follow):
// what it ends at is read, and set aside by a copy beside the link, which stays.
enum class Links { refuse, follow };
Opened open(const std::filesystem::path& file, std::string_view stem, const Limits& limits,
            const std::function<void(Json& tree)>& decode, std::int64_t seconds = SetAside::unixSeconds(),
            Links links = Links::refuse);

struct Notice {
    std::filesystem::path file;
    std::optional<std::filesystem::path> keptAs; // none: held where it is
    std::string problem;
    bool operator==(const Notice&) const = default;
};
// The notices noted since the last call, in the order they came. Any thread.
std::vector<Notice> takeNotices();

} // namespace KestCore::StoredFile
