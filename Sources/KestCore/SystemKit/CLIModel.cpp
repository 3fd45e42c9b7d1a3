/*
 * Turns the command line's value types into JSON and back, maps conflict policies to their option
 * words, and prints lines to two streams. Each toJson and fromJson pair shares its key names, so a
 * renamed key has to change in both. Output from several threads goes through one lock.
 */
#include "KestCore/SystemKit/CLIModel.hpp"

#include <cerrno>
#include <unistd.h>

namespace KestCore {

std::string_view CLIConflictPolicies::raw(CLIConflictPolicy policy) {
    for (const auto& entry : all)
        if (entry.policy == policy) return entry.raw;
    // Reached when the policy has no entry in the table.
    return "rename";
}

std::optional<CLIConflictPolicy> CLIConflictPolicies::fromRaw(std::string_view raw) {
    for (const auto& entry : all)
        if (entry.raw == raw) return entry.policy;
    return std::nullopt;
}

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
    // Without a version the key is left out, and fromJson reads it back as optional.
    if (version) json["version"] = *version;
    return json;
}

CLIEngineInfo CLIEngineInfo::fromJson(const Json& json, const std::string& path) {
    JsonReader r(json, path);
    return {r.required<std::string>("id"), r.required<std::string>("name"), r.required<bool>("installed"),
            r.optional<std::string>("version"), r.required<bool>("installable")};
}

// The base is initialised before the members, so it reads the payload before the move empties it.
CLIBackendError::CLIBackendError(Kind kind, std::string payload)
    : UserError(payload), kind(kind), payload(std::move(payload)) {}

void StandardCLIOutput::out(const std::string& line) {
    // Both streams share the lock, so a line on one is finished before a line on the other starts.
    std::lock_guard guard(lock);
    write(outFD_, outClosed_, line);
}

void StandardCLIOutput::err(const std::string& line) {
    std::lock_guard guard(lock);
    write(errFD_, errClosed_, line);
}

// The caller holds the lock. A short write advances data and goes round again, and an interrupted
// one is retried. After any other error the stream's flag stays set and later lines are dropped
// silently, while the other stream carries on.
void StandardCLIOutput::write(int fd, bool& closed, const std::string& line) {
    if (closed) return;
    std::string bytes = line + "\n";
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            closed = true;  // EPIPE and friends: nobody reads this stream any more
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace KestCore
