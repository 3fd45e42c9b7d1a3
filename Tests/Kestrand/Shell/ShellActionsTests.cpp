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
    // Preset id and files of every run asked for by id, the path taken when an entry has no
    // settings of its own.
    std::vector<std::pair<std::string, ShellActions::Files>> runs;
    std::vector<JobRequest> submitted;
    // Filled together with submitted, so the completion at an index belongs to the request at the
    // same index. The watch tests call it themselves to play the end of the job.
    std::vector<ShellActions::Completion> completions;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> failures;
};

// Builds parts that record instead of act. The library is copied into the closure, while `seen` is
// held by reference and must outlive the parts. Handlers that a single test needs, such as
// addHistory or showPreset, are not set here; that test adds its own.
ShellActions::Parts partsFor(Seen& seen, Library library, std::vector<std::optional<std::string>> answers = {}) {
    ShellActions::Parts parts;
    parts.library = [library] { return library; };
    parts.run = [&seen](const std::string& id, const ShellActions::Files& files) { seen.runs.emplace_back(id, files); };
    parts.submit = [&seen](JobRequest request, ShellActions::Completion completion) {
        seen.submitted.push_back(std::move(request));
        seen.completions.push_back(std::move(completion));
    };
    parts.askPassword = [&seen, answers](const std::string& what) -> std::optional<std::string> {
        // Taken before the push, so the first question has index 0. With answers {"p", "z"} the
        // PDF question gets "p" and the archive question "z"; a question beyond the list counts as
        // declined.
        const std::size_t k = seen.asked.size();
        seen.asked.push_back(what);
        return k < answers.size() ? answers[k] : std::nullopt;
    };
    parts.showFailure = [&seen](const std::string& source, const std::string& message) {
        seen.failures.emplace_back(source, message);
    };
    return parts;
}

// The store sits in the test's own folder, so no library outside it is read or changed.
Library standardLibrary(const KestTest::TempFolder& folder) { return LibraryStore(folder / "library.json").library(); }

} // namespace

// Runs retry once per row against a fresh Seen and checks both what happened and what did not: a
// row that expects a run must submit nothing, and the other way round.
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
    // One history entry and its expected outcome. The flags decide how the entry is built: whether
    // it kept its settings, whether those are a batch, whether files failed and which passwords
    // are needed.
    struct Case {
        const char* name;
        bool settings;
        bool batch;
        bool failures;
        bool pdf, archive;
        Answers answers;
        // Expected: a run by id, a submitted request, or nothing.
        enum { run, submit, nothing } result;
        // Files the run or request must carry; left empty where nothing may start.
        ShellActions::Files files;
        std::vector<std::string> asked;
        // Expected in the submitted preset. They are compared only in rows whose pdf or archive
        // flag is set.
        std::optional<std::string> pdfPassword, archivePassword;
    };
    // The rows spell out the rules. Without settings the preset runs by its id, with settings a
    // request is submitted. Failures narrow a per-file job to the failed file, here b.pdf, but a
    // batch needs all three inputs again, since a merge of one file would be a different result.
    // An empty password counts as declined, and one declined question stops the whole retry, so
    // the archive question is not asked after a declined PDF one.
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
        // The second failure names no file, as when the job itself failed. It must not turn into
        // an empty path among the files to run, so the expected list holds b.pdf alone.
        if (c.failures) entry.failures = {{"/in/b.pdf", "broken"}, {"", "the job failed"}};
        if (c.settings) {
            RetrySettings settings;
            settings.preset = preset;
            // Set in both cases, so the row decides and not whatever the first standard preset
            // happens to carry.
            settings.preset.batch = c.batch ? std::optional(BatchKind::mergePDF) : std::nullopt;
            // The settings say that a password is needed but do not hold one; the retry has to ask
            // and fill it in.
            if (c.pdf) settings.preset.options.pdf.emplace().needsPassword = true;
            if (c.archive) settings.preset.options.archive.emplace().needsPassword = true;
            settings.needsPDFPassword = c.pdf;
            settings.needsArchivePassword = c.archive;
            entry.retrySettings = settings;
        }
        Seen seen;
        ShellActions::retry(entry, partsFor(seen, library, c.answers));
        // Compares the order too: the PDF question comes before the archive question.
        EXPECT_EQ(seen.asked, c.asked);
        EXPECT_TRUE(seen.failures.empty());
        EXPECT_EQ(seen.runs.size(), c.result == Case::run ? 1u : 0u);
        // Stops the test on a mismatch, because the checks below index into submitted and
        // completions.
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
            // An empty std::function tests false.
            EXPECT_FALSE(seen.completions[0]) << "a retry waits for nothing";
        }
    }
}

