// test-label: recipes
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include "RecipeFakes.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

using namespace KestCore;
using KestTest::TempFolder;
using KestTest::writeFile;

namespace {

// Fake workers stand in for the engines, so these tests cover what a run does around its worker:
// checking inputs, staging, naming and placing the result, progress and cancelling. A Scope object
// puts the workers in force and must live as long as the runs that use them. The workers write
// into a hidden staging folder, and the finished result is then placed under a free name. Most
// tests therefore look both at the path returned and at what is left in the folder.
const Recipe& recipe(const std::string& id) { return *Recipe::find(id); }

RecipeWorkers writing() { return KestTest::writingWorkers(); }

// Staging folders have names that start with ".kestrand-", so an empty list means that the run has
// cleaned up.
std::vector<std::string> hiddenIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const std::string& name : KestTest::fileNames(folder))
        if (name.rfind(".kestrand-", 0) == 0) out.push_back(name);
    return out;
}

// Gives "(none)" when nothing is thrown, so a missing refusal fails the comparison. A FileError is
// not turned into text here; tests that expect one catch it themselves.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const WorkError& error) {
        return error.message();
    }
    return "(none)";
}

// lstat looks at a link itself and not at its target. The mask also keeps the set-id and sticky
// bits, so an unexpected one would show.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Runs the check as a user held to the mode bits: when we are root, in a
// child that gives root up. Nothing else runs meanwhile, so forking is safe.
bool heldToModeBits(const std::function<bool()>& check) {
    // Root ignores the mode bits, so a check on an unwritable folder means something only for
    // another user.
    if (::geteuid() != 0) return check();
    // Failures recorded in the child would be lost with it, which is why the check answers with a
    // bool and the child passes that on as its exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after giving up the root user the process may no longer
        // change it. _exit skips the exit handlers and stream buffers copied from the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as a failed check, just like exit status 1 or 3.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(RecipeRun, RefusedInputsTouchNothing) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    const fs::path a = t.write("a.png", "x"), b = t.write("b.png", "x"), pdf = t.write("c.pdf", "x");
    fs::create_symlink(a, t / "link.png");
    fs::create_directory(t / "folder.png");
    fs::create_directory(t / "box");
    const std::string wrong = "선택한 작업에 맞는 파일을 넣어 주세요.",
                      plain = "일반 파일 또는 압축할 폴더를 선택하세요.";
    struct Case {
        const char* id;
        std::vector<fs::path> inputs;
        std::string message;
    };
    // The first three rows fail on number or kind: no input, a PDF for an image recipe, and two
    // files for a recipe that takes one. The rest have a fitting name but are a link or a folder,
    // and links are refused even for packing.
    const Case cases[] = {
        {"image-jpg", {}, wrong},
        {"image-jpg", {pdf}, wrong},
        {"image-jpg", {a, b}, wrong},
        {"image-jpg", {t / "link.png"}, plain},
        {"image-jpg", {t / "folder.png"}, plain},
        {"pack-zip", {t / "link.png"}, plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { recipe(c.id).run(c.inputs, {}); }), c.message) << c.id;
        EXPECT_TRUE(hiddenIn(t.path()).empty());
    }
    // The name fits, so the run gets as far as looking for the file and reports a file-system
    // error instead of a refusal.
    EXPECT_THROW(recipe("image-jpg").run({t / "missing.png"}, {}), FileError);
    // A folder is taken by the packing recipes only.
    EXPECT_EQ(recipe("pack-zip").run({t / "box"}, {}).filename(), "box.zip");
}

TEST(RecipeRun, PackingChecksNamesAndDestination) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    // The folders differ but the file names are equal, so both files would get the same name
    // inside the archive.
    const fs::path one = t.write("a/notes.txt", "1"), two = t.write("b/notes.txt", "2");
    fs::create_directories(t / "x/a/out");
    // The path x/ab begins with the text x/a but is not inside that folder. A plain prefix
    // comparison would refuse it wrongly.
    fs::create_directories(t / "x/ab");
    fs::create_symlink(t / "x/a", t / "alias");
    EXPECT_EQ(failure([&] { recipe("pack-tar").run({one, two}, {}); }), "압축할 파일 이름이 서로 겹칩니다.");
    const std::string inside = "압축할 폴더 밖의 저장 위치를 선택하세요.";
    // The folder itself, a folder below it, and the same folder reached through a link: links must
    // be resolved before the comparison.
    for (const fs::path& destination : {t / "x/a", t / "x/a/out", t / "alias/out"}) {
        RunOptions options;
        options.destination = destination;
        EXPECT_EQ(failure([&] { recipe("pack-zip").run({t / "x/a"}, options); }), inside) << destination;
    }
    RunOptions options;
    options.destination = t / "x/ab";
    EXPECT_EQ(recipe("pack-zip").run({t / "x/a"}, options), t / "x/ab/a.zip");
}

