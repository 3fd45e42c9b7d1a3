// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Formats/Packages/ZipPackage.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/TimeZone.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace KestCore;
using KestTest::errorMessage;

namespace {

// The two halves differ, so a writer that swapped time and date would fail the layout test.
const ZipPackage::DosStamp stamp{0x6B2F, 0x5A93};
const std::string diskFull = "sink: No space left on device";

// A memory sink whose n-th write fails, as a full disk would.
class FailingSink : public ZipPackage::MemorySink {
public:
    explicit FailingSink(int failing) : failing_(failing) {}
    void write(std::string_view bytes) override {
        // Counting starts at 1 for the first write, so a failing_ of 0 never matches and the sink
        // behaves like a plain MemorySink. The failing write stores nothing. Later writes would
        // succeed again, so an error repeated after it comes from the writer's memory of the
        // failure and not from the sink.
        if (++writes_ == failing_) throw FileError(diskFull, ENOSPC);
        MemorySink::write(bytes);
    }

private:
    int failing_, writes_ = 0;
};

struct Add {
    std::string name, data;
    bool compress = true;
    // An entry that is skipped, such as a duplicate, is no failure and has "" here as well.
    std::string error{}; // what this add fails with, "" for none
};

struct Kept {
    std::string name, data;
    int method;
};

struct Case {
    std::string what;
    std::vector<Add> adds;
    std::vector<Kept> kept{}; // all entries, unless `count` says how many
    // Used for the large cases, where listing each kept entry would be pointless; 0 means that
    // kept is complete.
    std::size_t count = 0;
    int failingWrite = 0;
    std::string closeError{};
    // 0 leaves the size unchecked.
    std::size_t bytes = 0;  // the archive's exact size, when given
    bool longNames = false; // unzip and zipinfo cut names past their own 4 KiB buffer
};

// The fixed seed gives the same bytes in each run, because the standard defines the output of
// mt19937. Whether deflate can shrink them therefore does not vary.
std::string randomBytes(std::size_t n) {
    std::mt19937 random(7);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

// Each entry takes 30 bytes of local header, its name and one stored byte, so "p/0" adds 34. The
// count field of a ZIP has 16 bits and 0xFFFF is reserved for ZIP64, which makes 65534 the largest
// count that closes.
Case manyEntries(std::size_t n, std::string closeError) {
    Case c{std::to_string(n) + " entries", {}, {}, n, 0, std::move(closeError), 0};
    std::size_t locals = 0;
    for (std::size_t i = 0; i < n; ++i) {
        c.adds.push_back({"p/" + std::to_string(i), "x", false, ""});
        locals += 30 + c.adds.back().name.size() + 1;
    }
    if (!c.closeError.empty()) c.bytes = locals; // nothing of the directory is written
    return c;
}

std::vector<Case> cases() {
    // One byte over the threshold, the noise is tried with deflate but does not get smaller, so it
    // is expected as stored. The 65 equal letters do shrink and are expected with method 8.
    const std::string a64(64, 'a'), a65(65, 'a'), noise = randomBytes(65);
    // The longest name the 16-bit length field can hold. One byte more is refused, and the entry
    // added after it shows that the writer goes on working.
    const std::string longName(65535, 'n');
    // An empty archive is the 22-byte end record alone. Of equal names the first stays and later
    // ones are dropped without an error, as are names that normalise to nothing, such as "a/..".
    // In the failing case header and name are the first two writes, so 30 + 3 bytes remain when
    // the payload fails, and the second add and close repeat that error.
    std::vector<Case> all = {
        {"empty archive", {}, {}, 0, 0, "", 22},
        {"stored up to 64 bytes, deflated from 65 when smaller",
         {{"64", a64}, {"65", a65}, {"noise", noise}, {"plain", std::string(1000, 'p'), false}, {"empty", ""}},
         {{"64", a64, 0}, {"65", a65, 8}, {"noise", noise, 0}, {"plain", std::string(1000, 'p'), 0}, {"empty", "", 0}}},
        {"duplicate and empty normalised names",
         {{"a/b.xml", "1"},
          {"a\\b.xml", "2"},
          {"a", "3"},
          {"./a", "4"},
          {"x/../a", "5"},
          {"", "6"},
          {"/", "7"},
          {".", "8"},
          {"a/..", "9"},
          {"//c//./d\\", "10"}},
         {{"a/b.xml", "1", 0}, {"a", "3", 0}, {"c/d", "10", 0}}},
        {"Korean names",
         {{"문서/한글 파일.txt", "안녕하세요"}, {"문서\\표.xml", "<표/>"}, {"ascii.txt", "a"}},
         {{"문서/한글 파일.txt", "안녕하세요", 0}, {"문서/표.xml", "<표/>", 0}, {"ascii.txt", "a", 0}}},
        {"names of 65,535 and 65,536 bytes",
         {{longName, "ok"}, {longName + "n", "no", true, "항목 이름이 너무 길어요."}, {"after", "fine"}},
         {{longName, "ok", 0}, {"after", "fine", 0}},
         0,
         0,
         "",
         0,
         true},
        {"a sink failing on its third write",
         {{"one", "payload", false, diskFull}, {"two", "x", false, diskFull}},
         {},
         0,
         3,
         diskFull,
         30 + 3},
    };
    all.push_back(manyEntries(65534, ""));
    all.push_back(manyEntries(65535, "항목이 너무 많아요."));
    return all;
}

struct Built {
    std::string bytes, closeError;
    std::vector<std::string> addErrors;
};

Built build(const Case& c) {
    auto sink = std::make_unique<FailingSink>(c.failingWrite);
    // The writer takes ownership of the sink, so the plain pointer is taken before the move. It is
    // valid only while the writer lives, and the bytes are copied out before this function
    // returns.
    FailingSink* raw = sink.get();
    ZipPackage::Writer writer(DocZipWriter::profile(stamp), std::move(sink));
    Built built;
    for (const auto& add : c.adds)
        built.addErrors.push_back(errorMessage([&] { writer.add(add.name, add.data, add.compress); }));
    // Called even when an add has failed, since a writer that has met a write error must report it
    // again here.
    built.closeError = errorMessage([&] { writer.close(); });
    built.bytes = raw->bytes();
    return built;
}

std::uint32_t crcOf(const std::string& data) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

} // namespace

TEST(DocZipWriter, WritesTheStrictLayout) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        const Built built = build(c);
        ASSERT_EQ(built.addErrors.size(), c.adds.size());
        for (std::size_t i = 0; i < c.adds.size(); ++i) EXPECT_EQ(built.addErrors[i], c.adds[i].error) << i;
        EXPECT_EQ(built.closeError, c.closeError);
        // Comes before the skip below, so the exact size is also checked for archives whose close
        // failed.
        if (c.bytes != 0) {
            EXPECT_EQ(built.bytes.size(), c.bytes);
        }
        // A failed close leaves no central directory, so there is no layout to read.
        if (!c.closeError.empty()) continue;

