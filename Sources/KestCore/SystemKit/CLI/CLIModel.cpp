#include "KestCore/SystemKit/CLI/CLIModel.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"

namespace KestCore {

Json CLIFormatInfo::toJson() const {
    return Json{{"id", id}, {"family", family}, {"readable", readable}, {"writable", writable}};
}

CLIFormatInfo CLIFormatInfo::fromJson(const Json& json, const std::string& path) {
    JsonReader r(json, path);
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
    write(outFD_, outClosed_, line);
}

void StandardCLIOutput::err(const std::string& line) {
    std::lock_guard guard(lock);
    write(errFD_, errClosed_, line);
}

bool StandardCLIOutput::lostOutput() {
    std::lock_guard guard(lock);
    return outClosed_;
}

void StandardCLIOutput::write(int fd, bool& closed, const std::string& line) {
    if (closed) return;
    // One write per line: the lock alone keeps lines whole.
    if (fd < 0 || FileIO::writeAll(fd, line + "\n") != 0) closed = true; // EPIPE and friends: nobody reads it
}

} // namespace KestCore
