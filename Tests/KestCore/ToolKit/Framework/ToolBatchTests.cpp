// test-label: tool-frame
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "Support/TestSupport.hpp"
#include "Support/WorkGate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// The smallest editor on the shared batch: a read answers the file's stem.
class Probe : public ToolEditor<Probe> {
public:
    // The constructor is private, so a probe is built only here and starts out owned by a
    // shared_ptr; a test can then end its life with one reset while work is still waiting.
    static std::shared_ptr<Probe> make(std::shared_ptr<MainQueue> queue, Background background) {
        return std::shared_ptr<Probe>(new Probe(std::move(queue), std::move(background)));
    }
    // A file already asked for is refused by startLoad unless `again` is set, and then nothing is
    // queued. Otherwise the first lambda runs on the worker, and the second gets its answer back
    // together with the probe.
    void load(const fs::path& file, bool again = false) {
        if (!startLoad(file, again)) return;
        changed();
        read([file] { return file.stem().string(); }, std::string(), [](Probe& self, std::string stem) {
            self.shown.push_back(stem);
            // The stem "bad" stands in for a failed read, so a test gets the unreadable message
            // without a broken file. Only the path's stem is used, which is why the tests can load
            // paths that don't exist.
            self.landed(stem != "bad");
            self.changed();
        });
    }
    // Stems in the order their reads landed. A read that was overtaken leaves no entry, so the
    // tests compare the whole list.
    std::vector<std::string> shown;
    // An editor's own save: `write` runs on the worker for the probe's source.
    bool saveOwn(const std::shared_ptr<ToolContext>& context, Writes write, Saved done) {
        // The source is only a name here: `write` takes no path and makes up its own list of
        // results.
        return saveFile("/x/source.txt", context, std::move(write), {}, std::move(done));
    }

private:
    Probe(std::shared_ptr<MainQueue> queue, Background background) : ToolEditor(std::move(queue), std::move(background)) {}
};

// Copies the source beside itself as "name (2).ext"; a source that is gone fails the copy.
fs::path copyBeside(const fs::path& source) {
    const fs::path target = source.parent_path() / (source.stem().string() + " (2)" + source.extension().string());
    // With no copy options this throws when the target exists as well as when the source is
    // missing, so a case needs a folder without copies from the case before it.
    fs::copy_file(source, target);
    return target;
}

// Holds both halves of the threading still. Jobs wait in `gate` and landings wait in `queue`, so a
// test can look at the state between asking for a save and its end, and choose the order in which
// jobs run.
class ToolBatchTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }

    // Writes each file with its own name as content. The index is set as given, even past the last
    // file, which one test needs. The completion captures the fixture, so the context must not be
    // used after the test ends.
    std::shared_ptr<ToolContext> context(const std::vector<std::string>& names, int index = 0) {
        std::vector<fs::path> files;
        for (const auto& name : names) files.push_back(folder.write(name, name));
        auto made = std::make_shared<ToolContext>(ToolWindowKind::imageEdit, files);
        made->setIndex(index);
        made->completion = [this](const ToolResult& result) { results.push_back(result); };
        return made;
    }
    std::shared_ptr<Probe> probe() {
        // The work is parked instead of run, so a save or read stays unfinished until the test
        // runs the gate.
        return Probe::make(queue, [this](std::function<void()> work) { gate.waiting.push_back(std::move(work)); });
    }
    // Runs every waiting job and what it posts, until nothing is left.
    void settle() {
        // The outer loop is needed because a landing may start another job and a job may post
        // another landing; a single pass over each could leave work behind.
        while (!gate.waiting.empty() || queue->pending()) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
        }
    }
    // Names only, because the temporary folder is part of the full paths.
    std::vector<std::string> savedNames(const ToolContext& c) const {
        std::vector<std::string> out;
        for (const auto& file : c.saved) out.push_back(file.filename().string());
        return out;
    }

    KestTest::TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    KestTest::Gate gate;
    // One entry for each completion call, so the size shows both that a window finished and that
    // it did so once.
    std::vector<ToolResult> results;
};

