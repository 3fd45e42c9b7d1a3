// test-label: archives
#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveBatchEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::fileNames;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Packs several inputs into one archive with DocArchiveBatchEngine, directly through runFailure,
// through a JobQueue and through the program's own command line. mixedInputs gives two files whose
// names differ only in case and a folder with a nested one, and their contents tell which file
// ended up under which name. Results are listed by outside tools, with LC_ALL=C so that the order
// does not depend on the machine. Paths are put between single quotes for the shell, so they must
// not contain one.
std::string q(const fs::path& path) { return "'" + path.string() + "'"; }

// The message of the run's failure, or "" when it made its output.
std::string runFailure(const std::vector<fs::path>& inputs, const fs::path& output, const fs::path& work,
                       const PresetOptions& options = {}) {
    CancelToken cancel;
    // The output's folder is made even for runs that are refused, so a refusal has to leave it
    // empty.
    fs::create_directories(output.parent_path());
    try {
        // A success must report exactly the requested output. Only DocError becomes a message;
        // another exception would leave this function and fail the test.
        auto made = DocArchiveBatchEngine().run(inputs, output, options, work, {}, cancel);
        EXPECT_EQ(made, std::vector<fs::path>{output});
    } catch (const DocError& error) {
        return error.message();
    }
    return "";
}

// a.txt, A.TXT (in another folder, so both exist on any file system) and docs/.
std::vector<fs::path> mixedInputs(const TempFolder& folder) {
    folder.write("one/a.txt", "lower");
    folder.write("two/A.TXT", "upper");
    folder.write("docs/x.txt", "x");
    folder.write("docs/in/y.txt", "y");
    // The order matters: the first file keeps its plain name and the later ones give way.
    return {folder / "one" / "a.txt", folder / "two" / "A.TXT", folder / "docs"};
}

} // namespace

TEST(DocArchiveBatchEngine, IsTheDocumentBatch) {
    const auto batch = DocEngines::batch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]->kind(), BatchKind::archive);
    EXPECT_TRUE(batch[0]->accepts().empty());
    EXPECT_NE(std::dynamic_pointer_cast<const DocArchiveBatchEngine>(batch[0]), nullptr);
}

// Names differing in case only get counters; folders keep their trees.
TEST(DocArchiveBatchEngine, NamesAreUniqueWhateverTheirCase) {
    KEST_REQUIRE_PROGRAM("unzip");
    TempFolder folder;
    auto inputs = mixedInputs(folder);
    // The same path a second time makes three names that are equal but for case. The counter goes
    // before the extension and each name keeps its own case: "a.txt", "A (2).TXT", "a (3).txt".
    inputs.push_back(folder / "one" / "a.txt");
    ASSERT_EQ(runFailure(inputs, folder / "out" / "out.zip", folder / "work"), "");
    auto listed = runShell("unzip -Z1 " + q(folder / "out" / "out.zip") + " | LC_ALL=C sort");
    EXPECT_EQ(listed.out, "A (2).TXT\na (3).txt\na.txt\ndocs/\ndocs/in/\ndocs/in/y.txt\ndocs/x.txt\n");
    // Reads the renamed entry, to show that it holds the second file's contents and not a copy of
    // the first.
    auto upper = runShell("unzip -p " + q(folder / "out" / "out.zip") + " 'A (2).TXT'");
    EXPECT_EQ(upper.out, "upper");
}

// The same through the job queue, which names the result and runs the batch.
TEST(DocArchiveBatchEngine, RunsAsAJob) {
    KEST_REQUIRE_PROGRAM("unzip");
    TempFolder folder;
    const auto inputs = mixedInputs(folder);
    auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
    for (const auto& engine : DocEngines::batch()) registry->register_(engine);
    // The queue gets a cache folder inside the test's own folder, and its registry holds only the
    // batch engines.
    auto queue = JobQueue::create(registry, FormatRegistry::shared(), JobQueue::Configuration(folder / "cache"));
    JobRequest request;
    request.preset.batch = BatchKind::archive;
    request.preset.target = FormatID("zip");
    request.files = inputs;
    // Waits for the job to end, so the state and outputs read below are final.
    const auto snapshot = *queue->waitForEnd(queue->submit(request));
    EXPECT_EQ(snapshot.state, JobState::completed) << snapshot.message.value_or("");
    ASSERT_EQ(snapshot.sharedOutputs.size(), 1u);
    auto listed = runShell("unzip -Z1 " + q(snapshot.sharedOutputs[0]) + " | LC_ALL=C sort");
    EXPECT_EQ(listed.out, "A (2).TXT\na.txt\ndocs/\ndocs/in/\ndocs/in/y.txt\ndocs/x.txt\n");
}

