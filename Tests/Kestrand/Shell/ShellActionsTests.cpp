// test-label: shell-actions
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Kernel/Watch/WatchRequest.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Shell/ShellActions.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
namespace ShellActions = Kestrand::ShellActions;

namespace {

// What the actions asked of the application.
struct Seen {
    std::vector<std::pair<std::string, ShellActions::Files>> runs;
    std::vector<JobRequest> submitted;
    std::vector<ShellActions::Completion> completions;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> failures;
};

ShellActions::Parts partsFor(Seen& seen, Library library, std::vector<std::optional<std::string>> answers = {}) {
    ShellActions::Parts parts;
    parts.library = [library] { return library; };
    parts.run = [&seen](const std::string& id, const ShellActions::Files& files) { seen.runs.emplace_back(id, files); };
    parts.submit = [&seen](JobRequest request, ShellActions::Completion completion) {
        seen.submitted.push_back(std::move(request));
        seen.completions.push_back(std::move(completion));
    };
    parts.askPassword = [&seen, answers](const std::string& what) -> std::optional<std::string> {
        const std::size_t k = seen.asked.size();
        seen.asked.push_back(what);
        return k < answers.size() ? answers[k] : std::nullopt;
    };
    parts.showFailure = [&seen](const std::string& source, const std::string& message) {
        seen.failures.emplace_back(source, message);
    };
    return parts;
}

Library standardLibrary(const KestTest::TempFolder& folder) { return LibraryStore(folder / "library.json").library(); }

} // namespace

TEST(ShellActionsRetry, RunsTheRightFilesAndAsksForTheLostPasswords) {
    L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    const Library library = standardLibrary(folder);
    ASSERT_FALSE(library.presets.empty());
    const Preset& preset = library.presets.front();

    const std::vector<std::string> inputs{"/in/a.pdf", "/in/b.pdf", "/in/c.pdf"};
    const ShellActions::Files all{"/in/a.pdf", "/in/b.pdf", "/in/c.pdf"};
    const ShellActions::Files failedOnly{"/in/b.pdf"};
    using Answers = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        bool settings;
        bool batch;
        bool failures;
        bool pdf, archive;
        Answers answers;
        // Expected: a run by id, a submitted request, or nothing.
        enum { run, submit, nothing } result;
        ShellActions::Files files;
        std::vector<std::string> asked;
        std::optional<std::string> pdfPassword, archivePassword;
    };
    const Case cases[] = {
        {"no settings, failures", false, false, true, false, false, {}, Case::run, failedOnly, {}},
        {"no settings, no failures", false, false, false, false, false, {}, Case::run, all, {}},
        {"per-file, failures", true, false, true, false, false, {}, Case::submit, failedOnly, {}},
        {"per-file, no failures", true, false, false, false, false, {}, Case::submit, all, {}},
        {"batch, failures", true, true, true, false, false, {}, Case::submit, all, {}},
        {"pdf password given", true, false, true, true, false, {"s3cret"}, Case::submit, failedOnly, {"PDF"},
         "s3cret"},
        {"pdf password declined", true, false, true, true, false, {std::nullopt}, Case::nothing, {}, {"PDF"}},
        {"pdf password empty", true, false, true, true, false, {""}, Case::nothing, {}, {"PDF"}},
        {"archive password given", true, false, false, false, true, {"zip!"}, Case::submit, all, {"archive"},
         std::nullopt, "zip!"},
        {"archive password declined", true, false, false, false, true, {std::nullopt}, Case::nothing, {},
         {"archive"}},
        {"both, pdf declined stops at once", true, false, false, true, true, {std::nullopt, "zip!"}, Case::nothing,
         {}, {"PDF"}},
        {"both given", true, true, true, true, true, {"p", "z"}, Case::submit, all, {"PDF", "archive"}, "p", "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryEntry entry;
        entry.id = makeUUID();
        entry.title = "Job title";
        entry.presetID = preset.id;
        entry.presetName = preset.name;
        entry.inputs = inputs;
        if (c.failures) entry.failures = {{"/in/b.pdf", "broken"}, {"", "the job failed"}};
        if (c.settings) {
            RetrySettings settings;
            settings.preset = preset;
            settings.preset.batch = c.batch ? std::optional(BatchKind::mergePDF) : std::nullopt;
            if (c.pdf) settings.preset.options.pdf.emplace().needsPassword = true;
            if (c.archive) settings.preset.options.archive.emplace().needsPassword = true;
            settings.needsPDFPassword = c.pdf;
            settings.needsArchivePassword = c.archive;
            entry.retrySettings = settings;
        }
        Seen seen;
        ShellActions::retry(entry, partsFor(seen, library, c.answers));
        EXPECT_EQ(seen.asked, c.asked);
        EXPECT_TRUE(seen.failures.empty());
        EXPECT_EQ(seen.runs.size(), c.result == Case::run ? 1u : 0u);
        ASSERT_EQ(seen.submitted.size(), c.result == Case::submit ? 1u : 0u);
        if (c.result == Case::run) {
            EXPECT_EQ(seen.runs[0].first, preset.id);
            EXPECT_EQ(seen.runs[0].second, c.files);
        }
        if (c.result == Case::submit) {
            const JobRequest& request = seen.submitted[0];
            EXPECT_EQ(request.files, c.files);
            EXPECT_EQ(request.title, "Job title");
            if (c.pdf) EXPECT_EQ(request.preset.options.pdf->password, c.pdfPassword);
            if (c.archive) EXPECT_EQ(request.preset.options.archive->password, c.archivePassword);
            EXPECT_FALSE(seen.completions[0]) << "a retry waits for nothing";
        }
    }
}