TEST(RecipeRun, NamesPlacedWithoutReplacing) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    const fs::path photo = t.write("photo.heic", "x");
    const fs::path first = recipe("image-png").run({photo}, {});
    // The input is the same, so each run finds the earlier names taken and counts on from 2.
    const fs::path second = recipe("image-png").run({photo}, {});
    const fs::path third = recipe("image-png").run({photo}, {});
    EXPECT_EQ(first, t / "photo.png");
    EXPECT_EQ(second, t / "photo (2).png");
    EXPECT_EQ(third, t / "photo (3).png");
    EXPECT_EQ(KestTest::readText(first), "image-png");

    struct Case {
        const char* id;
        const char* input;
        const char* placed;
    };
    // Only the last extension is dropped, so backup.tar.gz becomes backup.tar-files. An empty
    // placed name marks an input that must be refused.
    const Case cases[] = {
        {"unpack", "archive.zip", "archive-files"},
        {"unpack", "backup.tar.gz", "backup.tar-files"},
        {"pdf-jpg", "doc.pdf", "doc-pages"},
        {"pdf-repack", "a.b.c.pdf", "a.b.c.pdf"}, // the tool's own file, named after the input
        {"json-format", "plain", ""},             // refused: no extension
    };
    // The inputs live in a folder of their own, so a.b.c.pdf can keep its name in the output
    // folder without meeting its source.
    TempFolder u;
    for (const Case& c : cases) {
        const fs::path input = u.write(c.input, "x");
        if (!*c.placed) {
            EXPECT_ANY_THROW(recipe(c.id).run({input}, {}));
            continue;
        }
        RunOptions options;
        options.destination = t / "out";
        fs::create_directories(t / "out");
        EXPECT_EQ(recipe(c.id).run({input}, options), t / "out" / c.placed) << c.id;
    }
    EXPECT_TRUE(hiddenIn(t.path()).empty());
}

TEST(RecipeRun, PlacedModesDespiteTheUmask) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    // The umask belongs to the whole process, so the old one is put back before the checks.
    const mode_t old = ::umask(0077);
    const fs::path file = recipe("image-png").run({t.write("a.jpg", "x")}, {});
    const fs::path folder = recipe("pdf-split").run({t.write("d.pdf", "x")}, {});
    ::umask(0);
    // With an umask of 0 a new file would normally be open to everyone, so 0600 here shows that
    // the run sets the mode itself.
    const fs::path open = recipe("image-png").run({t / "a.jpg"}, {});
    ::umask(old);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(open), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(KestTest::fileNames(folder), std::vector<std::string>{"1.txt"});
}

