// test-label: phone-folder
#include "KestCore/Formats/Packages/StoreZipWriter.hpp"

#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TimeZone.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace KestCore;
using KestTest::inZone;
using KestTest::readZipLayout;
using KestTest::utc;
using KestTest::zipLE;

// Sets both access and modification time, cut to whole seconds. For a symbolic link it would
// change the link itself, not its target.
void setTime(const fs::path& file, std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// Order and repeats are lost in the set, so the tests compare the count returned by zip() as well.
std::set<std::string> names(const KestTest::ZipLayout& layout) {
    std::set<std::string> out;
    for (const auto& entry : layout.entries) out.insert(entry.name);
    return out;
}

TEST(StoreZipWriter, GivesTheExactBytesOfTheFormat) {
    // DOS times are local times, so the zone is pinned; elsewhere the expected stamp would differ.
    inZone("UTC", [] {
        KestTest::TempFolder folder;
        fs::create_directory(folder / "Empty");
        EXPECT_EQ(StoreZipWriter::zip(folder / "Empty", folder / "empty.zip"), 0u);
        // A folder without files gives no entry for itself, just the 22-byte end record.
        EXPECT_EQ(KestTest::readText(folder / "empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

        const fs::path file = folder.write("F/a.txt", "hello");
        setTime(file, utc(2024, 3, 15, 14, 30, 59));
        EXPECT_EQ(StoreZipWriter::zip(folder / "F", folder / "f.zip"), 1u);
        const std::string bytes = KestTest::readText(folder / "f.zip");
        // The local header takes 30 bytes, the name 7 and the data 5, so the central record starts
        // at 42. It is 46 + 7 = 53 bytes long, and the end record's 22 bring the total to 117.
        ASSERT_EQ(bytes.size(), 117u);
        const auto layout = readZipLayout(bytes);
        ASSERT_EQ(layout.error, "");
        ASSERT_EQ(layout.entries.size(), 1u);
        const auto& entry = layout.entries[0];
        EXPECT_EQ(entry.name, "F/a.txt");
        EXPECT_EQ(entry.payload, "hello");
        // The high byte 3 says Unix, which tells readers to look for a file mode in the external
        // attributes; the low byte 20 is version 2.0.
        EXPECT_EQ(entry.madeBy, 0x0314);
        EXPECT_EQ(entry.needed, 20);
        EXPECT_EQ(entry.flags, 0x0800);
        EXPECT_EQ(entry.method, 0);
        // 14 * 2048 + 30 * 32 + 29 = 0x73DD. Seconds are kept in steps of two, so 59 becomes 29.
        EXPECT_EQ(entry.time, 0x73DD);
        // Years count from 1980: 44 * 512 + 3 * 32 + 15 = 0x586F.
        EXPECT_EQ(entry.date, 0x586F);
        EXPECT_EQ(entry.crc, 0x3610A686u);
        // The upper half is the Unix mode 0100644, a regular file that its owner may write and
        // everyone may read.
        EXPECT_EQ(entry.external, 0x81A40000u);
        EXPECT_EQ(entry.offset, 0u);
        EXPECT_EQ(zipLE(bytes, 0, 4), 0x04034B50u);
        EXPECT_EQ(zipLE(bytes, 42, 4), 0x02014B50u); // the central record
        EXPECT_EQ(zipLE(bytes, 117 - 22 + 12, 4), 53u);
        EXPECT_EQ(zipLE(bytes, 117 - 22 + 16, 4), 42u);
    });
}

TEST(StoreZipWriter, StampsEachFileInTheLocalZone) {
    struct Case {
        const char* zone;
        std::chrono::system_clock::time_point moment;
        std::uint16_t time, date;
    } cases[] = {
        {"UTC", utc(2024, 3, 15, 14, 30, 59), 0x73DD, 0x586F},
        {"KST-9", utc(2024, 3, 15, 5, 30, 59), 0x73DD, 0x586F},  // 14:30:59 nine hours east
        {"UTC", utc(1975, 6, 9, 8, 0, 0), 8 * 2048, 6 * 32 + 9}, // year bits 0, own month and day
        {"UTC", utc(2107, 12, 31, 23, 59, 58), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        inZone(c.zone, [&] {
            const auto stamp = StoreZipWriter::dos(c.moment);
            EXPECT_EQ(stamp.time, c.time);
            EXPECT_EQ(stamp.date, c.date);
        });
    }
    inZone("UTC", [] {
        KestTest::TempFolder folder;
        const fs::path late = folder.write("late.txt", "x");
        // 2108 would need year 128, one more than seven bits hold. It is refused with EOVERFLOW,
        // where 1975 above is bent to fit.
        setTime(late, utc(2108, 1, 1, 0, 0, 0));
        StoreZipWriter writer(folder / "late.zip");
        try {
            writer.add(BeneathRoot(folder.path()), "late.txt", "late.txt");
            ADD_FAILURE() << "a date the format cannot hold was written";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, EOVERFLOW);
        }
    });
}

TEST(StoreZipWriter, ChecksumsChainThroughTheSeed) {
    const std::string a = "first part, ", b = "second part";
    EXPECT_EQ(StoreZipWriter::crc32(""), 0u);
    EXPECT_EQ(StoreZipWriter::crc32("hello"), 0x3610A686u);
    // Passing the first part's checksum as the seed continues it, so a file can be summed piece by
    // piece with the same result as in one go.
    EXPECT_EQ(StoreZipWriter::crc32(b, StoreZipWriter::crc32(a)), StoreZipWriter::crc32(a + b));
}

TEST(StoreZipWriter, LeavesOutHiddenLinkedAndRiskyItems) {
    KestTest::TempFolder folder;
    const fs::path base = folder / "Share";
    folder.write("Share/keep.txt", "k");
    folder.write("Share/sub/deep.txt", "d");
    folder.write("Share/.hidden", "h");
    folder.write("Share/.git/config", "c");
    folder.write("Share/install.sh", "#!/bin/sh\n");
    // Carries no extension; its mode, set next, and its first line are what mark it as a program.
    const fs::path tool = folder.write("Share/tool", "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    folder.write("outside/secret.txt", "s");
    fs::create_directory(base / "empty");
    fs::create_symlink(base / "keep.txt", base / "link.txt");
    fs::create_directory_symlink(folder / "outside", base / "out");
    ::mkfifo((base / "pipe").c_str(), 0600);

    // Returning true leaves the item out. The plain zip() calls below go without this filter.
    const auto risky = [](const fs::path& file) { return SharedFolderPolicy::isRisky(file, true); };
    // Two of the four ordinary files remain. Hidden names, links, the pipe and the empty folder
    // are left out even without the filter, as the next archive shows, so the filter accounts for
    // install.sh and tool.
    EXPECT_EQ(StoreZipWriter::zip(base, folder / "safe.zip", risky), 2u);
    const auto safe = readZipLayout(KestTest::readText(folder / "safe.zip"));
    ASSERT_EQ(safe.error, "");
    EXPECT_EQ(names(safe), (std::set<std::string>{"Share/keep.txt", "Share/sub/deep.txt"}));

    // Reached through a link, the folder is zipped under its own name.
    fs::create_directory_symlink(base, folder / "via");
    // The entries start with Share/ and not via/, and the count rises to four as no filter is
    // passed.
    EXPECT_EQ(StoreZipWriter::zip(folder / "via", folder / "all.zip"), 4u);
    const auto all = readZipLayout(KestTest::readText(folder / "all.zip"));
    ASSERT_EQ(all.error, "");
    EXPECT_EQ(names(all),
              (std::set<std::string>{"Share/keep.txt", "Share/sub/deep.txt", "Share/install.sh", "Share/tool"}));
    // An archive made inside the folder it zips leaves itself out.
    EXPECT_EQ(StoreZipWriter::zip(base, base / "inside.zip"), 4u);
    EXPECT_EQ(names(readZipLayout(KestTest::readText(base / "inside.zip"))).count("Share/inside.zip"), 0u);
    fs::remove(base / "inside.zip");
    // A folder that is not there is no error: it gives a count of 0 and a valid empty archive of
    // 22 bytes.
    EXPECT_EQ(StoreZipWriter::zip(folder / "missing", folder / "none.zip"), 0u);
    EXPECT_EQ(fs::file_size(folder / "none.zip"), 22u);
}

TEST(StoreZipWriter, RefusesMoreFilesThanTheFolderMayHold) {
    KestTest::TempFolder folder;
    fs::create_directories(folder / "Many/a");
    fs::create_directories(folder / "Many/b");
    // Odd numbers go to a and even ones to b, 3000 in each, so the files have to be counted across
    // subfolders to reach 6000.
    for (int i = 0; i < 6000; ++i) {
        const fs::path file = folder / "Many" / (i % 2 ? "a" : "b") / std::to_string(i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Leaving the rest out would hand over a folder that looks whole.
    EXPECT_THROW(StoreZipWriter::zip(folder / "Many", folder / "many.zip"), ZipPackage::Refusal);
    // The refusal must not leave a partial archive at the target.
    EXPECT_FALSE(fs::exists(folder / "many.zip"));
}

// Names in three scripts and an odd one or two, read back by the usual tools.
TEST(StoreZipWriter, OutsideReadersAcceptNonASCIINames) {
    KEST_REQUIRE_PROGRAM("unzip");
    KEST_REQUIRE_PROGRAM("zipinfo");
    KEST_REQUIRE_PROGRAM("bsdtar");
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::TempFolder folder;
    folder.write("공유/사진 2024/한글.txt", "가나다");
    folder.write("공유/日本語.md", "# 見出し");
    // Long enough to need more than a few small reads and writes; it is compared in full after
    // unpacking.
    folder.write("공유/café (2).txt", std::string(300000, 'c'));
    // An empty file does get an entry, unlike an empty folder, which makes the count four.
    folder.write("공유/empty", "");
    ASSERT_EQ(StoreZipWriter::zip(folder / "공유", folder / "out.zip"), 4u);
    const std::string zip = KestTest::quoted(folder / "out.zip");

    const auto tested = KestTest::runShell("unzip -t " + zip + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.out;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
    const auto info = KestTest::runShell("zipinfo -v " + zip + " 2>&1");
    EXPECT_EQ(info.status, 0) << info.out;
    // The permissions come from the mode in the external attributes; bsdtar has to show the same
    // ones below.
    EXPECT_NE(info.out.find("-rw-r--r--"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("공유/사진 2024/한글.txt"), std::string::npos) << info.out;
    const auto python = KestTest::runShell("python3 -m zipfile -t " + zip + " 2>&1");
    EXPECT_EQ(python.status, 0) << python.out;
    // Python reads a name as UTF-8 only when the flag says so, else as code page 437.
    const auto named = KestTest::runShell("python3 -c 'import sys, zipfile; print(\"\\n\".join(i.filename for i in "
                                          "zipfile.ZipFile(sys.argv[1]).infolist() "
                                          "if i.flag_bits & 0x800))' " +
                                          zip);
    EXPECT_EQ(named.status, 0);
    EXPECT_NE(named.out.find("공유/사진 2024/한글.txt\n"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("공유/日本語.md\n"), std::string::npos) << named.out;
    const auto listed = KestTest::runShell("bsdtar -tvf " + zip + " 2>&1");
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("공유/日本語.md"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("-rw-r--r--"), std::string::npos) << listed.out;
    fs::create_directory(folder / "back");
    // Unpacks in a folder of its own, so what is read back cannot be the source files.
    const auto unpacked = KestTest::runShell("cd " + KestTest::quoted(folder / "back") + " && bsdtar -xf " + zip);
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(KestTest::readText(folder / "back/공유/café (2).txt"), std::string(300000, 'c'));
}

TEST(StoreZipWriter, AFileChangedBetweenItsTwoReadsFailsTheArchive) {
    KestTest::TempFolder folder;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"cut short", [](const fs::path& file) { ::truncate(file.c_str(), 1000); }},
        {"grown", [](const fs::path& file) { KestTest::runShell("printf more >> " + KestTest::quoted(file)); }},
        // Same size and time put back: only the bytes tell.
        {"rewritten in place",
         [](const fs::path& file) {
             // Taken before the write, so the old times can be put back with their nanoseconds.
             struct stat info {};
             ::stat(file.c_str(), &info);
             const int fd = ::open(file.c_str(), O_WRONLY);
             ::pwrite(fd, "XXXX", 4, 5000);
             ::close(fd);
             const timespec times[2] = {info.st_atim, info.st_mtim};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case, because the one before has changed it.
        folder.write("Share/big.bin", std::string(3 << 20, 'b'));
        StoreZipWriter writer(folder / "changed.zip");
        // The hook runs between the two reads. The flag word 0x0800 has no bit for a checksum
        // after the data, so the CRC stands in the local header ahead of the bytes: it comes from
        // the first read, and the second must still match it.
        writer.setBetweenReads(c.change);
        try {
            writer.add(BeneathRoot(folder / "Share"), "big.bin", "Share/big.bin");
            // Inside the try, so the refusal may come from add() or from finish(); what counts is
            // that the archive is never completed. EAGAIN tells the caller that another attempt
            // may succeed.
            writer.finish();
            ADD_FAILURE() << "an archive of a changing file was finished";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, EAGAIN);
        }
    }
}

TEST(StoreZipWriter, AFullDiskOrAnOversizedFileFailsWithoutHarm) {
    KestTest::TempFolder folder;
    folder.write("Share/a.txt", "data");
    struct stat device {};
    // /dev/full is a Linux device that answers each write with ENOSPC, which gives a full disk
    // without filling one.
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    try {
        StoreZipWriter::zip(folder / "Share", "/dev/full");
        ADD_FAILURE() << "a write to a full disk passed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, ENOSPC);
    }
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    // zip() removes an archive it could not finish, but that must not reach a device node.
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "the device must never be removed or replaced";

    // A (sparse) file that would carry the archive past 32-bit offsets is
    // refused from its size, through the caller's refusal, before anything is written.
    const fs::path huge = folder / "Share/huge.bin";
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    // ftruncate sets the size without writing data, so the file takes up next to no disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(StoreZipWriter::sizeLimit)), 0);
    ::close(fd);
    // A type private to this test: catching it proves that the refusal went through the callback
    // and not through an exception of the writer's own.
    struct Refused {};
    StoreZipWriter writer(folder / "huge.zip", [](const std::string&) { throw Refused{}; });
    EXPECT_THROW(writer.add(BeneathRoot(folder / "Share"), "huge.bin", "Share/huge.bin"), Refused);
    // The writer has already created its file, but not even a local header was written before the
    // refusal.
    EXPECT_EQ(fs::file_size(folder / "huge.zip"), 0u);
    // zip() removes the archive it could not finish.
    EXPECT_THROW(
        StoreZipWriter::zip(folder / "Share", folder / "partial.zip", {}, [](const std::string&) { throw Refused{}; }),
        Refused);
    EXPECT_FALSE(fs::exists(folder / "partial.zip"));
}

TEST(StoreZipWriter, TheArchiveIsPrivateAndNeverFollowsALink) {
    KestTest::TempFolder folder;
    folder.write("Share/a.txt", "data");
    const fs::path victim = folder.write("victim.txt", "keep me");
    fs::create_symlink(victim, folder / "trap.zip");
    // The archive's own path is a link here. Opening must fail, since writing through it would
    // overwrite victim.txt.
    EXPECT_THROW(StoreZipWriter::zip(folder / "Share", folder / "trap.zip"), FileError);
    EXPECT_EQ(KestTest::readText(victim), "keep me");

    // Far longer than the new archive of 124 bytes, so old bytes left at the end would upset the
    // layout check below.
    folder.write("old.zip", std::string(5000, 'o'));
    ::chmod((folder / "old.zip").c_str(), 0644);
    EXPECT_EQ(StoreZipWriter::zip(folder / "Share", folder / "old.zip"), 1u);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "old.zip").c_str(), &info), 0);
    // An existing file keeps its mode when it is merely opened again, so 0644 has to be tightened
    // to 0600 explicitly or by replacing the file. The mask drops the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readZipLayout(KestTest::readText(folder / "old.zip")).error, "");
}

} // namespace
