// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocTools.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;

TEST(DocCRC32, KnownValues) {
    struct Case {
        std::string bytes;
        std::uint32_t crc;
    };
    // The first row is the customary check value for this CRC. Zero bytes still change the result
    // because the register starts with all bits set, so three of them do not give the same value
    // as empty input.
    const std::vector<Case> cases = {
        {"123456789", 0xCBF43926u},
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {std::string(3, '\0'), 0xFF41D912u},
    };
    for (const auto& c : cases) EXPECT_EQ(DocCRC32::checksum(c.bytes), c.crc) << c.bytes;
}

// gzip stores the CRC-32 of its input in the trailer's first four bytes.
TEST(DocCRC32, MatchesGzip) {
    KEST_REQUIRE_PROGRAM("gzip");
    TempFolder folder;
    std::string bytes;
    // Spreads the values over the whole byte range without a random source. The largest product is
    // about 1.58 billion and still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>((i * 7919) ^ (i >> 5)));
    const auto file = folder.write("data.bin", bytes);
    // -k keeps the input file and -n leaves its name and time out of the header.
    ASSERT_EQ(KestTest::runShell("gzip -k -n '" + file.string() + "'").status, 0);
    const std::string packed = KestTest::readText(folder / "data.bin.gz");
    ASSERT_GE(packed.size(), 8u);
    std::uint32_t stored = 0;
    // The last eight bytes are the CRC and then the input size, both little-endian, so the loop
    // runs from the highest byte down. The cast to unsigned keeps a byte above 7F from filling the
    // upper bits with ones.
    for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<unsigned char>(packed[packed.size() - 8 + i]);
    EXPECT_EQ(DocCRC32::checksum(bytes), stored);
}

TEST(DocEdges, FormatIDsFromText) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    // Ids are split at spaces, lower-cased and stripped of dots at either end. A repeated id stays
    // in the list, so removing duplicates is not done here.
    const std::vector<Case> cases = {
        {".DOCX  pdf", {"docx", "pdf"}},
        {" md md. ", {"md", "md"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& id : DocEdges::f(c.text)) got.push_back(id.raw);
        EXPECT_EQ(got, c.ids) << c.text;
    }
}

TEST(DocEdges, UniqueKeepsThePlaceAndTheCheapest) {
    // Mode and directOnly have defaults, so a row spells them out just where they matter.
    auto edge = [](const char* from, const char* to, int cost, EdgeMode mode = EdgeMode::convert,
                   bool directOnly = false) {
        ConversionEdge e;
        e.from = from;
        e.to = to;
        e.cost = cost;
        e.mode = mode;
        e.directOnly = directOnly;
        return e;
    };
    struct Case {
        std::string name;
        std::vector<ConversionEdge> edges, kept;
    };
    // Edges are the same when from, to and mode agree. directOnly is not part of that key; it
    // comes along with the edge that wins. A cheaper edge moves into the place of the first one,
    // so md to pdf at cost 8 ends up before md to html. In the last case both pairs would read
    // "abc" if the ids were simply joined.
    const std::vector<Case> cases = {
        {"cheaper later edge takes the first place",
         {edge("md", "pdf", 14), edge("md", "html", 5), edge("md", "pdf", 8, EdgeMode::convert, true)},
         {edge("md", "pdf", 8, EdgeMode::convert, true), edge("md", "html", 5)}},
        {"equal cost keeps the first",
         {edge("md", "pdf", 8), edge("md", "pdf", 8, EdgeMode::convert, true)},
         {edge("md", "pdf", 8)}},
        {"dearer later edge is dropped", {edge("md", "pdf", 8), edge("md", "pdf", 9)}, {edge("md", "pdf", 8)}},
        {"mode is part of the key",
         {edge("pdf", "txt", 8), edge("pdf", "txt", 30, EdgeMode::ocr)},
         {edge("pdf", "txt", 8), edge("pdf", "txt", 30, EdgeMode::ocr)}},
        {"the separator keeps ids apart",
         {edge("a", "bc", 1), edge("ab", "c", 1)},
         {edge("a", "bc", 1), edge("ab", "c", 1)}},
    };
    for (const auto& c : cases) EXPECT_EQ(DocEdges::unique(c.edges), c.kept) << c.name;
}

TEST(DocProgress, SinkHearsARisingValue) {
    struct Case {
        std::vector<double> reports, heard;
    };
    // The starting value counts as 0, so a first report of 0 is not heard. Values above 1 are cut
    // to 1, and equal or lower ones are dropped, except that 1 is passed on each time it is
    // reported. NaN is skipped without blocking the 0.6 that follows.
    const std::vector<Case> cases = {
        {{0.3, 0.2, 0.5}, {0.3, 0.5}}, {{1, 1}, {1, 1}},  {{1.7}, {1}},
        {{0.5, 0.5, -1}, {0.5}},       {{0, 0.1}, {0.1}}, {{0.4, std::nan(""), 0.6}, {0.4, 0.6}},
    };
    for (const auto& c : cases) {
        std::vector<double> heard;
        DocProgress progress([&](double v) { heard.push_back(v); });
        for (double v : c.reports) progress.report(v);
        EXPECT_EQ(heard, c.heard);
    }
}

// The sink is called outside the lock: a sink that reports again must not deadlock.
TEST(DocProgress, ThreadsAndReentrantSinks) {
    // The sink runs on whichever thread reports, so the shared list needs a lock of its own.
    std::mutex mutex;
    std::vector<double> heard;
    // Declared before the sink is made, because the sink captures this variable by reference and
    // calls back through it. It is assigned before the first report.
    std::shared_ptr<DocProgress> progress;
    progress = std::make_shared<DocProgress>([&](double v) {
        {
            std::lock_guard guard(mutex);
            heard.push_back(v);
        }
        // The inner call comes after the guard's block has ended, since the nested sink takes the
        // same mutex again. It does not recurse further, because 0.001 is not below 0.001.
        if (v < 0.001) progress->report(0.001);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The four threads interleave over 0 to 3999 and share no value, so the largest report
            // here is 0.99975. The value 4/4000 equals the 0.001 that the sink reports itself,
            // which puts two sources in competition for one value.
            for (int i = 0; i < 1000; ++i) progress->report((i * 4 + t) / 4000.0);
        });
    for (auto& thread : threads) thread.join();
    progress->report(1);
    // Calls from several threads may reach the list out of order, so it is sorted first. Equal
    // values then stand side by side, where adjacent_find can see them. The final 1 was reported
    // once, so it too may appear just once.
    std::sort(heard.begin(), heard.end());
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 1.0);
    EXPECT_EQ(std::adjacent_find(heard.begin(), heard.end()), heard.end()) << "a value was heard twice";
}
