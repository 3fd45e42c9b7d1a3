// test-label: speed2
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// A pandoc in the Engines folder that logs each call's first argument and
// answers listings and both steps of a conversion.
struct FakePandoc {
    // Members are initialized in declaration order, so the home and the folder must stand above
    // the log and the program: their initializers use the folder and ask Paths for the engines
    // folder.
    KestTest::IsolatedHome home;
    TempFolder folder;
    fs::path log = folder / "calls.log";
    fs::path program = Paths::enginesFolder() / "pandoc";
    // Mutable because the const convert() counts it up to give each conversion a work folder of
    // its own: work1, then work2.
    mutable int runs = 0;

    FakePandoc() { place("docx\nmarkdown\n", "json\nmarkdown\n"); }

    // Callable again on the same fixture to swap the program for one with other listings. Both
    // lists are pasted into a single-quoted printf format, so they must hold no quote or percent
    // sign.
    void place(const std::string& readers, const std::string& writers) {
        fs::create_directories(program.parent_path());
        // The script logs before it branches, so every call leaves a line. A listing call exits
        // early. For other calls the loop remembers the previous word, takes the one after -o as
        // the output and writes an empty pandoc JSON document there, whichever step is running.
        const std::string body = "echo \"$1\" >> " + KestTest::quoted(log) +
                                 "\n"
                                 "case \"$1\" in\n"
                                 "  --list-input-formats) printf '" +
                                 readers +
                                 "'; exit 0;;\n"
                                 "  --list-output-formats) printf '" +
                                 writers +
                                 "'; exit 0;;\n"
                                 "esac\n"
                                 "out=; prev=\n"
                                 "for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                                 "printf '{\"pandoc-api-version\":[1,22],\"meta\":{},\"blocks\":[]}' > \"$out\"\n";
        const fs::path script = KestTest::writeScript(folder, "pandoc", body);
        // Without overwrite_existing a second place() on the same fixture would throw.
        fs::copy_file(script, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all);
    }

    // Asking for the formats once adds two lines, one for readers and one for writers. A rise from
    // 2 to 4 therefore means the program was asked again, and an unchanged count means the kept
    // record was used.
    int listings() const {
        int count = 0;
        for (const std::string& line : KestTest::lines(KestTest::readText(log)))
            if (line.rfind("--list-", 0) == 0) ++count;
        return count;
    }

    // Goes straight to the format lookup without a conversion, so the log gains listing calls or
    // nothing.
    Pandoc::Formats ask() const {
        CancelToken cancel;
        return Pandoc::formats(program, cancel, Seconds(30));
    }

    // The input is only two letters because the fake never opens it. What counts is the calls the
    // engine makes on the way from docx to md.
    void convert() const {
        const fs::path input = folder.write("in.docx", "PK");
        ConvertRequest r;
        r.input = input;
        r.output = folder / "out.md";
        r.edge = ConversionEdge{"docx", "md", 10, EdgeMode::convert, false, std::nullopt, std::nullopt};
        r.original = "docx";
        r.work = folder / ("work" + std::to_string(++runs));
        fs::create_directories(r.work);
        CancelToken cancel;
        PandocEngine().convert(r, {}, cancel);
    }
};

fs::path cacheFile() { return Paths::cacheFolder() / "pandoc-formats.json"; }

} // namespace

// The first conversion has to ask for both listings and leave the cache file behind; the later
// conversions and the final ask() work from that record.
TEST(PandocListings, AreAskedOnceAndKeptForTheNextRun) {
    FakePandoc fake;
    fake.convert();
    EXPECT_EQ(fake.listings(), 2);
    ASSERT_TRUE(fs::exists(cacheFile()));
    fake.convert();
    fake.convert();
    EXPECT_EQ(fake.listings(), 2) << KestTest::readText(fake.log);
    // Both conversions still ran both steps.
    const auto calls = KestTest::lines(KestTest::readText(fake.log));
    // Three conversions ran by now, and each made one call whose first argument is --sandbox. The
    // log keeps first arguments only, so whole lines can be compared.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "--sandbox"), 3);
    const Pandoc::Formats formats = fake.ask();
    EXPECT_EQ(formats.readers, (std::set<std::string>{"docx", "markdown"}));
    EXPECT_EQ(formats.writers, (std::set<std::string>{"json", "markdown"}));
}

