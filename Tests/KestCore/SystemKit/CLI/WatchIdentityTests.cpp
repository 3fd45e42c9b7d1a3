// test-label: road
// The watch against its own results under other spellings of the folders, and
// files that change after their try.
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/CLI/FakeCLIBackend.hpp"
#include "KestCore/SystemKit/CLI/WatchTracker.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

using namespace KestCore;
using KestTest::FakeBackend;
using KestTest::MemoryOutput;

namespace {

using Paths = std::vector<fs::path>;
using Clock = std::chrono::system_clock;

// Runs the watch with one scripted action before each scan after the first.
int watchWith(const fs::path& folder, const CLIConvertOptions& options, const FakeBackend& backend,
              std::vector<std::function<void()>> actions) {
    // Shared with the watch, so that the hook below can end it.
    auto token = std::make_shared<CancelToken>();
    size_t step = 0;
    // The action runs before the count, and the last one also cancels, so the number of actions
    // sets how many scans follow the first. Idle actions at the end give a wrongly taken file time
    // to settle and show up.
    CLIRunner::WatchControl control{token, [&] {
                                        if (step < actions.size()) actions[step]();
                                        if (++step >= actions.size()) token->cancel();
                                    }};
    // Dropped on return: these tests look only at the backend's calls and the status.
    MemoryOutput output;
    return CLIRunner::watch(folder, CLITarget::format("png"), options, false, 2.0, backend, output, control);
}

// Answers each file with "<stem>-converted.png" written into `folder`.
std::function<std::vector<CLIFileResult>(const Paths&)> writingInto(const fs::path& folder) {
    // The folder is captured by value because the returned function outlives this call's argument.
    return [folder](const Paths& files) {
        std::vector<CLIFileResult> results;
        for (const auto& file : files) {
            fs::path out = folder / (file.stem().string() + "-converted.png");
            std::ofstream(out) << "png";
            // The result is reported in the spelling of `folder`, which may differ from the one
            // the watch uses for its inputs.
            results.push_back({file, {out}, std::nullopt});
        }
        return results;
    };
}

} // namespace

// The watch has to know its own results by the place they lie in, not by the text of their paths.
// In the first case it lists link/photo-converted.png while the backend reports
// real/photo-converted.png, and both are one file.
TEST(WatchIdentity, NeverTakesItsResultsUnderAnotherSpelling) {
    KestTest::TempFolder root;
    const fs::path real = root / "real";
    fs::create_directories(real / "out");
    fs::create_directory_symlink(real, root / "link");
    const fs::path link = root / "link";
    struct Case {
        const char* name;
        fs::path watched;
        fs::path output;  // as given to -o
        fs::path written; // where the results land, spelled as the backend spells them
        bool recursive;
        bool stray = false; // a file of someone else's lands in the output folder too
    };
    const std::vector<Case> cases = {
        {"output is the watched folder, through its link", link, real, real, false},
        {"the same, recursive", link, real, real, true},
        {"output below the watched folder, through the link", link, real / "out", real / "out", true, true},
        {"watched by its real path, output through the link", real, link / "out", link / "out", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one real folder, so the photo and results of the case before are
        // cleared; otherwise they would be there at the start and the new photo would not count as
        // new.
        for (const auto& entry : fs::directory_iterator(real))
            if (entry.is_regular_file()) fs::remove(entry.path());
        fs::remove_all(real / "out");
        fs::create_directory(real / "out");
        FakeBackend backend;
        backend.answer = writingInto(c.written);
        CLIConvertOptions options;
        options.output = c.output;
        options.recursive = c.recursive;
        auto nothing = [] {};
        // The photo is tried at the second scan after the first action. A result mistaken for
        // input would settle two scans later, at the fourth, well within the six.
        watchWith(c.watched, options, backend,
                  {[&] {
                       std::ofstream(real / "photo.heic") << "x";
                       // The stray file is no result of this watch, yet it must not be converted
                       // either: with a recursive watch, an output folder below the watched one is
                       // left out as a whole.
                       if (c.stray) std::ofstream(real / "out/stray.heic") << "x";
                   },
                   nothing, nothing, nothing, nothing, nothing});
        // The one call names the photo through the folder as it was given to the watch, so the
        // link stays in the path and is not resolved.
        EXPECT_EQ(backend.calls, std::vector<Paths>{{c.watched / "photo.heic"}});
    }
}

// Feeds listings straight to the tracker, with no disk or waiting, so that size, date and inode
// can each be set at will.
TEST(WatchIdentity, TriesAFileAgainOnceItChangedAndSettled) {
    WatchTracker tracker;
    auto entry = [](std::int64_t size, int second, std::uint64_t inode) {
        // Path and the first number of the last pair stay fixed; steps differ only in size, second
        // and inode.
        return WatchTracker::Entry{"/w/a.png", size, Clock::time_point(std::chrono::seconds(second)), {1, inode}};
    };
    struct Step {
        const char* what;
        std::vector<WatchTracker::Entry> listing;
        Paths ready;
    };
    // One tracker goes through all the steps, so their order matters: each listing is compared
    // with what the earlier ones left. A file is ready once two listings in a row agree, and then
    // not again until something differs. Size 10 becomes 30 and starts a new wait; later inode 7
    // becomes 8 with size 30 and second 2 unchanged, and that alone has to start another.
    const std::vector<Step> steps = {
        {"first scan primes", {}, {}},
        {"noticed", {entry(10, 1, 7)}, {}},
        {"settled: tried", {entry(10, 1, 7)}, {"/w/a.png"}},
        {"unchanged: not again", {entry(10, 1, 7)}, {}},
        {"the writer went on", {entry(30, 2, 7)}, {}},
        {"settled anew: tried once more", {entry(30, 2, 7)}, {"/w/a.png"}},
        {"replaced under its name, same size and date", {entry(30, 2, 8)}, {}},
        {"the new file settled", {entry(30, 2, 8)}, {"/w/a.png"}},
        {"and stays done", {entry(30, 2, 8)}, {}},
    };
    for (const auto& step : steps) EXPECT_EQ(tracker.scan(step.listing), step.ready) << step.what;
}

// The file holds 2 bytes when it settles at the second scan, and that try fails. The third action
// brings it to 6 bytes, so it settles anew at the fourth scan and is tried again. The last two
// scans would show a needless third try.
TEST(WatchIdentity, RetriesAFileThatFailedWhileItWasStillBeingWritten) {
    KestTest::TempFolder folder;
    const fs::path file = folder / "clip.heic";
    FakeBackend backend;
    // The first try meets a half-written file.
    backend.answer = [&](const Paths& files) {
        // Fewer than 4 bytes count as truncated: 2 bytes give an error, 6 give none.
        std::string error = fs::file_size(file) < 4 ? "truncated" : "";
        // Taking only the first file is enough, since this folder never holds more than one.
        return std::vector<CLIFileResult>{
            {files[0], {}, error.empty() ? std::nullopt : std::optional<std::string>(error)}};
    };
    auto nothing = [] {};
    int status = watchWith(folder.path(), {}, backend,
                           {[&] { std::ofstream(file) << "ab"; }, nothing,
                            [&] { std::ofstream(file, std::ios::app) << "cdef"; }, nothing, nothing, nothing});
    EXPECT_EQ(backend.calls, (std::vector<Paths>{{file}, {file}}));
    EXPECT_EQ(status, 1); // the failed first try still counts
}
