// test-label: cli
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/CLI/FakeCLIBackend.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

using namespace KestCore;
using KestTest::FakeBackend;
using KestTest::MemoryOutput;

namespace {

using Paths = std::vector<fs::path>;

// Runs the watch with one scripted action before each scan; the watch stops
// after the last action's scan.
int watchWith(const fs::path& folder, const CLIConvertOptions& options, const FakeBackend& backend,
              MemoryOutput& output, std::vector<std::function<void()>> actions, bool json = false) {
    // The token is shared with the watch, which stops once it is cancelled; `step` counts the
    // calls of the hook below.
    auto token = std::make_shared<CancelToken>();
    size_t step = 0;
    // Each call runs the next action and then counts it. With six actions the sixth call brings
    // `step` to 6 and cancels, so a test must list an idle action for every further scan it needs.
    // The bounds check keeps a call after the last action from reading past the list.
    CLIRunner::WatchControl control{token, [&] {
                                        if (step < actions.size()) actions[step]();
                                        if (++step >= actions.size()) token->cancel();
                                    }};
    return CLIRunner::watch(folder, CLITarget::format("png"), options, json, 2.0, backend, output, control);
}

// Append mode creates a missing file, so the first call on a name makes the file and later ones
// let it grow.
void append(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
}

} // namespace

TEST(CLIWatch, ConvertsNewFilesOnceTheySettle) {
    // The watching line is compared word for word below, so the language has to be fixed first.
    L10n::setLanguage("en");
    KestTest::TempFolder folder;
    folder.write("old.jpg", "old");
    const fs::path fresh = folder / "fresh.jpg", growing = folder / "growing.jpg";
    FakeBackend backend;
    MemoryOutput output;
    auto nothing = [] {};
    int status = watchWith(folder.path(), {}, backend, output,
                           {[&] {
                                fs::copy_file(KEST_SOURCE_DIR "/README.md", fresh);
                                append(growing, "a");
                            },
                            [&] {
                                append(growing, "b");
                                // old.jpg was there before the watch began, and even a change made
                                // during the watch does not bring it into a batch.
                                append(folder / "old.jpg", "changed");
                            },
                            [&] { append(growing, "c"); }, nothing, nothing, nothing});
    EXPECT_EQ(status, 0);
    // Each inner list is one convert call: the two files settle at different scans and so come as
    // two batches.
    EXPECT_EQ(backend.calls, (std::vector<Paths>{{fresh}, {growing}}));
    EXPECT_EQ(output.errLines,
              std::vector<std::string>{"Watching " + folder.path().string() + " (press Ctrl+C to stop)"});
    EXPECT_EQ(output.outLines, (std::vector<std::string>{fresh.string() + ".out", growing.string() + ".out"}));
}

// A result taken for input would show up as a second call. The input is tried at the second scan,
// its result would be noticed at the third and settle at the fourth, and the five actions leave
// room for that.
TEST(CLIWatch, DoesNotFeedOnItsOwnResults) {
    KestTest::TempFolder folder;
    FakeBackend backend;
    // Results go into the watched folder itself, as with --output equal to it.
    backend.answer = [](const Paths& files) {
        std::vector<CLIFileResult> results;
        for (const auto& file : files) {
            fs::path out = file.parent_path() / (file.stem().string() + "-converted.png");
            std::ofstream(out) << "png";
            results.push_back({file, {out}, std::nullopt});
        }
        return results;
    };
    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive);
        // One backend serves both rounds, so the calls of the first must not count in the second.
        backend.calls.clear();
        CLIConvertOptions options;
        options.output = folder.path();
        options.recursive = recursive;
        MemoryOutput output;
        // The second round needs a new name: a.heic and its result still lie in the folder when
        // that watch starts, and files present at the start are not converted.
        const fs::path input = folder / (recursive ? "b.heic" : "a.heic");
        auto nothing = [] {};
        watchWith(folder.path(), options, backend, output,
                  {[&] { std::ofstream(input) << "x"; }, nothing, nothing, nothing, nothing});
        EXPECT_EQ(backend.calls, std::vector<Paths>{{input}});
    }
}

// A throwing backend costs its batch but does not end the watch; the exit status tells afterwards
// what kind of failure there was.
TEST(CLIWatch, KeepsGoingAfterFailedBatches) {
    L10n::setLanguage("en");
    KestTest::TempFolder folder;
    FakeBackend backend;
    backend.answer = [](const Paths&) -> std::vector<CLIFileResult> {
        throw CLIBackendError::unknownTarget("web-jpg");
    };
    MemoryOutput output;
    auto nothing = [] {};
    // a.png fails at the second scan, and b.png, written after that, still gets its own try at the
    // fourth.
    int status = watchWith(
        folder.path(), {}, backend, output,
        {[&] { folder.write("a.png", "1"); }, nothing, [&] { folder.write("b.png", "1"); }, nothing, nothing}, true);
    EXPECT_EQ(status, 1);
    // Two calls also show that a.png, unchanged since it failed, is not tried again at later
    // scans.
    EXPECT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(std::count(output.errLines.begin(), output.errLines.end(),
                         R"({"event":"error","message":"Unsupported format or preset: web-jpg"})"),
              2);

    // A missing engine ends in status 3, where the unknown target above gave 1.
    backend.answer = [](const Paths&) -> std::vector<CLIFileResult> { throw CLIBackendError::engineMissing("ffmpeg"); };
    int missing = watchWith(folder.path(), {}, backend, output,
                            {[&] { folder.write("c.png", "1"); }, nothing, nothing, nothing, nothing});
    EXPECT_EQ(missing, 3);

    MemoryOutput none;
    // No control is passed here, so the call has to return by itself: a missing folder gives
    // status 2 before any watching starts.
    EXPECT_EQ(CLIRunner::watch(folder / "nope", CLITarget::format("png"), {}, false, 2, backend, none), 2);
    EXPECT_EQ(none.errLines, std::vector<std::string>{"Folder not found: " + (folder / "nope").string()});
}

TEST(CLIWatch, SummarisesEachBatchInJSON) {
    KestTest::TempFolder folder;
    FakeBackend backend;
    MemoryOutput output;
    auto nothing = [] {};
    // Four actions are just enough: a.png settles at the second scan and b.png at the fourth,
    // which is the last.
    watchWith(folder.path(), {}, backend, output,
              {[&] { folder.write("a.png", "1"); }, nothing, [&] { folder.write("b.png", "1"); }, nothing}, true);
    ASSERT_EQ(output.errLines.size(), 3u);
    // `rfind` with position 0 looks only at the start of the line, so npos means that it does not
    // begin with a brace.
    EXPECT_EQ(output.errLines[0].rfind("{", 0), std::string::npos); // the watching line stays plain text
    EXPECT_EQ(output.errLines[1], R"({"event":"summary","failed":0,"total":1})");
    // The total starts afresh with each batch: it is 1 again here, not 2.
    EXPECT_EQ(output.errLines[2], R"({"event":"summary","failed":0,"total":1})");
}