// The output's extension picks the kind; each result passes its own reader.
TEST(DocArchiveBatchEngine, ExtensionChoosesTheKind) {
    struct Case {
        const char* output;
        const char* program;
        std::string check;    // RESULT is the output
        std::string expected; // a part of the check's output
    };
    // The first two rows differ only in the case of the file name, which must not change the kind.
    // The disk image row compares a whole sorted listing in one piece, so an extra or missing
    // entry within it would break the match.
    const Case cases[] = {
        {"backup.tar.gz", "tar", "gzip -t RESULT && tar -tzf RESULT | LC_ALL=C sort", "A (2).TXT\na.txt\ndocs/"},
        {"BACKUP.TAR.GZ", "tar", "gzip -t RESULT && tar -tzf RESULT | LC_ALL=C sort", "A (2).TXT\na.txt\ndocs/"},
        {"out.txz", "xz", "xz -t RESULT && tar -tJf RESULT | LC_ALL=C sort", "A (2).TXT\na.txt\ndocs/"},
        {"out.7z", "7z", "7z t RESULT >/dev/null && 7z l -ba RESULT", "docs/in/y.txt"},
        {"out.iso", "isoinfo", "isoinfo -d -i RESULT | grep 'Volume id' && isoinfo -J -f -i RESULT | LC_ALL=C sort",
         "Volume id: ISOSTAGE\n/A (2).TXT\n/a.txt\n/docs\n/docs/in\n/docs/in/y.txt\n/docs/x.txt\n"},
    };
    for (const auto& c : cases) {
        if (!KestTest::findProgram(c.program)) {
            ADD_FAILURE() << "needs the program " << c.program << " for " << c.output;
            // A missing program fails the test but does not hide the results of the other rows.
            continue;
        }
        TempFolder folder;
        const fs::path out = folder / "out" / c.output;
        ASSERT_EQ(runFailure(mixedInputs(folder), out, folder / "work"), "") << c.output;
        std::string check = c.check;
        // Replaces every RESULT, since the checks name the output more than once.
        for (std::size_t at; (at = check.find("RESULT")) != std::string::npos;) check.replace(at, 6, q(out));
        auto checked = runShell(check + " 2>&1");
        EXPECT_EQ(checked.status, 0) << c.output << ": " << checked.out;
        EXPECT_NE(checked.out.find(c.expected), std::string::npos) << c.output << ": " << checked.out;
    }
}

// Covers refusals for no input, for extensions that are not offered, for places that clash with
// the inputs and for a password outside ZIP.
TEST(DocArchiveBatchEngine, RefusalsWriteNothing) {
    TempFolder folder;
    auto inputs = mixedInputs(folder);
    PresetOptions withPassword;
    withPassword.archive = ArchiveOptions{};
    withPassword.archive->password = "pw";
    struct Case {
        std::vector<fs::path> inputs;
        fs::path output;
        PresetOptions options;
        const char* message;
    };
    // The fourth row saves inside the docs folder being packed. The fifth names an input file as
    // the output, which would overwrite the source, and gets the same message.
    const Case cases[] = {
        {{}, folder / "o" / "out.zip", {}, "압축할 파일을 선택하세요."},
        {inputs, folder / "o" / "out.gz", {}, "지원하지 않는 압축 형식이에요: gz"},
        {inputs, folder / "o" / "out.pdf", {}, "지원하지 않는 압축 형식이에요: pdf"},
        {inputs, folder / "docs" / "in" / "out.zip", {}, "압축할 폴더 밖에 저장하세요."},
        {inputs, folder / "one" / "a.txt", {}, "압축할 폴더 밖에 저장하세요."},
        {inputs, folder / "o" / "out.7z", withPassword, "암호는 ZIP 형식에서만 지원해요."},
    };
    for (const auto& c : cases) {
        // Taken before the run, so files that belong in the folder, such as a.txt beside itself,
        // do not count as leftovers.
        const auto before = fileNames(c.output.parent_path());
        EXPECT_EQ(runFailure(c.inputs, c.output, folder / "work", c.options), c.message) << c.output;
        EXPECT_EQ(fileNames(c.output.parent_path()), before) << c.output;
    }
    // The lists of names could not show that a.txt had been overwritten; its contents do.
    EXPECT_EQ(readText(folder / "one" / "a.txt"), "lower");
}

// Links are passed over, so only links make an archive with no entries.
TEST(DocArchiveBatchEngine, LinksAloneGiveAnEmptyArchive) {
    KEST_REQUIRE_PROGRAM("unzip");
    TempFolder folder;
    folder.write("real.txt", "r");
    fs::create_symlink(folder / "real.txt", folder / "link.txt");
    // This link leads to the folder that holds it, so following it would bring in real.txt and the
    // link itself again.
    fs::create_directory_symlink(folder.path(), folder / "link-dir");
    ASSERT_EQ(runFailure({folder / "link.txt", folder / "link-dir"}, folder / "out" / "out.zip", folder / "work"), "");
    auto listed = runShell("unzip -Z1 " + q(folder / "out" / "out.zip") + " 2>&1");
    // Both file names contain "txt", so one search covers them. The error output is joined in
    // because unzip complains about an empty archive.
    EXPECT_EQ(listed.out.find("txt"), std::string::npos) << listed.out;
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "out.zip"));
}

// Through the program: the ZIP preset packs the files of one command.
TEST(DocArchiveBatchEngine, PresetPacksTheCommandsFiles) {
    KEST_REQUIRE_PROGRAM("unzip");
    KestTest::IsolatedHome home;
    TempFolder folder;
    folder.write("a.txt", "alpha");
    // Not a valid PDF, which is no obstacle: packing does not need to understand the contents.
    folder.write("b.pdf", "%PDF-1.4 not really\n");
    auto result = KestTest::runProgram({"convert", (folder / "a.txt").string(), (folder / "b.pdf").string(), "--preset",
                                        "arc-zip-all", "-o", (folder / "out").string()});
    EXPECT_EQ(result.exit, 0) << result.err;
    auto made = fileNames(folder / "out");
    // Two inputs must give one result. Its name is then read from the folder instead of being
    // fixed here.
    ASSERT_EQ(made.size(), 1u);
    auto listed = runShell("unzip -Z1 " + q(folder / "out" / made[0]) + " | LC_ALL=C sort");
    EXPECT_EQ(listed.out, "a.txt\nb.pdf\n");
}