// The entry has no retry settings and its preset id is not in the library, so there is nothing
// left to run. The message can still name the preset because the entry kept presetName, and that
// name stays as the user wrote it in either language.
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
        // The first half is the entry's title, which tells the user which job the message is
        // about.
        EXPECT_EQ(seen.failures[0], std::pair(std::string("사진 모음"), c.message));
    }
    // The language outlives the loop, so it is put back for the tests that run after this one.
    L10n::setLanguage("ko");
}

namespace {

// The temporary stream is closed at the end of the statement, so the bytes and the modification
// time are settled when this returns.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A rule on `root` stored in the library, with the first preset it can run.
std::pair<Library, WatchRule> watchedLibrary(const KestTest::TempFolder& folder, const fs::path& root) {
    // Tries the presets in order until watchRequest accepts a PNG in `root`. The rule is stored in
    // the library again for every try, so the rule passed in and the library's copy agree. If none
    // fits, the failure is recorded and the last rule tried is returned, so the caller still runs
    // on.
    Library library = standardLibrary(folder);
    WatchRule rule;
    rule.id = makeUUID();
    rule.folder = root.string();
    rule.after = WatchAfter::moveToOriginals;
    for (const auto& preset : library.presets) {
        rule.presetID = preset.id;
        library.watchRules = {rule};
        try {
            // A preset that does not fit shows itself in two ways, by an empty result or by a
            // WorkError; both lead on to the next one.
            if (watchRequest(rule, {root / "probe.png"}, library)) return {library, rule};
        } catch (const WorkError&) {
        }
    }
    ADD_FAILURE() << "no preset of the standard library converts";
    return {library, rule};
}

// Builds the snapshot a completed job would hand to its completion. States are matched to the
// request's files by position, so there must be at least one state per file. The job counts as
// completed even when some of its files failed.
JobSnapshot finished(const JobRequest& request, const std::vector<FileState>& states) {
    JobSnapshot job;
    job.state = JobState::completed;
    for (std::size_t k = 0; k < request.files.size(); ++k) {
        FileSnapshot file;
        file.id = static_cast<int>(k);
        file.input = request.files[k];
        file.state = states[k];
        // Files that are done name an output; the rest have none. The path is made up and nothing
        // is written there, so no "converted" folder appears in the listings checked later.
        if (states[k] == FileState::done) file.outputs = {request.files[k].parent_path() / "converted" / "x.jpg"};
        job.files.push_back(file);
    }
    return job;
}

} // namespace

// The originals exist before runWatch, change between it and the completion, and are judged when
// the completion is called by hand. That order matters: a change made before runWatch would not be
// a change during the job.
TEST(ShellActionsWatch, OnlyOriginalsLeftAloneDuringTheJobAreMovedAway) {
    KestTest::TempFolder folder;
    const fs::path root = folder / "watched";
    fs::create_directories(root);
    auto [library, rule] = watchedLibrary(folder, root);

    const std::vector<std::string> names{"kept.png", "edited.png", "replaced.png", "gone.png", "failed.png"};
    ShellActions::Files files;
    for (const auto& name : names) {
        files.push_back(root / name);
        // The name is part of the contents, so the files differ from one another.
        writeFile(files.back(), "picture " + name);
    }
    Seen seen;
    ShellActions::runWatch(rule, files, partsFor(seen, library));
    ASSERT_EQ(seen.submitted.size(), 1u);
    ASSERT_TRUE(seen.completions[0]);

    // While the job runs: one file grows, one is replaced by another of the same size, one goes.
    writeFile(root / "edited.png", "picture edited.png, longer now");
    // Stands in for the replacement by changing nothing but the modification time. The size stays
    // the same, so a check on size alone would miss it and move the file away.
    fs::last_write_time(root / "replaced.png", fs::last_write_time(root / "replaced.png") - std::chrono::hours(1));
    fs::remove(root / "gone.png");

    // The states follow the order of `names`: the first four are done, including gone.png, whose
    // original no longer exists, and failed.png is not. The missing file must not raise a failure
    // card.
    seen.completions[0](finished(seen.submitted[0], {FileState::done, FileState::done, FileState::done,
                                                      FileState::done, FileState::failed}));
    EXPECT_TRUE(seen.failures.empty());
    // Of the four files reported done, kept.png alone was left untouched, so it is the one that
    // moves. The originals folder itself shows up in the listing of the watched folder below.
    EXPECT_EQ(KestTest::fileNames(rule.originalsDirectory()), std::vector<std::string>{"kept.png"});
    EXPECT_EQ(KestTest::fileNames(root),
              (std::vector<std::string>{"edited.png", "failed.png", "originals", "replaced.png"}));
}