TEST(ShellActionsRetry, AnEntryWhosePresetWasDeletedShowsWhyAndRunsNothing) {
    KestTest::TempFolder folder;
    const Library library = standardLibrary(folder);
    HistoryEntry entry;
    entry.id = makeUUID();
    entry.title = "사진 모음";
    entry.presetID = "gone";
    entry.presetName = "내 프리셋";
    entry.inputs = {"/in/a.png"};
    const struct {
        const char* language;
        std::string message;
    } cases[] = {{"ko", "'내 프리셋' 프리셋이 지워져서 다시 할 수 없어요."},
                 {"en", "The preset '내 프리셋' was deleted, so this cannot be run again."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        L10n::setLanguage(c.language);
        Seen seen;
        ShellActions::retry(entry, partsFor(seen, library));
        EXPECT_TRUE(seen.runs.empty());
        EXPECT_TRUE(seen.submitted.empty());
        ASSERT_EQ(seen.failures.size(), 1u);
        EXPECT_EQ(seen.failures[0], std::pair(std::string("사진 모음"), c.message));
    }
    L10n::setLanguage("ko");
}

namespace {

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A rule on `root` stored in the library, with the first preset it can run.
std::pair<Library, WatchRule> watchedLibrary(const KestTest::TempFolder& folder, const fs::path& root) {
    Library library = standardLibrary(folder);
    WatchRule rule;
    rule.id = makeUUID();
    rule.folder = root.string();
    rule.after = WatchAfter::moveToOriginals;
    for (const auto& preset : library.presets) {
        rule.presetID = preset.id;
        library.watchRules = {rule};
        try {
            if (watchRequest(rule, {root / "probe.png"}, library)) return {library, rule};
        } catch (const WorkError&) {
        }
    }
    ADD_FAILURE() << "no preset of the standard library converts";
    return {library, rule};
}

JobSnapshot finished(const JobRequest& request, const std::vector<FileState>& states) {
    JobSnapshot job;
    job.state = JobState::completed;
    for (std::size_t k = 0; k < request.files.size(); ++k) {
        FileSnapshot file;
        file.id = static_cast<int>(k);
        file.input = request.files[k];
        file.state = states[k];
        if (states[k] == FileState::done) file.outputs = {request.files[k].parent_path() / "converted" / "x.jpg"};
        job.files.push_back(file);
    }
    return job;
}

} // namespace

TEST(ShellActionsWatch, OnlyOriginalsLeftAloneDuringTheJobAreMovedAway) {
    KestTest::TempFolder folder;
    const fs::path root = folder / "watched";
    fs::create_directories(root);
    auto [library, rule] = watchedLibrary(folder, root);

    const std::vector<std::string> names{"kept.png", "edited.png", "replaced.png", "gone.png", "failed.png"};
    ShellActions::Files files;
    for (const auto& name : names) {
        files.push_back(root / name);
        writeFile(files.back(), "picture " + name);
    }
    Seen seen;
    ShellActions::runWatch(rule, files, partsFor(seen, library));
    ASSERT_EQ(seen.submitted.size(), 1u);
    ASSERT_TRUE(seen.completions[0]);

    // While the job runs: one file grows, one is replaced by another of the same size, one goes.
    writeFile(root / "edited.png", "picture edited.png, longer now");
    fs::last_write_time(root / "replaced.png", fs::last_write_time(root / "replaced.png") - std::chrono::hours(1));
    fs::remove(root / "gone.png");

    seen.completions[0](finished(seen.submitted[0], {FileState::done, FileState::done, FileState::done,
                                                      FileState::done, FileState::failed}));
    EXPECT_TRUE(seen.failures.empty());
    EXPECT_EQ(KestTest::fileNames(rule.originalsDirectory()), std::vector<std::string>{"kept.png"});
    EXPECT_EQ(KestTest::fileNames(root),
              (std::vector<std::string>{"edited.png", "failed.png", "originals", "replaced.png"}));
}

TEST(ShellActionsWatch, NothingMovesWithoutTheRuleOrWithoutOutputs) {
    KestTest::TempFolder folder;
    const fs::path root = folder / "watched";
    fs::create_directories(root);
    auto [library, rule] = watchedLibrary(folder, root);
    const fs::path file = root / "a.png";
    writeFile(file, "picture");
    struct Case {
        const char* name;
        WatchAfter after;
        FileState state;
    };
    for (const Case& c : {Case{"keep", WatchAfter::keep, FileState::done},
                          Case{"no outputs", WatchAfter::moveToOriginals, FileState::skipped}}) {
        SCOPED_TRACE(c.name);
        rule.after = c.after;
        library.watchRules = {rule};
        Seen seen;
        ShellActions::runWatch(rule, {file}, partsFor(seen, library));
        ASSERT_EQ(seen.completions.size(), 1u);
        seen.completions[0](finished(seen.submitted[0], {c.state}));
        EXPECT_TRUE(fs::exists(file));
    }
}

TEST(ShellActionsWatch, ARuleWithoutItsPresetShowsACardNamedAfterTheFolder) {
    L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    const fs::path root = folder / "Inbox";
    fs::create_directories(root);
    auto [library, rule] = watchedLibrary(folder, root);
    rule.presetID = "deleted";
    library.watchRules = {rule};
    Seen seen;
    ShellActions::runWatch(rule, {root / "a.png"}, partsFor(seen, library));
    EXPECT_TRUE(seen.submitted.empty());
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].first, "Inbox");
    EXPECT_FALSE(seen.failures[0].second.empty());

    Seen disabled;
    rule.enabled = false;
    library.watchRules = {rule};
    ShellActions::runWatch(rule, {root / "a.png"}, partsFor(disabled, library));
    EXPECT_TRUE(disabled.submitted.empty());
    EXPECT_TRUE(disabled.failures.empty()) << "a disabled rule does nothing";
}
