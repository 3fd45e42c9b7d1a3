/*
 * Turns opening at login on or off by writing or deleting one desktop entry, and tells the state
 * by reading that entry back. Nothing is kept in memory: the file is the sole record, so a change
 * made to it by another program shows at the next loginStatus call.
 */
#include "Kestrand/Integration/AppPresence.hpp"

#include "Kestrand/Integration/ActionFiles.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace Kestrand::AppPresence {

namespace fs = std::filesystem;

fs::path autostartFile() { return KestCore::Paths::configHome() / "autostart" / (std::string(KEST_APP_ID) + ".desktop"); }

std::string autostartEntry(const fs::path& executable) {
    ActionFiles::checkEntryPath(executable);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrand\n"
           "Exec=" +
           ActionFiles::execWord(executable.string()) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void setLaunchAtLogin(bool on) {
    const fs::path file = autostartFile();
    if (on) {
        std::error_code error;
        // The link names the binary now running, so turning this on again after the program has
        // moved writes the new path.
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        if (error) throw KestCore::FileError(KestCore::FileIO::describe("/proc/self/exe", error.value()), error.value());
        KestCore::FileIO::writeAtomically(file, autostartEntry(self), 0644, 0755);
        return;
    }
    std::error_code error;
    // Removing a file that is not there sets no error, so turning this off twice succeeds.
    fs::remove(file, error);
    if (error) throw KestCore::FileError(KestCore::FileIO::describe(file, error.value()), error.value());
}

LoginStatus loginStatus() {
    const fs::path file = autostartFile();
    std::error_code error;
    // Looks at the link itself: a dangling link is not "no entry", but falls to the next check and
    // gives notFound.
    const auto status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) return LoginStatus::notRegistered;
    const auto target = fs::status(file, error);
    if (error || target.type() != fs::file_type::regular) return LoginStatus::notFound;
    std::ifstream in(file);
    if (!in) return LoginStatus::notFound;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        // Hidden=true counts only inside the [Desktop Entry] group; the same line under another
        // heading is ignored.
        if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
        else if (inEntry && line == "Hidden=true") return LoginStatus::notRegistered;
    }
    if (in.bad()) return LoginStatus::notFound;
    return LoginStatus::enabled;
}

} // namespace Kestrand::AppPresence
