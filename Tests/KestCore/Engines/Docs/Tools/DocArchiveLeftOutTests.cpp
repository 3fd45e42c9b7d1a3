// test-label: mends
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveExtract.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Unpack.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

const DocArchiveKit::Limits engineLimits{17179869184LL, 200000, 250};

// One tar member, as the tar maker reads it.
struct Member {
    // Stands for one entry of a test archive. The kind decides what text means: the content of a
    // file, or the target of a link.
    std::string name;
    // f is a file, l a symbolic link, h a hard link, p a pipe and c a device.
    char kind = 'f';
    std::string text;
};

// Writes each member as one line for the tar maker, so {"link", 'l', "top.txt"} becomes
// "l|link|top.txt". A name or text must therefore hold no newline. The mode, such as "w:gz", is
// spelled as in Python's tarfile and picks the compression.
fs::path makeTar(const TempFolder& folder, const std::string& file, const std::string& mode,
                 const std::vector<Member>& members) {
    std::string lines;
    for (const Member& m : members) lines += std::string(1, m.kind) + "|" + m.name + "|" + m.text + "\n";
    return KestTest::makeTar(folder, lines, file, mode);
}

// `count` folders of `width` characters, then the leaf.
std::string nested(int count, std::size_t width, const std::string& leaf) {
    // Folder names are "d" and a number, padded with "a" to the width, so nested(9, 110, ...)
    // takes 9 * 111 = 999 bytes before the leaf. The width must be at least as long as the label,
    // or the unsigned subtraction wraps around. With an empty leaf the result ends in a slash.
    std::string path;
    for (int i = 0; i < count; ++i) {
        std::string part = "d" + std::to_string(i);
        path += part + std::string(width - part.size(), 'a') + "/";
    }
    return path + leaf;
}

// Regular files below `folder`, relative and sorted, read by find (which
// walks by descriptor, so paths past the system's limit are listed too).
std::vector<std::string> regularFiles(const fs::path& folder) {
    // Sorting by bytes in the C locale gives the same order on any computer, so two of these lists
    // can be compared directly. The "./" that find puts in front is cut off below.
    auto listed = runShell("cd " + quoted(folder) + " && find . -type f | LC_ALL=C sort");
    std::vector<std::string> out;
    for (const std::string& line : KestTest::lines(listed.out))
        if (!line.empty()) out.push_back(line.substr(2));
    return out;
}

// Anything below `folder` that is neither a file nor a folder.
std::string specials(const fs::path& folder) {
    // find does not follow links here, so a symbolic link is reported as itself even if it points
    // to a file. An empty result is what the tests want.
    return runShell("cd " + quoted(folder) + " && find . ! -type f ! -type d").out;
}

// The outcome of one extraction. An empty failure means that it ran to the end; files stays 0
// otherwise, because it is set only when extract returns.
struct Unpacked {
    std::int64_t files = 0;
    DocArchiveKit::LeftOut skipped;
    std::string failure;
};

// Turns a DocError into text so that a test can look at the message and at what was already
// written. The left-out entries come back through the pointer, not through the return value.
Unpacked unpack(const fs::path& archive, const fs::path& into) {
    Unpacked out;
    CancelToken cancel;
    try {
        out.files = DocArchiveKit::extract(archive, into, std::nullopt, cancel, {}, engineLimits, &out.skipped);
    } catch (const DocError& error) {
        out.failure = error.message();
    }
    return out;
}

// The 1,080-character path in nine nested folders of 110 characters.
const std::string deepPath = nested(9, 110, std::string(77, 'f') + ".txt");

} // namespace

// The tests below that convert run the built program (KEST_PROGRAM).

