/*
 * Runs one outside program for a recipe and turns the way it ended into a plain return or an error
 * the user can read. ToolLaunch holds what stays the same between starts; run adds the arguments
 * and output file of a single start, waits, and judges the result.
 */
#include "KestCore/Recipes/ExternalTools.hpp"

#include "KestCore/Platform/Processes/ProcessFailure.hpp"

namespace KestCore::ExternalTools {

std::optional<fs::path> executable(const std::string& name, const ProgramLocator& locator) {
    return locator.tool(name);
}

void ToolLaunch::run(const std::vector<std::string>& arguments, const std::optional<fs::path>& standardOutput) const {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingFolder = workFolder;
    request.environment = environment;
    if (standardOutput) request.standardOutput = ProcessStream::toFile(*standardOutput);
    request.timeout = limits.deadline;
    request.timeoutGrace = limits.grace;
    request.cancelGrace = limits.grace;
    // The files these tools read may name outside addresses; none is fetched.
    request.network = false;
    ProcessCancel cancel{token, cancelled, limits.pollInterval};

    ProcessResult result;
    try {
        // Only a failing output file gets its own message here; other exceptions of runProcess
        // pass through unchanged.
        result = runProcess(request, cancel);
    } catch (const ProcessOutputFileError&) {
        throw WorkError("파일 생성 실패");
    }
    if (auto failure =
            processFailure(result, {"엔진 응답 시간이 초과됐어요.", tool + "이 이 파일을 변환하지 못했어요", {}, 0}))
        throw WorkError(*failure);
}

} // namespace KestCore::ExternalTools
