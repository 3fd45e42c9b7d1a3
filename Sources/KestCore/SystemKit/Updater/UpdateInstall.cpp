#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Updater/AppVersion.hpp"
#include "KestCore/SystemKit/Updater/UpdateVerifier.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace KestCore {

std::string UpdateError::text(Kind kind) {
    switch (kind) {
    case Kind::insecureLink: return L10n::t("update.insecureLink");
    case Kind::notNewer: return L10n::t("update.notNewer");
    case Kind::foreign: return L10n::t("update.foreign");
    case Kind::server: return "업데이트 서버가 응답하지 않아요. 잠시 뒤 다시 시도해 주세요.";
    case Kind::corrupt:
        return "내려받은 파일이 올바르지 않아 설치하지 않았어요. 다시 시도하거나 내려받기 페이지에서 받아 주세요.";
    case Kind::untrusted: return "내려받은 앱의 서명을 확인할 수 없어 설치하지 않았어요.";
    case Kind::notWritable:
        return "앱이 있는 폴더에 쓸 수 없어 자동으로 바꿀 수 없어요. 내려받기 페이지에서 새 버전을 받아 주세요.";
    }
    return std::string(UpdateInstall::genericText);
}

} // namespace KestCore

namespace KestCore::UpdateInstall {

namespace {

using Kind = UpdateError::Kind;

// Each line is one step; paths arrive only as arguments and every expansion
// is quoted. The swap itself is one exchange made by the installed program
// (still on disk once it has quit), so no moment leaves the install path
// empty. After a good swap the previous version stays in the staging folder,
// under the staged bundle's name, until the new one has started and swept
// it; after a failed one the staging folder goes only when the install path
// holds a folder. The lock on the staging folder keeps a second start's
// sweep away while folders move.
constexpr std::string_view script =
    "pid=\"$1\"; target=\"$2\"; staged=\"$3\"; waits=\"$4\"; stage=\"$(dirname \"$staged\")\"\n"
    "n=0; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; n=$((n + 1)); "
    "if [ \"$n\" -gt \"$waits\" ]; then rm -rf \"$stage\"; exit 1; fi; done\n"
    "command exec 9<\"$stage\" && flock -x 9\n"
    "if ! \"$target/Kestrand\" -update-swap \"$staged\" \"$target\" </dev/null >/dev/null 2>&1; then "
    "if [ -e \"$target\" ]; then rm -rf \"$stage\"; fi; fi\n"
    "exec 9<&-\n"
    "setsid \"$target/Kestrand\" </dev/null >/dev/null 2>&1 &";

bool isFolder(const fs::path& path, struct stat& info) {
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moving the install folder aside rewrites its ".." entry, so the folder
// itself must be writable, not only the one holding it.
void requireWritable(const fs::path& target) {
    struct stat info {};
    const fs::path parent = target.parent_path();
    if (target.empty() || !isFolder(target, info) || !isFolder(parent, info) ||
        ::access(target.c_str(), W_OK | X_OK) != 0 || ::access(parent.c_str(), W_OK | X_OK) != 0)
        throw UpdateError(Kind::notWritable);
}

std::string lowerHex(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The first top-level folder (in byte order, for a result that does not
// depend on the file system) that holds a bundle.json of its own.
std::optional<fs::path> bundleIn(const fs::path& stage) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(stage, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (isFolder(it->path(), info)) folders.push_back(it->path());
    }
    if (error) throw UpdateError(Kind::corrupt);
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        struct stat info {};
        if (::lstat((folder / "bundle.json").c_str(), &info) == 0 && S_ISREG(info.st_mode)) return folder;
    }
    return std::nullopt;
}

// The bundle's own id and version: ours, and newer than what runs.
void requireNewerOurs(const fs::path& bundle, const Setup& setup) {
    const FileIO::OpenedFile file(bundle / "bundle.json");
    if (file.fd() < 0) throw UpdateError(Kind::corrupt);
    try {
        const Json doc = JsonText::parse(FileIO::readAt(file.fd(), 0, 65536));
        const JsonReader in(doc);
        const std::string id = in.required<std::string>("id");
        const std::string version = in.required<std::string>("version");
        if (id != setup.appID) throw UpdateError(Kind::foreign);
        if (AppVersion::compare(version, setup.currentVersion) != AppVersion::Order::descending)
            throw UpdateError(Kind::notNewer);
        return;
    } catch (const UpdateError&) {
        throw;
    } catch (const UserError&) {
    }
    throw UpdateError(Kind::corrupt);
}

void fetchArchive(const DesktopRelease& release, const fs::path& stage, fs::path& archive) {
    HttpClient::Request get;
    get.url = release.url;
    get.protocols = "https";
    get.idleTimeout = Seconds{60};
    get.totalTimeout = Seconds{6 * 3600};
    get.folder = stage;
    // Cut off at the first byte past the promised length.
    get.maxBytes = release.size;
    get.onRedirect = [](const std::string& url) {
        const auto parts = HttpClient::parse(url);
        if (!parts) throw HttpClient::Failure(HttpClient::Failure::Kind::transport, "redirect to no link");
        if (parts->scheme != "https") throw UpdateError(Kind::insecureLink);
    };
    HttpClient::Response response;
    try {
        response = HttpClient::fetch(get);
    } catch (const HttpClient::Failure& failure) {
        if (failure.kind == HttpClient::Failure::Kind::tooLarge) throw UpdateError(Kind::corrupt);
        throw;
    }
    if (response.status < 200 || response.status > 299) throw UpdateError(Kind::server, response.status);
    archive = response.body.path();
    response.body.keep(); // inside the staging folder, which goes on every failure
    if (response.bytes != release.size || FileIO::fileSize(archive) != release.size) throw UpdateError(Kind::corrupt);
}

} // namespace

fs::path runningFolder() {
    std::error_code error;
    const auto exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe.parent_path();
}

Setup Setup::standard(std::shared_ptr<MainQueue> queue, std::shared_ptr<Clock> clock) {
    Setup setup;
    setup.target = runningFolder();
    setup.appID = KEST_APP_ID;
    setup.currentVersion = AppVersion::current();
    setup.publicKeys = UpdateVerifier::keysFrom(KEST_UPDATE_PUBLIC_KEYS);
    setup.updatable = Updater::isBundle(setup.target, setup.appID);
    setup.queue = std::move(queue);
    setup.clock = std::move(clock);
    return setup;
}

void discard(Staged& staged) noexcept {
    if (staged.stage.empty()) return;
    std::error_code ignored;
    fs::remove_all(staged.stage, ignored);
    staged.lock.release();
}

Staged download(const DesktopRelease& release, const Setup& setup) {
    requireWritable(setup.target);
    const auto parts = HttpClient::parse(release.url);
    if (parts && parts->scheme != "https") throw UpdateError(Kind::insecureLink);
    if (!parts || parts->host.empty() || release.size < 0 || release.size > maxArchiveBytes)
        throw UpdateError(Kind::corrupt);

    Staged staged;
    staged.stage = setup.target.parent_path() / (std::string(stagePrefix) + makeUUID());
    try {
        staged.lock = FolderLock::create(staged.stage, 0700);
    } catch (const FileError&) {
        throw UpdateError(Kind::notWritable);
    }
    try {
        struct stat stage {}, target{};
        // The swap renames; across file systems it could not.
        if (::lstat(staged.stage.c_str(), &stage) != 0 || ::lstat(setup.target.c_str(), &target) != 0 ||
            stage.st_dev != target.st_dev)
            throw UpdateError(Kind::notWritable);
        // The swap is one exchange; a file system that cannot make one is
        // refused now, while the running version still stays.
        const fs::path probeA = staged.stage / "swap-a", probeB = staged.stage / "swap-b";
        if (::mkdir(probeA.c_str(), 0700) != 0 || ::mkdir(probeB.c_str(), 0700) != 0 || exchange(probeA, probeB) != 0)
            throw UpdateError(Kind::notWritable);
        ::rmdir(probeA.c_str());
        ::rmdir(probeB.c_str());

        fs::path archive;
        fetchArchive(release, staged.stage, archive);
        const auto digest = Digest::sha256HexOfFile(archive);
        if (!digest) throw FileError(FileIO::describe(archive, errno), errno);
        if (*digest != lowerHex(release.sha256)) throw UpdateError(Kind::corrupt);

        try {
            setup.unpack(staged.stage, archive);
        } catch (const FileError&) {
            throw;
        } catch (const std::exception&) {
            throw UpdateError(Kind::corrupt);
        }
        std::error_code ignored;
        fs::remove(archive, ignored);

        const auto bundle = bundleIn(staged.stage);
        if (!bundle) throw UpdateError(Kind::corrupt);
        requireNewerOurs(*bundle, setup);
        if (!UpdateVerifier::isSignedByUs(*bundle, setup.appID, setup.publicKeys))
            throw UpdateError(Kind::untrusted);
        staged.bundle = *bundle;
        return staged;
    } catch (...) {
        discard(staged);
        throw;
    }
}

ProcessRequest swapRequest(pid_t pid, const fs::path& target, const fs::path& staged, int waits) {
    if (!staged.parent_path().filename().string().starts_with(stagePrefix))
        throw std::logic_error("the staged bundle is not in a staging folder");
    const auto number = [](long long value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return std::string(digits, end);
    };
    ProcessRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c",           std::string(script), "kestrand-update", number(pid), target.string(),
                         staged.string(), number(waits)};
    request.detached = true;
    request.workingFolder = "/";
    return request;
}

int exchange(const fs::path& staged, const fs::path& target) noexcept {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return 0;
    return errno;
}

bool restore(const fs::path& target) {
    struct stat info {};
    if (target.empty() || ::lstat(target.c_str(), &info) == 0 || errno != ENOENT) return false;
    std::vector<fs::path> stages;
    std::error_code error;
    for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(stagePrefix)) stages.push_back(it->path());
    std::sort(stages.begin(), stages.end());
    for (const fs::path& stage : stages) {
        // A stage someone holds is a swap still under way.
        const std::optional<FolderLock> lock = FolderLock::tryLock(stage);
        if (!lock) continue;
        const fs::path previous = stage / std::string(previousName);
        if (!isFolder(previous, info) || ::lstat((previous / "bundle.json").c_str(), &info) != 0) continue;
        if (SafeMove::rename(previous, target) == 0) return true;
    }
    return false;
}

