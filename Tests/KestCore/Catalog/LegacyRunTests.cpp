// test-label: recipes
#include "KestCore/Catalog/LegacyRun.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::readText;
using KestTest::TempFolder;

namespace {

// A built-in recipe of the data group: its runs go to the writeJSON worker.
Recipe dataRecipe(std::set<std::string> inputs, bool grouped = false, bool folderOutput = false) {
    // The empty tool makes the recipe built in. A folder result has an empty extension, any other
    // gives json.
    return Recipe{"test-data", "시험",  "데이터",    std::move(inputs), folderOutput ? "" : "json",
                  "",          grouped, folderOutput};
}

// A recipe run by an outside program: its runs go to runTool.
Recipe toolRecipe(std::set<std::string> inputs) {
    // The program sh is not started, since runTool is faked in these tests.
    return Recipe{"test-tool", "시험 도구", "기타", std::move(inputs), "txt", "sh", false, false};
}

void writeFile(const fs::path& path, const std::string& text) {
    // An ofstream does not create folders, so the parents have to exist first. An existing file is
    // overwritten.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Two paths with the same number on one file system are one file, which is how the tests tell a
// hard link from a copy. A failed stat leaves the zeroed struct, so a missing file gives 0.
ino_t inode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Searches the whole tree for names with the prefix legacy-, which the stages have, or .kestrand-.
// An empty result means that a run has cleaned up after itself.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind("legacy-", 0) == 0 ||
            entry.path().filename().string().rfind(".kestrand-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// What the fake workers saw, and what they do.
struct Seen {
    // Held while the fields are written, as a worker may be called from another thread.
    std::mutex lock;
    std::vector<fs::path> inputs;
    RunOptions options;
    fs::path stage; // the folder of the engine call's stage
};

// Keeps a reference to seen, so seen must outlive the returned workers and be declared before
// their scope. The extra step is copied into each worker.
RecipeWorkers recordingWorkers(Seen& seen, std::function<void(const WorkerCall&)> extra = {}) {
    RecipeWorkers workers;
    auto record = [&seen, extra](const WorkerCall& call) {
        {
            // The inner block ends the lock before extra runs, so a test's own step is not
            // executed under it.
            std::lock_guard hold(seen.lock);
            seen.inputs = call.inputs;
            seen.options = call.options;
            // The destination lies directly in the stage, so its parent is the stage folder.
            // Without a destination the path stays empty.
            seen.stage = call.options.destination ? call.options.destination->parent_path() : fs::path();
        }
        // Runs after the recording but before the result is written, so it can change the input or
        // cancel the run while a result still appears.
        if (extra) extra(call);
        // For a folder recipe the output is a folder path, which writeFile creates along with the
        // first page.
        if (call.recipe.folderOutput) {
            writeFile(call.output / "page-1.txt", "one");
            writeFile(call.output / "page-2.txt", "two");
        } else {
            // Names the input as the worker received it, so the final content shows whether the
            // file had been renamed.
            writeFile(call.output, "result of " + call.inputs.front().filename().string());
        }
    };
    workers.writeJSON = record;
    workers.runTool = [record](const WorkerCall& call) {
        record(call);
        return call.output;
    };
    workers.toolPresent = [](const std::string&) { return true; };
    return workers;
}

} // namespace

TEST(LegacyRun, OptionsComeFromThePresetOptions) {
    struct Case {
        const char* name;
        PresetOptions options;
        int64_t quality, pixels;
        std::string pages;
    };
    auto withImage = [](std::optional<int> quality, std::optional<int> longEdge) {
        PresetOptions o;
        // The image options are present even when both values are empty. That is the case in which
        // the quality has to come from the media options.
        o.image = ImageOptions{};
        o.image->quality = quality;
        o.image->longEdge = longEdge;
        return o;
    };
    // Takes options that may already hold image settings, so one case can set both qualities.
    auto withMedia = [](PresetOptions o, int quality) {
        o.media = MediaOptions{};
        o.media->quality = quality;
        return o;
    };
    auto withPages = [](std::string pages) {
        PresetOptions o;
        o.pdf = PDFOptions{};
        o.pdf->pages = std::move(pages);
        return o;
    };
    // With nothing set the values are 90, 1600 and page 1. Quality is held between 1 and 100:
    // image quality 0 becomes 1 although media says 80, and 150 becomes 100. The long edge is not
    // held to a range, so 0 stays 0.
    const Case cases[] = {
        {"nothing set", {}, 90, 1600, "1"},
        {"image quality wins and is clamped up", withMedia(withImage(0, std::nullopt), 80), 1, 1600, "1"},
        {"media quality alone is clamped down", withMedia({}, 150), 100, 1600, "1"},
        {"image options without quality leave media's", withMedia(withImage(std::nullopt, 800), 70), 70, 800, "1"},
        {"a long edge of 0 passes unchanged", withImage(std::nullopt, 0), 90, 0, "1"},
        {"empty pages stay empty", withPages(""), 90, 1600, ""},
        {"pages pass unchanged", withPages("2-4,7"), 90, 1600, "2-4,7"},
    };
    for (const auto& c : cases) {
        RunOptions out = LegacyRun::runOptions(c.options, "/tmp/dest");
        EXPECT_EQ(out.quality, c.quality) << c.name;
        EXPECT_EQ(out.pixels, c.pixels) << c.name;
        EXPECT_EQ(out.pages, c.pages) << c.name;
        EXPECT_EQ(out.destination, fs::path("/tmp/dest")) << c.name;
        // Preset options do not lead to a crop in any of these cases.
        EXPECT_FALSE(out.crop) << c.name;
    }
}

TEST(LegacyRun, InputsAreStagedUnderNamesTheRecipeAccepts) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::optional<FormatID> hint;
        std::vector<std::string> expected; // relative to the stage, or "=" for unchanged
    };
    // The recipe takes jpg, jpeg and png. In text order jpeg comes before jpg, so step1.tmp
    // becomes step1.jpeg without a usable hint. The number in the folder name is the position of
    // the input: b.bin, second of three, goes to in1 although it is the only one renamed.
    const Case cases[] = {
        {"the hint's extension", {"step1.tmp"}, FormatID("png"), {"in0/step1.png"}},
        {"the first extension in text order without a hint", {"step1.tmp"}, std::nullopt, {"in0/step1.jpeg"}},
        {"a hint the recipe does not take", {"step1.tmp"}, FormatID("gif"), {"in0/step1.jpeg"}},
        {"an upper-case accepted extension is passed", {"photo.JPG"}, std::nullopt, {"="}},
        {"only the second of three is renamed", {"a.png", "b.bin", "c.jpg"}, std::nullopt, {"=", "in1/b.jpeg", "="}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::vector<fs::path> inputs;
        for (const auto& name : c.files) {
            inputs.push_back(folder / ("in/" + name));
            writeFile(inputs.back(), name);
        }
        Seen seen;
        RecipeWorkers::Scope scope(recordingWorkers(seen));
        CancelToken token;
        // The recipe is marked as grouped only when the case has several files.
        auto result = LegacyRun::run(dataRecipe({"jpg", "jpeg", "png"}, c.files.size() > 1), inputs, c.hint,
                                     folder / "out/result.json", {}, folder / "work", {}, token);
        ASSERT_EQ(result, std::vector<fs::path>{folder / "out/result.json"}) << c.name;
        ASSERT_EQ(seen.inputs.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // An accepted name is handed over as the original path, without a staged file.
            if (c.expected[i] == std::string("=")) EXPECT_EQ(seen.inputs[i], inputs[i]) << c.name;
            else EXPECT_EQ(seen.inputs[i].lexically_relative(seen.stage), fs::path(c.expected[i])) << c.name;
        }
        // Each stage is a folder directly under the work folder, named legacy- plus a UUID. The 7
        // below is the length of that prefix.
        EXPECT_EQ(seen.stage.parent_path(), folder / "work") << c.name;
        EXPECT_EQ(seen.stage.filename().string().substr(0, 7), "legacy-") << c.name;
        EXPECT_TRUE(isUUID(seen.stage.filename().string().substr(7))) << c.name;
        // The worker is given a place inside the stage, not the final path, so an unfinished
        // result does not show up there.
        EXPECT_EQ(seen.options.destination, seen.stage / "out") << c.name;
        // The stage must be gone after a successful run.
        EXPECT_TRUE(leftovers(folder.path()).empty()) << c.name;
        EXPECT_EQ(readText(folder / "out/result.json"), "result of " + seen.inputs.front().filename().string())
            << c.name;
    }
}

TEST(LegacyRun, OnlyFilesOfTheJobAreHardLinked) {
    TempFolder folder;
    // The UUID as folder name is what marks the job. The intermediate file lies below it, the
    // user's picture beside it.
    const fs::path job = folder / makeUUID();
    const fs::path intermediate = job / "f0/s0-0/step1.tmp";
    const fs::path user = folder / "Pictures/photo.bin";
    writeFile(intermediate, "made by the first hop");
    writeFile(user, "the user's own bytes");

    // The tool writes into the file it is given, as some programs do.
    Seen seen;
    RecipeWorkers::Scope scope(recordingWorkers(
        seen, [](const WorkerCall& call) { std::ofstream(call.inputs.front(), std::ios::app) << " and changed"; }));
    CancelToken token;
    // The input comes from step s0-0 and the work folder belongs to s0-1, but both lie under the
    // same job folder, so linking is allowed. The hint png renames step1.tmp for the recipe.
    LegacyRun::run(toolRecipe({"png"}), {intermediate}, FormatID("png"), job / "f0/s0-1/out.txt", {},
                   job / "f0/s0-1/.work", {}, token);
    EXPECT_EQ(readText(intermediate), "made by the first hop and changed"); // one file: a link

    LegacyRun::run(toolRecipe({"png"}), {user}, FormatID("png"), job / "f1/s0-0/out.txt", {}, job / "f1/s0-0/.work", {},
                   token);
    // This file lies outside the job, so it was copied, and the text the tool appended went into
    // the copy.
    EXPECT_EQ(readText(user), "the user's own bytes");
    // Climbs from the work folder to the ancestor named by a UUID. With no such ancestor, as in
    // the next check, the work folder itself is the limit.
    EXPECT_EQ(LegacyRun::jobFolder(job / "f1/s0-0/.work"), job);
    EXPECT_EQ(LegacyRun::jobFolder(folder / "plain/work"), folder / "plain/work");
}

TEST(LegacyRun, StagingLinksCopiesAndRefusesNothingSilently) {
    TempFolder folder;
    writeFile(folder / "inside/a.bin", "inside");
    writeFile(folder / "outside/b.bin", "outside");
    // The third argument is the folder whose files may be linked. The source lies in it, so both
    // names must share one inode.
    LegacyRun::stage(folder / "inside/a.bin", folder / "inside/a.png", folder / "inside");
    EXPECT_EQ(inode(folder / "inside/a.bin"), inode(folder / "inside/a.png"));
    LegacyRun::stage(folder / "outside/b.bin", folder / "inside/b.png", folder / "inside");
    // The source lies outside that folder, so the staged file must be a separate one with the same
    // bytes.
    EXPECT_NE(inode(folder / "outside/b.bin"), inode(folder / "inside/b.png"));
    EXPECT_EQ(readText(folder / "inside/b.png"), "outside");
    // With a missing source neither a link nor a copy is possible, and the caller must hear of it
    // through an exception.
    EXPECT_THROW(LegacyRun::stage(folder / "outside/missing.bin", folder / "inside/c.png", folder / "inside"),
                 std::exception);
}

TEST(LegacyRun, ACancelAfterTheRecipeFinishedStillFailsAndPlacesNothing) {
    TempFolder folder;
    writeFile(folder / "a.png", "x");
    CancelToken token;
    Seen seen;
    // The token is cancelled inside the worker, which then still writes its result. The run
    // therefore has to look at the token once more before it places anything.
    RecipeWorkers::Scope scope(recordingWorkers(seen, [&token](const WorkerCall&) { token.cancel(); }));
    EXPECT_THROW(LegacyRun::run(dataRecipe({"png"}), {folder / "a.png"}, std::nullopt, folder / "out/a.json", {},
                                folder / "work", {}, token),
                 CancelledError);
    EXPECT_FALSE(fs::exists(folder / "out/a.json"));
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST(LegacyRun, PlacingReplacesFilesAndFillsFolders) {
    TempFolder folder;
    writeFile(folder / "a.png", "x");
    Seen seen;
    RecipeWorkers::Scope scope(recordingWorkers(seen));
    CancelToken token;

    // A file already at the output path must give way to the new result.
    writeFile(folder / "out/a.json", "old");
    LegacyRun::run(dataRecipe({"png"}), {folder / "a.png"}, std::nullopt, folder / "out/a.json", {}, folder / "work",
                   {}, token);
    EXPECT_EQ(readText(folder / "out/a.json"), "result of a.png");

    fs::create_directories(folder / "pages");
    // A file that was in the folder before and has a name of its own must survive the filling.
    writeFile(folder / "pages/cover.txt", "kept");
    auto pages = dataRecipe({"png"}, false, true);
    LegacyRun::run(pages, {folder / "a.png"}, std::nullopt, folder / "pages", {}, folder / "work", {}, token);
    EXPECT_EQ(KestTest::fileNames(folder / "pages"),
              (std::vector<std::string>{"cover.txt", "page-1.txt", "page-2.txt"}));

    // A second run meets its own names: the move fails, the run throws.
    EXPECT_THROW(
        LegacyRun::run(pages, {folder / "a.png"}, std::nullopt, folder / "pages", {}, folder / "work", {}, token),
        std::exception);
    EXPECT_EQ(readText(folder / "pages/page-1.txt"), "one");
    EXPECT_TRUE(leftovers(folder.path()).empty());

    // A folder result where a file lies: the file goes.
    writeFile(folder / "flat", "old file");
    // The path is taken by a plain file, which has to go before a folder of that name can hold the
    // pages.
    LegacyRun::run(pages, {folder / "a.png"}, std::nullopt, folder / "flat", {}, folder / "work", {}, token);
    EXPECT_EQ(KestTest::fileNames(folder / "flat"), (std::vector<std::string>{"page-1.txt", "page-2.txt"}));
}

TEST(LegacyRun, ErrorsOfTheRecipePassThroughAndTheStageGoes) {
    TempFolder folder;
    writeFile(folder / "a.png", "x");
    RecipeWorkers workers;
    // Fails before any result exists, so the run has only the error to hand on and the stage to
    // remove.
    workers.writeJSON = [](const WorkerCall&) { throw WorkError("시험 실패"); };
    RecipeWorkers::Scope scope(workers);
    CancelToken token;
    try {
        LegacyRun::run(dataRecipe({"png"}), {folder / "a.png"}, std::nullopt, folder / "out/a.json", {},
                       folder / "work", {}, token);
        ADD_FAILURE() << "no error";
    } catch (const WorkError& error) {
        // The text arrives unchanged, so the run adds no wording of its own to a recipe's error.
        EXPECT_STREQ(error.what(), "시험 실패");
    }
    EXPECT_FALSE(fs::exists(folder / "out/a.json"));
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST(LegacyRun, ReadOnlyFoldersAProgramLeftAreRemovedToo) {
    TempFolder folder;
    const fs::path tree = folder / "work/stage";
    // The modes set below block removal in two ways: 0500 lets locked be listed but nothing in it
    // deleted, and 0300 keeps hidden from being listed. removeTree has to open both up first.
    writeFile(tree / "locked/inner/file.txt", "x");
    writeFile(tree / "hidden/file.txt", "y");
    // Handed to an unprivileged user: root would delete through any mode.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ::chmod((tree / "locked/inner").c_str(), 0500);
    ::chmod((tree / "locked").c_str(), 0500);
    ::chmod((tree / "hidden").c_str(), 0300);
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the tree to another user (runs as root in the build)";

    // Giving up root cannot be undone in a process, so a child does it and the parent keeps its
    // rights.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // do so. Exit code 3 keeps a failure here apart from a failed removal.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The child ends with _exit, 0 when the tree is gone and 1 when it is still there. That
        // skips the exit handlers and the destructors of objects copied from the parent, such as
        // the temporary folder.
        LegacyRun::removeTree(tree);
        ::_exit(::access(tree.c_str(), F_OK) == 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code only means something after a normal exit, so a child killed by a signal is
    // caught first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
