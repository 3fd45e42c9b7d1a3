// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/TestSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Fills the three paths that the tests vary and leaves the other fields of the request at their
// defaults.
ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.work = work;
    return r;
}

// Turns the outcome of a check into text that a table can compare: an empty string means the
// request was accepted. Another kind of exception than DocError passes through, which is why the
// missing-input test calls DocRun::check directly. An accepted request also makes folders on disk.
std::string checkMessage(const ConvertRequest& r, bool folderInput) {
    try {
        DocRun::check(r, folderInput);
    } catch (const DocError& error) {
        return error.message();
    }
    return "";
}

// Gives 0 when stat fails, so two unreadable paths count as lying on one device.
dev_t deviceOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// A fresh folder in /dev/shm when that lies on another file system than the
// temporary folder; empty otherwise.
struct ShmFolder {
    fs::path path;
    // Leaves path empty when /dev/shm is not writable, shares the device of the given folder, or
    // mkdtemp fails. The caller has to test for that before using the folder.
    explicit ShmFolder(const fs::path& here) {
        const fs::path shm = "/dev/shm";
        if (::access(shm.c_str(), W_OK) != 0 || deviceOf(shm) == deviceOf(here)) return;
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and holds the real name afterwards.
        std::string pattern = (shm / "kest-docrun-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~ShmFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// No hidden temporary is left beside the destination.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : KestTest::fileNames(folder))
        if (name.starts_with(".kestrand-")) out.push_back(name);
    return out;
}

} // namespace

TEST(DocRunCheck, RefusesInputsAndOutputsThatCannotBeConverted) {
    KestTest::TempFolder folder;
    const auto input = folder.write("in/report.txt", "text");
    // Gives the input a second name: linked/report.txt and in/report.txt are one file, although
    // their paths differ as text.
    fs::create_directory_symlink(folder / "in", folder / "linked");
    const auto work = folder / "work";
    struct Case {
        fs::path input, output;
        bool folderInput;
        std::string message;
    };
    // An empty message marks a request that must pass. /dev/null exists but is neither a regular
    // file nor a folder, so it fails even when folders are allowed. The folder "sub" does not
    // exist, yet in/./sub/../report.txt must still be recognised as the input. The last case
    // shares just the beginning of the input's path and is therefore a different file.
    const std::vector<Case> cases = {
        {input, folder / "out/report.md", false, ""},
        {folder / "in", folder / "out/x.md", false, "일반 파일을 선택하세요."},
        {folder / "in", folder / "out/x.zip", true, ""},
        {"/dev/null", folder / "out/x.md", true, "파일 또는 폴더를 선택하세요."},
        {input, input, false, "원본과 같은 위치에는 저장할 수 없어요."},
        {input, folder / "in/./sub/../report.txt", false, "원본과 같은 위치에는 저장할 수 없어요."},
        {input, folder / "linked/report.txt", false, "원본과 같은 위치에는 저장할 수 없어요."},
        {folder / "linked/report.txt", input, false, "원본과 같은 위치에는 저장할 수 없어요."},
        {input, folder / "in/report.txt.md", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkMessage(request(c.input, c.output, work), c.folderInput), c.message)
            << c.input << " -> " << c.output;
}

TEST(DocRunCheck, MakesTheOutputAndWorkFoldersOnlyOnceTheChecksPass) {
    KestTest::TempFolder folder;
    const auto input = folder.write("report.txt", "text");
    // Output equal to input is refused, and the refusal must come before the work folder is made.
    EXPECT_NE(checkMessage(request(input, input, folder / "w1"), false), "");
    EXPECT_FALSE(fs::exists(folder / "w1"));

    // Neither output folder nor work folder exists yet, and both are several levels deep or
    // nested, so the check has to create the parents too. The output file itself must not appear.
    DocRun::check(request(input, folder / "a/b/c/report.md", folder / "scratch/job"), false);
    EXPECT_TRUE(fs::is_directory(folder / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(folder / "scratch/job"));
    EXPECT_FALSE(fs::exists(folder / "a/b/c/report.md"));
    // A missing input is reported as a FileError, not as one of the messages that checkMessage
    // collects.
    EXPECT_THROW(DocRun::check(request(folder / "gone.txt", folder / "o.md", folder / "w"), false), FileError);
}

TEST(DocRunPlace, ReplacesTheDestinationOnOneFileSystem) {
    KestTest::TempFolder folder;
    struct Case {
        std::string name;
        bool destinationIsFolder, producedIsFolder;
    };
    // The four combinations of file and folder on either side. A plain rename cannot put a file
    // over a folder or replace a folder that has entries, so those cases need more than one step.
    const std::vector<Case> cases = {
        {"file over file", false, false},
        {"file over a full folder", true, false},
        {"folder over a file", false, true},
        {"folder over a full folder", true, true},
    };
    for (const auto& c : cases) {
        // The address of the element minus the start of the vector is its index, which holds
        // because c is a reference into contiguous storage. Each case thus gets its own pair of
        // names.
        const auto produced = folder / ("produced-" + std::to_string(&c - cases.data()));
        const auto destination = folder / ("out-" + std::to_string(&c - cases.data()));
        if (c.producedIsFolder) folder.write(produced.filename().string() + "/page.txt", "new");
        else folder.write(produced.filename().string(), "new");
        if (c.destinationIsFolder) folder.write(destination.filename().string() + "/old.txt", "old");
        else folder.write(destination.filename().string(), "old");
        DocRun::place(produced, destination);
        // On one file system the result is moved, so the produced path is gone; old.txt must
        // vanish as well, since a folder is replaced and not merged.
        EXPECT_FALSE(fs::exists(produced)) << c.name;
        EXPECT_EQ(KestTest::readText(c.producedIsFolder ? destination / "page.txt" : destination), "new") << c.name;
        EXPECT_FALSE(fs::exists(destination / "old.txt")) << c.name;
    }
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

TEST(DocRunPlace, AFailureLeavesTheDestinationAsItWas) {
    KestTest::TempFolder folder;
    const auto destination = folder.write("out.txt", "old");
    // The source does not exist, so placing fails; the old destination has to survive under its
    // own name, with no hidden file beside it.
    EXPECT_THROW(DocRun::place(folder / "never-made.txt", destination), FileError);
    EXPECT_EQ(KestTest::readText(destination), "old");
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

TEST(DocRunPlace, CopiesAcrossFileSystemsWithoutLosingTheDestination) {
    KestTest::TempFolder folder;
    ShmFolder other(folder.path());
    // A rename cannot cross file systems, and this test needs that situation to reach the copying
    // path.
    if (other.path.empty()) GTEST_SKIP() << "needs /dev/shm on another file system than " << folder.path();
    const auto destination = folder.write("out.txt", "old");
    const auto produced = other.path / "produced.txt";
    FileIO::writeAtomically(produced, "new");

    // The copy breaks off: the destination keeps its bytes and no part is left.
    const auto failing = [](int, int out) {
        // Writes two of the three bytes before giving back an error number, so a partial file
        // really exists when the copy fails.
        FileIO::writeAll(out, "ne");
        return EIO;
    };
    // The third argument takes the place of the copying step, which makes a failure in the middle
    // of a copy repeatable.
    EXPECT_THROW(DocRun::place(produced, destination, failing), FileError);
    EXPECT_EQ(KestTest::readText(destination), "old");
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});

    DocRun::place(produced, destination);
    EXPECT_EQ(KestTest::readText(destination), "new");
    EXPECT_EQ(KestTest::readText(produced), "new"); // a copy leaves the produced file
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});

    // Onto a folder on the other side.
    folder.write("folder-out/old.txt", "old");
    // The copied file has to take the place of a folder with an entry in it, so the path changes
    // from a folder to a plain file.
    DocRun::place(produced, folder / "folder-out");
    EXPECT_EQ(KestTest::readText(folder / "folder-out"), "new");
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}