int runSwap(const fs::path& staged, const fs::path& target) {
    const int error = exchange(staged, target);
    if (error != 0) std::fprintf(stderr, "kestrand: the update swap failed: %s\n", std::strerror(error));
    return error == 0 ? 0 : 1;
}

void sweep(const fs::path& target) {
    if (target.empty()) return;
    restore(target);
    FolderLock::sweep(target.parent_path(), [](const std::string& name) { return name.starts_with(stagePrefix); });
}

namespace {

// What one installation keeps until the process ends: the staging folder's
// lock (a sweep by another start must not take the new version away while
// the script waits for us) and the timer of the quit.
struct Run {
    std::optional<FolderLock> lock;
    std::unique_ptr<Timer> quit;
};

void fail(const std::weak_ptr<Updater*>& weak, std::string message) {
    if (const auto self = weak.lock(); self && *self) (*self)->setPhase(Updater::Phase::failure(std::move(message)));
}

void launch(const std::shared_ptr<Setup>& setup, const std::shared_ptr<Run>& run, Updater& updater,
            const DesktopRelease& release, Staged staged) {
    const std::weak_ptr<Updater*> weak = updater.handle();
    ProcessRequest request;
    try {
        request = swapRequest(::getpid(), setup->target, staged.bundle, setup->swapWaits);
    } catch (const std::logic_error&) {
        discard(staged);
        return fail(weak, std::string(genericText));
    }
    updater.setPhase(Updater::Phase::with(Updater::Phase::Kind::installing, release));
    run->lock = std::move(staged.lock);
    const fs::path stage = staged.stage;
    // We are the script's parent: its giving up while we still run is a
    // failure to show, not an installation that never ends.
    std::thread([request, queue = setup->queue, weak, stage] {
        bool started = true;
        bool succeeded = false;
        try {
            succeeded = runProcess(request).succeeded();
        } catch (const std::exception&) {
            started = false;
        }
        if (succeeded) return;
        queue->post([weak, stage, started] {
            if (!started) {
                std::error_code ignored;
                fs::remove_all(stage, ignored);
            }
            fail(weak, std::string(genericText));
        });
    }).detach();
    run->quit = setup->clock->after(Seconds{0.4}, [setup, weak] {
        const auto self = weak.lock();
        if (!self || !*self || (*self)->phase().kind != Updater::Phase::Kind::installing) return;
        if (setup->quit) setup->quit();
    });
}

} // namespace

std::function<void(Updater&, const DesktopRelease&)> installer(Setup given) {
    auto setup = std::make_shared<Setup>(std::move(given));
    auto run = std::make_shared<Run>();
    return [setup, run](Updater& updater, const DesktopRelease& release) {
        if (!setup->updatable) return updater.setPhase(Updater::Phase::failure(std::string(UpdateError::text(Kind::notWritable))));
        updater.setPhase(Updater::Phase::with(Updater::Phase::Kind::downloading, release));
        const std::weak_ptr<Updater*> weak = updater.handle();
        std::thread([setup, run, weak, release] {
            auto staged = std::make_shared<std::optional<Staged>>();
            std::string message;
            try {
                *staged = download(release, *setup);
            } catch (const UpdateError& error) {
                message = error.message();
            } catch (const std::exception&) {
                message = std::string(genericText);
            }
            setup->queue->post([setup, run, weak, release, staged, message] {
                const auto self = weak.lock();
                if (!self || !*self) {
                    if (*staged) discard(**staged);
                    return;
                }
                if (!*staged) return (*self)->setPhase(Updater::Phase::failure(message));
                launch(setup, run, **self, release, std::move(**staged));
            });
        }).detach();
    };
}

} // namespace KestCore::UpdateInstall
