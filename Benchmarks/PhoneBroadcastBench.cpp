// What it measures: the phone server's pushes over loopback sockets. A 256 KiB text to 47
// open sockets (until every socket has read the whole frame), and the replay of a full
// history (200 texts of 256 KiB) to a newly opened socket; the peak resident size is printed
// as a counter. "Idle" sleeps a second beside a running server with no clients: its CPU
// time should be 0.
// Run: build/bench-PhoneBroadcastBench
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;

namespace {

// Above 65535, so a frame carrying one text uses the 64-bit length form: a 10-byte header, 262154
// bytes in all. BroadcastTo47 relies on this.
constexpr std::size_t textBytes = 256 * 1024;

double peakMiB() {
    // Linux gives ru_maxrss in KiB. It is the highest size the whole process has reached, client
    // buffers included, and never falls, so run one case per process to compare peaks.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Bench {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kest-bench-phone-" + std::to_string(::getpid()));
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<PhoneServer> server;
    std::uint16_t port = 0;

    Bench() {
        PhoneServer::Setup setup;
        setup.sharedFolder = folder;
        setup.main = main;
        setup.limits.maxPerPeer = 48;
        // Every request is taken as a socket upgrade, whatever its path.
        setup.router = [](PhoneServer&, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& c) {
            PhoneServer::openSocket(head, c);
        };
        server = std::make_unique<PhoneServer>(setup);
        std::promise<std::uint16_t> started;
        server->setOnEvent([&](const PhoneEvent& event) {
            if (const auto* s = std::get_if<PhoneEvents::Started>(&event)) started.set_value(s->port);
        });
        server->start(NetworkAddress::Interface{"lo", "127.0.0.1"});
        // The order matters: this thread also runs the main queue, so the Started event has to be
        // delivered by runPending before get, which would otherwise block here.
        server->sync();
        main->runPending();
        port = started.get_future().get();
    }
    ~Bench() {
        // The server goes before its shared folder is deleted; left to member destruction, it
        // would outlive the folder.
        server.reset();
        std::filesystem::remove_all(folder);
    }

    // An open socket that has read its history frame.
    int socket() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) std::abort();
        const std::string head = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) std::abort();
        std::string buffer;
        // Taking the history frame here means the next frame on this socket is a later push. The
        // buffer is dropped on return, so nothing may be sent to the socket until then.
        readFrames(fd, buffer, 1, true);
        return fd;
    }

    // Reads until `count` whole server frames have come (after the 101 head when `handshake`).
    static void readFrames(int fd, std::string& buffer, int count, bool handshake) {
        char chunk[1 << 16];
        while (count > 0) {
            if (handshake) {
                const std::size_t end = buffer.find("\r\n\r\n");
                if (end != std::string::npos) {
                    // The first frame can arrive in the same read as the head. The rest is kept
                    // and parsed before another recv, which could otherwise wait for bytes already
                    // here.
                    buffer.erase(0, end + 4);
                    handshake = false;
                    continue;
                }
            } else if (buffer.size() >= 2) {
                // The low seven bits are the length itself up to 125; 126 means two length bytes
                // follow, 127 means eight.
                std::uint64_t length = static_cast<unsigned char>(buffer[1]) & 0x7F;
                std::size_t header = 2;
                if (length >= 126) {
                    header = length == 126 ? 4 : 10;
                    if (buffer.size() < header) goto more;
                    length = 0;
                    // Length bytes come highest first: 0x01 0x00 gives 1 << 8 | 0 = 256.
                    for (std::size_t i = 2; i < header; ++i) length = length << 8 | static_cast<unsigned char>(buffer[i]);
                }
                // Server frames carry no mask, so the payload directly follows the header. The
                // opcode is not looked at: any whole frame counts.
                if (buffer.size() >= header + length) {
                    buffer.erase(0, header + length);
                    --count;
                    continue;
                }
            }
        more:
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) std::abort();
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
};

void BroadcastTo47(benchmark::State& state) {
    Bench bench;
    std::vector<int> sockets;
    for (int i = 0; i < 47; ++i) sockets.push_back(bench.socket());
    std::vector<std::string> buffers(sockets.size());
    const std::string text(textBytes, 't');
    for (auto _ : state) {
        bench.server->send(text);
        // One reader for all: poll until every socket has its frame.
        std::vector<int> missing(sockets.size(), 1);
        std::size_t left = sockets.size();
        while (left > 0) {
            // Rebuilt each round with only the unfinished sockets, so a finished one is not polled
            // again.
            std::vector<pollfd> polls;
            for (std::size_t i = 0; i < sockets.size(); ++i)
                if (missing[i]) polls.push_back({sockets[i], POLLIN, 0});
            ::poll(polls.data(), polls.size(), -1);
            for (const auto& p : polls) {
                if (!(p.revents & POLLIN)) continue;
                // Positions in polls shift as sockets finish, so the descriptor is used to find
                // the matching buffer.
                const std::size_t i = static_cast<std::size_t>(std::find(sockets.begin(), sockets.end(), p.fd) - sockets.begin());
                char chunk[1 << 16];
                // At most 64 KiB a turn, so a 262154-byte frame takes at least five reads and the
                // sockets progress side by side.
                const ssize_t n = ::recv(p.fd, chunk, sizeof chunk, 0);
                if (n <= 0) std::abort();
                buffers[i].append(chunk, static_cast<std::size_t>(n));
                // Below this size the frame cannot be whole, so the length is decoded only once
                // the header is surely present.
                if (buffers[i].size() >= 10 + textBytes) {
                    std::string& b = buffers[i];
                    std::uint64_t length = 0;
                    for (int k = 2; k < 10; ++k) length = length << 8 | static_cast<unsigned char>(b[k]);
                    if (b.size() >= 10 + length) {
                        b.erase(0, 10 + length);
                        missing[i] = 0;
                        --left;
                    }
                }
            }
        }
    }
    for (int fd : sockets) ::close(fd);
    // Payload only, without headers: 262144 × 47 = 12320768 bytes an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * textBytes * 47));
    state.counters["peak_MiB"] = peakMiB();
}

void HistoryReplay(benchmark::State& state) {
    Bench bench;
    for (int i = 0; i < 200; ++i) bench.server->send(std::string(textBytes, static_cast<char>('a' + i % 26)));
    // Lets the server take in all 200 texts before timing starts, so that each new socket is sent
    // the full history.
    bench.server->sync();
    // The time covers connecting, the handshake and reading the whole history, which socket()
    // awaits as a single frame.
    for (auto _ : state) ::close(bench.socket());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * textBytes * 200));
    state.counters["peak_MiB"] = peakMiB();
}

void Idle(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

// Process CPU time includes the server's own threads, not just the thread running the loop; real
// time decides the iteration count and the byte rate.
BENCHMARK(BroadcastTo47)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(HistoryReplay)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// A fixed count keeps the library from adding one-second sleeps to fill its minimum time.
BENCHMARK(Idle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
