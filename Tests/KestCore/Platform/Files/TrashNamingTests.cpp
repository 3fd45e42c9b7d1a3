// test-label: speed2
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/Trash.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace KestCore;

namespace {

// Returns what follows the five characters "Path=", still percent-encoded, or an empty string when
// no line starts that way.
std::string infoPath(const fs::path& info) {
    for (const std::string& line : KestTest::lines(KestTest::readText(info)))
        if (line.rfind("Path=", 0) == 0) return line.substr(5);
    return {};
}

// Every item of the Trash with the original path its info file names; an item
// without its info, or an info without its item, fails the test.
std::map<std::string, fs::path> trashed(const fs::path& trash) {
    std::map<std::string, fs::path> items;
    std::vector<std::string> files = KestTest::fileNames(trash / "files");
    std::vector<std::string> infos = KestTest::fileNames(trash / "info");
    // Equal counts, together with an info file found for each item below, leave no room for an
    // info without its item.
    EXPECT_EQ(files.size(), infos.size());
    for (const std::string& name : files) {
        fs::path info = trash / "info" / (name + ".trashinfo");
        EXPECT_TRUE(fs::exists(info)) << name << " has no info file";
        // ".trashinfo" takes 10 of the 255 bytes a file name may have, so a name in the Trash can
        // use at most 245.
        EXPECT_LE(info.filename().string().size(), 255U);
        std::string text = KestTest::readText(info);
        EXPECT_EQ(text.rfind("[Trash Info]\n", 0), 0U) << text;
        EXPECT_NE(text.find("\nDeletionDate="), std::string::npos) << text;
        // The prefix turns the stored path into a file URL, so decode can undo its
        // percent-encoding.
        std::optional<fs::path> original = FileURL::decode("file://" + infoPath(info));
        EXPECT_TRUE(original) << text;
        // An undecodable path is kept as an empty one, so callers see a mismatch rather than an
        // exception.
        items[name] = original.value_or(fs::path());
    }
    return items;
}

// Walks UTF-8 by lead byte and fails on a stray or cut sequence; an empty text passes.
bool wholeCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead's top bits give the length: "가" is EA B0 80, and 0xEA >> 4 is 14, so 3 bytes. A
        // continuation byte such as B0 matches no case and gives 0.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A multiset keeps repeats, so both a lost item and one stored twice change the result.
std::multiset<std::string> contents(const fs::path& trash) {
    std::multiset<std::string> all;
    for (const std::string& name : KestTest::fileNames(trash / "files"))
        all.insert(KestTest::readText(trash / "files" / name));
    return all;
}

} // namespace