        const auto layout = KestTest::readZipLayout(built.bytes);
        ASSERT_EQ(layout.error, "");
        // An assertion, because the loop uses the same index for the expected entries.
        ASSERT_EQ(layout.entries.size(), c.count != 0 ? c.count : c.kept.size());
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            const auto& e = layout.entries[i];
            // Bit 11 marks the name as UTF-8, and it is set for ASCII names as well.
            EXPECT_EQ(e.flags, 0x0800);
            // Version 2.0, written as 20, is what a reader needs for deflate.
            EXPECT_EQ(e.needed, 20);
            // The high byte 3 stands for Unix and the low byte 0x1E is 30, for version 3.0 of the
            // ZIP specification.
            EXPECT_EQ(e.madeBy, 0x031E);
            // The upper 16 bits hold the Unix mode: 0x81A4 is octal 100644, a regular file with
            // rw-r--r--.
            EXPECT_EQ(e.external, 0x81A40000u);
            EXPECT_EQ(e.time, stamp.time);
            EXPECT_EQ(e.date, stamp.date);
            if (c.count != 0) continue;
            const Kept& k = c.kept[i];
            EXPECT_EQ(e.name, k.name);
            EXPECT_EQ(e.method, k.method) << k.name;
            EXPECT_EQ(e.usize, k.data.size()) << k.name;
            EXPECT_EQ(e.crc, crcOf(k.data)) << k.name;
            const std::string data = e.method == 8 ? DocDeflate::inflate(e.payload, e.usize) : e.payload;
            EXPECT_EQ(data, k.data) << k.name;
            if (e.method == 8) {
                // Deflate is used only when it saves space, so equal sizes would be wrong too.
                EXPECT_LT(e.csize, e.usize);
            }
        }
    }
}

