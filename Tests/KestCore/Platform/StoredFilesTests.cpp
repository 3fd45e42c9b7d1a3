// test-label: foundation-guard
// Whatever stands where a store keeps its file, opening the store neither
// hangs, nor grows without end, nor dies: the thing is moved aside as it is,
// the store starts from its defaults, one notice says so, and the next start
// is clean.
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace KestCore;

namespace {

// Two tables drive the main test: the stores, each with its file name, size limit and a way to
// open it, and the things that may stand in a store's place. Each pairing gets a fresh folder, and
// the thing is described before the opening and looked up again afterwards, so a move can be told
// from a rewrite. Notices gather in StoredFile until they are taken, so the tests empty that list
// before they count. The other tests cover a move that fails, the bounded read and the parser's
// value budget.
struct Store {
    const char* file;
    const char* stem;
    std::size_t limit;
    const char* smallest; // the shortest text the store reads as a record
    // Opens the store over `path` as a start does; true when it holds its defaults.
    std::function<bool(const fs::path& path)> opensEmpty;
};

// The list is built on the first call and shared from then on. A store added here also needs an
// entry in the `refusesWrites` map further down.
const std::vector<Store>& stores() {
    static const std::vector<Store> list = {
        {"defaults.json", "defaults.broken-", StoredFile::settingsLimits.bytes, "{}",
         [](const fs::path& path) { return UserDefaults::load(path) == Json::object(); }},
        {"settings.json", "settings.broken-", StoredFile::settingsLimits.bytes, "{}",
         [](const fs::path& path) { return AppSettingsFile::load(path, {}).settings == AppSettings(); }},
        {"library.json", "library.broken-", StoredFile::libraryLimits.bytes, "{}",
         [](const fs::path& path) { return LibraryStore(path).library() == Library::defaults(); }},
        {"history.json", "history.broken-", StoredFile::libraryLimits.bytes, "[]",
         [](const fs::path& path) { return HistoryStore(path, 200, FileOps::system()).entries().empty(); }},
    };
    return list;
}

// `count` pieces of `piece` between `open` and `close`, the commas included, written in blocks.
void writeRepeated(const fs::path& path, const std::string& open, const std::string& piece, std::size_t count,
                   const std::string& close) {
    std::ofstream out(path, std::ios::binary);
    out << open;
    std::string block;
    for (std::size_t i = 0; i < count; ++i) {
        // A comma precedes each piece but the first, so n pieces of `1` take 2n - 1 bytes:
        // 25,000,000 of them and two brackets make 50,000,001.
        if (i) block += ',';
        block += piece;
        // Writing out at 1 MiB keeps the block small however large the file gets.
        if (block.size() >= (1 << 20)) {
            out << block;
            block.clear();
        }
    }
    out << block << close;
}

void writePadded(const fs::path& path, const std::string& text, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    // Blanks after a JSON value are allowed, so the file stays a readable record and its size
    // alone decides. `text` must not be longer than `size`, or the unsigned difference wraps
    // round.
    out << text << std::string(size - text.size(), ' ');
}

struct Case {
    const char* name;
    // Makes the thing at `path`; false when this machine cannot (a device needs root).
    std::function<bool(const fs::path& path, const Store& store)> make;
    // False for the one row that is a good record within the limit and has to stay in place.
    bool setAside;
};

// One hundred of these make about 105 million bytes, whatever the punctuation adds.
const std::string megabyte(1 << 20, 'x');

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"100 MB object",
         [](const fs::path& path, const Store&) {
             writeRepeated(path, "{\"k\":", "\"" + megabyte + "\"", 100, "}");
             return true;
         },
         true},
        {"100 MB array",
         [](const fs::path& path, const Store&) {
             writeRepeated(path, "[", "\"" + megabyte + "\"", 100, "]");
             return true;
         },
         true},
        // Under the larger stores' limit: read and parsed, then refused as no record.
        {"50 MB array of numbers",
         [](const fs::path& path, const Store&) {
             writeRepeated(path, "[", "1", 25'000'000, "]");
             return true;
         },
         true},
        {"FIFO", [](const fs::path& path, const Store&) { return ::mkfifo(path.c_str(), 0600) == 0; }, true},
        {"link to /dev/zero",
         [](const fs::path& path, const Store&) { return ::symlink("/dev/zero", path.c_str()) == 0; }, true},
        {"folder",
         [](const fs::path& path, const Store&) {
             // The file inside gives the folder content that would be lost if it were deleted and
             // not moved.
             fs::create_directories(path);
             std::ofstream(path / "inside.txt") << "mine";
             return true;
         },
         true},
        {"device",
         [](const fs::path& path, const Store&) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         true},
        {"over the limit by one byte",
         [](const fs::path& path, const Store& store) {
             writePadded(path, store.smallest, store.limit + 1);
             return true;
         },
         true},
        {"exactly at the limit",
         [](const fs::path& path, const Store& store) {
             writePadded(path, store.smallest, store.limit);
             return true;
         },
         false},
    };
    return list;
}

