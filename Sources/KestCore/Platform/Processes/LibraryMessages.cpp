/*
 * Gathers what GLib logs into one filter, deliver, which drops, deduplicates or prints it. route
 * sets the mode and, when quiet, moves standard error aside; libraryOpened tries the takeover
 * again after a module has loaded. One mutex guards the mode and both sets of strings.
 */
#include "KestCore/Platform/Processes/LibraryMessages.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"

#include <glib.h>

#include <atomic>
#include <cstring>
#include <link.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace KestCore::LibraryMessages {

namespace {

std::mutex lock;
bool silent = false;
std::set<std::string> said;
std::set<std::string> silenced;
// A library that warns once per pixel row must not grow the set forever.
constexpr size_t remembered = 1000;

void deliver(GLogLevelFlags level, const char* domain, const char* message) {
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return;
    std::lock_guard guard(lock);
    // Checked before the line is built, so a silenced domain uses up none of the remembered lines.
    if (domain && silenced.count(domain)) return;
    std::string line = "Kestrand: ";
    if (domain && *domain) line += std::string(domain) + ": ";
    line += message ? message : "";
    // Once 1000 distinct lines are remembered, new ones are dropped as well as repeats.
    if (silent || said.count(line) || said.size() >= remembered) return;
    said.insert(line);
    FileIO::writeAll(2, line + "\n");
}

void handler(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    deliver(level, domain, message);
}

GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    const char* message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        std::string_view key = fields[i].key;
        // GLib marks zero-terminated text with a negative length; other values give a byte count.
        if (fields[i].length >= 0) continue; // only text fields carry these two
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    deliver(level, domain, message);
    return G_LOG_WRITER_HANDLED;
}

int setStandardErrorAside() {
    // The copy gets a number of 3 or more, clear of the standard descriptors, and closes on exec.
    int real = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (real < 0) return 2;
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 2) < 0) {
        if (null >= 0) ::close(null);
        ::close(real);
        return 2;
    }
    ::close(null);
    return real;
}

std::atomic<bool> routed{false};

// Among the objects loaded, by name: asking the loader would look for the file.
bool glibLoaded() {
    return ::dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   return info->dlpi_name && std::strstr(info->dlpi_name, "/libglib-2.0.so") ? 1 : 0;
               },
               nullptr) != 0;
}

// GLib takes its writer once per process; it may be in the process already
// (linked), or come with a module later.
void takeGLib() {
    static std::once_flag once;
    // Tested outside call_once, so that a call made before GLib is loaded does not use up the one
    // chance.
    if (!routed.load() || !glibLoaded()) return;
    std::call_once(once, [] {
        g_log_set_default_handler(handler, nullptr);
        g_log_set_writer_func(writer, nullptr, nullptr);
    });
}

} // namespace

int route(bool quiet) {
    static std::once_flag once;
    static int errFD = 2;
    std::call_once(once, [quiet] {
        {
            std::lock_guard guard(lock);
            silent = quiet;
        }
        // Must come before takeGLib, which does nothing until this is set.
        routed = true;
        takeGLib();
        if (quiet) errFD = setStandardErrorAside();
    });
    // Later calls get the first call's descriptor, whatever they pass as quiet.
    return errFD;
}

void libraryOpened() { takeGLib(); }

void silence(const char* domain) {
    std::lock_guard guard(lock);
    silenced.insert(domain);
}

} // namespace KestCore::LibraryMessages