TEST(DocArchiveLeftOut, ARealTarUnpacksWhatBsdtarWritesAndNamesWhatItSkips) {
    KEST_REQUIRE_PROGRAM("python3");
    // 999 bytes of folders and 81 of file name. The check guards the constant, since a shorter
    // path would quietly make the test easier.
    ASSERT_EQ(deepPath.size(), 1080u);
    TempFolder folder;
    const std::string korean = nested(3, 60, "") + "-한글 이름.txt";
    // Seven entries: three files, which are unpacked, and four others, which are left out and
    // counted. The link and the hard link both point at a file that was really unpacked, so they
    // are skipped for their kind and not for a missing target.
    const fs::path tar = makeTar(folder, "slip.tar.gz", "w:gz",
                                 {{"top.txt", 'f', "top"},
                                  {deepPath, 'f', "deep"},
                                  {korean, 'f', "ko"},
                                  {"link", 'l', "top.txt"},
                                  {"hard", 'h', "top.txt"},
                                  {"fifo", 'p', ""},
                                  {"dev", 'c', ""}});
    const Unpacked ours = unpack(tar, folder / "ours");
    ASSERT_EQ(ours.failure, "");
    EXPECT_EQ(ours.files, 3);
    EXPECT_EQ(KestTest::readText(folder / "ours" / deepPath), "deep");
    EXPECT_EQ(KestTest::readText(folder / "ours" / korean), "ko");
    EXPECT_EQ(specials(folder / "ours"), "");
    EXPECT_EQ(ours.skipped.count, 4);
    // Four were skipped but three are kept by name, so the note stays short: it gives the full
    // count, and the "…" stands for dev.
    EXPECT_EQ(ours.skipped.first, (std::vector<std::string>{"link", "hard", "fifo"}));
    const auto note = DocArchiveKit::leftOutNote(DocArchiveKit::unpackLeftOutKey, ours.skipped);
    ASSERT_TRUE(note);
    EXPECT_NE(note->find("4"), std::string::npos) << *note;
    EXPECT_NE(note->find("link, hard, fifo, …"), std::string::npos) << *note;

    // bsdtar writes the same files, and the hard link besides, as a file.
    if (!KestTest::findProgram("bsdtar")) GTEST_SKIP() << "needs the program bsdtar";
    fs::create_directory(folder / "peer");
    // Status and errors are ignored because creating the device usually needs rights that a test
    // does not have. The files are compared, and that is enough.
    runShell("cd " + quoted(folder / "peer") + " && bsdtar -xf " + quoted(tar) + " 2>/dev/null");
    std::vector<std::string> peer = regularFiles(folder / "peer");
    std::erase(peer, "hard");
    EXPECT_EQ(regularFiles(folder / "ours"), peer);
}

TEST(DocArchiveLeftOut, PathsPastTheSystemLimitUnpackOneFolderAtATime) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // 5,000 bytes of ASCII, and 20 folders of 80 Korean letters (240 bytes each).
    const std::string ascii = nested(20, 250, "leaf.txt");
    std::string korean;
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 80; ++k) korean += "한";
        korean += "/";
    }
    korean += "-끝.txt";
    // The first and third members share one path, so the last has to be written under another name
    // and must not replace the first.
    const fs::path tar = makeTar(folder, "long.tar", "w", {{ascii, 'f', "a"}, {korean, 'f', "k"}, {ascii, 'f', "b"}});
    const Unpacked ours = unpack(tar, folder / "out");
    ASSERT_EQ(ours.failure, "");
    EXPECT_EQ(ours.files, 3);
    EXPECT_EQ(ours.skipped.count, 0);
    const auto files = regularFiles(folder / "out");
    EXPECT_EQ(files.size(), 3u);
    // A taken name past the limit still gets its free name beside it.
    EXPECT_TRUE(std::count_if(files.begin(), files.end(),
                              [](const std::string& f) { return f.ends_with("/leaf (2).txt"); }) == 1)
        << ::testing::PrintToString(files);
}