// Describes what stands at a path, for comparison before and after. A rename keeps the inode, size
// and modification time, while a copy put in its place would have another inode.
struct Node {
    bool exists = false;
    ino_t inode = 0;
    mode_t type = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const Node&) const = default;
};

Node nodeAt(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself and not what it points to, which matters for the link to
    // /dev/zero. When nothing is there, the result is a Node with `exists` false.
    if (::lstat(path.c_str(), &info) != 0) return {};
    // The mask drops the permission bits and leaves the kind of file. Seconds and nanoseconds are
    // joined into one number: 2 s and 5 ns give 2,000,000,005.
    return {true, info.st_ino, static_cast<mode_t>(info.st_mode & S_IFMT), info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::vector<fs::path> setAsideIn(const fs::path& folder, const std::string& stem) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The name has to begin with the stem, so the store's own file, such as `library.json`, is
        // not counted.
        if (name.rfind(stem, 0) == 0 && entry.path().extension() == ".json") out.push_back(entry.path());
    }
    return out;
}

} // namespace

TEST(StoredFiles, WhateverStandsInAStoresPlaceIsSetAsideAndTheStartGoesOn) {
    // Drops what earlier tests in the same process may have left, since notices are counted below.
    StoredFile::takeNotices();
    std::vector<std::string> notMade;
    for (const Case& c : cases()) {
        for (const Store& store : stores()) {
            SCOPED_TRACE(std::string(c.name) + " as " + store.file);
            KestTest::TempFolder folder;
            const fs::path path = folder / store.file;
            if (!c.make(path, store)) {
                notMade.push_back(std::string(c.name) + ": " + std::strerror(errno));
                // Leaves the loop over the stores: what cannot be made for one store is not tried
                // for the others. The row is named when the test ends.
                break;
            }
            // Taken before the store is opened, because afterwards the thing may be gone from this
            // path.
            const Node before = nodeAt(path);
            ASSERT_TRUE(before.exists);

            const bool empty = store.opensEmpty(path);
            // Taken right after the opening and before the second one, so that the notices of the
            // two starts are not mixed.
            const std::vector<StoredFile::Notice> notices = StoredFile::takeNotices();
            const std::vector<fs::path> aside = setAsideIn(folder.path(), store.stem);
            if (!c.setAside) {
                EXPECT_TRUE(aside.empty());
                EXPECT_TRUE(notices.empty());
                EXPECT_EQ(nodeAt(path), before) << "a file within the limit stays where it is";
                continue;
            }
            EXPECT_TRUE(empty) << "the store starts from its defaults";
            // An ASSERT, because `aside[0]` is read below.
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_FALSE(nodeAt(path).exists);
            // The very thing that stood there, moved and untouched: its bytes are the same.
            EXPECT_EQ(nodeAt(aside[0]), before);
            ASSERT_EQ(notices.size(), 1u) << "one notice per file";
            EXPECT_EQ(notices[0].file, path);
            EXPECT_EQ(notices[0].keptAs, aside[0]);
            EXPECT_FALSE(notices[0].problem.empty());

            // The next start finds no file: defaults, and nothing more to tell.
            EXPECT_TRUE(store.opensEmpty(path));
            EXPECT_TRUE(StoredFile::takeNotices().empty());
            // Still the one file from the first start: the second has set nothing more aside.
            EXPECT_EQ(setAsideIn(folder.path(), store.stem).size(), 1u);
        }
    }
    // Comes after the loops, so the rows that could be made have been checked by now, and a
    // failure among them still fails the test.
    if (!notMade.empty()) GTEST_SKIP() << "rows this machine cannot make: " << ::testing::PrintToString(notMade);
}