// Changes one condition at a time: the first row has an output but a rule that keeps originals,
// the second a rule that moves them but a skipped file without outputs. The input has to stay in
// both.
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
        // The library's copy is updated along with the rule passed to runWatch, so the two cannot
        // disagree about what happens afterwards.
        library.watchRules = {rule};
        Seen seen;
        ShellActions::runWatch(rule, {file}, partsFor(seen, library));
        ASSERT_EQ(seen.completions.size(), 1u);
        seen.completions[0](finished(seen.submitted[0], {c.state}));
        EXPECT_TRUE(fs::exists(file));
    }
}

// A watch rule has no job title to show, so the card takes the last part of the watched path, here
// "Inbox".
TEST(ShellActionsWatch, ARuleWithoutItsPresetShowsACardNamedAfterTheFolder) {
    L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    const fs::path root = folder / "Inbox";
    fs::create_directories(root);
    auto [library, rule] = watchedLibrary(folder, root);
    // No preset in the library has this id, which leaves the rule pointing at nothing.
    rule.presetID = "deleted";
    library.watchRules = {rule};
    Seen seen;
    ShellActions::runWatch(rule, {root / "a.png"}, partsFor(seen, library));
    EXPECT_TRUE(seen.submitted.empty());
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].first, "Inbox");
    EXPECT_FALSE(seen.failures[0].second.empty());

    // The disabled rule still lacks its preset, so an empty failure list shows that being disabled
    // counts before the missing preset does.
    Seen disabled;
    rule.enabled = false;
    library.watchRules = {rule};
    ShellActions::runWatch(rule, {root / "a.png"}, partsFor(disabled, library));
    EXPECT_TRUE(disabled.submitted.empty());
    EXPECT_TRUE(disabled.failures.empty()) << "a disabled rule does nothing";
}