// A single name may have 255 bytes on common Linux file systems, and going folder by folder does
// not help with that. The unpacking has to fail, but with a message fit to show.
TEST(DocArchiveLeftOut, ANameOverTheFileSystemLimitFailsWithAShortMessage) {
    KEST_REQUIRE_PROGRAM("python3");
    std::string koreanName;
    for (int k = 0; k < 100; ++k) koreanName += "긴";
    struct Case {
        const char* what;
        std::string name;
    };
    // The limit counts bytes, not letters: the Korean folder has 101 characters but 301 bytes.
    const Case cases[] = {
        {"file", "ok/" + std::string(300, 'n') + ".txt"},
        {"folder", std::string(300, 'd') + "/x.txt"},
        {"Korean folder", "-" + koreanName + "/x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path tar = makeTar(folder, "over.tar", "w", {{"first.txt", 'f', "1"}, {c.name, 'f', "x"}});
        const Unpacked ours = unpack(tar, folder / "out");
        EXPECT_TRUE(ours.failure.starts_with("파일을 만들 수 없어요: ")) << ours.failure;
        // The names are 300 bytes or longer, so a message under 300 bytes cannot contain one
        // whole.
        EXPECT_LT(ours.failure.size(), 300u) << ours.failure;
        // What was unpacked before the failing entry stays in place.
        EXPECT_EQ(KestTest::readText(folder / "out" / "first.txt"), "1");
    }
}

TEST(DocArchiveLeftOut, ThousandsOfSkippedEntriesKeepTheNoteShort) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    std::vector<Member> members{{"keep.txt", 'f', "k"}};
    for (int i = 0; i < 3000; ++i)
        members.push_back({"--한글 링크 " + std::to_string(i) + std::string(200, 'x'), 'l', "keep.txt"});
    const fs::path tar = makeTar(folder, "many.tar.xz", "w:xz", members);
    const Unpacked ours = unpack(tar, folder / "out");
    ASSERT_EQ(ours.failure, "");
    EXPECT_EQ(ours.files, 1);
    EXPECT_EQ(ours.skipped.count, 3000);
    const auto note = DocArchiveKit::leftOutNote(DocArchiveKit::unpackLeftOutKey, ours.skipped);
    ASSERT_TRUE(note);
    // One of these names takes over 200 bytes, so three in full would pass 600. The note can stay
    // under 400 only by cutting them, while the start of the first name must survive, as checked
    // below.
    EXPECT_LT(note->size(), 400u) << *note;
    EXPECT_NE(note->find("3000"), std::string::npos) << *note;
    EXPECT_NE(note->find("--한글 링크 0xx"), std::string::npos) << *note;
    // With nothing left out there is no note at all, rather than one that says 0.
    EXPECT_EQ(DocArchiveKit::leftOutNote(DocArchiveKit::unpackLeftOutKey, {}), std::nullopt);
    DocArchiveKit::LeftOut escapes;
    // Names come from the archive and end up in a terminal. The newline, the escape character and
    // the delete character each become "?", so a name can neither break the line nor send a
    // control sequence.
    escapes.add("a\nb\x1b[2J\x7f");
    const auto plain = DocArchiveKit::leftOutNote(DocArchiveKit::unpackLeftOutKey, escapes);
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->find("a?b?[2J?"), std::string::npos) << *plain;
}

// The order of the entries is the point: the link comes first and the next entry uses its name as
// a folder. Had the link been created, the file would land in outside. The last entry climbs out
// with ".." and is what ends the unpacking with an error.
TEST(DocArchiveLeftOut, ALinkEntryNeverLeadsLaterEntriesOutside) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    fs::create_directory(folder / "outside");
    const fs::path tar = makeTar(folder, "evil.tar", "w",
                                 {{"escape", 'l', (folder / "outside").string()},
                                  {"escape/pwned.txt", 'f', "x"},
                                  {"up", 'h', "../../etc/passwd"},
                                  {"../slip.txt", 'f', "x"}});
    const Unpacked ours = unpack(tar, folder / "out");
    EXPECT_TRUE(ours.failure.starts_with("경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: ")) << ours.failure;
    EXPECT_TRUE(fs::is_empty(folder / "outside"));
    // This is where "../slip.txt" would land, right beside the output folder.
    EXPECT_FALSE(fs::exists(folder / "slip.txt"));
    // The link was skipped, so its name became an ordinary folder inside.
    EXPECT_EQ(KestTest::readText(folder / "out" / "escape" / "pwned.txt"), "x");
    EXPECT_EQ(specials(folder / "out"), "");
}

