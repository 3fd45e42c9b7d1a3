/*
 * Finds the outside programs that conversions rely on and runs them under fixed limits.
 * DocTool::find gathers candidate places and lets the locator choose, and status turns the outcome
 * into ready or missing. DocProcess::run takes a program path from its caller, fills in one
 * process request, waits for the result and turns timeouts, oversized output and failed exits into
 * DocError messages for the user.
 */
#include "KestCore/Engines/Docs/Core/DocTool.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace KestCore {

namespace {

// Office suites unpacked from the maker's packages, newest first.
std::vector<ProgramLocator::Candidate> officeFolders(const ProgramLocator& locator) {
    std::vector<std::string> names;
    std::error_code error;
    const fs::path opt = locator.places().root / "opt";
    // The error_code forms make a missing or unreadable folder end the loop instead of throwing,
    // so the list is then just empty or shorter.
    for (fs::directory_iterator it(opt, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (name.rfind("libreoffice", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalOrder::compare(a, b) > 0; });
    std::vector<ProgramLocator::Candidate> out;
    for (const std::string& name : names) out.push_back(locator.fixed("/opt/" + name + "/program/soffice"));
    return out;
}

} // namespace

namespace DocTool {

std::optional<fs::path> find(const std::string& name) { return find(name, ProgramLocator()); }

std::optional<fs::path> find(const std::string& name, const ProgramLocator& locator) {
    // A name is one file name, never a path into another folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    // Candidates are listed in a fixed order: the engines folder, the program's own places, the
    // special folders for two known programs, then the system folders. Keep that order when adding
    // a place.
    std::vector<ProgramLocator::Candidate> candidates{locator.engines(name)};
    for (auto& c : locator.own(name)) candidates.push_back(std::move(c));
    if (name == "soffice")
        for (auto& c : officeFolders(locator)) candidates.push_back(std::move(c));
    if (name == "ebook-convert") candidates.push_back(locator.fixed("/opt/calibre/ebook-convert"));
    std::vector<std::string> folders = ProgramLocator::systemFolders();
    folders.push_back("/usr/sbin");
    for (auto& c : locator.inFolders(folders, name)) candidates.push_back(std::move(c));
    return locator.first(candidates);
}

EngineStatus status(const std::string& name, const std::string& package, const std::string& label) {
    // Searches afresh on each call, so a program installed meanwhile is noticed without a restart.
    if (find(name)) return EngineStatus::ready();
    return EngineStatus::missing(package, "설치 필요: " + label + " 엔진이 설치되어 있지 않아요.");
}

} // namespace DocTool

namespace DocProcess {

namespace {

constexpr Milliseconds timeoutGrace{1000};
constexpr Milliseconds cancelGrace{2000};
constexpr std::size_t detailLength = 200;
const char* const childPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

bool inheritsLocale() {
    // getenv must not run while another thread changes the environment. Only a yes or no leaves
    // the function, so no pointer into the environment outlives the lock.
    std::lock_guard guard(environmentLock());
    return std::getenv("LC_ALL") != nullptr;
}

// " (" + the last non-empty line, cut to 200 characters, + ")", or nothing.
std::string detail(const std::string& errors) {
    std::string_view rest(errors), line;
    // Walks backwards from the end: for "a\nb\n\n" the two empty pieces after the last line feeds
    // are passed over and "b" is taken.
    while (!rest.empty()) {
        size_t end = rest.rfind('\n');
        std::string_view piece = end == std::string_view::npos ? rest : rest.substr(end + 1);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(0, end);
        if (!piece.empty()) {
            line = piece;
            break;
        }
    }
    if (line.empty()) return {};
    // Cuts between whole characters, never inside one of several bytes. The pieces point into
    // `line`, so the distance from its start to the first dropped character is the byte length to
    // keep.
    std::vector<std::string_view> characters = Graphemes::split(line);
    if (characters.size() > detailLength)
        line = line.substr(0, static_cast<size_t>(characters[detailLength].data() - line.data()));
    return " (" + std::string(line) + ")";
}

} // namespace

Result run(const fs::path& program, const std::vector<std::string>& arguments, const Options& options,
           CancelToken& cancel) {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingFolder = options.cwd;
    request.environment.emplace_back("PATH", childPath);
    if (!inheritsLocale()) request.environment.emplace_back("LC_ALL", "C.UTF-8");
    for (const auto& entry : options.environment) request.environment.push_back(entry);
    request.input = options.input;
    // Output sent to a file has no cap set here; captured output is held to outputCap, and going
    // past it ends in the "too large" error below.
    if (options.stdoutFile) {
        request.standardOutput = ProcessStream::toFile(*options.stdoutFile);
    } else {
        request.standardOutput = ProcessStream::captured(options.outputCap);
        request.standardOutput.stopPastLimit = true;
    }
    // The tail is kept because detail() quotes the last line of the errors.
    request.standardError = ProcessStream::captured(errorTail, ProcessStream::Keep::tail);
    request.timeout = roundedMilliseconds(options.timeout);
    request.timeoutGrace = timeoutGrace;
    request.cancelGrace = cancelGrace;
    // Documents may name outside addresses (images, styles, entities); none is fetched.
    request.network = false;

    ProcessResult result;
    // Only a failure to make the output file is reworded here; other exceptions pass through to
    // the caller.
    try {
        result = runProcess(request, ProcessCancel(&cancel));
    } catch (const ProcessOutputFileError&) {
        throw DocError("결과 파일을 만들 수 없어요.");
    }
    // Checked before the exit status and whatever options.check says, so a caller that accepts
    // failed exits still hears of a timeout or an overflow.
    if (result.timedOut) throw DocError("엔진 응답 시간이 초과됐어요.");
    if (result.overflowed) throw DocError("엔진 출력이 너무 커요.");
    // A program can write any bytes to its error stream, so they are made valid UTF-8 before being
    // split into characters or shown in a message.
    std::string errors = Unicode::repairedUTF8(result.standardError);
    // With check off, a non-zero status is no error here; it goes back in the Result for the
    // caller to judge.
    if (options.check && result.status != 0) {
        const std::string name = options.label ? *options.label : program.filename().string();
        throw DocError(name + "이(가) 이 파일을 변환하지 못했어요." + detail(errors));
    }
    return Result{result.status, std::move(result.standardOutput), std::move(errors)};
}

} // namespace DocProcess

} // namespace KestCore