TEST(DocZipWriter, OtherProgramsAcceptTheArchives) {
    for (const char* program : {"unzip", "zipinfo", "7z", "bsdtar", "python3"}) KEST_REQUIRE_PROGRAM(program);
    KestTest::TempFolder folder;
    int index = 0;
    for (const auto& c : cases()) {
        if (!c.closeError.empty()) continue;
        SCOPED_TRACE(c.what);
        // The index moves on only for archives that are written, and gives each its own file.
        const auto file = folder.write(std::to_string(index++) + ".zip", build(c).bytes);
        const std::string f = quoted(file);
        const std::size_t entries = c.count != 0 ? c.count : c.kept.size();

        const auto unzip = KestTest::runShell("unzip -tq " + f + " 2>&1");
        // The status is not checked here, because unzip itself gives up on such a name; the other
        // programs below must still accept the archive.
        if (c.longNames) {
            EXPECT_NE(unzip.out.find("filename too long"), std::string::npos) << unzip.out;
        } else if (entries == 0) {
            EXPECT_EQ(unzip.status, 1); // unzip's warning for an archive without entries
            EXPECT_NE(unzip.out.find("zipfile is empty"), std::string::npos) << unzip.out;
        } else {
            EXPECT_EQ(unzip.status, 0) << unzip.out;
        }
        EXPECT_EQ(KestTest::runShell("7z t " + f + " >/dev/null 2>&1").status, 0);
        const auto listing = KestTest::runShell("bsdtar -tvf " + f + " 2>&1");
        EXPECT_EQ(listing.status, 0) << listing.out;
        // bsdtar prints one line for each entry. Its stderr is merged in, so a warning would add a
        // line and break the count as well.
        EXPECT_EQ(static_cast<std::size_t>(std::count(listing.out.begin(), listing.out.end(), '\n')), entries);
        const auto python = KestTest::runShell("python3 -m zipfile -t " + f + " 2>&1");
        EXPECT_EQ(python.status, 0);
        EXPECT_EQ(python.out, "Done testing\n");

        // The checks below compare entry by entry against kept, which the counted cases leave
        // empty.
        if (entries == 0 || c.count != 0 || c.longNames) continue;
        const auto info = KestTest::runShell("zipinfo -v " + f);
        EXPECT_EQ(info.status, 0);
        for (const char* line : {"file system or operating system of origin:      Unix",
                                 "version of encoding software:                   3.0",
                                 "Unix file attributes (100644 octal):            -rw-r--r--"}) {
            // The line has to occur as often as there are entries, since finding it once would
            // leave the other entries unchecked.
            std::size_t seen = 0;
            for (auto at = info.out.find(line); at != std::string::npos; at = info.out.find(line, at + 1)) ++seen;
            EXPECT_EQ(seen, entries) << line;
        }
        // The UTF-8 flag as a reader sees it: names come back whole, flag set.
        const auto names = KestTest::runShell(
            "python3 -c 'import sys, zipfile\n"
            "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.flag_bits & 0x800, i.filename)' " +
            f);
        // 2048 is 0x800, the UTF-8 bit that Python prints in front of each name.
        std::string expected;
        for (const auto& k : c.kept) expected += "2048 " + k.name + "\n";
        EXPECT_EQ(names.out, expected);
    }
}

