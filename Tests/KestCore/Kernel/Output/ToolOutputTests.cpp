// test-label: toolcontext
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

using namespace KestCore;
using KestTest::TempFolder;

// Each row builds a folder with the source and the names already taken, then asks for the next
// free one. The first counter is 2, since the plain name counts as the first.
TEST(ToolOutput, NextNameBesideTheSource) {
    struct Case {
        const char* name;
        const char* source;
        // No value means that the result keeps the source's own type, so the plain name would be
        // the source itself and is skipped.
        std::optional<std::string> ext;
        std::vector<std::string> present; // besides the source
        const char* expected;
    } cases[] = {
        {"another type takes the plain name", "photo.png", "jpg", {}, "photo.jpg"},
        {"plain name taken", "photo.png", "jpg", {"photo.jpg"}, "photo (2).jpg"},
        {"then the next counter", "photo.png", "jpg", {"photo.jpg", "photo (2).jpg"}, "photo (3).jpg"},
        {"own type never the plain name", "photo.png", std::nullopt, {}, "photo (2).png"},
        {"own type, counter taken", "photo.png", std::nullopt, {"photo (2).png"}, "photo (3).png"},
        {"same type in other letters", "photo (7).PNG", "png", {}, "photo (2).png"},
        {"a copy of a copy counts on", "photo (2).jpg", std::nullopt, {}, "photo (3).jpg"},
        {"no extension, no dot", "notes", std::nullopt, {}, "notes (2)"},
        {"a dangling link takes a name", "photo.png", "jpg", {"@photo.jpg"}, "photo (2).jpg"},
        {"leading dash", "-rf.png", "jpg", {"-rf.jpg"}, "-rf (2).jpg"},
        {"Korean name with spaces", "여름 사진.heic", "jpg", {"여름 사진.jpg"}, "여름 사진 (2).jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, because files left by an earlier row would take names.
        TempFolder folder;
        const fs::path source = folder.write(c.source, "source");
        for (const auto& name : c.present) {
            // An "@" marks a link whose target is never created. A check that follows links would
            // call that name free, although an entry already stands there.
            if (name.starts_with("@")) fs::create_symlink(folder / "nowhere", folder / name.substr(1));
            else folder.write(name, "taken");
        }
        EXPECT_EQ(ToolOutput::next(source, c.ext), folder / c.expected);
    }
}

TEST(ToolOutput, CounterHasNoUpperBound) {
    int asked = 0;
    // Stands in for the file system and reports every name as taken except one, so the long search
    // needs no real files.
    const auto exists = [&](const fs::path& path) {
        ++asked;
        return path.filename() != "scan (250001).png";
    };
    EXPECT_EQ(ToolOutput::next("/in/scan.png", std::nullopt, exists), fs::path("/in/scan (250001).png"));
    // Counters 2 to 250001 make 250000 questions, so each candidate is asked about once and the
    // plain name not at all.
    EXPECT_EQ(asked, 250000);
}

// With nothing on disk, the flag alone decides between "sheet.pdf" and "sheet (2).pdf". An empty
// extension adds no dot.
TEST(ToolOutput, UniqueStartsPlainOnlyWhenAsked) {
    const auto none = [](const fs::path&) { return false; };
    EXPECT_EQ(ToolOutput::unique("/out", "sheet", "pdf", true, none), fs::path("/out/sheet.pdf"));
    EXPECT_EQ(ToolOutput::unique("/out", "sheet", "pdf", false, none), fs::path("/out/sheet (2).pdf"));
    EXPECT_EQ(ToolOutput::unique("/out", "sheet", "", false, none), fs::path("/out/sheet (2)"));
}

// A counter is a blank followed by digits in parentheses at the very end, and only one is removed.
// Digits of other scripts count too. The twenty-digit row is beyond a signed 64-bit integer, so
// stripping must not depend on reading the number into one.
TEST(ToolOutput, StripRemovesOnlyATrailingNumericCounter) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a (2)", "a"},
        {"a (1) (2)", "a (1)"},
        {"a(2)", "a(2)"},
        {"a (2a)", "a (2a)"},
        {"a ()", "a ()"},
        {"a (2) b", "a (2) b"},
        {"(2)", "(2)"},
        {" (2)", ""},
        {"", ""},
        {"a (١٢)", "a"},
        {"a (12345678901234567890)", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolOutput::strip(c.name), c.expected) << c.name;
}