TEST(RecipeRun, FailuresLeaveTheDestinationAsItWas) {
    TempFolder t;
    const fs::path input = t.write("a.jpg", "x");
    RecipeWorkers w = writing();
    // Returns without an error but writes no file: the run must notice the missing output itself.
    w.renderImage = [](const WorkerCall&) {};
    {
        const RecipeWorkers::Scope scope(w);
        EXPECT_EQ(failure([&] { recipe("image-png").run({input}, {}); }), "엔진이 결과 파일을 만들지 못했어요.");
    }
    // Cancelled once the worker has finished: nothing placed.
    {
        const RecipeWorkers::Scope scope(writing());
        int asked = 0;
        // The first question is answered with no and the second with yes. The run asks once before
        // the worker and once after it, so the finished result is thrown away.
        EXPECT_THROW(recipe("image-png").run({input}, {}, [&] { return ++asked > 1; }), CancelledError);
        EXPECT_EQ(asked, 2);
        EXPECT_THROW(recipe("image-png").run({input}, {}, [] { return true; }), CancelledError);
    }
    // Recipes whose worker has not landed.
    {
        // With no workers at all, a built-in recipe and one that uses an outside tool give the
        // same message.
        const RecipeWorkers::Scope scope(RecipeWorkers{});
        EXPECT_EQ(failure([&] { recipe("gray").run({input}, {}); }), "지원하지 않는 엔진이에요.");
        EXPECT_EQ(failure([&] { recipe("webp").run({input}, {}); }), "지원하지 않는 엔진이에요.");
    }
    EXPECT_EQ(KestTest::fileNames(t.path()), std::vector<std::string>{"a.jpg"});

    const RecipeWorkers::Scope scope(writing());
    RunOptions options;
    options.destination = t / "missing/deeper";
    // A missing destination is an error, and the run does not create it.
    EXPECT_THROW(recipe("image-png").run({input}, options), FileError);
    EXPECT_FALSE(fs::exists(t / "missing"));
}

TEST(RecipeRun, FoldersLeftUnwritableAreRemovedToo) {
    RecipeWorkers w = writing();
    // A child that leaves folders it cannot write into, then fails or succeeds.
    w.renderImage = [](const WorkerCall& call) {
        // Mode 0500 allows reading and entering but not writing, so nothing inside these folders
        // can be deleted until the owner's write bit is back.
        writeFile(call.staging / "tmp/locked/inner.txt");
        ::chmod((call.staging / "tmp/locked").c_str(), 0500);
        ::chmod((call.staging / "tmp").c_str(), 0500);
        // The quality value serves only as a switch here: 1 makes the worker fail after it has
        // locked the folders.
        if (call.options.quality == 1) throw WorkError("boom");
        writeFile(call.output);
    };
    const RecipeWorkers::Scope scope(w);
    EXPECT_TRUE(heldToModeBits([] {
        TempFolder t;
        const fs::path input = t.write("a.jpg", "x");
        RunOptions failing;
        failing.quality = 1;
        const bool failed = failure([&] { recipe("image-png").run({input}, failing); }) == "boom";
        const bool placed = recipe("image-png").run({input}, {}) == t / "a.png";
        // Both runs must have cleaned up, the one that failed and the one that placed a file.
        return failed && placed && hiddenIn(t.path()).empty();
    }));
}

TEST(RecipeRun, TakenNameIsTheOnlyRetriedRenameFailure) {
    const RecipeWorkers::Scope scope(writing());
    // A folder that may be read but not written: the staging folder cannot
    // be made there, a file-system error.
    EXPECT_TRUE(heldToModeBits([] {
        TempFolder t;
        const fs::path input = t.write("a.jpg", "x");
        fs::create_directories(t / "out");
        ::chmod((t / "out").c_str(), 0500);
        RunOptions options;
        options.destination = t / "out";
        bool thrown = false;
        try {
            recipe("image-png").run({input}, options);
        } catch (const FileError& error) {
            // The system's own error code must come through, and another code counts as a failure.
            thrown = error.code == EACCES;
        }
        ::chmod((t / "out").c_str(), 0700);
        return thrown;
    }));
    TempFolder t;
    const fs::path input = t.write("a.jpg", "x");
    RunOptions options;
    options.destination = t / "out";
    // A name that is a non-empty folder is taken too.
    fs::create_directories(t / "out/a.png/inner");
    // A rename cannot replace a folder with a file, so this too must lead to the next free name.
    EXPECT_EQ(recipe("image-png").run({input}, options), t / "out/a (2).png");
}

TEST(RecipeRun, ProgressNeverRunsBackwards) {
    RecipeWorkers w = writing();
    w.renderPDF = [](const WorkerCall& call) {
        // Lower than the 0.05 that the run has already reported. The value is raised and not
        // dropped, which is why 0.05 appears twice below.
        call.progress(0.0095);
        call.progress(0.5);
        writeFile(call.output);
    };
    const RecipeWorkers::Scope scope(w);
    TempFolder t;
    std::vector<double> seen;
    recipe("pdf-long").run({t.write("a.pdf", "x")}, {}, {}, [&](double x) { seen.push_back(x); });
    EXPECT_EQ(seen, (std::vector<double>{0.05, 0.05, 0.5, 1.0}));
}