// What cannot even be moved aside is left exactly where it is and never
// written over: the store refuses its changes rather than replace it.
TEST(StoredFiles, AFileThatCannotBeMovedIsHeldAndNeverWrittenOver) {
    // For each store, a function that tries a change or asks whether the store would write, and
    // returns true when it refuses. The library is opened first and then changed, so the refusal
    // has to outlast the opening.
    const std::map<std::string, std::function<bool(const fs::path&)>> refusesWrites = {
        {"defaults.json",
         [](const fs::path& path) {
             try {
                 UserDefaults::write(Json{{"k", 1}}, path);
                 return false;
             } catch (const FileError&) {
                 return true;
             }
         }},
        {"settings.json", [](const fs::path& path) { return !AppSettingsFile::load(path, {}).shouldWriteBack(); }},
        {"library.json",
         [](const fs::path& path) {
             LibraryStore library(path);
             try {
                 library.update([](Library& l) { l.presets.clear(); });
                 return false;
             } catch (const FileError&) {
                 return true;
             }
         }},
        {"history.json", [](const fs::path& path) { return !HistoryStore(path, 200, FileOps::system()).writesFile(); }},
    };
    StoredFile::takeNotices();
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.file);
        KestTest::TempFolder folder;
        // Text that does not parse, so the store has a reason to move the file aside.
        const fs::path path = folder.write(store.file, "not json");
        // Every name of this second and the next is taken already.
        const std::int64_t now = SetAside::unixSeconds();
        // The next second is covered too, in case the clock ticks over between this line and the
        // opening.
        for (std::int64_t second = now; second <= now + 1; ++second) {
            const std::string base = std::string(store.stem) + std::to_string(second);
            folder.write(base + ".json", "older");
            // With the plain name, this makes 100 taken names a second: the stem and the second
            // alone, then `-2` up to `-100`.
            for (int n = 2; n <= 100; ++n) folder.write(base + "-" + std::to_string(n) + ".json", "x");
        }
        EXPECT_TRUE(refusesWrites.at(store.file)(path));
        EXPECT_EQ(KestTest::readText(path), "not json");
        // The names in use are not free for the taking either: an older file set aside keeps its
        // content.
        EXPECT_EQ(KestTest::readText(folder / (std::string(store.stem) + std::to_string(now) + ".json")), "older");
        const auto notices = StoredFile::takeNotices();
        ASSERT_FALSE(notices.empty());
        // No path here tells the reader of the notice that the thing was not moved.
        EXPECT_FALSE(notices[0].keptAs);
    }
}

// Calls the reader directly with a limit of 4 bytes, so that each refusal can be told by its error
// code.
TEST(StoredFiles, ReadRefusesAnythingButARegularFileWithinTheLimit) {
    KestTest::TempFolder folder;
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        FileIO::ReadStatus status;
        // Zero for a missing file too: it has a status of its own, so a first start is not
        // mistaken for a failed read.
        int error;
    };
    // A link is refused with ELOOP whether its target is good or gone, so what it points to makes
    // no difference. A FIFO has to fail at once, where a plain blocking open would wait for a
    // writer.
    const Case cases[] = {
        {"missing", [&] { return folder / "none.json"; }, FileIO::ReadStatus::missing, 0},
        {"dangling link",
         [&] {
             fs::create_symlink(folder / "gone", folder / "dangling.json");
             return folder / "dangling.json";
         },
         FileIO::ReadStatus::failed, ELOOP},
        {"link to a good file",
         [&] {
             folder.write("real.json", "{}");
             fs::create_symlink(folder / "real.json", folder / "link.json");
             return folder / "link.json";
         },
         FileIO::ReadStatus::failed, ELOOP},
        {"FIFO",
         [&] {
             ::mkfifo((folder / "fifo.json").c_str(), 0600);
             return folder / "fifo.json";
         },
         FileIO::ReadStatus::failed, EINVAL},
        {"folder",
         [&] {
             fs::create_directories(folder / "dir.json");
             return folder / "dir.json";
         },
         FileIO::ReadStatus::failed, EISDIR},
        {"one byte over", [&] { return folder.write("over.json", "12345"); }, FileIO::ReadStatus::failed, EFBIG},
        {"at the limit", [&] { return folder.write("at.json", "1234"); }, FileIO::ReadStatus::ok, 0},
        {"empty", [&] { return folder.write("empty.json", ""); }, FileIO::ReadStatus::ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thing is made here and not while the table is built, so each one comes into being
        // just before it is read.
        const FileIO::ReadResult read = StoredFile::read(c.make(), 4);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.error, c.error);
        if (read.status == FileIO::ReadStatus::ok) EXPECT_LE(read.bytes.size(), 4u);
    }
}

TEST(StoredFiles, TheTreeStopsAtItsValueBudget) {
    struct Case {
        const char* text;
        std::size_t budget;
        bool fits;
    };
    // Containers count as values and keys do not: `[1,2,3]` takes 4, and the object takes 4 for
    // itself, its array, true and null. Even an empty array takes 1, so a budget of 0 refuses it.
    const Case cases[] = {
        {"[1,2,3]", 4, true},         {"[1,2,3]", 3, false}, {"{\"a\":[true,null]}", 4, true},
        {"{\"a\":[true,null]}", 3, false}, {"\"one\"", 1, true}, {"[]", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared with the parse without a budget, since a budget that suffices must not change
        // the tree.
        if (c.fits) EXPECT_EQ(JsonText::parse(c.text, c.budget), JsonText::parse(c.text));
        else EXPECT_THROW(JsonText::parse(c.text, c.budget), JsonError);
    }
    EXPECT_THROW(JsonText::parse("[1,", 10), JsonError) << "bad syntax still fails as such";
}