TEST(TrashNaming, ManyItemsOfOneNameAllLandWithTheirInfo) {
    KestTest::IsolatedHome home;
    const fs::path trash = home.path() / ".local/share/Trash";
    const fs::path file = home.path() / "out/result.png";
    fs::create_directories(file.parent_path());
    std::multiset<std::string> expected;
    const int count = 400;
    for (int i = 0; i < count; ++i) {
        { std::ofstream(file) << "version " << i; }
        // The stream above closed with its block, so the text is on disk before the file goes to
        // the Trash.
        expected.insert("version " + std::to_string(i));
        FileOps::system().trash(file);
        ASSERT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(KestTest::readText(trash / "files/result.png"), "version 0") << "the first keeps its own name";
    std::map<std::string, fs::path> items = trashed(trash);
    EXPECT_EQ(items.size(), static_cast<std::size_t>(count));
    for (const auto& [name, original] : items) EXPECT_EQ(original, file) << name;
    EXPECT_EQ(contents(trash), expected);
}

TEST(TrashNaming, ConcurrentItemsOfOneNameAreNeverLost) {
    KestTest::IsolatedHome home;
    const fs::path trash = home.path() / ".local/share/Trash";
    const int threads = 6;
    const int each = 40;
    std::vector<std::thread> workers;
    // One slot per thread, sized before they start and read after they are joined, so no lock is
    // needed.
    std::vector<std::string> failures(threads);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        workers.emplace_back([&, t] {
            // Separate folders with one file name: the threads meet only inside the Trash.
            fs::path file = home.path() / ("job" + std::to_string(t)) / "same name.txt";
            fs::create_directories(file.parent_path());
            // An exception that left the thread function would end the whole program.
            try {
                for (int i = 0; i < each; ++i) {
                    { std::ofstream(file) << t << ":" << i; }
                    Trash::moveToTrash(file);
                }
            } catch (const std::exception& error) {
                failures[t] = error.what();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    std::map<std::string, fs::path> items = trashed(trash);
    EXPECT_EQ(items.size(), static_cast<std::size_t>(threads * each));
    std::multiset<std::string> expected;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i) expected.insert(std::to_string(t) + ":" + std::to_string(i));
    EXPECT_EQ(contents(trash), expected);
}

TEST(TrashNaming, OddNamesTwiceOver) {
    struct Case {
        std::string name;
    };
    // The 244-byte name fits with ".trashinfo" (254 bytes) but has little room for anything that
    // tells a second one apart.
    const Case cases[] = {
        {"보고서 최종.txt"},
        {"-rf --all.txt"},
        {"100% done #1?.txt"},
        {std::string(240, 'a') + ".txt"},
        {[] {
            // "가" is 3 bytes, so the loop stops at 84 of them, 252 bytes. That is too long with
            // ".trashinfo", and the 245-byte limit falls inside a character.
            std::string name;
            while (name.size() < 250) name += "가";
            return name;
        }()},
    };
    for (const Case& c : cases) {
        KestTest::IsolatedHome home;
        const fs::path trash = home.path() / ".local/share/Trash";
        const fs::path file = home.path() / "폴더 a" / c.name;
        fs::create_directories(file.parent_path());
        for (int i = 0; i < 2; ++i) {
            { std::ofstream(file) << i; }
            EXPECT_NO_THROW(Trash::moveToTrash(file)) << c.name;
        }
        std::map<std::string, fs::path> items = trashed(trash);
        EXPECT_EQ(items.size(), 2U) << c.name;
        for (const auto& [name, original] : items) {
            EXPECT_EQ(original, file) << c.name;
            EXPECT_TRUE(wholeCharacters(name)) << "a cut name keeps whole characters: " << name;
        }
        EXPECT_EQ(contents(trash), (std::multiset<std::string>{"0", "1"})) << c.name;
    }
}

TEST(TrashNaming, AnItemLeftWithoutItsInfoIsNotReplacedAndFoldersMoveWhole) {
    KestTest::IsolatedHome home;
    const fs::path trash = home.path() / ".local/share/Trash";
    // An item without its info would fail trashed(), so this test looks at the folders directly.
    fs::create_directories(trash / "files");
    { std::ofstream(trash / "files/notes.txt") << "left behind"; }
    const fs::path file = home.path() / "notes.txt";
    { std::ofstream(file) << "new"; }
    Trash::moveToTrash(file);
    EXPECT_EQ(KestTest::readText(trash / "files/notes.txt"), "left behind");
    EXPECT_FALSE(fs::exists(trash / "info/notes.txt.trashinfo")) << "the failed try leaves no info behind";
    EXPECT_EQ(KestTest::fileNames(trash / "info").size(), 1U);
    EXPECT_EQ(contents(trash), (std::multiset<std::string>{"left behind", "new"}));

    const fs::path folder = home.path() / "album";
    fs::create_directories(folder / "inner");
    { std::ofstream(folder / "inner/a.txt") << "a"; }
    // The trailing slash leaves the path with an empty last part, yet the item must still be named
    // album.
    Trash::moveToTrash(folder.string() + "/");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(KestTest::readText(trash / "files/album/inner/a.txt"), "a");
    EXPECT_EQ(infoPath(trash / "info/album.trashinfo"), folder.string());
}
