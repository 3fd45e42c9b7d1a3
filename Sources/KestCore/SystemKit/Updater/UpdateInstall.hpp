#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Files/FolderLock.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/SystemKit/Updater/Updater.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace KestCore {

class Clock;
class MainQueue;

// Why a release was not installed; the message is the one the update window shows.
class UpdateError : public UserError {
public:
    enum class Kind {
        server,       // the archive was answered with a status outside 200 to 299
        corrupt,      // wrong length or digest, does not unpack, no bundle
        untrusted,    // the unpacked bundle is not signed by one of our keys
        notWritable,  // the install folder or the folder holding it cannot be changed
        insecureLink, // the release names its archive by a link other than https
        notNewer,     // the bundle is this version or an older one
        foreign       // the bundle is another application's
    };
    explicit UpdateError(Kind kind, long status = 0) : UserError(text(kind)), kind(kind), status(status) {}
    // The last three say why no retry helps, in the interface's language.
    static std::string text(Kind kind);

    Kind kind;
    long status; // server
};

} // namespace KestCore

// Fetches, verifies and swaps in the release the user accepted: the archive
// (a ZIP of one bundle folder) is downloaded into a private staging folder
// beside the install folder, checked against the release's size and digest,
// unpacked, and its bundle checked for our id, a newer version and our
// signature; a small shell script then waits for us to quit, has the
// installed program exchange the folders in one step and starts the new
// version. Nothing is installed without an update key compiled in, and every
// failure removes what it made.
namespace KestCore::UpdateInstall {

namespace fs = std::filesystem;

inline constexpr std::string_view stagePrefix = ".Kestrand-update-";
// A release archive larger than this is refused before any byte is fetched.
inline constexpr std::int64_t maxArchiveBytes = std::int64_t{4} << 30;
inline constexpr std::string_view genericText = "업데이트를 설치하지 못했어요. 내려받기 페이지에서 새 버전을 받아 주세요.";

// Extracts `archive` into the existing folder `into`, keeping the owner's
// execute bit (files 0755 or 0644), refusing links, special files and names
// outside; throws on any of those. The application passes it, since the
// unpacker lives in a layer above this one.
using Unpacker = std::function<void(const fs::path& into, const fs::path& archive)>;

struct Setup {
    // The install folder that the release replaces, and what it runs as.
    fs::path target;
    std::string appID;
    std::string currentVersion;
    // Raw 32-byte Ed25519 keys; none: nothing verifies, nothing installs.
    std::vector<std::string> publicKeys;
    // `target` is an install that updates itself (holds our bundle.json).
    bool updatable = false;
    Unpacker unpack;
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<Clock> clock;
    // The application's quit, which asks first while jobs run.
    std::function<void()> quit;
    // How many 0.2 s waits the swap script makes for us to end before it gives up.
    int swapWaits = 600;

    // The running program's folder, our id and version and the compiled-in
    // keys; `unpack` and `quit` are the application's to fill.
    static Setup standard(std::shared_ptr<MainQueue> queue, std::shared_ptr<Clock> clock);
};

// The folder of the running executable (links resolved); empty when unknown.
fs::path runningFolder();

// A verified bundle in its staging folder, locked while this lives so that
// no sweep by another start removes it.
struct Staged {
    FolderLock lock;
    fs::path stage;
    fs::path bundle;
};

// The download and every test, in order, on the calling thread (blocking):
// writability of the install folder and its parent (before any traffic), the
// archive's https URL and size bound, the transfer into the staging folder
// cut off past "size" bytes, length, SHA-256, unpacking, the bundle's id and
// version, then its signature. Throws UpdateError, or another exception for
// a transfer or disk fault; the staging folder is gone after any throw.
Staged download(const DesktopRelease& release, const Setup& setup);

// Removes the staging folder with everything in it.
void discard(Staged& staged) noexcept;

// The swap: `/bin/sh -c <script> kestrand-update <pid> <target> <staged> <waits>`,
// started detached so that it outlives us. Paths reach the script only as
// arguments. Throws std::logic_error when the staged bundle is not directly
// inside one of our staging folders (the script removes that folder).
ProcessRequest swapRequest(pid_t pid, const fs::path& target, const fs::path& staged, int waits);

// The installer the updater calls from `available`: downloading, then
// installing and the swap with the quit 0.4 s later, or failed with the
// error's message. A run that is not an updatable install is not writable.
std::function<void(Updater&, const DesktopRelease&)> installer(Setup setup);

// The hidden sub-command the swap script runs from the installed program:
// `Kestrand -update-swap STAGED TARGET`. It loads nothing of the application.
inline constexpr std::string_view swapCommand = "-update-swap";
// Where a swap that moved folders one at a time left the version it replaced.
inline constexpr std::string_view previousName = "previous";

// The two folders trade places in one step (renameat2 RENAME_EXCHANGE):
// 0, or the errno.
int exchange(const fs::path& staged, const fs::path& target) noexcept;
// When nothing is at `target`, puts back the previous version that a staging
// folder beside it (not held by anyone) keeps; true when it did.
bool restore(const fs::path& target);
// The sub-command's work, the exchange; its exit status.
int runSwap(const fs::path& staged, const fs::path& target);

// Puts a missing install back (restore), then removes our own staging
// folders beside `target` that no one holds (the leftovers of a swap, an
// interrupted download or a killed run). Links are removed, never followed.
void sweep(const fs::path& target);

} // namespace KestCore::UpdateInstall
