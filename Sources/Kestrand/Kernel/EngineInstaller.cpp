/*
 * Maps package names to the names the installer script takes and runs that script through bash.
 * The terminal form waits for the script and reports failure by throwing, while the window form
 * runs it on a worker thread and posts a yes or no to the main queue. Both pass the name through
 * installerName first, so a name it does not accept never reaches the script.
 */
#include "Kestrand/Kernel/EngineInstaller.hpp"

#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/Resources.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"

#include <sys/utsname.h>
#include <system_error>

namespace Kestrand::EngineInstaller {

using namespace KestCore;

// Two engines go by either of two names: "libreoffice" and "soffice" both give "soffice".
std::optional<std::string> installerName(const std::string& package, const std::string& arch) {
    (void)arch; // Debian's packages exist for every processor we build for
    if (package == "libreoffice" || package == "soffice") return std::string("soffice");
    if (package == "calibre" || package == "ebook-convert") return std::string("ebook-convert");
    // Everything else Debian packages installs under its own key; programs
    // that would have to be downloaded (rhwp, whisper, ...) are not installed.
    if (InstallGuide::debianPackage(package)) return package;
    return std::nullopt;
}

// Empty when uname fails.
std::string machine() {
    utsname info{};
    if (::uname(&info) != 0) return {};
    return info.machine;
}

// Blocks until the script has ended.
void install(const std::string& package, const CLIInstallProgressHandler& progress,
             const std::optional<std::filesystem::path>& script) {
    auto installer = installerName(package, machine());
    if (!installer) {
        if (auto hint = InstallGuide::how(package))
            throw CLIBackendError::other("앱이 직접 설치하지 않는 엔진이에요. " + *hint);
        throw CLIBackendError::other("앱이 직접 설치하지 않는 엔진이에요: " + package);
    }
    std::optional<std::filesystem::path> path = scriptFile(script);
    if (!path)
        throw CLIBackendError::other("엔진 설치 도구를 찾지 못했어요. 앱의 엔진 설정에서 설치해 주세요.");

    ProcessRequest request;
    request.program = "/bin/bash";
    // Path and name are separate arguments, so spaces in either need no quoting.
    request.arguments = {path->string(), *installer};
    request.standardOutput = ProcessStream::inherited();
    request.standardError = ProcessStream::inherited();
    request.sameTerminal = true;
    ProcessResult result = runProcess(request);
    // The only progress reported, sent after a failed run as well; success shows in the absence of
    // an exception.
    if (progress) progress(1.0);
    // Names the package as the caller wrote it, not the installer name.
    if (!result.succeeded()) throw CLIBackendError::engineMissing(package);
}

// A given `script` that does not exist yields none, without falling back to the bundled one. The
// error code keeps a failing check from throwing, so it counts as missing.
std::optional<std::filesystem::path> scriptFile(const std::optional<std::filesystem::path>& script) {
    std::optional<std::filesystem::path> path = script ? script : Resources::file("install-engine.sh");
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) return std::nullopt;
    return path;
}

void installInBackground(const std::string& tool, const std::filesystem::path& script,
                         std::shared_ptr<MainQueue> main, std::function<void(bool)> done) {
    // Every outcome goes through the queue, a refused name included, so `done` is not called from
    // within this function.
    auto answer = [main, done = std::move(done)](bool worked) { main->post([done, worked] { done(worked); }); };
    auto installer = installerName(tool, machine());
    if (!installer) return answer(false);
    ProcessRequest request;
    request.program = "/bin/bash";
    request.arguments = {script.string(), *installer};
    request.detached = true;
    try {
        // `answer` is copied, not moved, because the handler below still needs it when no thread
        // can be started.
        startThread([request = std::move(request), answer] {
            bool worked = false;
            try {
                worked = runProcess(request).succeeded();
            } catch (const std::exception&) {
                worked = false; // could not be started
            }
            answer(worked);
        });
    } catch (const std::system_error&) {
        answer(false);
    }
}

} // namespace Kestrand::EngineInstaller
