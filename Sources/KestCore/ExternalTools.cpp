/*
 * Locates external programs and runs them with a deadline and cancellation. The executable
 * function builds a list of candidate places in order of preference and lets the locator pick the
 * first that serves; ToolLaunch::run starts the program its launch object holds and reports
 * failures as WorkError.
 */
#include "KestCore/ExternalTools.hpp"

namespace KestCore::ExternalTools {

namespace {

// The system folder comes before the folder of locally built programs, then
// the application folders that the office suite and the e-book tools use.
const std::vector<std::string> fixedFolders = {
    "/usr/bin", "/bin", "/usr/local/bin", "~/.local/bin", "/opt/calibre", "/usr/lib/libreoffice/program",
};

const std::vector<std::string> officePrograms = {
    "/usr/lib/libreoffice/program/soffice",
    "/opt/libreoffice/program/soffice",
};

} // namespace

std::optional<fs::path> executable(const std::string& name, const ProgramLocator& locator) {
    std::vector<ProgramLocator::Candidate> candidates;
    // This assignment replaces the whole list, so it has to stay ahead of the push_back calls.
    if (name == "cwebp") candidates = locator.own("kestrand-webp");
    if (name == "assimp") candidates.push_back(locator.engines("kestrand-mesh", false));
    candidates.push_back(locator.engines(name));
    // The office suite is looked for only at its full program paths after the engines folder, not
    // in fixedFolders.
    if (name == "soffice") {
        for (const std::string& path : officePrograms) candidates.push_back(locator.fixed(path));
    } else {
        for (auto& c : locator.inFolders(fixedFolders, name)) candidates.push_back(std::move(c));
    }
    return locator.first(candidates);
}

void ToolLaunch::run(const std::vector<std::string>& arguments,
                     const std::optional<fs::path>& standardOutput) const {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingFolder = workFolder;
    if (standardOutput) request.standardOutput = ProcessStream::toFile(*standardOutput);
    request.timeout = limits.deadline;
    request.timeoutGrace = limits.grace;
    request.cancelGrace = limits.grace;
    ProcessCancel cancel{token, cancelled, limits.pollInterval};

    ProcessResult result;
    try {
        result = runProcess(request, cancel);
    } catch (const ProcessOutputFileError&) {
        throw WorkError("파일 생성 실패");
    }
    // Tested before the general failure so that a run past its deadline gets its own message.
    if (result.timedOut) throw WorkError("엔진 응답 시간이 초과됐어요.");
    if (!result.succeeded()) throw WorkError(tool + "이 이 파일을 변환하지 못했어요.");
}

} // namespace KestCore::ExternalTools
