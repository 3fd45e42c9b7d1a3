/*
 * Finds the helper programs of the visual engines and runs them as child processes. The tool
 * functions turn a list of names into a path; run puts program, limits, streams and environment
 * into one ProcessRequest and turns a failed result into a VisualError carrying a finished
 * sentence. The two halves share no state, so run also accepts a path found in some other way.
 */
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include "KestCore/Platform/Processes/ProcessFailure.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"

namespace KestCore::VisualKit {

namespace {
constexpr std::size_t standardErrorLimit = 64'000;
constexpr std::size_t standardOutputLimit = 512'000'000;
constexpr std::size_t messageTail = 400;
constexpr Milliseconds timeoutGrace{300};
constexpr Milliseconds cancelGrace{1500};
} // namespace

std::optional<fs::path> tool(std::initializer_list<std::string> names) { return tool(names, ProgramLocator()); }

// Each name goes through all its places before the next name is tried, so an earlier name found in
// its last place still beats a later name. The second place is a folder named like the program,
// such as cwebp/cwebp.
std::optional<fs::path> tool(std::initializer_list<std::string> names, const ProgramLocator& locator) {
    for (const std::string& name : names) {
        if (auto found = locator.tool(name)) return found;
        std::vector<ProgramLocator::Candidate> more{locator.engines(fs::path(name) / name, false)};
        if (name == "upscayl-bin") more.push_back(locator.fixed("/opt/Upscayl/resources/bin/upscayl-bin"));
        if (auto found = locator.first(more)) return found;
    }
    return std::nullopt;
}

std::string run(const fs::path& program, const std::vector<std::string>& arguments, CancelToken& cancel,
                const std::optional<fs::path>& workDir, bool captureOutput, const std::optional<fs::path>& stdoutFile,
                Seconds timeout, const std::optional<std::vector<std::pair<std::string, std::string>>>& environment,
                const std::optional<std::string>& label) {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingFolder = workDir;
    if (environment) request.environment = *environment;
    request.standardError = ProcessStream::captured(standardErrorLimit, ProcessStream::Keep::headWholeChunks);
    // A file wins over capturing: with stdoutFile set, captureOutput is not looked at and the
    // returned string is empty.
    if (stdoutFile) request.standardOutput = ProcessStream::toFile(*stdoutFile);
    else if (captureOutput)
        request.standardOutput = ProcessStream::captured(standardOutputLimit, ProcessStream::Keep::headWholeChunks);
    request.timeout = roundedMilliseconds(timeout);
    request.timeoutGrace = timeoutGrace;
    request.cancelGrace = cancelGrace;
    // SVG, PostScript and PDF files may name outside addresses; none is fetched.
    request.network = false;

    const ProcessResult result = runProcess(request, ProcessCancel(&cancel));
    const std::string name = label ? *label : program.filename().string();
    if (auto failure = processFailure(
            result, {name + " 응답 시간이 초과됐어요.", name + "이(가) 변환하지 못했어요", "코드", messageTail}))
        throw VisualError(*failure);
    return stdoutFile ? std::string() : result.standardOutput;
}

} // namespace KestCore::VisualKit