TEST_F(ToolBatchTest, SavesMoveOnOrStayOnTheFileThatFailed) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int index;
        bool rest;
        std::set<std::string> gone; // removed before the save runs
        std::vector<std::string> saved;
        int indexAfter;
        bool finished;
        std::vector<std::string> errorHas; // empty: no error
    };
    // A single save advances the index, as from 0 to 1 in the first row. Saving the rest leaves it
    // where it began: from 1 of three files, b and c are saved and the index is still 1. A failure
    // in the rest doesn't stop the later files, but it holds back the completion.
    const std::vector<Case> cases = {
        {"a save moves on", {"a.txt", "b.txt", "c.txt"}, 0, false, {}, {"a (2).txt"}, 1, false, {}},
        {"a failed save stays on its file", {"a.txt", "b.txt", "c.txt"}, 1, false, {"b.txt"}, {}, 1, false,
         {"b.txt"}},
        {"the last file's save ends the window", {"a.txt", "b.txt"}, 1, false, {}, {"b (2).txt"}, 1, true, {}},
        {"the rest starts at the current file", {"a.txt", "b.txt", "c.txt"}, 1, true, {},
         {"b (2).txt", "c (2).txt"}, 1, true, {}},
        {"a failure in the rest saves the others and stays", {"a.txt", "b.txt", "c.txt"}, 0, true, {"b.txt"},
         {"a (2).txt", "c (2).txt"}, 0, false, {"b.txt: "}},
        {"the rest with every file failing names each", {"a.txt", "b.txt"}, 0, true, {"a.txt", "b.txt"}, {}, 0,
         false, {"a.txt: ", "\nb.txt: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        // The cases share one folder. A leftover "a (2).txt" would make the copy throw, or let the
        // existence check pass for a file this case never wrote.
        for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
        auto batch = context(c.files, c.index);
        auto editor = probe();
        // This only queues the job. The sources are removed afterwards, so the save is accepted
        // first and fails later, inside the worker.
        ASSERT_TRUE(c.rest ? editor->saveRest(batch, copyBeside) : editor->saveCurrent(batch, copyBeside));
        for (const auto& name : c.gone) fs::remove(folder / name);
        settle();
        EXPECT_FALSE(editor->saving());
        EXPECT_EQ(savedNames(*batch), c.saved);
        for (const auto& name : c.saved) EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(batch->index(), c.indexAfter);
        ASSERT_EQ(results.size(), c.finished ? 1u : 0u);
        if (c.finished) {
            // The result carries all that the context has saved, not just the last file.
            EXPECT_EQ(results.front(), ToolResult(ToolResults::Saved{batch->saved}));
        }
        if (c.errorHas.empty()) {
            EXPECT_EQ(editor->error(), std::nullopt);
        } else {
            ASSERT_TRUE(editor->error());
            // Only parts are compared, since the rest of the message comes from the filesystem and
            // differs between systems. The newline in the last row shows that failures are joined
            // one to a line.
            for (const auto& part : c.errorHas) EXPECT_NE(editor->error()->find(part), std::string::npos) << part;
        }
    }
}

TEST_F(ToolBatchTest, IsInertWhileSavingAndRefusesASecondSave) {
    auto batch = context({"a.txt", "b.txt"});
    auto editor = probe();
    int notices = 0;
    editor->subscribe([&] { ++notices; });
    editor->setError("old");
    ASSERT_TRUE(editor->saveCurrent(batch, copyBeside));
    EXPECT_TRUE(editor->saving());
    EXPECT_EQ(editor->error(), std::nullopt); // a new save clears the last one's message
    EXPECT_FALSE(editor->saveCurrent(batch, copyBeside));
    EXPECT_FALSE(editor->saveRest(batch, copyBeside));
    // The two refused calls queued nothing; the one job is the first save's.
    EXPECT_EQ(gate.waiting.size(), 1u);
    EXPECT_EQ(batch->index(), 0);
    // Counted after the refused calls, so a higher number later can come only from the save's
    // landing.
    const int before = notices;
    settle();
    EXPECT_FALSE(editor->saving());
    EXPECT_GT(notices, before);
    EXPECT_EQ(savedNames(*batch), std::vector<std::string>{"a (2).txt"});
    EXPECT_EQ(batch->index(), 1);
}

TEST_F(ToolBatchTest, NothingToSaveIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int index;
    };
    // Index 1 with a single file is one past the end, so no file is current and none remain.
    for (const Case& c : std::vector<Case>{{"an empty batch", {}, 0}, {"an index past the files", {"a.txt"}, 1}}) {
        SCOPED_TRACE(c.name);
        auto batch = context(c.files, c.index);
        auto editor = probe();
        EXPECT_TRUE(ToolBatch::rest(*batch).empty());
        EXPECT_FALSE(editor->saveCurrent(batch, copyBeside));
        EXPECT_FALSE(editor->saveRest(batch, copyBeside));
        EXPECT_FALSE(editor->saving());
        EXPECT_TRUE(gate.waiting.empty());
        EXPECT_TRUE(results.empty());
    }
    auto editor = probe();
    // A missing context is refused like an empty batch.
    EXPECT_FALSE(editor->saveCurrent(nullptr, copyBeside));
}

