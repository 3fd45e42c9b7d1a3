/*
 * Lends numbered office profile folders to callers, guarding each by an in-process gate and a file
 * lock. A lease first passes the gate, then takes from the free list a slot whose lock file it can
 * lock, and last makes sure the profile has its starting settings. Giving back runs the other way:
 * lock file, slot number, gate. The free list is shared between threads and is touched only under
 * the mutex, while the sleep between attempts happens outside it.
 */
#include "KestCore/Engines/Docs/Tools/DocOfficeSlots.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace KestCore {

namespace {

constexpr std::chrono::milliseconds waitStep{200};

constexpr std::string_view settings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"DisableMacrosExecution\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"BlockUntrustedRefererLinks\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    // Never is 0 in the word processor and 1 in the spreadsheet.
    "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>1</value></prop></item>\n"
    "</oor:items>";

// The lock file of a profile, locked; -1 when another process holds it.
int lockProfile(const fs::path& profile) {
    DocFiles::ensureFolder(profile);
    const fs::path path = profile / ".kestrand-slot.lock";
    // A flock belongs to the open file description, so a child process that inherited the
    // descriptor would keep the profile locked after this process closed its own copy. O_CLOEXEC
    // prevents that at exec.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(FileIO::describe(path, errno), errno);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved before close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return -1;
        throw FileError(FileIO::describe(path, error), error);
    }
    return fd;
}

void writeSettingsIfMissing(const fs::path& profile) {
    const fs::path user = profile / "user";
    DocFiles::ensureFolder(user);
    const fs::path file = user / "registrymodifications.xcu";
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as present and is left
    // alone.
    if (fs::exists(fs::symlink_status(file, error))) return;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another writer created the file after the check above; its version stands.
        if (errno == EEXIST) return;
        throw FileError(FileIO::describe(file, errno), errno);
    }
    int failed = FileIO::writeAll(fd, settings);
    ::close(fd);
    if (failed != 0) throw FileError(FileIO::describe(file, failed), failed);
}

} // namespace

DocOfficeSlots& DocOfficeSlots::shared() {
    static DocOfficeSlots slots;
    return slots;
}

DocOfficeSlots::DocOfficeSlots(std::optional<fs::path> base) : base_(std::move(base)) {}

std::string_view DocOfficeSlots::initialSettings() { return settings; }

fs::path DocOfficeSlots::profileFolder(int slot) const {
    const fs::path base = base_ ? *base_ : Paths::cacheFolder() / "LibreOffice";
    return base / ("profile-" + Numbers::decimal(slot));
}

int DocOfficeSlots::takeFree(int& lockFile) {
    std::lock_guard guard(lock_);
    // Slots are taken from the front and given back at the end, so the one idle longest is tried
    // first: after slot 0 is used and returned, the list is {1, 0} and slot 1 comes next.
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        int fd = lockProfile(profileFolder(*it));
        if (fd < 0) continue;
        int slot = *it;
        free_.erase(it);
        lockFile = fd;
        return slot;
    }
    return -1;
}

void DocOfficeSlots::giveBack(int slot, int lockFile) {
    // The lock goes before the number is listed; otherwise another thread could pick the slot,
    // find it still locked and wait a step for nothing.
    if (lockFile >= 0) ::close(lockFile);
    std::lock_guard guard(lock_);
    free_.push_back(slot);
}

DocOfficeSlots::Lease::Lease(DocOfficeSlots& owner, CancelToken& cancel)
    : owner_(owner), held_(owner.gate_->acquire(cancel)) {
    try {
        // A slot another process holds is passed over until it is let go.
        while ((slot_ = owner_.takeFree(lockFile_)) < 0) {
            std::this_thread::sleep_for(waitStep);
            cancel.check();
        }
        profile_ = owner_.profileFolder(slot_);
        writeSettingsIfMissing(profile_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so everything is undone here.
        // After a cancelled wait slot_ is still -1 and only the gate is released.
        if (slot_ >= 0) owner_.giveBack(slot_, lockFile_);
        held_->release();
        throw;
    }
}

DocOfficeSlots::Lease::~Lease() {
    // The slot returns before the gate opens, so whoever is admitted next finds a number in the
    // list.
    owner_.giveBack(slot_, lockFile_);
    held_->release();
}

} // namespace KestCore