// next only proposes a name, and place has to cope when that name is taken before the file
// arrives.
TEST(ToolOutput, PlacingNeverReplacesAFileMadeMeanwhile) {
    TempFolder folder;
    const fs::path source = folder.write("photo.png", "source");
    // Chosen while "photo.jpg" is still free; the next line takes it.
    const fs::path to = ToolOutput::next(source, "jpg");
    folder.write("photo.jpg", "made by someone else");
    const fs::path made = folder.write(".made", "ours");
    // place returns the path it really used, which may differ from the one asked for. Callers must
    // go on with the returned path.
    EXPECT_EQ(ToolOutput::place(made, to), folder / "photo (2).jpg");
    EXPECT_EQ(KestTest::readText(folder / "photo.jpg"), "made by someone else");
    EXPECT_EQ(KestTest::readText(folder / "photo (2).jpg"), "ours");
    // The working file is moved, not copied, so nothing stays behind under its old name.
    EXPECT_FALSE(fs::exists(made));
}

TEST(ToolOutput, TwoThreadsSavingOneNameGiveTwoFiles) {
    TempFolder folder;
    const fs::path source = folder.write("photo.png", "source");
    for (int round = 0; round < 20; ++round) {
        // A new barrier for two threads in each round, so that every round can produce the
        // collision again.
        std::barrier bothNamed(2);
        fs::path placed[2];
        const auto save = [&](int who) {
            // Both pick the name before either writes: the classic check-then-write race.
            const fs::path to = ToolOutput::next(source, "jpg");
            // The working files carry the thread's number, so the only name the two threads
            // compete for is the final one.
            const fs::path made = folder.write(".made-" + std::to_string(who), "thread " + std::to_string(who));
            // Neither thread goes on until both have their name. Without this wait one could
            // finish first, and the other would simply see the name as taken.
            bothNamed.arrive_and_wait();
            // Each thread writes only its own slot, and the slots are read after both joins, so no
            // lock is needed.
            placed[who] = ToolOutput::place(made, to);
        };
        std::thread first(save, 0), second(save, 1);
        first.join();
        second.join();
        // Ends the test at the first collision, since the contents checked next would mean nothing
        // if both results were one file.
        ASSERT_NE(placed[0], placed[1]);
        EXPECT_EQ(KestTest::readText(placed[0]), "thread 0");
        EXPECT_EQ(KestTest::readText(placed[1]), "thread 1");
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 41u); // the source and forty results
    EXPECT_TRUE(names.count("photo.jpg"));
    // Forty results take "photo.jpg" and the counters 2 to 40, so no number is skipped when two
    // threads collide.
    EXPECT_TRUE(names.count("photo (40).jpg"));
}

TEST(MimeLookup, TypesComeFromTheExtensionAlone) {
    // Without the system's MIME data even a plain PNG name has no type, and the rows below would
    // fail for a reason outside this code.
    if (!MimeLookup::type("probe.png")) GTEST_SKIP() << "needs GIO and the shared MIME database";
    struct Case {
        const char* name;
        bool image, video, audio;
    } cases[] = {
        {"a.JPG", true, false, false},         {"b.heic", true, false, false},
        {"c.svg", true, false, false},         {"d.mp4", false, true, false},
        {"e.MOV", false, true, false},         {"f.mkv", false, true, false},
        {"g.mp3", false, false, true},         {"h.pdf", false, false, false},
        {"notes", false, false, false},        {"photo.", false, false, false},
        {"x.unknownext", false, false, false}, {".png", false, false, false}, // a hidden file's name, not an extension
    };
    // The files named here do not exist, so the answers can come only from the names. Letter case
    // does not matter, and a name with no extension, an empty one or an unknown one belongs to
    // none of the three groups.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MimeLookup::isImage(c.name), c.image);
        EXPECT_EQ(MimeLookup::isVideo(c.name), c.video);
        EXPECT_EQ(MimeLookup::isAudio(c.name), c.audio);
    }
    // The name decides, never the bytes.
    TempFolder folder;
    EXPECT_TRUE(MimeLookup::isImage(folder.write("really-text.png", "hello")));
    EXPECT_EQ(MimeLookup::type("a.jpeg"), "image/jpeg");
}
