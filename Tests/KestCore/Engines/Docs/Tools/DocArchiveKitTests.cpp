// test-label: archives
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::runShell;
using KestTest::TempFolder;
namespace Kit = KestCore::DocArchiveKit;

namespace {

// As the program's main does: names reach libarchive as UTF-8 in any locale.
const bool utf8Names = (ProcessSafety::useUTF8CharacterType(), true);

// Wraps a path in single quotes for the shell. A quote inside the path closes the string, adds an
// escaped quote and opens it again, so a'b becomes 'a'\''b'. Spaces and Korean names in the test
// paths pass through unchanged.
std::string q(const fs::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The ASSERT returns from this helper alone, so a failed call marks the test as failed but the
// caller still goes on.
void setModified(const fs::path& path, time_t seconds, long nanoseconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A small tree with a Korean name, a hidden file, a binary file, an empty
// folder and modes that the archive must not keep.
fs::path makeTree(const TempFolder& temp) {
    // Other tests count on this tree: four regular files and the two folders sub and sub/deeper,
    // six entries without a prefix and seven with one. A file or folder added here changes the
    // numbers they expect.
    const fs::path root = temp / "src";
    temp.write("src/한글 이름.txt", "안녕하세요\n");
    temp.write("src/.hidden", "h");
    temp.write("src/run.sh", "#!/bin/sh\n");
    std::string binary;
    // The bytes follow from i alone, so repeated runs pack the same input. The largest product,
    // 199999 * 7919 = 1583792081, still fits a 32-bit int. Values run from 0 to 250, which
    // includes zero bytes that text handling would trip over.
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919) % 251);
    temp.write("src/sub/b.bin", binary);
    fs::create_directories(root / "sub/deeper");
    ::chmod((root / "run.sh").c_str(), 0700);
    ::chmod((root / "sub").c_str(), 0700);
    return root;
}

// A set drops both order and duplicates, so a caller that cares about either has to check the list
// itself.
std::set<std::string> paths(const std::vector<Kit::Item>& items) {
    std::set<std::string> names;
    for (const auto& item : items) names.insert(item.path);
    return names;
}

// What lies in a folder, hidden names included.
std::vector<std::string> listing(const fs::path& folder) { return KestTest::fileNames(folder); }

// Runs the action and turns its outcome into text to compare: the message of a DocError, or a
// fixed marker when nothing was thrown. An exception of another type is not caught here and fails
// the test that called.
template <class F> std::string docError(F&& action) {
    try {
        action();
    } catch (const DocError& error) {
        return error.message();
    }
    // The marker is not empty, so a call that wrongly succeeds cannot be mistaken for a DocError
    // with an empty message.
    return "(no DocError)";
}

} // namespace