// Unpack::into has stricter rules than the extraction above: a link, pipe or device makes it throw
// a WorkError, where the other leaves the entry out and goes on. Long paths must work in both.
TEST(DocArchiveLeftOut, TheRecipeUnpackWritesDeepPathsAndRefusesWhatItsRulesRefuse) {
    KEST_REQUIRE_PROGRAM("python3");
    struct Case {
        const char* what;
        std::vector<Member> members;
        std::string failure; // "" when it unpacks whole
    };
    const Case cases[] = {
        {"deep path", {{deepPath, 'f', "deep"}, {nested(20, 250, "x.txt"), 'f', "x"}}, ""},
        {"link", {{"a.txt", 'f', "a"}, {"l", 'l', "a.txt"}}, "안전하게 풀 수 없는 압축 항목이 있어요."},
        {"pipe", {{"a.txt", 'f', "a"}, {"p", 'p', ""}}, "특수 파일을 포함한 압축이에요."},
        {"device", {{"a.txt", 'f', "a"}, {"c", 'c', ""}}, "특수 파일을 포함한 압축이에요."},
        {"name over the limit", {{std::string(300, 'n'), 'f', "n"}}, "파일 이름이 중복되거나 저장 권한이 없어요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path tar = makeTar(folder, "in.tgz", "w:gz", c.members);
        fs::create_directory(folder / "out");
        std::string failure;
        try {
            Unpack::into(folder / "out", tar, {});
        } catch (const WorkError& error) {
            failure = error.message();
        }
        EXPECT_EQ(failure, c.failure);
        // Holds after a refusal too: the entry that was refused must not be left on the disk.
        EXPECT_EQ(specials(folder / "out"), "");
        if (c.failure.empty()) {
            // Counting members works because the case that unpacks whole holds regular files
            // alone, under different names.
            EXPECT_EQ(regularFiles(folder / "out").size(), c.members.size());
        }
    }
}

TEST(DocArchiveLeftOut, ConvertingToAFolderNamesItWithoutTheWholeArchiveExtension) {
    KEST_REQUIRE_PROGRAM("python3");
    struct Case {
        const char* file;
        const char* mode;
        const char* folder;
    };
    // A double ending such as .tar.gz goes as one, so the folder is not called "slip.tar". Other
    // dots stay: my.data.tar.bz2 gives my.data.
    const Case cases[] = {
        {"slip.tar.gz", "w:gz", "slip"},   {"slip.tgz", "w:gz", "slip"}, {"my.data.tar.bz2", "w:bz2", "my.data"},
        {"-한글.tar.xz", "w:xz", "-한글"}, {"plain.tar", "w", "plain"},
    };
    KestTest::IsolatedHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder folder;
        const fs::path tar = makeTar(folder, c.file, c.mode, {{"a.txt", 'f', "a"}, {"ln", 'l', "a.txt"}});
        const auto run =
            KestTest::runProgram({"convert", tar.string(), "--to", "folder", "-o", (folder / "out").string()});
        // Leaving an entry out is no error: the program still exits with 0 and reports it on the
        // error stream.
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(KestTest::readText(folder / "out" / c.folder / "a.txt"), "a");
        // The result says what it left out.
        EXPECT_NE(run.err.find(": Entries left out (links, special files or devices): 1 — ln"), std::string::npos)
            << run.err;
    }
}

