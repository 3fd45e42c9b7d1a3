// test-label: tools
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/ArchiveRows.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace KestCore;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// The set in force with the archive rows as the tool worker.
RecipeWorkers withArchiveRows() {
    // Installing comes first, because the next line dereferences the current set.
    RecipeSetup::install();
    // This is a copy, so replacing its tool worker leaves the installed set as it was. The copy
    // takes effect only where a test puts it in a Scope.
    RecipeWorkers workers = *RecipeWorkers::current();
    workers.runTool = [](const WorkerCall& call) { return ArchiveRows::run(call); };
    return workers;
}

// Splits the text into lines and sorts them, so that tests compare which names an archive holds
// and not the order they were packed in. A final newline adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

fs::path run(const std::string& id, const std::vector<fs::path>& inputs, const fs::path& destination) {
    const Recipe* recipe = Recipe::find(id);
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be used
    // in a function that returns a path.
    EXPECT_NE(recipe, nullptr) << id;
    RunOptions options;
    options.destination = destination;
    return recipe->run(inputs, options);
}

using KestTest::quoted;

} // namespace

TEST(ArchiveRows, PackedNamesStartAtTheInputs) {
    KEST_REQUIRE_PROGRAM("tar");
    KEST_REQUIRE_PROGRAM("unzip");
    // The scope object has to live as long as the recipes run, so it is declared before anything
    // else in the test.
    RecipeWorkers::Scope scope(withArchiveRows());
    TempFolder folder;
    folder.write("a/x.txt", "x");
    folder.write("b/y.txt", "y");
    folder.write("photos/one.jpg", "1");
    folder.write("photos/sub/two.jpg", "2");
    // A link inside the packed folder. The expected zip names below have no ./photos/link.txt, so
    // it has to be left out.
    fs::create_symlink(folder / "a/x.txt", folder / "photos/link.txt");
    fs::create_directory(folder / "dest");

    struct Case {
        const char* id;
        std::vector<std::string> inputs;
        std::string lister;  // prints one name per line
        std::string printer; // prints the member ./y.txt
        std::vector<std::string> names;
    };
    // The two tar cases take files from different folders, and both must land directly under "./"
    // without a/ or b/. A folder given as input keeps its own name, as in ./photos/one.jpg. The
    // names are listed in sorted order because lines() sorts what the lister prints.
    const std::vector<Case> cases = {
        {"pack-tgz", {"a/x.txt", "b/y.txt"}, "tar -tzf", "tar -xzOf", {"./x.txt", "./y.txt"}},
        {"pack-tar", {"a/x.txt", "b/y.txt"}, "tar -tf", "tar -xOf", {"./x.txt", "./y.txt"}},
        {"pack-zip",
         {"photos", "b/y.txt"},
         "unzip -Z1",
         "unzip -p",
         {"./photos/", "./photos/one.jpg", "./photos/sub/", "./photos/sub/two.jpg", "./y.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<fs::path> inputs;
        for (const auto& input : c.inputs) inputs.push_back(folder / input);
        fs::path placed = run(c.id, inputs, folder / "dest");
        auto listed = runShell(c.lister + " " + quoted(placed));
        // A lister that fails would leave nothing worth comparing, so the test stops here.
        ASSERT_EQ(listed.status, 0);
        EXPECT_EQ(lines(listed.out), c.names);
        // Reading one member back shows that the content was packed too, and that it can be
        // addressed by the listed name.
        EXPECT_EQ(runShell(c.printer + " " + quoted(placed) + " ./y.txt").out, "y");
    }
}

TEST(ArchiveRows, ListingMatchesTheReferenceLister) {
    KEST_REQUIRE_PROGRAM("zip");
    KEST_REQUIRE_PROGRAM("bsdtar");
    RecipeWorkers::Scope scope(withArchiveRows());
    TempFolder folder;
    // The names cover Korean text, nested folders and, further down, a blank inside a name.
    folder.write("src/보고서.txt", "a");
    folder.write("src/sub/deeper/b.txt", "b");
    folder.write("src/sub/c d.txt", "c");
    // Zipping from inside src makes the names start there, and writing to the parent folder keeps
    // the archive out of its own contents.
    ASSERT_EQ(runShell("cd " + quoted(folder / "src") + " && zip -qr ../in.zip .").status, 0);
    fs::create_directory(folder / "dest");
    fs::path placed = run("archive-list", {folder / "in.zip"}, folder / "dest");
    auto reference = runShell("bsdtar -tf " + quoted(folder / "in.zip"));
    ASSERT_EQ(reference.status, 0);
    // The whole text is compared unsorted, so order, folder entries and line ends must match
    // bsdtar's own listing.
    EXPECT_EQ(KestTest::readText(placed), reference.out);
}

TEST(ArchiveRows, BadInputsGiveAMessageAndLeaveNothing) {
    RecipeWorkers::Scope scope(withArchiveRows());
    struct Case {
        const char* id;
        const char* file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"archive-list", "notes.zip", "지원하지 않는 압축 파일이에요."},
        {"unpack", "notes.zip", "지원하지 않는 압축 파일이에요."},
        {"hwpx-text", "notes.hwpx", "지원하지 않는 압축 파일이에요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case gets a new folder, so the emptiness check cannot be disturbed by the case
        // before it.
        TempFolder folder;
        // The content is plain text under an archive's extension, so the refusal has to come from
        // looking at the bytes.
        auto input = folder.write(c.file, "only a line of text, whatever the name says\n");
        fs::create_directory(folder / "dest");
        try {
            run(c.id, {input}, folder / "dest");
            // This failure does not end the test, so the folder is still checked and the remaining
            // cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const WorkError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // Neither a partial result nor a temporary file may stay in the destination.
        EXPECT_TRUE(fs::is_empty(folder / "dest"));
    }
}

TEST(ArchiveRows, RowsTheyDoNotHandle) {
    // The negative case: a row that exists in the same catalogue but is not an archive job.
    const Recipe* video = Recipe::find("video-720");
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(ArchiveRows::handles(*video));
    for (const char* id : {"archive-list", "hwpx-text", "pack-zip", "pack-tar", "pack-tgz"}) {
        const Recipe* recipe = Recipe::find(id);
        ASSERT_NE(recipe, nullptr) << id;
        EXPECT_TRUE(ArchiveRows::handles(*recipe)) << id;
        // The zip and HWPX rows name bsdtar as well, not a tool of their own.
        EXPECT_EQ(recipe->tool, "bsdtar") << id;
    }
}
