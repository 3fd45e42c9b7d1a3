// The phone connect window: opening it, its idle cost while a session runs, and the QR code.
// - BM_ConnectWindowOpen: controller, window and first paint over a model; goal under 300 ms.
// - BM_ConnectWindowIdle: a real server on 127.0.0.1 with the 1 s PIN tick and the window shown,
//   the event loop left alone for KEST_IDLE_SECONDS (default 60); the counter "cpu%" is the
//   process's CPU time over that stretch; goal under 0.5 % of one core.
// - BM_QRCodeLongest: the code of the longest link ("http://255.255.255.255:65535/p/" + 32
//   characters); goal under 1 ms.
// Run: cmake --build --preset release --target bench-ConnectWindowBench && build/bench-ConnectWindowBench
#include "Kestrand/Phone/ConnectWindowController.hpp"
#include "Kestrand/Phone/QRCode.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include "Kestrand/Platform/QtMainQueue.hpp"
#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct QuietSession final : KestCore::PhoneSession {
    void start(std::optional<KestCore::NetworkAddress::Interface>) override {}
    void stop() override {}
    void revoke(std::string) override {}
    void send(std::string) override {}
    void pushClipboard(std::string) override {}
    void setSharedFolder(fs::path) override {}
    void currentPIN(std::function<void(std::string, int, std::string)>) override {}
};

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ConnectWindowOpen(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    auto main = std::make_shared<KestCore::ManualMainQueue>();
    for (auto _ : state) {
        KestCore::PhoneConnectModel::Setup setup;
        setup.sharedFolder = fs::temp_directory_path();
        setup.sessions = [](KestCore::PhoneConnectModel::SessionSetup) { return std::make_unique<QuietSession>(); };
        setup.clock = std::make_shared<KestCore::ManualClock>();
        setup.main = main;
        setup.background = [](std::function<void()>) {};
        KestCore::PhoneConnectModel model(std::move(setup));
        Kestrand::ConnectWindowController controller(model, [] { return KestCore::ThemeSettings{}; }, {});
        controller.show(false);
        QPixmap picture(controller.window()->size());
        controller.window()->render(&picture);
        benchmark::DoNotOptimize(picture.cacheKey());
    }
}
BENCHMARK(BM_ConnectWindowOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ConnectWindowIdle(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    QApplication& application = *qApp;
    KestCore::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(&application));
    const char* given = std::getenv("KEST_IDLE_SECONDS");
    const double seconds = given ? std::atof(given) : 60.0;
    const fs::path folder = fs::temp_directory_path() / ("kest-connect-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        KestCore::PhoneConnectModel::Setup setup;
        setup.sharedFolder = folder;
        setup.main = KestCore::MainQueue::main();
        setup.sessions = KestCore::PhoneConnectModel::serverSessions(setup.main, {});
        setup.clock = KestCore::Clock::system(setup.main);
        setup.interfaces = [] { return std::vector<KestCore::NetworkAddress::Interface>{{"lo", "127.0.0.1"}}; };
        KestCore::PhoneConnectModel model(std::move(setup));
        Kestrand::ConnectWindowController controller(model, [] { return KestCore::ThemeSettings{}; }, {});
        controller.show(true);
        // Let the start and the first report settle, then measure the rest.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000) application.processEvents(QEventLoop::AllEvents, 50);
        const double before = cpuSeconds();
        QTimer::singleShot(static_cast<int>(seconds * 1000), &application, [&application] { application.exit(); });
        application.exec();
        const double used = cpuSeconds() - before;
        state.counters["cpu%"] = 100.0 * used / seconds;
        model.endSession();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ConnectWindowIdle)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_QRCodeLongest(benchmark::State& state) {
    const std::string link = "http://255.255.255.255:65535/p/" + std::string(32, 'Q');
    for (auto _ : state) {
        const QImage code = Kestrand::QRCode::image(link, 220);
        benchmark::DoNotOptimize(code.constBits());
    }
}
BENCHMARK(BM_QRCodeLongest)->Unit(benchmark::kMicrosecond);

} // namespace
