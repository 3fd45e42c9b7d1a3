// test-label: services
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace KestCore;
namespace fs = std::filesystem;

TEST(SharedFolderPolicy, SanitizeKeepsOneSafeName) {
    // Only the last path component is kept, and a trailing slash does not count as an empty one.
    // In the "we:ird" row the literal holds a backslash followed by the letter n, not a line
    // break, which is why "na" survives in the result.
    struct Case {
        std::string proposed;
        std::string expected;
    } cases[] = {
        {"a/b/c.txt", "c.txt"},
        {"folder/", "folder"},
        {"..hidden.png", "hidden.png"},
        {"  name.pdf \n", "name.pdf"},
        {"we:ird\\na\tme\x01.jpg", "weirdname.jpg"},
        {"ab\u200Bc.txt", "abc.txt"},               // a format character goes
        {"사진 2024.heic", "사진 2024.heic"},
        {"..  . x", "  . x"},                        // trimmed before the dots go, so inner spaces stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_EQ(SharedFolderPolicy::sanitize(c.proposed), c.expected);
    }
}

TEST(SharedFolderPolicy, SanitizeRefusesWhatCleansToNothing) {
    // "a/" is the one entry that is accepted, as a contrast to "dir/\x7f": there the last
    // component cleans to nothing, and sanitize refuses it rather than fall back to "dir".
    for (const char* proposed : {"", "..", "/", "...", " . \x01", "a/", "dir/\x7f"}) {
        SCOPED_TRACE(proposed);
        if (std::string(proposed) == "a/") {
            EXPECT_EQ(SharedFolderPolicy::sanitize(proposed), "a");
            continue;
        }
        try {
            SharedFolderPolicy::sanitize(proposed);
            // Reached only when sanitize did not throw. It records a failure without throwing, so
            // the remaining names are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const SharedFolderError& error) {
            EXPECT_EQ(error.kind(), SharedFolderError::Kind::invalidName);
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }
}

TEST(SharedFolderPolicy, LongNamesAreCutByCharactersAndBytes) {
    struct Case {
        std::string stemUnit;
        std::string extension;
        // For the last row a unit is 3 bytes: 76 × 3 + 1 + 9 = 238, and a 77th would make 241,
        // over the 240 allowed.
        int keptUnits; // of the stem
    } cases[] = {
        {"x", "jpeg", 190},                // 190 characters first
        {"x", "", 190},
        {"가", "jpeg", 78},                // 240 bytes first: 78 × 3 + ".jpeg"
        {"e\u0301", "verylongextension", 76}, // two scalars, one character; extension cut to 9
    };
    for (const Case& c : cases) {
        std::string stem;
        for (int i = 0; i < 250; ++i) stem += c.stemUnit;
        const std::string name = c.extension.empty() ? stem : stem + "." + c.extension;
        const std::string cut = SharedFolderPolicy::sanitize(name);
        SCOPED_TRACE(c.stemUnit + "." + c.extension);
        std::string expected;
        // Built from whole units, so a cut through the middle of a character would show as a
        // difference.
        for (int i = 0; i < c.keptUnits; ++i) expected += c.stemUnit;
        // substr stops at the end of a shorter text, so "jpeg" stays whole while
        // "verylongextension" becomes "verylonge".
        if (!c.extension.empty()) expected += "." + c.extension.substr(0, 9);
        EXPECT_EQ(cut, expected);
        EXPECT_LE(cut.size(), 240u);
        EXPECT_LE(Graphemes::count(cut), 200u);
    }
    // Exactly 200 characters is kept whole.
    const std::string exact = std::string(196, 'n') + ".png";
    // The stem of 196 is longer than the 190 above, so that limit applies only once the whole name
    // is too long.
    EXPECT_EQ(SharedFolderPolicy::sanitize(exact), exact);
}

TEST(SharedFolderPolicy, UniqueURLCountsUpFromTwo) {
    KestTest::TempFolder folder;
    // A free name comes back unchanged. The function only proposes a path and creates nothing, so
    // the test writes each file itself before asking again.
    EXPECT_EQ(SharedFolderPolicy::uniqueURL(folder / "photo.jpg"), folder / "photo.jpg");
    folder.write("photo.jpg", "1");
    EXPECT_EQ(SharedFolderPolicy::uniqueURL(folder / "photo.jpg"), folder / "photo (2).jpg");
    folder.write("photo (2).jpg", "2");
    EXPECT_EQ(SharedFolderPolicy::uniqueURL(folder / "photo.jpg"), folder / "photo (3).jpg");
    folder.write("README", "r");
    // Without an extension the counter goes at the end.
    EXPECT_EQ(SharedFolderPolicy::uniqueURL(folder / "README"), folder / "README (2)");
    // A folder and a dangling link take a name too.
    fs::create_directory(folder / "album.tar.gz");
    // Only the last extension is split off, so the counter lands between ".tar" and ".gz".
    EXPECT_EQ(SharedFolderPolicy::uniqueURL(folder / "album.tar.gz"), folder / "album.tar (2).gz");
    fs::create_symlink(folder / "gone", folder / "link.txt");
    // The existence test follows links: a dangling one counts as free.
    EXPECT_EQ(SharedFolderPolicy::uniqueURL(folder / "link.txt"), folder / "link.txt");
}

TEST(SharedFolderPolicy, UniqueURLFallsToAUUIDWhenEveryCounterIsTaken) {
    KestTest::TempFolder folder;
    folder.write("a.txt", "");
    // Takes each counter from 2 to 10000, the last one tried. Stopping at 9999 would leave "a
    // (10000).txt" free and the UUID would not be reached.
    for (int n = 2; n <= 10000; ++n) folder.write("a (" + std::to_string(n) + ").txt", "");
    const fs::path free = SharedFolderPolicy::uniqueURL(folder / "a.txt");
    EXPECT_EQ(free.parent_path(), folder.path());
    EXPECT_EQ(free.extension(), ".txt");
    // The UUID replaces the whole stem, so nothing of "a" remains, while the folder and the
    // extension are kept.
    EXPECT_TRUE(isUUID(free.stem().string())) << free;
}

} // namespace
