/*
 * Converts the listing records of the command line to and from JSON and writes its output lines.
 * Optional engine fields are left out of the JSON when absent and read back as absent.
 * StandardCLIOutput remembers the first error of each stream under one lock, and the status
 * queries read that same state.
 */
#include "KestCore/SystemKit/CLI/CLIModel.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"

#include <cerrno>

namespace KestCore {

Json CLIFormatInfo::toJson() const {
    return Json{{"id", id}, {"family", family}, {"readable", readable}, {"writable", writable}};
}

CLIFormatInfo CLIFormatInfo::fromJson(const Json& json, const std::string& path) {
    JsonReader r(json, path);
    // The values fill the struct by position, so their order must follow the field declarations;
    // swapping two of the same type would still compile.
    return {r.required<std::string>("id"), r.required<std::string>("family"), r.required<bool>("readable"),
            r.required<bool>("writable")};
}

Json CLIPresetInfo::toJson() const { return Json{{"id", id}, {"name", name}, {"target", target}}; }

CLIPresetInfo CLIPresetInfo::fromJson(const Json& json, const std::string& path) {
    JsonReader r(json, path);
    return {r.required<std::string>("id"), r.required<std::string>("name"), r.required<std::string>("target")};
}

Json CLIEngineInfo::toJson() const {
    Json json{{"id", id}, {"name", name}, {"installed", installed}, {"installable", installable}};
    if (version) json["version"] = *version;
    if (hint) json["hint"] = *hint;
    return json;
}

CLIEngineInfo CLIEngineInfo::fromJson(const Json& json, const std::string& path) {
    JsonReader r(json, path);
    return {r.required<std::string>("id"), r.required<std::string>("name"), r.required<bool>("installed"),
            r.optional<std::string>("version"), r.required<bool>("installable"), r.optional<std::string>("hint")};
}

CLIBackendError::CLIBackendError(Kind kind, std::string payload)
    : UserError(payload), kind(kind), payload(std::move(payload)) {}

void StandardCLIOutput::out(const std::string& line) {
    std::lock_guard guard(lock);
    write(outFD_, outEnded_, line);
}

void StandardCLIOutput::err(const std::string& line) {
    std::lock_guard guard(lock);
    write(errFD_, errEnded_, line);
}

bool StandardCLIOutput::lostOutput() {
    std::lock_guard guard(lock);
    return outEnded_ != 0;
}

bool StandardCLIOutput::readerLeft() {
    std::lock_guard guard(lock);
    // EPIPE is seen only if SIGPIPE does not end the process first.
    return outEnded_ == EPIPE;
}

void StandardCLIOutput::write(int fd, int& ended, const std::string& line) {
    // The first error is final: later lines for this stream are dropped without another attempt.
    // The caller must hold the lock, which guards the ended value.
    if (ended != 0) return;
    // One write per line: the lock alone keeps lines whole.
    if (fd < 0) ended = EBADF;
    else if (int error = FileIO::writeAll(fd, line + "\n"); error != 0) ended = error;
}

} // namespace KestCore