// Passes every kind of tool result through toolFinished. Saved files may end in one history entry,
// options become one conversion, and ordered or cancelled results leave no trace in either list.
TEST(ShellActionsTools, SavedFilesGoIntoTheHistoryAndNewOptionsRunAsAConversion) {
    KestTest::TempFolder folder;
    const Library library = standardLibrary(folder);
    // Starts from a standard preset and turns it into a tool. The target is cleared because each
    // row sets its own.
    Preset tool = library.presets.front();
    tool.id = "tool-preset";
    tool.name = "사진 편집";
    tool.kind = PresetKind::tool;
    tool.tool = ToolKind::imageEdit;
    tool.target.reset();
    // Real files in the test's folder; their formats are told by the extension through formatOf
    // below, so the contents need not be pictures.
    const fs::path a = folder.write("a.heic", "a");
    const fs::path b = folder.write("b.png", "b");
    const fs::path made = folder.write("a-edited.png", "made");
    const fs::path made2 = folder.write("a-edited-2.png", "made again");

    PresetOptions chosen;
    // A setting of its own, so that the comparison with the submitted preset shows that the chosen
    // options arrived there.
    chosen.upscale = UpscaleOptions{std::nullopt, 2};
    struct Case {
        const char* name;
        std::optional<ToolKind> kind;
        // Target already set in the preset; when empty, the format comes from the files.
        std::optional<FormatID> target;
        ToolResult result;
        ShellActions::Files files;
        std::vector<fs::path> recorded; // outputs of the one history entry, or none
        std::optional<FormatID> submittedTarget; // of the one conversion, when one runs
        bool submits;
        std::optional<ShellActions::Files> submittedFiles = std::nullopt; // when not all of `files`
    };
    // An output that is also an input is not recorded: saving {a, made} from {a} records `made`
    // alone, and saving just {a} makes no entry. For options, the preset's target wins; without
    // one, the first file that runs decides, so b.png gives png although a.heic comes first in the
    // window. Files named by the options but not in the window are dropped: {made, a} leaves a.
    // Without any files the request is still submitted, with no target.
    const Case cases[] = {
        {"two new files", ToolKind::imageEdit, {}, ToolResults::Saved{{made, made2}}, {a}, {made, made2}, {}, false},
        {"saved over its input", ToolKind::imageEdit, {}, ToolResults::Saved{{a}}, {a}, {}, {}, false},
        {"one over, one new", ToolKind::imageEdit, {}, ToolResults::Saved{{a, made}}, {a}, {made}, {}, false},
        {"nothing saved", ToolKind::imageEdit, {}, ToolResults::Saved{{}}, {a}, {}, {}, false},
        {"rename records nothing", ToolKind::rename, {}, ToolResults::Saved{{made}}, {a}, {}, {}, false},
        {"options, the preset's target", ToolKind::imageEdit, FormatID("webp"), ToolResults::Options{chosen}, {a, b},
         {}, FormatID("webp"), true},
        {"options, the first file's format", ToolKind::imageEdit, {}, ToolResults::Options{chosen}, {a, b}, {},
         FormatID("heic"), true},
        {"options without files", ToolKind::imageEdit, {}, ToolResults::Options{chosen}, {}, {}, std::nullopt, true},
        {"options for one of the files, its format", ToolKind::clip, {}, ToolResults::Options{chosen, {{b}}}, {a, b},
         {}, FormatID("png"), true, ShellActions::Files{b}},
        {"options naming a file not in the window", ToolKind::clip, {}, ToolResults::Options{chosen, {{made, a}}},
         {a, b}, {}, FormatID("heic"), true, ShellActions::Files{a}},
        {"ordered", ToolKind::imageEdit, {}, ToolResults::Ordered{{a}, chosen}, {a}, {}, {}, false},
        {"cancelled", ToolKind::imageEdit, {}, ToolResults::Cancelled{}, {a}, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each row, so that kind and target do not carry over to the next.
        Preset preset = tool;
        preset.tool = c.kind;
        preset.target = c.target;
        Seen seen;
        std::vector<HistoryEntry> history;
        auto parts = partsFor(seen, library);
        parts.addHistory = [&history](HistoryEntry entry) { history.push_back(std::move(entry)); };
        // Drops the leading dot, so a.heic gives "heic". A path without an extension would make
        // substr throw, so the rows use files that have one.
        parts.formatOf = [](const fs::path& file) { return std::optional(FormatID(file.extension().string().substr(1))); };
        ShellActions::toolFinished(preset, c.files, c.result, parts);

        // Several outputs share one entry: two new files still give a history of one.
        ASSERT_EQ(history.size(), c.recorded.empty() ? 0u : 1u);
        if (!c.recorded.empty()) {
            const HistoryEntry& entry = history[0];
            EXPECT_TRUE(isUUID(entry.id));
            EXPECT_EQ(entry.title, "사진 편집");
            EXPECT_EQ(entry.presetID, "tool-preset");
            // The rows that record something all have a.heic as their single input.
            EXPECT_EQ(entry.inputs, std::vector<std::string>{a.string()});
            std::vector<fs::path> outputs;
            for (const auto& record : entry.outputs) outputs.push_back(record.url());
            EXPECT_EQ(outputs, c.recorded);
            EXPECT_EQ(entry.outcome, JobState::completed);
            EXPECT_TRUE(entry.failures.empty());
            EXPECT_FALSE(entry.retrySettings);
        }
        ASSERT_EQ(seen.submitted.size(), c.submits ? 1u : 0u);
        if (c.submits) {
            const JobRequest& request = seen.submitted[0];
            // Falls back to the window's files unless the row names a smaller set.
            EXPECT_EQ(request.files, c.submittedFiles.value_or(c.files));
            // The request must no longer be a tool, or it would lead back to a tool window instead
            // of a conversion. It keeps the preset's id all the same.
            EXPECT_EQ(request.preset.kind, PresetKind::convert);
            EXPECT_FALSE(request.preset.tool);
            EXPECT_EQ(request.preset.options, chosen);
            EXPECT_EQ(request.preset.target, c.submittedTarget);
            EXPECT_EQ(request.preset.id, "tool-preset");
            EXPECT_FALSE(request.title);
            EXPECT_FALSE(request.root);
        }
    }
}

// Needs two presets in the library, so that opening the source and opening the entry's own id can
// be told apart.
TEST(ShellActionsEditPreset, OpensTheEntrysOwnPresetWhileTheLibraryHasIt) {
    KestTest::TempFolder folder;
    const Library library = standardLibrary(folder);
    ASSERT_GE(library.presets.size(), 2u);
    const std::string first = library.presets[0].id, second = library.presets[1].id;
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> source;
        std::optional<std::string> shown; // the preset opened, none: false
    };
    // The source, when there is one, decides alone. In the third row `first` is still in the
    // library, yet nothing opens, because the preset the entry was made from is gone and the
    // entry's own id is no substitute.
    const Case cases[] = {
        {"own id", first, std::nullopt, first},
        // An entry made from a preset opens that preset, not its own id.
        {"made from another", first, second, second},
        {"made from a deleted one", first, std::string("no-such-preset"), std::nullopt},
        {"deleted", "no-such-preset", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ShellActions::Parts parts = partsFor(seen, library);
        // A list and not a single value, so a preset opened twice would fail the comparison as
        // well.
        std::vector<std::string> shown;
        parts.showPreset = [&shown](const Preset& preset) { shown.push_back(preset.id); };
        MenuKit::MenuSlice slice;
        slice.id = c.id;
        slice.sourcePresetID = c.source;
        // The return value has to agree with what was opened: true goes with one preset shown,
        // false with none.
        EXPECT_EQ(ShellActions::editPreset(slice, parts), c.shown.has_value());
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{*c.shown} : std::vector<std::string>{});
    }
}