TEST(DocZipWriter, SpoiltAndClosedWritersRefuse) {
    ZipPackage::Writer closed(DocZipWriter::profile(stamp), std::make_unique<ZipPackage::MemorySink>());
    closed.add("a", "1", false);
    closed.close();
    // Using a writer after a successful close is a programming error and throws logic_error,
    // unlike the messages for archives that cannot be made.
    EXPECT_THROW(closed.add("b", "2", false), std::logic_error);
    EXPECT_THROW(closed.close(), std::logic_error);

    // A refusal writes nothing and leaves the writer usable.
    auto profile = DocZipWriter::profile(stamp);
    profile.maxEntries = 1;
    ZipPackage::Writer full(profile, std::make_unique<ZipPackage::MemorySink>());
    full.add("a", "1", false);
    // Accepted although the limit is 1: the count is judged at close. Since that close fails, the
    // writer does not become closed, and a second call gives the same message instead of
    // logic_error.
    full.add("b", "2", false);
    EXPECT_EQ(errorMessage([&] { full.close(); }), "항목이 너무 많아요.");
    EXPECT_EQ(errorMessage([&] { full.close(); }), "항목이 너무 많아요.");
}

namespace {

using KestTest::inZone;
using KestTest::utc;

} // namespace

TEST(DocZipWriter, StampsEveryEntryWithTheMomentOfCreation) {
    KEST_REQUIRE_PROGRAM("python3");
    struct Case {
        std::chrono::system_clock::time_point moment;
        const char* zone;
        std::string dateTime; // as python's zipfile reads it back
    };
    // DOS time counts in steps of two seconds and is local time, so 13:47:31 UTC reads 13:47:30,
    // or 22:47:30 in Seoul. A year before 1980 is raised to 1980 and keeps its month and day,
    // while a moment after 2107 becomes the last one that can be stored.
    const std::vector<Case> moments = {
        {utc(2024, 3, 5, 13, 47, 31), "UTC", "(2024, 3, 5, 13, 47, 30)"}, // odd second: the even one before
        {utc(2024, 3, 5, 13, 47, 31), "Asia/Seoul", "(2024, 3, 5, 22, 47, 30)"},
        {utc(1975, 6, 15, 8, 0, 0), "UTC", "(1980, 6, 15, 8, 0, 0)"},
        {utc(2107, 12, 31, 23, 59, 59), "UTC", "(2107, 12, 31, 23, 59, 58)"},
        {utc(2150, 1, 2, 3, 4, 5), "UTC", "(2107, 12, 31, 23, 59, 58)"},
    };
    KestTest::TempFolder folder;
    for (const auto& c : moments) {
        SCOPED_TRACE(c.dateTime);
        const auto file = folder / "stamp.zip";
        // Counts the calls to the clock. One call for two entries shows that the time is taken
        // once and shared, so entries of one archive cannot differ.
        int asked = 0;
        inZone(c.zone, [&] {
            DocZipWriter writer(file, [&] {
                ++asked;
                return c.moment;
            });
            writer.add("first", "1", false);
            writer.add("second", "2", false);
            writer.close();
        });
        EXPECT_EQ(asked, 1);
        const auto read = KestTest::runShell("python3 -c 'import sys, zipfile\n"
                                             "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.date_time)' " +
                                             quoted(file));
        EXPECT_EQ(read.out, c.dateTime + "\n" + c.dateTime + "\n");
    }
}

TEST(DocZipWriter, ReplacesTheDestinationOnlyAtClose) {
    KestTest::TempFolder folder;
    const auto file = folder.write("book.epub", "old");
    {
        // Goes out of scope without close, which has to remove the temporary and leave the old
        // file as it was.
        DocZipWriter abandoned(file);
        abandoned.add("mimetype", "application/epub+zip", false);
        EXPECT_EQ(KestTest::fileNames(folder.path()).size(), 2u); // the old file and a hidden temporary
        EXPECT_EQ(KestTest::readText(file), "old");
    }
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"book.epub"});
    EXPECT_EQ(KestTest::readText(file), "old");

    DocZipWriter writer(file);
    writer.add("mimetype", "application/epub+zip", false);
    // The temporary is expected at index 0, as "." comes before "b" in byte order.
    const auto names = KestTest::fileNames(folder.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with(".kestrand-") && names[0].ends_with(".tmp")) << names[0];
    writer.close();
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"book.epub"});
    const auto layout = KestTest::readZipLayout(KestTest::readText(file));
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 1u);
    EXPECT_EQ(layout.entries[0].payload, "application/epub+zip");

    // With no folder to put the temporary in, the constructor fails and there is no writer to add
    // to.
    EXPECT_EQ(errorMessage([&] { DocZipWriter(folder / "missing" / "x.zip"); }), "결과 파일을 만들 수 없어요.");
}