TEST(RecipeRun, RoutesStayInsideTheStaging) {
    RecipeWorkers w = writing();
    std::vector<fs::path> stepInputs;
    w.structured = [&](const WorkerCall& call) {
        stepInputs.push_back(call.inputs[0]);
        writeFile(call.output, call.recipe.id);
    };
    const RecipeWorkers::Scope scope(w);
    TempFolder t;
    const fs::path book = t.write("book.xlsx", "x");
    // Each of the two steps fills half of the range. The first step's 0.05 would become 0.025 and
    // is held at the 0.05 already reported; the second step's becomes 0.5 + 0.025 = 0.525.
    std::vector<double> seen;
    const fs::path placed = recipe("xlsx-json").run({book}, {}, {}, [&](double x) { seen.push_back(x); });
    EXPECT_EQ(placed, t / "book.json");
    // The fake worker writes the id of the recipe it was called for, so this is the work of the
    // last step and not of the route's own id.
    EXPECT_EQ(KestTest::readText(placed), "csv-json");
    EXPECT_EQ(KestTest::fileNames(t.path()), (std::vector<std::string>{"book.json", "book.xlsx"}));
    ASSERT_EQ(stepInputs.size(), 2u);
    EXPECT_EQ(stepInputs[0], book);
    // The file between the steps keeps the name of the input and takes the extension of the step
    // that made it.
    EXPECT_EQ(stepInputs[1].filename(), "book.csv");
    EXPECT_EQ(stepInputs[1].parent_path().filename().string().rfind(".kestrand-", 0), 0u);
    // 0.05 of the run; each step's 0.05 and 1.0 into its half; the run's 1.0.
    EXPECT_EQ(seen, (std::vector<double>{0.05, 0.05, 0.5, 0.525, 1.0, 1.0}));

    // A step that is not available stops the route before it starts.
    RecipeWorkers missing = writing();
    // Only rhwp is missing, which the first step of this route needs. The refusal comes before any
    // staging folder is left behind.
    missing.toolPresent = [](const std::string& tool) { return tool != "rhwp"; };
    const RecipeWorkers::Scope noConverter(missing);
    EXPECT_EQ(failure([&] { recipe("hwp-docx").run({t.write("r.hwp", "x")}, {}); }), "중간 변환 엔진이 필요해요.");
    EXPECT_TRUE(hiddenIn(t.path()).empty());
}

TEST(RecipeRun, InputsMadeAbsoluteAndNormal) {
    RecipeWorkers w = writing();
    fs::path seen;
    w.renderImage = [&](const WorkerCall& call) {
        seen = call.inputs[0];
        writeFile(call.output);
    };
    const RecipeWorkers::Scope scope(w);
    TempFolder t;
    t.write("sub/-o.png", "x");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before the checks.
    fs::current_path(t / "sub");
    // The folder x does not exist, so the path has to be cleaned as text and not by asking the
    // file system.
    const fs::path placed = recipe("image-jpg").run({"./x/../-o.png"}, {});
    fs::current_path(before);
    // As an absolute path the name no longer starts with a dash, so a program cannot take it for
    // an option.
    EXPECT_EQ(seen, t / "sub/-o.png");
    EXPECT_EQ(placed, t / "sub/-o.jpg");
}

TEST(RecipeRun, ParallelRunsNeverShareAName) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    const fs::path input = t.write("a.jpg", "x");
    std::mutex lock;
    std::vector<fs::path> placed;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            const fs::path p = recipe("image-png").run({input}, {});
            // The lock guards only the list of results. The runs stay outside it, so that they
            // really compete for the same names.
            const std::lock_guard guard(lock);
            placed.push_back(p);
        });
    for (auto& thread : threads) thread.join();
    std::sort(placed.begin(), placed.end());
    // After sorting, equal paths would be neighbours, so finding no equal pair means that all six
    // differ.
    EXPECT_EQ(std::adjacent_find(placed.begin(), placed.end()), placed.end());
    // Six results and the input make seven: no result was overwritten and no staging folder is
    // left.
    EXPECT_EQ(KestTest::fileNames(t.path()).size(), 7u);
}