TEST_F(ToolBatchTest, AWorkerThatCannotStartFailsTheSaveWithItsMessage) {
    auto batch = context({"a.txt", "b.txt"});
    // The throw comes while the job is being handed over, so the save has already ended when
    // saveCurrent returns and no settle is needed. The call still answers true: the save was
    // accepted and then failed.
    auto editor = Probe::make(queue, [](std::function<void()>) { throw std::runtime_error("no thread"); });
    EXPECT_TRUE(editor->saveCurrent(batch, copyBeside));
    EXPECT_FALSE(editor->saving());
    EXPECT_EQ(editor->error(), std::optional<std::string>("no thread"));
    EXPECT_EQ(batch->index(), 0);
    EXPECT_TRUE(batch->saved.empty());
}

TEST_F(ToolBatchTest, AWriteThatThrowsAnythingElseFailsWithTheSaveMessage) {
    auto batch = context({"a.txt"});
    auto editor = probe();
    // An int has no message to show, so the editor falls back to a general text. The return type
    // must be spelled out, as a body that only throws would be deduced as void.
    editor->saveCurrent(batch, [](const fs::path&) -> fs::path { throw 7; });
    settle();
    EXPECT_EQ(editor->error(), std::optional<std::string>(L10n::t("tool.error.saveFailed")));
    EXPECT_TRUE(results.empty());
}

