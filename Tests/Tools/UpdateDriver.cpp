// Plays the installed application for the update tests; a bundle carries a
// copy of it as its "Kestrand". Not installed.
//
//   update-driver install MANIFEST-URL CA.pem PUBLIC-KEY [--stay]
//       checks MANIFEST-URL (trusting only CA.pem), installs the offered
//       release over the bundle it runs from with PUBLIC-KEY (base64 of the
//       raw Ed25519 key) as the only key, and quits when asked; with --stay
//       it keeps running when asked to quit, as when the user chose to wait
//       for pending jobs, and the swap script gives up after three waits.
//   update-driver
//       what the swap starts: sweeps what the update left, then logs its version.
//
// Every step is a line in $KEST_UPDATE_DRIVER_LOG: "phase KIND[ MESSAGE]",
// "quit", "started VERSION". Exit status 0 after a quit, 3 after a failure.
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Recipes/Unpack.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"
#include "KestCore/SystemKit/Updater/UpdateVerifier.hpp"
#include "KestCore/SystemKit/Updater/Updater.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

void log(const std::string& line) {
    const char* file = std::getenv("KEST_UPDATE_DRIVER_LOG");
    if (!file) return;
    std::ofstream(file, std::ios::app) << line << "\n";
}

// Our own bundle.json.
Json bundle(const fs::path& folder) {
    const FileIO::OpenedFile file(folder / "bundle.json");
    return JsonText::parse(file.fd() < 0 ? std::string("{}") : FileIO::readAt(file.fd(), 0, 65536));
}

const char* kindName(Updater::Phase::Kind kind) {
    using Kind = Updater::Phase::Kind;
    switch (kind) {
    case Kind::idle: return "idle";
    case Kind::checking: return "checking";
    case Kind::upToDate: return "upToDate";
    case Kind::available: return "available";
    case Kind::downloading: return "downloading";
    case Kind::installing: return "installing";
    case Kind::failed: return "failed";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && argv[1] == UpdateInstall::swapCommand) return UpdateInstall::runSwap(argv[2], argv[3]);
    const fs::path folder = UpdateInstall::runningFolder();
    const Json own = bundle(folder);
    const std::string id = own.value("id", "");
    const std::string version = own.value("version", "");
    UpdateInstall::sweep(folder);
    if (argc < 2) {
        log("started " + version);
        return 0;
    }
    if (argc < 5 || std::string(argv[1]) != "install") return 2;
    const bool stay = argc > 5 && std::string(argv[5]) == "--stay";
    HttpClient::trustOnlyForTests(argv[3]);

    const auto queue = std::make_shared<ManualMainQueue>();
    const auto clock = Clock::system(queue);
    int exitStatus = -1;

    UpdateInstall::Setup install;
    install.target = folder;
    install.appID = id;
    install.currentVersion = version;
    install.publicKeys = UpdateVerifier::keysFrom(argv[4]);
    install.updatable = Updater::isBundle(folder, id);
    install.unpack = [](const fs::path& into, const fs::path& archive) {
        Unpack::into(into, archive, {}, Unpack::Options{.keepOwnerExec = true});
    };
    install.queue = queue;
    install.clock = clock;
    install.quit = [&] {
        log("quit");
        if (!stay) exitStatus = 0;
    };
    if (stay) install.swapWaits = 3;

    Updater::Setup setup;
    setup.clock = clock;
    setup.wallNow = [] { return 2e9; };
    setup.defaults = fs::temp_directory_path() / ("update-driver-defaults-" + std::to_string(::getpid()) + ".json");
    setup.manifestURL = argv[2];
    setup.configured = true;
    setup.updatable = install.updatable;
    setup.autoInstall = [] { return std::optional<std::string>("1"); };
    setup.transport = Updater::httpsTransport(queue);
    setup.install = UpdateInstall::installer(std::move(install));
    Updater updater(std::move(setup));
    updater.subscribe([&] {
        const auto& phase = updater.phase();
        log(std::string("phase ") + kindName(phase.kind) + (phase.message.empty() ? "" : " " + phase.message));
        if (phase.kind == Updater::Phase::Kind::failed || phase.kind == Updater::Phase::Kind::upToDate)
            exitStatus = 3;
    });
    updater.checkNow();
    while (exitStatus < 0) {
        queue->waitForPending(1, Seconds{1});
        queue->runPending();
    }
    std::error_code ignored;
    fs::remove(fs::temp_directory_path() / ("update-driver-defaults-" + std::to_string(::getpid()) + ".json"), ignored);
    // Worker threads may still wait on the swap script: leave without tearing anything down.
    std::fflush(nullptr);
    std::_Exit(exitStatus);
}