// Aliases map to one kind, and TBZ shows that case does not matter. A lone gz stream and iso have
// no kind here: they are made by compressStream and makeISO, not by pack.
TEST(DocArchiveKit, KindOfFormat) {
    struct Case {
        const char* id;
        std::optional<Kit::Kind> kind;
    };
    const Case cases[] = {
        {"zip", Kit::Kind::zip},  {"cbz", Kit::Kind::zip},   {"7z", Kit::Kind::sevenZip}, {"cb7", Kit::Kind::sevenZip},
        {"tar", Kit::Kind::tar},  {"cbt", Kit::Kind::tar},   {"tgz", Kit::Kind::tgz},     {"tar.gz", Kit::Kind::tgz},
        {"TBZ", Kit::Kind::tbz2}, {"tbz2", Kit::Kind::tbz2}, {"txz", Kit::Kind::txz},     {"iso", std::nullopt},
        {"gz", std::nullopt},     {"rar", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Kit::kind(FormatID(c.id)), c.kind) << c.id;
}

// Builds a folder with two links, a pipe and a nested repeat of its own name, then compares the
// listing for two ways of naming that folder. Links inside the folder are left out, while a link
// given as the folder itself is followed.
TEST(DocArchiveKit, ItemsListTheTreeWithoutLinksOrDevices) {
    TempFolder temp;
    const fs::path photos = temp / "Photos";
    temp.write("Photos/a.jpg", "a");
    temp.write("Photos/sub/b.jpg", "b");
    temp.write("Photos/.hidden", "h");
    temp.write("elsewhere/secret.txt", "s");
    fs::create_symlink("a.jpg", photos / "link.jpg");
    fs::create_directory_symlink(temp / "elsewhere", photos / "linked");
    ASSERT_EQ(::mkfifo((photos / "pipe").c_str(), 0600), 0);
    // The folder's own name again deeper down: only the leading base is cut.
    temp.write("Photos/Photos/Photos/c.jpg", "c");
    fs::create_directory_symlink(photos, temp / "via-link");

    struct Case {
        fs::path folder;
        std::string prefix;
        std::set<std::string> expected;
    };
    // With the prefix "Photos" the folder gets an entry of its own, "Photos/", which makes eight
    // items. With an empty prefix there is no such entry and the names start below the folder,
    // which leaves seven.
    const Case cases[] = {
        {photos,
         "Photos",
         {"Photos/", "Photos/.hidden", "Photos/a.jpg", "Photos/sub/", "Photos/sub/b.jpg", "Photos/Photos/",
          "Photos/Photos/Photos/", "Photos/Photos/Photos/c.jpg"}},
        {temp / "via-link",
         "",
         {".hidden", "a.jpg", "sub/", "sub/b.jpg", "Photos/", "Photos/Photos/", "Photos/Photos/c.jpg"}},
    };
    for (const auto& c : cases) {
        const auto list = Kit::items(c.folder, c.prefix);
        EXPECT_EQ(paths(list), c.expected) << c.folder;
        // The set comparison above would hide an item listed twice; the count does not.
        EXPECT_EQ(list.size(), c.expected.size());
        for (const auto& item : list) {
            // Files lie under the resolved folder, whichever path was given.
            EXPECT_EQ(item.file.string().rfind(fs::canonical(photos).string(), 0), 0u) << item.file;
        }
        // Each folder comes before what it holds.
        for (size_t i = 0; i < list.size(); ++i) {
            // The search starts at the second last character to step over the slash that ends a
            // folder's path. For "Photos/sub/" it starts at index 9 and finds the slash at 6, so
            // the parent is "Photos/". A top-level name such as "a.jpg" has no slash and is
            // skipped.
            const auto slash = list[i].path.rfind('/', list[i].path.size() - 2);
            if (slash == std::string::npos) continue;
            // The slash stays in the parent's name because folder items are spelled with it.
            const std::string parent = list[i].path.substr(0, slash + 1);
            auto at = std::find_if(list.begin(), list.end(), [&](const Kit::Item& x) { return x.path == parent; });
            if (at != list.end()) {
                EXPECT_LT(at - list.begin(), static_cast<long>(i)) << list[i].path;
            }
        }
    }
    // A file where a folder was expected is the one item; a missing one is the file system's error.
    EXPECT_EQ(Kit::items(photos / "a.jpg", "x"), (std::vector<Kit::Item>{{"x/", fs::canonical(photos / "a.jpg")}}));
    // A missing folder must throw and not come back as an empty list, which would pack as an empty
    // archive.
    EXPECT_THROW(Kit::items(temp / "missing", ""), FileError);
}

// Packs one tree in all six kinds and lets independent programs judge the result: first the
// format's own checker, then a full extraction compared with the source.
TEST(DocArchiveKit, PackedArchivesPassTheirCheckers) {
    for (const char* program : {"unzip", "7z", "tar", "gzip", "bzip2", "xz", "bsdtar", "diff"})
        KEST_REQUIRE_PROGRAM(program);
    TempFolder temp;
    const fs::path source = makeTree(temp);
    struct Case {
        Kit::Kind kind;
        const char* name;
        const char* check; // a command on the archive that must succeed
        // The exit status alone is not enough here: the text shows that the program really looked
        // at the archive and reported on it.
        const char* says;  // and say this
    };
    const Case cases[] = {
        {Kit::Kind::zip, "a.zip", "unzip -t", "No errors detected"},
        {Kit::Kind::sevenZip, "a.7z", "7z t", "Everything is Ok"},
        {Kit::Kind::tar, "a.tar", "tar -tf", "sub/b.bin"},
        {Kit::Kind::tgz, "a.tgz", "gzip -tv", "OK"},
        {Kit::Kind::tbz2, "a.tbz2", "bzip2 -tv", "ok"},
        {Kit::Kind::txz, "a.txz", "xz -tv", "KiB = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = temp / c.name;
        // No level, no password and no cancel token: this is the path with the defaults.
        Kit::pack(Kit::items(source, ""), archive, c.kind, std::nullopt, std::nullopt, nullptr);
        // gzip, bzip2 and xz print their verdict on the error stream, so it has to be merged into
        // the output that is searched below.
        auto checked = runShell(std::string(c.check) + " " + q(archive) + " 2>&1");
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_NE(checked.out.find(c.says), std::string::npos) << checked.out;
        // What comes out is what went in.
        const fs::path out = temp / (std::string("out-") + c.name);
        fs::create_directory(out);
        // bsdtar recognises the format from the content, so one command serves all kinds. diff
        // runs only if the extraction succeeded, and with -r it also reports a name found on one
        // side alone, such as a lost empty folder. It does not compare modes, which the archive
        // changes on purpose.
        auto extracted = runShell("bsdtar -xf " + q(archive) + " -C " + q(out) + " 2>&1 && diff -r " + q(source) + " " +
                                  q(out) + " 2>&1");
        EXPECT_EQ(extracted.status, 0) << extracted.out;
    }
}

// Reads the metadata back through tar's verbose listing. makeTree gives run.sh and sub the mode
// 0700, so a mode copied from the disk would show up in the first ten characters of a line.
TEST(DocArchiveKit, EntriesCarryFixedModesWholeSecondsAndNoOwner) {
    KEST_REQUIRE_PROGRAM("tar");
    TempFolder temp;
    const fs::path source = makeTree(temp);
    setModified(source / "run.sh", 1, 900000000); // 1.9 s after the start of 1970
    const fs::path archive = temp / "a.tgz";
    // The password is an empty string, not an absent one. It has to count as no password, since a
    // real one is refused for this kind.
    Kit::pack(Kit::items(source, "top"), archive, Kit::Kind::tgz, 6, std::string(), nullptr);
    // The fixed time zone makes the printed time comparable, and numeric owners print as 0/0
    // whatever accounts the computer has.
    auto listed = runShell("TZ=UTC tar --full-time --numeric-owner -tvzf " + q(archive));
    ASSERT_EQ(listed.status, 0);
    int lines = 0;
    // Cuts the listing into lines. Without a final newline, end is npos: substr then takes the
    // rest, and setting the position to the size ends the loop.
    for (size_t at = 0; at < listed.out.size();) {
        size_t end = listed.out.find('\n', at);
        const std::string line = listed.out.substr(at, end - at);
        at = end == std::string::npos ? listed.out.size() : end + 1;
        ++lines;
        // tar ends a folder's name with a slash, and the name is the last thing on the line.
        const bool folder = line.back() == '/';
        EXPECT_EQ(line.substr(0, 10), folder ? "drwxr-xr-x" : "-rw-r--r--") << line;
        EXPECT_NE(line.find(" 0/0 "), std::string::npos) << line;
    }
    // The prefix "top" as a folder, four files, sub and sub/deeper.
    EXPECT_EQ(lines, 7);
    // The file's time was 1.9 s. The fraction is cut off, not rounded, so the listing says second
    // 1 and not 2.
    EXPECT_NE(listed.out.find("1970-01-01 00:00:01 top/run.sh"), std::string::npos) << listed.out;
    // No extended header for a fraction of a second.
    EXPECT_EQ(runShell("gzip -dc " + q(archive) + " | grep -c mtime").out, "0\n");
}

TEST(DocArchiveKit, ZipNamesAreFlaggedUTF8) {
    KEST_REQUIRE_PROGRAM("zipinfo");
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder temp;
    const fs::path source = makeTree(temp);
    const fs::path archive = temp / "a.zip";
    // The Korean prefix puts letters outside ASCII into every entry's name, folders included, so
    // no entry may go without the UTF-8 flag.
    Kit::pack(Kit::items(source, "폴더"), archive, Kit::Kind::zip, 9, std::nullopt, nullptr);
    auto info = runShell("zipinfo -1 " + q(archive));
    EXPECT_NE(info.out.find("폴더/한글 이름.txt\n"), std::string::npos) << info.out;
    // Bit 11 of a ZIP entry's flags (0x800, or 2048) marks its name as UTF-8. The script prints
    // that bit before each name, so a flagged entry starts with 2048 and an unflagged one with 0.
    auto flags = runShell("python3 -c 'import sys, zipfile\n"
                          "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.flag_bits & 0x800, i.filename)' " +
                          q(archive));
    EXPECT_NE(flags.out.find("2048 폴더/한글 이름.txt"), std::string::npos) << flags.out;
    EXPECT_EQ(flags.out.find("\n0 "), std::string::npos) << flags.out;
}

// Covers three uses of the password: a real one encrypts a ZIP, an empty one leaves the ZIP open,
// and a real one with another kind is refused.
TEST(DocArchiveKit, PasswordsMakeAESZipsOnly) {
    KEST_REQUIRE_PROGRAM("7z");
    TempFolder temp;
    const fs::path source = makeTree(temp);
    const std::string password = "Kest-Secret-77";
    const fs::path locked = temp / "locked.zip";
    Kit::pack(Kit::items(source, ""), locked, Kit::Kind::zip, std::nullopt, password, nullptr);
    EXPECT_EQ(runShell("7z t -p" + password + " " + q(locked) + " >/dev/null 2>&1").status, 0);
    // The wrong password has to fail, or the successful test above would prove nothing about
    // encryption.
    EXPECT_NE(runShell("7z t -pwrong " + q(locked) + " >/dev/null 2>&1").status, 0);
    EXPECT_NE(runShell("7z l -slt " + q(locked)).out.find("AES-256"), std::string::npos);
    // Searches the raw bytes of the archive, so a password stored in a header or comment would be
    // found as well.
    EXPECT_EQ(KestTest::readText(locked).find(password), std::string::npos);

    const fs::path open = temp / "open.zip";
    Kit::pack(Kit::items(source, ""), open, Kit::Kind::zip, std::nullopt, std::string(), nullptr);
    auto listed = runShell("7z l -slt " + q(open));
    EXPECT_EQ(listed.out.find("Encrypted = +"), std::string::npos);
    EXPECT_EQ(runShell("7z t " + q(open) + " >/dev/null 2>&1").status, 0);

    // Refusing matters because an archive packed without the password would look protected to the
    // user. The folder must stay empty too, so a refused call leaves neither a result nor a
    // temporary file.
    for (auto kind : {Kit::Kind::sevenZip, Kit::Kind::tar, Kit::Kind::txz}) {
        const fs::path output = temp / "refused" / "x";
        fs::create_directories(output.parent_path());
        EXPECT_EQ(docError([&] { Kit::pack(Kit::items(source, ""), output, kind, 1, password, nullptr); }),
                  "암호는 ZIP 형식에서만 지원해요.");
        EXPECT_TRUE(listing(output.parent_path()).empty());
    }
}

// A finished archive does not state its level reliably, so this packs the same input at two levels
// and compares the bytes. That works only while the output depends on nothing but input and level;
// the current time written into a header would break the equal pairs. The unequal pairs show that
// the level reaches the compressor at all.
TEST(DocArchiveKit, LevelsAreClamped) {
    TempFolder temp;
    const fs::path source = makeTree(temp);
    const fs::path single = source / "sub/b.bin";
    struct Case {
        const char* what;
        Kit::Kind kind;
        std::optional<int> a, b;
        bool same;
    };
    // The lower bound depends on the format: ZIP goes down to 0, so -3 acts as 0, while the bzip2
    // tar starts at 1, so 0 acts as 1. The upper bound is 9, and a gzip tar without a level is
    // packed at 6.
    const Case cases[] = {
        {"zip 12 is 9", Kit::Kind::zip, 12, 9, true},
        {"zip -3 is 0", Kit::Kind::zip, -3, 0, true},
        {"zip 0 is not 9", Kit::Kind::zip, 0, 9, false},
        {"bzip2 tar 0 is 1", Kit::Kind::tbz2, 0, 1, true},
        {"bzip2 tar 1 is not 9", Kit::Kind::tbz2, 1, 9, false},
        {"xz tar 12 is 9", Kit::Kind::txz, 12, 9, true},
        {"gzip tar 1 is not 9", Kit::Kind::tgz, 1, 9, false},
        {"gzip tar none is 6", Kit::Kind::tgz, std::nullopt, 6, true},
    };
    const auto items = Kit::items(source, "");
    for (const auto& c : cases) {
        const fs::path a = temp / (std::string(c.what) + " a"), b = temp / (std::string(c.what) + " b");
        Kit::pack(items, a, c.kind, c.a, std::nullopt, nullptr);
        Kit::pack(items, b, c.kind, c.b, std::nullopt, nullptr);
        // Compares to a bool first, so that a failure prints the case's name and not two binary
        // files.
        EXPECT_EQ(KestTest::readText(a) == KestTest::readText(b), c.same) << c.what;
    }
    struct StreamCase {
        const char* filter;
        std::optional<int> a, b;
        bool same;
    };
    // For lone streams gz and bz2 start at 1, so 0 and -5 both act as 1, and xz 10 acts as 9.
    const StreamCase streams[] = {
        {"gz", 0, 1, true}, {"gz", 1, 9, false}, {"bz2", -5, 1, true}, {"xz", 10, 9, true}, {"xz", 0, 9, false},
    };
    for (const auto& c : streams) {
        // Reads both levels without a check, so a row in this table must not leave one out. The
        // first row gives the name "gz 0 1".
        const std::string what = std::string(c.filter) + " " + std::to_string(*c.a) + " " + std::to_string(*c.b);
        const fs::path a = temp / (what + " a"), b = temp / (what + " b");
        Kit::compressStream(single, a, c.filter, c.a, nullptr);
        Kit::compressStream(single, b, c.filter, c.b, nullptr);
        EXPECT_EQ(KestTest::readText(a) == KestTest::readText(b), c.same) << what;
    }
}

TEST(DocArchiveKit, LoneStreamsDecompressToTheInput) {
    for (const char* program : {"gzip", "bzip2", "xz", "cmp"}) KEST_REQUIRE_PROGRAM(program);
    TempFolder temp;
    const fs::path input = makeTree(temp) / "sub/b.bin";
    struct Case {
        const char* filter;
        const char* tool;
    };
    for (const Case& c : {Case{"gz", "gzip"}, Case{"bz2", "bzip2"}, Case{"xz", "xz"}}) {
        // The suffix matters to the tools: gzip, for one, skips a file whose ending it does not
        // know.
        const fs::path output = temp / (std::string("b.bin.") + c.filter);
        Kit::compressStream(input, output, c.filter, std::nullopt, nullptr);
        // Tested apart from the comparison below, because the status of a pipeline is that of its
        // last command, cmp, and would not show an error from the decompressor.
        EXPECT_EQ(runShell(std::string(c.tool) + " -t " + q(output) + " 2>&1").status, 0) << c.filter;
        EXPECT_EQ(runShell(std::string(c.tool) + " -dc " + q(output) + " | cmp - " + q(input) + " 2>&1").status, 0)
            << c.filter;
    }
    // An empty folder of its own, so anything the refused call left behind would be visible.
    const fs::path refused = temp / "refused";
    fs::create_directory(refused);
    EXPECT_EQ(docError([&] { Kit::compressStream(input, refused / "b.zst", "zst", 3, nullptr); }),
              "지원하지 않는 압축 형식이에요.");
    EXPECT_TRUE(listing(refused).empty());
}

// A failed read that was taken for the end of the file would give a valid archive with its content
// cut short. These calls must throw instead, name the file by its last path component and leave
// nothing in the output folder.
TEST(DocArchiveKit, ReadErrorsAreNotTheEndOfTheFile) {
    TempFolder temp;
    // Reading a process's memory at offset 0 fails with EIO, like a bad sector.
    const fs::path unreadable = "/proc/self/mem";
    const fs::path folder = temp / "out";
    fs::create_directory(folder);
    EXPECT_EQ(docError([&] { Kit::compressStream(unreadable, folder / "mem.gz", "gz", std::nullopt, nullptr); }),
              "파일을 읽지 못했어요: mem");
    EXPECT_EQ(
        docError([&] {
            // The item is built by hand because items() lists a folder, and this path has to reach
            // the reader directly.
            Kit::pack({{"mem", unreadable}}, folder / "mem.tar", Kit::Kind::tar, std::nullopt, std::nullopt, nullptr);
        }),
        "파일을 읽지 못했어요: mem");
    // A folder opens but cannot be read as a stream either.
    EXPECT_EQ(docError([&] { Kit::compressStream(temp.path(), folder / "dir.xz", "xz", std::nullopt, nullptr); }),
              "파일을 읽지 못했어요: " + temp.path().filename().string());
    EXPECT_TRUE(listing(folder).empty());
}

TEST(DocArchiveKit, DiskImagesHaveTheLabelAndJolietNames) {
    KEST_REQUIRE_PROGRAM("isoinfo");
    KEST_REQUIRE_PROGRAM("bsdtar");
    TempFolder temp;
    const fs::path source = makeTree(temp);
    // 38 characters with spaces and mixed case: more than plain ISO 9660 names can hold, but
    // within Joliet's 64. It shows whether the Joliet names are really written.
    temp.write("src/a rather long file name With Case.html", "<p>x</p>");
    const fs::path image = temp / "backup.iso";
    Kit::makeISO(source, image, std::string("My Backup 2024!"), nullptr);
    auto described = runShell("isoinfo -d -i " + q(image));
    // The label is reduced to capitals and digits: "My Backup 2024!" loses its spaces and the
    // exclamation mark. VolumeLabels covers the rule in detail.
    EXPECT_NE(described.out.find("Volume id: MYBACKUP2024\n"), std::string::npos) << described.out;
    EXPECT_NE(described.out.find("Joliet with UCS level"), std::string::npos) << described.out;
    // isoinfo writes Joliet names outside Latin-1 as "_"; 7z reads them whole.
    auto joliet = runShell("isoinfo -J -f -i " + q(image));
    // Two syllables, a space and two syllables become "__ __", so the pattern still checks the
    // length and the space of the Korean name.
    EXPECT_NE(joliet.out.find("/__ __.txt\n"), std::string::npos) << joliet.out;
    if (KestTest::findProgram("7z")) {
        auto listed = runShell("7z l " + q(image));
        EXPECT_NE(listed.out.find(" 한글 이름.txt\n"), std::string::npos) << listed.out;
    }
    EXPECT_NE(joliet.out.find("/a rather long file name With Case.html\n"), std::string::npos) << joliet.out;
    EXPECT_NE(joliet.out.find("/sub/b.bin\n"), std::string::npos) << joliet.out;
    const fs::path out = temp / "out";
    fs::create_directory(out);
    auto extracted =
        runShell("bsdtar -xf " + q(image) + " -C " + q(out) + " 2>&1 && diff -r " + q(source) + " " + q(out) + " 2>&1");
    EXPECT_EQ(extracted.status, 0) << extracted.out;
    // Looks for leftovers beside the image by the start of their name; the listing includes hidden
    // names, which these would be.
    for (const auto& name : listing(temp.path())) EXPECT_EQ(name.find(".kestrand-iso-"), std::string::npos) << name;
}

TEST(DocArchiveKit, VolumeLabels) {
    struct Case {
        std::optional<std::string> label;
        const char* folder;
        const char* expected;
    };
    // ASCII letters are made capital, digits and "_" stay, and the rest is dropped, so "Ünïcode ß"
    // leaves NCODE. The result is cut to 32 characters. The folder's name stands in when no label
    // is given, but a label with nothing usable gives KESTRAND even though the folder "x" could
    // have supplied a letter.
    const Case cases[] = {
        {"My Backup 2024!", "x", "MYBACKUP2024"},
        {"사진", "x", "KESTRAND"},
        {"", "사진 모음", "KESTRAND"},
        {std::nullopt, "site_v2-final", "SITE_V2FINAL"},
        {std::string(40, 'a'), "x", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"Ünïcode ß", "x", "NCODE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kit::volumeLabel(c.label, fs::path("/tmp") / c.folder), c.expected) << c.folder;
}

// Runs four ways of making a result through the same two failures: the output already exists, and
// the work is cancelled before it starts. In both, the folder must end up exactly as it was.
TEST(DocArchiveKit, ResultsNeverReplaceAndLeaveNoTemporary) {
    TempFolder temp;
    const fs::path source = makeTree(temp);
    const fs::path folder = temp / "out";
    const auto items = Kit::items(source, "");
    struct Case {
        const char* name;
        // One signature for pack, compressStream and makeISO, so that the loop can treat them
        // alike; the lambdas bind the rest.
        std::function<void(const fs::path&, const CancelToken*)> make;
    };
    const Case cases[] = {
        {"a.zip", [&](const fs::path& o, const CancelToken* t) { Kit::pack(items, o, Kit::Kind::zip, 1, {}, t); }},
        {"a.txz", [&](const fs::path& o, const CancelToken* t) { Kit::pack(items, o, Kit::Kind::txz, 1, {}, t); }},
        {"b.gz",
         [&](const fs::path& o, const CancelToken* t) { Kit::compressStream(source / "sub/b.bin", o, "gz", 1, t); }},
        {"a.iso", [&](const fs::path& o, const CancelToken* t) { Kit::makeISO(source, o, std::nullopt, t); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(folder);
        const fs::path output = folder / c.name;
        FileIO::writeAtomically(output, "old");
        try {
            c.make(output, nullptr);
            // Reached only if the call returned, which means that the existing file did not stop
            // it.
            ADD_FAILURE() << "replaced";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, EEXIST);
        }
        EXPECT_EQ(KestTest::readText(output), "old");
        // The old file must be the sole entry: a temporary file left beside it would show up here.
        EXPECT_EQ(listing(folder), std::vector<std::string>{c.name});
        // Without this the cancelled call below could fail because the file exists and never show
        // how it handles the token.
        fs::remove(output);

        CancelToken cancelled;
        cancelled.cancel();
        EXPECT_THROW(c.make(output, &cancelled), CancelledError);
        EXPECT_TRUE(listing(folder).empty());
        fs::remove_all(folder);
    }
}

// Four files give four calls, so folders report nothing. The values may repeat but not fall, the
// first is above zero and the last is at most 1.
TEST(DocArchiveKit, ProgressOncePerFileRising) {
    TempFolder temp;
    const fs::path source = makeTree(temp);
    std::vector<double> seen;
    Kit::pack(Kit::items(source, ""), temp / "a.7z", Kit::Kind::sevenZip, 1, std::nullopt, nullptr,
              [&](double fraction) { seen.push_back(fraction); });
    ASSERT_EQ(seen.size(), 4u); // four regular files
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0);
    EXPECT_LE(seen.back(), 1.0);
}

// Empties one function pointer at a time in a copy of the library's table and checks what each
// operation makes of it: fail with a fixed sentence, or do without that function.
TEST(DocArchiveKit, EmptySlotsFailAsTheyShould) {
    TempFolder temp;
    const fs::path source = makeTree(temp);
    const auto items = Kit::items(source, "");
    const fs::path input = source / "sub/b.bin";
    enum class Op { zip, lockedZip, tgz, stream, iso };
    struct Case {
        const char* slot;
        void (*empty)(DocLibArchive&);
        Op op;
        std::string message; // "" for success
        bool exact = true;   // else the message starts with it
    };
    const std::string noPacking = "이 컴퓨터의 압축 라이브러리로는 압축 파일을 만들 수 없어요.";
    const std::string noStream = "이 컴퓨터의 압축 라이브러리로는 만들 수 없어요.";
    // Packing a plain ZIP fails even without setFormat7zip, so pack asks for its whole basic set
    // whatever the kind. Functions needed by one feature count only there: setOptions stops a
    // locked ZIP but not an open one. The raw format matters to streams alone, and tgz works
    // without addGzip or entrySetMtime. A missing writeClose gives the message about finishing the
    // archive.
    const Case cases[] = {
        {"setFormat7zip", [](DocLibArchive& t) { t.setFormat7zip = nullptr; }, Op::zip, noPacking},
        {"entrySetPath", [](DocLibArchive& t) { t.entrySetPath = nullptr; }, Op::zip, noPacking},
        {"writeNew", [](DocLibArchive& t) { t.writeNew = nullptr; }, Op::zip, noPacking},
        {"writeNew", [](DocLibArchive& t) { t.writeNew = nullptr; }, Op::stream, noStream},
        {"setFormatRaw", [](DocLibArchive& t) { t.setFormatRaw = nullptr; }, Op::stream, noStream},
        {"setFormatRaw", [](DocLibArchive& t) { t.setFormatRaw = nullptr; }, Op::zip, ""},
        {"setFormatIso9660", [](DocLibArchive& t) { t.setFormatIso9660 = nullptr; }, Op::iso, noStream},
        {"writeClose", [](DocLibArchive& t) { t.writeClose = nullptr; }, Op::zip, "압축 파일을 마무리하지 못했어요.",
         false},
        {"writeClose", [](DocLibArchive& t) { t.writeClose = nullptr; }, Op::stream,
         "압축 파일을 마무리하지 못했어요."},
        {"setOptions", [](DocLibArchive& t) { t.setOptions = nullptr; }, Op::lockedZip, "암호 ZIP을 만들 수 없어요."},
        {"setOptions", [](DocLibArchive& t) { t.setOptions = nullptr; }, Op::zip, ""},
        {"setPassphrase", [](DocLibArchive& t) { t.setPassphrase = nullptr; }, Op::lockedZip,
         "암호 ZIP을 만들 수 없어요."},
        {"addGzip", [](DocLibArchive& t) { t.addGzip = nullptr; }, Op::tgz, ""},
        {"entrySetMtime", [](DocLibArchive& t) { t.entrySetMtime = nullptr; }, Op::tgz, ""},
        {"finishEntry", [](DocLibArchive& t) { t.finishEntry = nullptr; }, Op::stream, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // A fresh copy for each case, so a slot emptied for one is filled again for the next.
        DocLibArchive table = DocLibArchive::linked();
        c.empty(table);
        const fs::path folder = temp / "out";
        fs::create_directory(folder);
        const fs::path output = folder / "result";
        const std::string got = docError([&] {
            switch (c.op) {
            case Op::zip: Kit::pack(items, output, Kit::Kind::zip, 5, std::nullopt, nullptr, {}, table); break;
            case Op::lockedZip:
                Kit::pack(items, output, Kit::Kind::zip, 5, "pw-never-shown", nullptr, {}, table);
                break;
            case Op::tgz: Kit::pack(items, output, Kit::Kind::tgz, 5, std::nullopt, nullptr, {}, table); break;
            case Op::stream: Kit::compressStream(input, output, "xz", 5, nullptr, table); break;
            case Op::iso: Kit::makeISO(source, output, std::nullopt, nullptr, table); break;
            }
        });
        if (c.message.empty()) {
            EXPECT_EQ(got, "(no DocError)");
            EXPECT_TRUE(fs::is_regular_file(output));
        } else {
            if (c.exact) EXPECT_EQ(got, c.message);
            else EXPECT_EQ(got.rfind(c.message, 0), 0u) << got;
            // The password is a distinctive word so that it can be searched for: an error message
            // must not repeat it.
            EXPECT_EQ(got.find("pw-never-shown"), std::string::npos);
            EXPECT_TRUE(listing(folder).empty());
        }
        fs::remove_all(folder);
    }
}

TEST(DocArchiveKit, LibraryDetailFollowsTheSentenceWhenThereIsOne) {
    TempFolder temp;
    const auto items = Kit::items(makeTree(temp), "");
    // The parent folder is never created, so opening the output fails inside the library, which
    // then has a text of its own to add.
    const fs::path nowhere = temp / "missing-folder" / "a.zip";
    const std::string withText = docError([&] { Kit::pack(items, nowhere, Kit::Kind::zip, {}, {}, nullptr); });
    EXPECT_EQ(withText.rfind("압축 파일을 만들 수 없어요. ", 0), 0u) << withText;
    EXPECT_GT(withText.size(), std::string("압축 파일을 만들 수 없어요. ").size());
    DocLibArchive silent = DocLibArchive::linked();
    // Without errorString there is no detail, and the sentence must then end without the space
    // that would have joined the two.
    silent.errorString = nullptr;
    EXPECT_EQ(docError([&] { Kit::pack(items, nowhere, Kit::Kind::zip, {}, {}, nullptr, {}, silent); }),
              "압축 파일을 만들 수 없어요.");
}

// The first line expects the linked library to offer all functions that writing needs. With one
// slot emptied the status must turn unavailable and tell the user which package to install.
TEST(DocArchiveKit, StatusNamesTheMissingLibrary) {
    EXPECT_EQ(Kit::writeStatus(), EngineStatus::ready());
    DocLibArchive table = DocLibArchive::linked();
    table.setFormat7zip = nullptr;
    const EngineStatus status = Kit::writeStatus(table);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.package, "libarchive");
    EXPECT_EQ(status.reason,
              "이 컴퓨터의 libarchive에서 압축 쓰기 기능을 찾지 못했어요. 설치 방법: 터미널에서 sudo apt "
              "install libarchive13");
}
