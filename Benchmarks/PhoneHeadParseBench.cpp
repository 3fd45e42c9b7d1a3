// What it measures: the phone server's head reading at its worst. 48 connections each drip
// a 16 KiB head (realistic header lines of some 60 bytes) one byte at a time, and the head is
// parsed again after every byte, as the server does while the result is "need more". Goal:
// under 5 ms of CPU per connection. "Rescan" searches the whole buffer each time; "Resume"
// passes the bytes already searched, which must give the same head.
// Run: build/bench-PhoneHeadParseBench
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace KestCore;

namespace {

constexpr int connections = 48;

std::string bigHead() {
    std::string head = "GET /api/files?path=Photos HTTP/1.1\r\nHost: 192.168.1.20:52100\r\n";
    for (int i = 0; head.size() < 16384 - 80; ++i)
        head += "X-Header-" + std::to_string(i) + ": some value that a browser might send, " + std::to_string(i) + "\r\n";
    head += "\r\n";
    return head;
}

void drip(benchmark::State& state, bool resume) {
    const std::string head = bigHead();
    for (auto _ : state) {
        for (int c = 0; c < connections; ++c) {
            std::size_t scanned = 0;
            for (std::size_t n = 1; n <= head.size(); ++n) {
                const HTTPParseResult result = HTTPParser::parse(std::string_view(head).substr(0, n), scanned);
                if (std::holds_alternative<HTTPRequestHead>(result)) {
                    if (n != head.size()) std::abort();
                    break;
                }
                if (!std::holds_alternative<HTTPNeedMore>(result)) std::abort();
                if (resume) scanned = n;
            }
        }
    }
    // Divide the CPU column by 48 for the figure per connection.
    state.counters["connections"] = connections;
    state.counters["head_bytes"] = static_cast<double>(head.size());
}

void Rescan(benchmark::State& state) { drip(state, false); }
void Resume(benchmark::State& state) { drip(state, true); }

} // namespace

BENCHMARK(Rescan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Resume)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
