#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// What a conversion produces: a format id or a preset id.
struct CLITarget {
    enum class Kind { format, preset };
    Kind kind = Kind::format;
    std::string value;

    static CLITarget format(std::string id) { return {Kind::format, std::move(id)}; }
    static CLITarget preset(std::string id) { return {Kind::preset, std::move(id)}; }
    bool operator==(const CLITarget&) const = default;
};

enum class CLIConflictPolicy { rename, overwrite, skip };

template <> struct RawEnum<CLIConflictPolicy> {
    static constexpr auto cases = rawCases<CLIConflictPolicy>({
        {CLIConflictPolicy::rename, "rename"},
        {CLIConflictPolicy::overwrite, "overwrite"},
        {CLIConflictPolicy::skip, "skip"},
    });
};

struct CLIConvertOptions {
    std::optional<fs::path> output;
    std::optional<int> quality;
    CLIConflictPolicy conflict = CLIConflictPolicy::rename;
    bool keepDates = false;
    bool recursive = false;
    std::vector<std::string> include;
    bool operator==(const CLIConvertOptions&) const = default;
};

// What the backend reports about one file while a conversion runs.
struct CLIProgressEvent {
    struct Started {
        fs::path file;
        bool operator==(const Started&) const = default;
    };
    struct Progress {
        fs::path file;
        double fraction = 0;
        bool operator==(const Progress&) const = default;
    };
    struct Finished {
        fs::path file;
        std::vector<fs::path> outputs;
        // What the result left out, when it did.
        std::optional<std::string> note;
        bool operator==(const Finished&) const = default;
    };
    struct Failed {
        fs::path file;
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Skipped {
        fs::path file;
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    std::variant<Started, Progress, Finished, Failed, Skipped> value;
    bool operator==(const CLIProgressEvent&) const = default;
};

struct CLIFileResult {
    fs::path input;
    std::vector<fs::path> outputs;
    std::optional<std::string> error;
    bool operator==(const CLIFileResult&) const = default;
};

struct CLIFormatInfo {
    std::string id;
    std::string family;
    bool readable = false;
    bool writable = false;
    bool operator==(const CLIFormatInfo&) const = default;
    Json toJson() const;
    static CLIFormatInfo fromJson(const Json& json, const std::string& path);
};

struct CLIPresetInfo {
    std::string id;
    std::string name;
    std::string target;
    bool operator==(const CLIPresetInfo&) const = default;
    Json toJson() const;
    static CLIPresetInfo fromJson(const Json& json, const std::string& path);
};

struct CLIEngineInfo {
    std::string id;
    std::string name;
    bool installed = false;
    std::optional<std::string> version;
    bool installable = false;
    // What would make a missing engine work: its status reason, with the install hint.
    std::optional<std::string> hint = std::nullopt;
    bool operator==(const CLIEngineInfo&) const = default;
    Json toJson() const;
    static CLIEngineInfo fromJson(const Json& json, const std::string& path);
};

// A conversion that cannot be carried out as asked. The runner words the first
// two kinds itself; `other` carries a finished message.
class CLIBackendError : public UserError {
public:
    enum class Kind { engineMissing, unknownTarget, other };
    CLIBackendError(Kind kind, std::string payload);
    static CLIBackendError engineMissing(std::string package) { return {Kind::engineMissing, std::move(package)}; }
    static CLIBackendError unknownTarget(std::string text) { return {Kind::unknownTarget, std::move(text)}; }
    static CLIBackendError other(std::string message) { return {Kind::other, std::move(message)}; }
    Kind kind;
    std::string payload;
};

// One parsed command line.
struct CLICommand {
    struct Convert {
        std::vector<fs::path> files;
        CLITarget target;
        CLIConvertOptions options;
        bool json = false;
        bool operator==(const Convert&) const = default;
    };
    struct Watch {
        fs::path folder;
        CLITarget target;
        CLIConvertOptions options;
        bool json = false;
        double interval = 2.0;
        bool operator==(const Watch&) const = default;
    };
    struct Formats {
        bool json = false;
        std::optional<std::string> family;
        bool operator==(const Formats&) const = default;
    };
    struct Presets {
        bool json = false;
        bool operator==(const Presets&) const = default;
    };
    struct Engines {
        bool json = false;
        std::optional<std::string> install;
        bool operator==(const Engines&) const = default;
    };
    struct Help {
        std::optional<std::string> topic;
        bool operator==(const Help&) const = default;
    };
    struct Version {
        bool operator==(const Version&) const = default;
    };
    std::variant<Convert, Watch, Formats, Presets, Engines, Help, Version> value;
    bool operator==(const CLICommand&) const = default;
};

namespace CLIExit {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t someFailed = 1;
inline constexpr std::int32_t usage = 2;
inline constexpr std::int32_t engineMissing = 3;
} // namespace CLIExit

// A command line that cannot be parsed; `topic` names the help to show after it.
class CLIUsageError : public UserError {
public:
    explicit CLIUsageError(const std::string& message, std::optional<std::string> topic = std::nullopt)
        : UserError(message), topic(std::move(topic)) {}
    std::optional<std::string> topic;
};

using CLIProgressHandler = std::function<void(const CLIProgressEvent&)>;
using CLIInstallProgressHandler = std::function<void(double)>;

// The work behind the command line. Every call blocks until it is done; the
// handlers may be called from any thread. `cancel` is cancelled when the
// process is interrupted: the backend then stops its job, waits for its queue
// and returns (or throws CancelledError).
class CLIBackend {
public:
    virtual ~CLIBackend() = default;
    virtual std::vector<CLIFileResult> convert(const std::vector<fs::path>& files, const CLITarget& target,
                                               const CLIConvertOptions& options, const CLIProgressHandler& progress,
                                               const CancelTokenRef& cancel) const = 0;
    virtual std::vector<CLIFormatInfo> formats() const = 0;
    virtual std::vector<CLIPresetInfo> presets() const = 0;
    virtual std::vector<CLIEngineInfo> engines() const = 0;
    virtual void install(const std::string& package, const CLIInstallProgressHandler& progress) const = 0;
};

// The two output streams; one call is one line (the line end is added).
// Implementations are safe to call from several threads at once.
class CLIOutput {
public:
    virtual ~CLIOutput() = default;
    virtual void out(const std::string& line) = 0;
    virtual void err(const std::string& line) = 0;
    // Whether a line for standard output could not be delivered.
    virtual bool lostOutput() { return false; }
    // Whether that was because its reader went away (a closed pipe, as under
    // `| head -1`), which a listing does not count as a failure.
    virtual bool readerLeft() { return false; }
};

// Writes each line to fd 1 or 2 in one unbuffered write; one lock for both
// streams keeps lines whole. A stream whose reader went away (EPIPE), that
// fails otherwise (a full disk, an I/O error), or a descriptor that is not
// open (-1 for a closed stream), is dropped for the rest of the process; a
// dropped standard output is told by lostOutput, a left reader by readerLeft.
class StandardCLIOutput final : public CLIOutput {
public:
    StandardCLIOutput() = default;
    // For tests: write to other descriptors.
    StandardCLIOutput(int outFD, int errFD) : outFD_(outFD), errFD_(errFD) {}
    void out(const std::string& line) override;
    void err(const std::string& line) override;
    bool lostOutput() override;
    bool readerLeft() override;

private:
    // 0 while the stream works, else the errno that ended it (EBADF for no descriptor).
    void write(int fd, int& ended, const std::string& line);
    std::mutex lock;
    int outFD_ = 1;
    int errFD_ = 2;
    int outEnded_ = 0;
    int errEnded_ = 0;
};

} // namespace KestCore