namespace {

// Keeps only the last bytes written: an archive of 4 GiB without the disk.
class CountingSink : public ZipPackage::Sink {
public:
    void write(std::string_view bytes) override {
        count += bytes.size();
        // Keeps at most the last 22 bytes of the latest write, the length of an end record without
        // a comment. It does not join separate writes, so the size check in the test relies on the
        // record arriving in one piece.
        last.assign(bytes.substr(bytes.size() > 22 ? bytes.size() - 22 : 0));
    }
    std::uint64_t count = 0;
    std::string last;
};

} // namespace

TEST(DocZipWriter, CountsHeadersAndNamesTowardFourGiB) {
    // One block is used for each add, so the test holds 256 MiB and not 4 GiB. Stored without
    // compression, its size in the archive is exact.
    const std::string block(std::size_t{256} << 20, 'z');
    auto sink = std::make_unique<CountingSink>();
    CountingSink* counted = sink.get();
    ZipPackage::Writer writer(DocZipWriter::profile(stamp), std::move(sink));
    // Fifteen entries of 256 MiB plus 32 bytes of header and name make 4,026,532,320 bytes. That
    // leaves a room of 268,434,943, which is 513 bytes less than a block.
    for (int i = 10; i < 25; ++i) writer.add(std::to_string(i), block, false);
    // What is left below 0xFFFFFFFF once the next header and its 2-byte name are counted.
    const std::uint64_t room = 0xFFFFFFFFull - counted->count - 32;
    ASSERT_LT(room, block.size());
    const std::string_view tooMuch(block.data(), room), fits(block.data(), room - 1);
    // This entry would end at exactly 0xFFFFFFFF, the value reserved for ZIP64, and is refused.
    // One byte less ends at 0xFFFFFFFE and passes.
    EXPECT_EQ(errorMessage([&] { writer.add("25", tooMuch, false); }), "4GB를 넘는 ZIP은 만들 수 없어요.");
    EXPECT_EQ(counted->count, 0xFFFFFFFFull - 32 - room); // nothing of it written
    writer.add("26", fits, false);
    writer.close();
    const std::string end = counted->last;
    ASSERT_EQ(end.size(), 22u);
    EXPECT_EQ(KestTest::zipLE(end, 16, 4), 0xFFFFFFFEu); // directory offset, the largest the check lets through
    // Sixteen directory records of 46 bytes and a 2-byte name: the fifteen blocks and "26". The
    // refused "25" must not appear.
    EXPECT_EQ(KestTest::zipLE(end, 12, 4), 16u * (46 + 2));
}

TEST(DocZipWriter, AFailedWriteOnDiskIsPassedOnAndLeavesNothingBehind) {
    KestTest::TempFolder folder;
    const auto file = folder / "out.docx";
    // A file-size limit makes the kernel refuse writes past 64 KiB, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, the write returns EFBIG and the
    // writer can report it.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The messages are collected while the limit holds, and are compared only after the limit and
    // the signal handler are back in place.
    std::string first, second, closing;
    {
        DocZipWriter writer(file);
        writer.add("small.xml", "<a/>", false);
        // 100 KiB goes past the limit. The next entry is tiny but must fail with the same text,
        // because the first error sticks.
        first = errorMessage([&] { writer.add("big.bin", std::string(100 * 1024, 'b'), false); });
        second = errorMessage([&] { writer.add("tiny.xml", "<b/>", false); });
        closing = errorMessage([&] { writer.close(); });
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_NE(first.find(std::strerror(EFBIG)), std::string::npos) << first;
    EXPECT_EQ(second, first);
    EXPECT_EQ(closing, first);
    // Neither the destination nor the temporary remains once the writer is destroyed.
    EXPECT_TRUE(KestTest::fileNames(folder.path()).empty());
}