TEST_F(ToolBatchTest, ASaveOnARoadOfItsOwnRunsAndLandsThereWhileTheEditorsWorkerIsHeld) {
    struct Case {
        const char* name;
        bool rest;
        ToolBatch::Write write;
        std::vector<std::string> saved;
        int indexAfter;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"a save moves on", false, copyBeside, {"a (2).txt"}, 1, std::nullopt},
        {"the rest finishes", true, copyBeside, {"a (2).txt", "b (2).txt"}, 0, std::nullopt},
        {"a throw of no exception takes the road's text", false, [](const fs::path&) -> fs::path { throw 7; }, {}, 0,
         L10n::t("tool.error.unreadable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
        results.clear();
        auto batch = context({"a.txt", "b.txt"});
        auto editor = probe();
        auto lands = std::make_shared<ManualMainQueue>();
        KestTest::Gate saves;
        // A road brings its own landing queue, its own worker and the text key used when a throw
        // has no message. The worker refers to `saves`, so its jobs must be run before that gate
        // goes out of scope.
        const ToolBatch::Road road{lands, [&saves](std::function<void()> work) { saves.waiting.push_back(std::move(work)); },
                                   "tool.error.unreadable"};
        ASSERT_TRUE(c.rest ? editor->saveRest(batch, c.write, road) : editor->saveCurrent(batch, c.write, road));
        // The same draining as settle, but on the road alone. Calling settle here would also empty
        // the editor's own gate and queue and hide work that went there by mistake.
        while (!saves.waiting.empty() || lands->pending()) {
            while (!saves.waiting.empty()) saves.run(0);
            lands->runPending();
        }
        EXPECT_TRUE(gate.waiting.empty()) << "nothing went to the editor's own worker";
        EXPECT_FALSE(queue->pending()) << "nothing landed on the editor's own queue";
        EXPECT_FALSE(editor->saving());
        EXPECT_EQ(savedNames(*batch), c.saved);
        EXPECT_EQ(batch->index(), c.indexAfter);
        // Only the rest reaches the end of the batch; a single save of the first of two files
        // moves on or fails, and neither completes the window.
        EXPECT_EQ(results.size(), c.rest ? 1u : 0u);
        EXPECT_EQ(editor->error(), c.error);
    }
}

TEST_F(ToolBatchTest, ASaveLandingAfterTheEditorOrWindowIsGoneTouchesNothing) {
    {
        auto batch = context({"a.txt", "b.txt"});
        auto editor = probe();
        editor->saveCurrent(batch, copyBeside);
        // Drops the last reference while the job is still parked, so the save lands with no editor
        // to report to and the context must stay as it was.
        editor.reset();
        settle();
        EXPECT_TRUE(batch->saved.empty());
        EXPECT_EQ(batch->index(), 0);
    }
    auto editor = probe();
    {
        // Here the window goes first and the editor lives on. Its saving flag must still be
        // cleared, or it would refuse each later save.
        auto batch = context({"c.txt", "d.txt"});
        editor->saveCurrent(batch, copyBeside);
    }
    settle();
    EXPECT_FALSE(editor->saving());
    EXPECT_TRUE(results.empty());
}

TEST_F(ToolBatchTest, AnEditorsOwnSaveCountsWhatItWroteOrStaysAndAStopSaysNothing) {
    struct Case {
        const char* name;
        bool window;
        ToolBatch::Writes write;
        std::vector<std::string> saved; // in the context and in what `done` hears
        int indexAfter;
        std::optional<std::string> error;
    };
    // These files are never created: the paths the write returns are counted as they are, without
    // a look at the disk.
    const auto two = [] { return std::vector<fs::path>{"/out/a.pdf", "/out/a_2.pdf"}; };
    const std::vector<Case> cases = {
        {"every file written counts and the batch moves on", true, two, {"a.pdf", "a_2.pdf"}, 1, std::nullopt},
        {"without a window nothing moves", false, two, {"a.pdf", "a_2.pdf"}, 0, std::nullopt},
        {"a failure stays with its message", true,
         []() -> std::vector<fs::path> { throw std::runtime_error("The disk is full."); }, {}, 0, "The disk is full."},
        {"a stopped save stays without a word", true, []() -> std::vector<fs::path> { throw CancelledError(); }, {}, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto batch = context({"a.txt", "b.txt"});
        auto editor = probe();
        editor->setError("an earlier failure");
        // Empty until `done` is called, which tells a call with no files from no call at all. The
        // comparison with `saved` below therefore also requires that `done` is called, with an
        // empty list, after a failure or a stop.
        std::optional<std::vector<std::string>> heard;
        ASSERT_TRUE(editor->saveOwn(c.window ? batch : nullptr, c.write, [&heard](const std::vector<fs::path>& written) {
            heard.emplace();
            for (const auto& file : written) heard->push_back(file.filename().string());
        }));
        EXPECT_TRUE(editor->saving());
        EXPECT_EQ(editor->error(), std::nullopt);
        settle();
        EXPECT_FALSE(editor->saving());
        EXPECT_EQ(heard, c.saved);
        // Without a window the editor was given no context, so this batch must be untouched even
        // though files were written.
        EXPECT_EQ(savedNames(*batch), c.window ? c.saved : std::vector<std::string>{});
        EXPECT_EQ(batch->index(), c.indexAfter);
        EXPECT_EQ(editor->error(), c.error);
    }
}

TEST_F(ToolBatchTest, OnlyTheReadAskedForLastIsShown) {
    auto editor = probe();
    editor->load("/x/a.png");
    editor->load("/x/bad.png");
    editor->load("/x/bad.png"); // the file asked for already: no second read
    EXPECT_EQ(gate.waiting.size(), 2u);
    EXPECT_TRUE(editor->loading());
    // The later read finishes first, so "bad" lands before "a". The older answer arriving last
    // must not replace it.
    gate.run(1);
    gate.run(0);
    queue->runPending();
    EXPECT_EQ(editor->shown, std::vector<std::string>{"bad"});
    EXPECT_FALSE(editor->loading());
    EXPECT_EQ(editor->error(), std::optional<std::string>(L10n::t("tool.error.unreadable")));

    // Back to an earlier file: its first read, still out, is not the one asked for now.
    editor->load("/x/a.png");
    editor->load("/x/b.png");
    // Three reads are now out: a, b and a again. The first and third have the same path, so
    // telling reads apart by path alone would show "a" twice; it may be added once.
    editor->load("/x/a.png");
    EXPECT_EQ(editor->error(), std::nullopt);
    settle();
    EXPECT_EQ(editor->shown, (std::vector<std::string>{"bad", "a"}));

    // The file is already the one shown, so without `again` this would be refused.
    editor->load("/x/a.png", true);
    settle();
    EXPECT_EQ(editor->shown, (std::vector<std::string>{"bad", "a", "a"}));
}

TEST_F(ToolBatchTest, RenderTurnsFoldRequestsIntoTheNewest) {
    ToolRenderTurn turn;
    // True means the caller should start a render now. While one is running, further asks answer
    // false and are folded into a single waiting request, however many there are.
    ASSERT_TRUE(turn.ask());
    const auto first = turn.start();
    EXPECT_FALSE(turn.ask());
    EXPECT_FALSE(turn.ask());
    EXPECT_TRUE(turn.waiting);
    // A false answer means a newer request is waiting and this picture is out of date. The turn is
    // free again, so the next start takes up that request and clears the waiting mark; with no ask
    // in between, its own return answers true.
    EXPECT_FALSE(turn.back(first)); // overtaken while it ran
    EXPECT_FALSE(turn.rendering);
    const auto second = turn.start();
    EXPECT_FALSE(turn.waiting);
    EXPECT_TRUE(turn.back(second));
}

} // namespace