// The same note for a program that reads the output: with --json it is a field of its own, and the
// pipe p is the one entry left out.
TEST(DocArchiveLeftOut, TheJsonDoneLineCarriesTheNote) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const fs::path tar = makeTar(folder, "j.tar.gz", "w:gz", {{"a.txt", 'f', "a"}, {"p", 'p', ""}});
    const auto run =
        KestTest::runProgram({"convert", tar.string(), "--to", "folder", "-o", (folder / "out").string(), "--json"});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find(R"("event":"done")"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(R"("note":"Entries left out (links, special files or devices): 1 — p")"), std::string::npos)
        << run.err;
}

TEST(DocArchiveLeftOut, LegacyPackingNamesTheLinksItLeavesOut) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    folder.write("box/a.txt", "a");
    folder.write("box/sub/b.txt", "b");
    fs::create_symlink("a.txt", folder / "box" / "link");
    // Points at a real folder outside the tree. If the packer followed it, the contents of /etc
    // would appear in the list at the end.
    fs::create_symlink("/etc", folder / "box" / "sub" / "-한글 링크");
    ASSERT_EQ(::mkfifo((folder / "box" / "pipe").c_str(), 0600), 0);
    fs::create_directory(folder / "packed");
    // The "--" ends the options, so what follows is read as an input path.
    const auto run = KestTest::runProgram(
        {"--convert", "pack-zip", "--output", (folder / "packed").string(), "--", (folder / "box").string()});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find("Links or special files left out: 3 — "), std::string::npos) << run.err;
    for (const char* name : {"box/link", "box/sub/-한글 링크", "box/pipe"})
        EXPECT_NE(run.err.find(name), std::string::npos) << name << "\n" << run.err;
    if (!KestTest::findProgram("unzip")) GTEST_SKIP() << "needs the program unzip";
    const auto listed = runShell("unzip -Z1 " + quoted(folder / "packed" / "box.zip") + " | LC_ALL=C sort");
    // The exact list proves both sides: the two files and their folders are there, and neither
    // links nor the pipe nor anything behind them got in.
    EXPECT_EQ(listed.out, "./box/\n./box/a.txt\n./box/sub/\n./box/sub/b.txt\n");
}

// Calls the engine directly, without the program. Converting one archive to another has two
// halves, unpacking and packing, and what the first leaves out never reaches the second, so the
// last case still expects a single note.
TEST(DocArchiveLeftOut, TheEngineNotesWhatEachHalfLeftOut) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    folder.write("box/a.txt", "a");
    fs::create_symlink("a.txt", folder / "box" / "link");
    makeTar(folder, "in.tgz", "w:gz", {{"a.txt", 'f', "a"}, {"dev", 'c', ""}, {"pipe", 'p', ""}});
    struct Case {
        const char* what;
        fs::path input;
        const char* from;
        const char* to;
        std::string note;
    };
    const Case cases[] = {
        {"folder to zip", folder / "box", "folder", "zip", "Links or special files left out: 1 — box/link"},
        {"archive to folder", folder / "in.tgz", "tgz", "folder",
         "Entries left out (links, special files or devices): 2 — dev, pipe"},
        {"archive to zip", folder / "in.tgz", "tgz", "zip",
         "Entries left out (links, special files or devices): 2 — dev, pipe"},
    };
    // The language is shared by the whole process and the expected notes are in English, so the
    // old value is kept and put back after the loop.
    const std::string language = L10n::language();
    L10n::setLanguage("en");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        ConvertRequest request;
        request.input = c.input;
        request.edge.from = request.original = FormatID(c.from);
        request.edge.to = FormatID(c.to);
        request.output = work / (std::string("out.") + c.to);
        // A folder target is created beforehand, while a file target is left for the engine to
        // create.
        if (request.edge.to == FormatID::folder) fs::create_directory(request.output);
        fs::create_directory(work / "work");
        request.work = work / "work";
        // The engine adds its notes to this shared list, so it has to be in place before convert
        // is called.
        request.notes = std::make_shared<std::vector<std::string>>();
        CancelToken cancel;
        DocArchiveEngine().convert(request, {}, cancel);
        EXPECT_EQ(*request.notes, std::vector<std::string>{c.note});
    }
    L10n::setLanguage(language);
}
