// test-label: speed3
#include "KestCore/Formats/Packages/ZipPackage.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"
#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Exercises entries written in pieces with begin, append and end, next to whole entries given to
// add, and reads the archive back to compare names, methods, checksums and data. An entry opened
// by begin must be ended before another add, begin or close. The same content goes through a
// memory sink and a file sink, and the last test lets the writer judge by a sample whether
// deflating pays. The default limit here is the largest 32-bit value; tests of refusals pass a
// small one.
ZipPackage::Profile profile(std::uint64_t sizeLimit = 0xFFFFFFFFu) {
    ZipPackage::Profile p;
    p.names = ZipPackage::NameRule::normalizedFirstWins;
    p.sizeLimit = sizeLimit;
    p.tooLarge = "too large";
    return p;
}

// Text that compresses, made in pieces of uneven sizes.
std::string text(std::size_t bytes) {
    std::string out;
    // The numbers jump about yet repeat from run to run, so the text shrinks well without being
    // one repeated row.
    for (std::size_t i = 0; out.size() < bytes; ++i) out += "row " + std::to_string(i * 7919 % 100003) + ";";
    out.resize(bytes);
    return out;
}

void streamed(ZipPackage::Writer& zip, const std::string& name, const std::string& data) {
    // A fatal assertion leaves only this helper, not the calling test. Steps run 1, 4, 13, 40 and
    // so on, staying between 1 and 200,001, so the loop always advances; substr shortens the last
    // piece, and empty data appends nothing.
    ASSERT_TRUE(zip.begin(name));
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 200'001 + 1)
        zip.append(std::string_view(data).substr(at, step));
    zip.end();
}

} // namespace

// An entry written in pieces reads back whole, between whole entries, with
// its header completed in place: the strict layout holds in memory and on disk.
TEST(ZipStreamEntry, PiecesReadBackWholeInBothSinks) {
    const std::string big = text(3'000'000), small = "hello";
    auto memory = std::make_unique<ZipPackage::MemorySink>();
    ZipPackage::MemorySink* sink = memory.get();
    ZipPackage::Writer zip(profile(), std::move(memory));
    zip.add("first.txt", small, true);
    streamed(zip, "big.txt", big);
    // The path normalizes to "big.txt", which is taken. The append and end that follow are
    // accepted and dropped, so a caller need not branch on the result; the count of four entries
    // below confirms it.
    EXPECT_FALSE(zip.begin("./big.txt")) << "the first entry of a name wins";
    zip.append("ignored");
    zip.end();
    streamed(zip, "empty.txt", "");
    zip.add("last.txt", small, false);
    zip.close();
    const KestTest::ZipLayout layout = KestTest::readZipLayout(sink->bytes());
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 4u);
    EXPECT_EQ(layout.entries[1].name, "big.txt");
    EXPECT_EQ(layout.entries[1].method, 8);
    // Method 8 alone would not show that the pieces were compressed together well; this asks for
    // under 1,000,000 bytes from 3,000,000.
    EXPECT_LT(layout.entries[1].csize, big.size() / 3);
    const auto inflated = Deflate::decompress(Deflate::Codec::rawDeflate, layout.entries[1].payload, big.size());
    EXPECT_EQ(inflated.status, Deflate::Status::ok);
    EXPECT_TRUE(inflated.bytes == big);
    EXPECT_EQ(layout.entries[2].usize, 0u);

    KestTest::TempFolder t;
    const fs::path file = t / "out.zip";
    {
        ZipPackage::Writer disk(profile(), std::make_unique<ZipPackage::FileSink>(file));
        streamed(disk, "big.txt", big);
        disk.add("last.txt", small, true);
        disk.close();
    }
    const KestTest::ZipLayout onDisk = KestTest::readZipLayout(KestTest::readText(file));
    ASSERT_EQ(onDisk.error, "");
    // Equal checksums tie the file on disk to the memory archive, whose data was compared in full
    // above.
    EXPECT_EQ(onDisk.entries.at(0).crc, layout.entries[1].crc);
    if (KestTest::findProgram("unzip")) {
        EXPECT_EQ(KestTest::runShell("unzip -tq " + KestTest::quoted(file)).status, 0);
    }
}

// Misuse is a logic error, a size past the limit a refusal, and an archive
// abandoned midway leaves nothing at its destination.
TEST(ZipStreamEntry, OrderLimitsAndAbandonment) {
    ZipPackage::Writer zip(profile(), std::make_unique<ZipPackage::MemorySink>());
    EXPECT_THROW(zip.append("x"), std::logic_error);
    EXPECT_THROW(zip.end(), std::logic_error);
    ASSERT_TRUE(zip.begin("a"));
    EXPECT_THROW(zip.add("b", "data", true), std::logic_error);
    EXPECT_THROW(zip.begin("c"), std::logic_error);
    EXPECT_THROW(zip.close(), std::logic_error);
    // The misuse above left the open entry intact, so it can still be ended and the archive
    // closed.
    zip.end();
    zip.close();

    ZipPackage::Writer small(profile(4096), std::make_unique<ZipPackage::MemorySink>());
    ASSERT_TRUE(small.begin("a"));
    // 5,000 equal bytes would deflate to far less than 4,096, so the refusal shows that the bytes
    // count before compression.
    EXPECT_THROW(small.append(std::string(5000, 'x')), ZipPackage::Refusal);

    KestTest::TempFolder t;
    const fs::path file = t / "gone.zip";
    {
        ZipPackage::Writer disk(profile(), std::make_unique<ZipPackage::FileSink>(file));
        ASSERT_TRUE(disk.begin("a"));
        // Neither end nor close follows: the writer is destroyed with an entry open, and not even
        // a temporary file may remain.
        disk.append(text(100'000));
    }
    EXPECT_TRUE(KestTest::fileNames(t.path()).empty());
}

// Judged by a sample, noise is stored without a deflate of the whole, while
// text and entries too small to sample are deflated as before.
TEST(ZipStreamEntry, JudgedEntriesStoreWhatDoesNotShrink) {
    std::string noise(2'000'000, '\0');
    // A fixed nonzero seed gives the same noise in each run; from zero, the shifts and XORs would
    // yield zeros forever.
    std::uint64_t x = 88172645463325252ull;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    ZipPackage::Profile judged = profile();
    judged.judgeBySample = true;
    auto memory = std::make_unique<ZipPackage::MemorySink>();
    ZipPackage::MemorySink* sink = memory.get();
    ZipPackage::Writer zip(judged, std::move(memory));
    // Compression is asked for in all three calls, so a stored entry is the writer's own decision.
    zip.add("noise.bin", noise, true);
    zip.add("text.txt", text(2'000'000), true);
    zip.add("small.txt", text(100'000), true);
    zip.close();
    const KestTest::ZipLayout layout = KestTest::readZipLayout(sink->bytes());
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 3u);
    EXPECT_EQ(layout.entries[0].method, 0);
    EXPECT_TRUE(layout.entries[0].payload == noise);
    EXPECT_EQ(layout.entries[1].method, 8);
    EXPECT_EQ(layout.entries[2].method, 8);
}