// Each case runs the same course: the first ask lists (2), the change makes the record stale, the
// next ask lists again (4), and one more ask stays at 4 because the new record has replaced the
// old one.
TEST(PandocListings, AreAskedAgainWhenTheProgramChanges) {
    struct Case {
        const char* what;
        std::function<void(FakePandoc&)> change;
        std::set<std::string> readers;
    };
    // The extra "odt\n" makes the first script four bytes longer, so its size differs even where
    // two writes share a timestamp.
    const std::vector<Case> cases{
        {"a new build of another size",
         [](FakePandoc& f) { f.place("docx\nmarkdown\nodt\n", "json\nmarkdown\n"); },
         {"docx", "markdown", "odt"}},
        {"the same size, a new modification time",
         [](FakePandoc& f) {
             // UTIME_OMIT leaves the access time alone, and the second entry sets the modification
             // time to a fixed moment in 2001. Content and size stay as they were, so the time
             // alone has to make the record stale.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.program.c_str(), times, 0), 0);
         },
         {"docx", "markdown"}},
    };
    for (const Case& c : cases) {
        // A new fixture per case starts without a record, which the count of 2 after the first ask
        // relies on.
        FakePandoc fake;
        fake.ask();
        ASSERT_EQ(fake.listings(), 2) << c.what;
        c.change(fake);
        EXPECT_EQ(fake.ask().readers, c.readers) << c.what;
        EXPECT_EQ(fake.listings(), 4) << c.what;
        fake.ask();
        EXPECT_EQ(fake.listings(), 4) << c.what << ": the new listing is kept";
    }
}

TEST(PandocListings, AnotherProgramsRecordIsNotUsed) {
    FakePandoc fake;
    fake.ask();
    const fs::path other = fake.program.parent_path() / "pandoc-other";
    // The copy carries the same log path in its script, so its calls land in the fake's log. Two
    // listings from the first program and two from the copy make the 4 below.
    fs::copy_file(fake.program, other);
    // Same size and modification time: only the path tells them apart.
    struct stat info {};
    ASSERT_EQ(::stat(fake.program.c_str(), &info), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    CancelToken cancel;
    Pandoc::formats(other, cancel, Seconds(30));
    EXPECT_EQ(fake.listings(), 4);
}

// A good record is written first and kept for comparison, then overwritten with a bad one. The
// next ask must list again, return the real formats and restore a record equal to the first.
TEST(PandocListings, ABrokenRecordIsNotTrustedAndIsWrittenAnew) {
    // KEY at the start of an entry is a placeholder that the loop replaces with the opening brace
    // and the program, size and modified fields of the real record.
    const std::vector<std::string> records{
        "",
        "{\"program\":",
        "[1,2,3]",
        "{\"readers\":[\"docx\"],\"writers\":[\"markdown\"]}",
        // The right key with lists that are not lists of names.
        "KEY\"readers\":\"docx\",\"writers\":[\"markdown\"]}",
        "KEY\"readers\":[],\"writers\":[\"markdown\"]}",
        "KEY\"readers\":[\"docx\",7],\"writers\":[\"markdown\"]}",
        "KEY\"readers\":[\"docx\"]}",
        // A whole record padded past any listing's size.
        "KEY\"readers\":[\"docx\",\"markdown\"],\"writers\":[\"json\",\"markdown\"],\"pad\":\"" +
            std::string(2 << 20, 'x') + "\"}",
    };
    for (const std::string& text : records) {
        FakePandoc fake;
        fake.ask();
        ASSERT_EQ(fake.listings(), 2);
        const Json kept = JsonText::parse(KestTest::readText(cacheFile()));
        std::string record = text;
        // With the real key fields in place, the record does match this program, so only the lists
        // or the length can be the reason to refuse it. substr(3) drops the letters KEY and keeps
        // the rest, such as "readers":[] and what follows.
        if (record.rfind("KEY", 0) == 0)
            record = "{\"program\":" + JsonText::write(kept["program"]) + ",\"size\":" + JsonText::write(kept["size"]) +
                     ",\"modified\":" + JsonText::write(kept["modified"]) + "," + record.substr(3);
        std::ofstream(cacheFile(), std::ios::trunc) << record;
        const Pandoc::Formats formats = fake.ask();
        EXPECT_EQ(fake.listings(), 4) << record;
        EXPECT_EQ(formats.readers, (std::set<std::string>{"docx", "markdown"})) << record;
        // Equality holds because the program was not touched in between, so its path, size and
        // modification time are the same in both records.
        EXPECT_EQ(JsonText::parse(KestTest::readText(cacheFile())), kept) << record;
    }
}
