#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// A media failure with its finished message; the detail (a launch error, a
// tool's error tail) is for callers to show or drop.
class MediaFailure : public UserError {
public:
    explicit MediaFailure(const std::string& message, std::optional<std::string> detail = std::nullopt)
        : UserError(message), detail(std::move(detail)) {}
    std::optional<std::string> detail;
};

// A value every access of which holds the box's own lock.
template <class T> class MediaLockedBox {
public:
    MediaLockedBox() = default;
    explicit MediaLockedBox(T value) : stored_(std::move(value)) {}
    template <class F> auto with(F&& change) {
        std::lock_guard hold(lock_);
        return change(stored_);
    }
    T value() {
        std::lock_guard hold(lock_);
        return stored_;
    }

private:
    std::mutex lock_;
    T stored_{};
};

namespace MediaTools {

// The Engines folder the locator searches first; not created here.
fs::path enginesFolder(const ProgramLocator& locator = ProgramLocator());
// Engines/name, then Engines/<package or name>/[bin/]name, then the Linux
// fixed folders; links resolved, nothing cached.
std::optional<fs::path> locate(const std::string& name, const std::optional<std::string>& package,
                               const ProgramLocator& locator = ProgramLocator());
std::optional<fs::path> ffmpeg(const ProgramLocator& locator = ProgramLocator());
std::optional<fs::path> ffprobe(const ProgramLocator& locator = ProgramLocator());
// Fails with MediaFailure carrying the install hint.
fs::path requireFFmpeg(const ProgramLocator& locator = ProgramLocator());
// The status of every engine that cannot run without ffmpeg.
const EngineStatus& ffmpegMissing();
// The video, audio and subtitle encoders of one ffmpeg build; read once per
// path for the life of the process, an empty set when the listing failed.
std::set<std::string> encoders(const fs::path& ffmpeg);
// The sample rates an ffmpeg encoder's help page lists; empty when it lists
// none (it takes any) or the page could not be read. Kept like `encoders`.
std::vector<std::int64_t> encoderSampleRates(const fs::path& ffmpeg, const std::string& encoder);
// The rates of a "Supported sample rates:" line of such a page.
std::vector<std::int64_t> sampleRatesOfHelp(std::string_view help);
// The last `count` non-empty lines of a tool's error output.
std::string errorTail(const std::string& standardError, std::size_t count = 12);
// Six upper-case hexadecimal characters that keep scratch names apart.
std::string tag();
// ffmpeg reads a still whose path holds '%' as a numbered sequence: such a
// file is given to it as a link "src-XXXXXX.<ext>" in `work` (made here),
// any other as it is. Fails with the file system's error.
fs::path plainNamedStill(const fs::path& input, const fs::path& work);

} // namespace MediaTools

// Runs ffmpeg, ffprobe and the other media tools: no deadline, our
// environment, the null device as input.
namespace MediaProcess {

struct Result {
    int status = 0;         // exit status, or the signal number
    std::string stdoutText; // empty unless asked for
    std::string stderrText; // at most 256,000 bytes of the end
};

using LineAction = std::function<void(const std::string&)>;

// Lines end at CR or LF and are never empty; the unfinished last line of a
// stream arrives after the exit. A cancellation sends SIGTERM, and SIGKILL
// 2 s later. Throws CancelledError (also after a clean exit) or MediaFailure
// when the program cannot be started; a non-zero status is returned.
Result run(const fs::path& program, const std::vector<std::string>& arguments, CancelToken& cancel,
           bool captureStdout = false, const LineAction& stdoutLine = {}, const LineAction& stderrLine = {},
           const std::optional<fs::path>& currentDirectory = std::nullopt);

// As `run`, with the standard output handed over in chunks as it arrives and
// not kept: for decoded samples folded while they stream.
using BytesAction = std::function<void(std::string_view)>;
Result stream(const fs::path& program, const std::vector<std::string>& arguments, CancelToken& cancel,
              const BytesAction& stdoutBytes);

} // namespace MediaProcess

// Passes rising fractions on to one sink, steps of more than 0.001 and the
// first 1 only, so a chatty tool cannot flood the job.
class MediaProgress : public std::enable_shared_from_this<MediaProgress> {
public:
    using Sink = std::function<void(double)>;
    static std::shared_ptr<MediaProgress> make(Sink sink);
    void report(double fraction);
    // Maps 0...1 onto lower...upper of this reporter, which it keeps alive.
    std::function<void(double)> span(double lower, double upper);

private:
    explicit MediaProgress(Sink sink) : sink_(std::move(sink)) {}
    Sink sink_;
    MediaLockedBox<double> last_;
};

namespace MediaFiles {
// 0 when the size cannot be read.
std::int64_t size(const fs::path& path);
// Removes each file or folder, ignoring every failure.
void removePartial(const std::vector<fs::path>& paths);
} // namespace MediaFiles

} // namespace KestCore
