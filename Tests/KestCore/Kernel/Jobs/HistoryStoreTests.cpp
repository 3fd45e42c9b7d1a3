// test-label: history
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <sys/stat.h>

using namespace KestCore;

namespace {

// A Trash that moves items into a folder of the test, or refuses while `refuse` is set.
struct FakeTrash {
    explicit FakeTrash(fs::path folder) : folder(std::move(folder)) {}
    fs::path folder;
    bool refuse = false;
    // Runs before the refusal and before the move, so a test sees the state as it was when the
    // store asked for the trash.
    std::function<void(const fs::path&)> onCall;

    // The returned operations capture this object by pointer, so it must outlive each store that
    // uses them; the tests declare it before their stores.
    FileOps ops() {
        return FileOps([this](const fs::path& path) {
            if (onCall) onCall(path);
            if (refuse) throw UserError("휴지통으로 옮기지 못했어요.");
            fs::create_directories(folder);
            // Only the file name is kept, so outputs trashed in one test need distinct names even
            // when they come from different folders.
            SafeMove::move(path, folder / path.filename());
        });
    }
};

HistoryEntry entryWith(const std::string& title, std::vector<fs::path> outputs = {}) {
    HistoryEntry e;
    // A fresh id for each call keeps entries apart even when their titles are equal.
    e.id = makeUUID();
    e.date = ReferenceDate::now();
    e.title = title;
    e.presetID = "to-png";
    e.presetName = "PNG";
    // The record describes the file as it is now. Outputs must therefore exist with their final
    // content before this call, and a later edit shows up as a difference.
    for (const auto& path : outputs) e.outputs.push_back(OutputRecord::recording(path));
    return e;
}

std::vector<std::string> titles(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

// The inode tells whether the history file was replaced: a save that puts a new file in its place
// changes the number, while mere reading does not. A missing path gives 0, so a test first asserts
// that its starting value isn't 0.
ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Finding the prefix at position 0 means the name starts with it. The order of a directory listing
// is unspecified, so callers must not rely on positions.
std::vector<fs::path> brokenFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().rfind("history.broken-", 0) == 0) out.push_back(item.path());
    return out;
}

} // namespace

TEST(HistoryStore, UndoTrashesOnlyUnchangedOutputsAndWritesOnce) {
    KestTest::TempFolder temp;
    FakeTrash trash(temp / "trash");
    fs::path file = temp / "app/history.json";
    fs::path deleted = temp.write("out/deleted.png", "1");
    fs::path edited = temp.write("out/edited.png", "22");
    fs::path kept = temp.write("out/kept.png", "333");
    fs::path kept2 = temp.write("out/kept2.png", "4444");
    HistoryStore store(file, 200, trash.ops());
    HistoryEntry entry = entryWith("변환", {deleted, edited, kept, kept2});
    store.add(entry);

    // Both changes come after the entry was added, so the records still describe the old files:
    // one is now missing, and the other has grown from 2 bytes to 7.
    fs::remove(deleted);
    temp.write("out/edited.png", "edited!");
    ino_t before = inode(file);
    ASSERT_NE(before, 0u);
    std::vector<ino_t> seen;
    trash.onCall = [&](const fs::path&) { seen.push_back(inode(file)); };
    UndoResult first = store.undo(entry.id);
    // The four lists are, in order, outputs moved to the trash, outputs left alone because they
    // changed, outputs already gone, and outputs the trash refused. A changed file does not make
    // the undo incomplete; a refused one does, as the next test shows.
    EXPECT_EQ(first, (UndoResult{{kept, kept2}, {edited}, {deleted}, {}}));
    EXPECT_TRUE(first.isComplete());
    // The hook ran once for each of the two trashed files, and both times the history file was
    // still the old one.
    EXPECT_EQ(seen, (std::vector<ino_t>{before, before})) << "no write while undoing";
    EXPECT_NE(inode(file), before) << "one write at the end";
    EXPECT_EQ(KestTest::readText(temp / "trash/kept.png"), "333");
    EXPECT_EQ(KestTest::readText(edited), "edited!");

    // The marks are in the file: a new store sees them.
    HistoryStore reread(file, 200, trash.ops());
    auto saved = reread.entry(entry.id);
    ASSERT_TRUE(saved);
    std::vector<bool> undone;
    for (const auto& o : saved->outputs) undone.push_back(o.undone);
    // The missing output is marked undone like the trashed ones, since nothing is left to do for
    // it. The edited one stays unmarked and keeps the entry undoable.
    EXPECT_EQ(undone, (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(saved->canUndo());

    // Nothing was marked: nothing is written.
    before = inode(file);
    // Outputs marked earlier are passed over, so just the edited one is reported again.
    EXPECT_EQ(store.undo(entry.id), (UndoResult{{}, {edited}, {}, {}}));
    EXPECT_EQ(inode(file), before);
    // An unknown id gives an empty result, not an error.
    EXPECT_EQ(store.undo(makeUUID()), UndoResult{});
    EXPECT_EQ(store.entries().size(), 1u) << "undo never removes the entry";

    // All undone: four empty lists.
    fs::remove(edited);
    // With the edited file deleted, its record moves to the list of missing ones and gets its
    // mark, so the next undo has nothing to report.
    EXPECT_EQ(store.undo(entry.id), (UndoResult{{}, {}, {edited}, {}}));
    UndoResult done = store.undo(entry.id);
    EXPECT_EQ(done, UndoResult{});
    EXPECT_TRUE(done.isComplete());
    EXPECT_FALSE(store.entry(entry.id)->canUndo());
}

TEST(HistoryStore, ARefusedTrashCanBeTriedAgain) {
    KestTest::TempFolder temp;
    FakeTrash trash(temp / "trash");
    fs::path out = temp.write("out/a.png", "aaa");
    HistoryStore store(temp / "history.json", 200, trash.ops());
    HistoryEntry entry = entryWith("변환", {out});
    store.add(entry);
    trash.refuse = true;
    UndoResult refused = store.undo(entry.id);
    // The refused output is listed as failed and stays where it was.
    EXPECT_EQ(refused, (UndoResult{{}, {}, {}, {out}}));
    EXPECT_FALSE(refused.isComplete());
    EXPECT_TRUE(SafeMove::exists(out));
    // Read back through a new store: the refusal left no mark in the file, which is what lets the
    // second attempt pick the output up again.
    EXPECT_FALSE(HistoryStore(temp / "history.json", 200, trash.ops()).entry(entry.id)->outputs[0].undone);
    trash.refuse = false;
    EXPECT_EQ(store.undo(entry.id), (UndoResult{{out}, {}, {}, {}}));
    EXPECT_FALSE(SafeMove::exists(out));
}

TEST(HistoryStore, UndoThroughTheDesktopTrash) {
    // GLib reads XDG_DATA_HOME once, so it is set before the first GIO call of this program.
    KestTest::IsolatedHome home;
    fs::path out = home.path() / "docs/result.png";
    fs::create_directories(out.parent_path());
    { std::ofstream(out) << "png"; }
    HistoryStore store(HistoryStore::defaultFile(), 200, FileOps::system());
    // The default path is resolved under the isolated home, so the test touches neither the real
    // history nor the real trash.
    EXPECT_EQ(store.file(), home.path() / ".local/share/Kestrand/history.json");
    HistoryEntry entry = entryWith("변환", {out});
    store.add(entry);
    EXPECT_EQ(store.undo(entry.id), (UndoResult{{out}, {}, {}, {}}));
    EXPECT_FALSE(SafeMove::exists(out));
    // The desktop trash keeps the trashed data in its "files" folder under the data home.
    EXPECT_EQ(KestTest::readText(home.path() / ".local/share/Trash/files/result.png"), "png");
    EXPECT_TRUE(HistoryStore(store.file(), 200, FileOps::system()).entry(entry.id)->outputs[0].undone);
}

TEST(HistoryStore, AddLimitRemoveAndClear) {
    KestTest::TempFolder temp;
    FakeTrash trash(temp / "trash");
    fs::path file = temp / "history.json";
    // Limits below 1 are raised to 1, so a store can keep at least one entry.
    for (std::int64_t limit : {0, -5}) EXPECT_EQ(HistoryStore(temp / "none.json", limit, trash.ops()).limit(), 1);
    EXPECT_FALSE(SafeMove::exists(temp / "none.json")) << "creation never writes";

    HistoryStore store(file, 200, trash.ops());
    std::vector<HistoryEntry> added;
    for (int i = 1; i <= 5; ++i) {
        added.push_back(entryWith("job " + std::to_string(i)));
        store.add(added.back());
    }
    // New entries go to the front.
    EXPECT_EQ(titles(store.entries()), (std::vector<std::string>{"job 5", "job 4", "job 3", "job 2", "job 1"}));

    // The same id again: one entry, at the front, with the new content.
    HistoryEntry again = added[1];
    again.title = "job 2 again";
    store.add(again);
    EXPECT_EQ(titles(store.entries()), (std::vector<std::string>{"job 2 again", "job 5", "job 4", "job 3", "job 1"}));
    HistoryEntry noUUID = entryWith("not kept");
    // An id that is not a UUID makes add drop the entry silently; the count stays at five.
    noUUID.id = "job-6";
    store.add(noUUID);
    EXPECT_EQ(store.entries().size(), 5u);

    // A smaller limit than the file holds: loaded whole, cut at the first add.
    HistoryStore small(file, 2, trash.ops());
    EXPECT_EQ(small.entries().size(), 5u);
    small.add(entryWith("job 7"));
    // The add puts "job 7" in front of the five loaded entries and then cuts the list to two.
    EXPECT_EQ(titles(small.entries()), (std::vector<std::string>{"job 7", "job 2 again"}));

    // This store still holds its own five entries, although the other one has since written two to
    // the same file. It cuts its own list to three and writes that, so "job 7" is gone from the
    // file: the last store to write wins.
    store.setLimit(3);
    EXPECT_EQ(titles(store.entries()), (std::vector<std::string>{"job 2 again", "job 5", "job 4"}));
    EXPECT_EQ(titles(HistoryStore(file, 200, trash.ops()).entries()), titles(store.entries()));
    store.setLimit(0);
    EXPECT_EQ(store.limit(), 1);
    EXPECT_EQ(store.entries().size(), 1u);

    // Remove and the limit write the file even when nothing changes.
    fs::remove(file);
    // With the file deleted first, its return proves that a write took place, even though no entry
    // has this id.
    store.remove(makeUUID());
    EXPECT_EQ(titles(HistoryStore(file, 200, trash.ops()).entries()), (std::vector<std::string>{"job 2 again"}));
    fs::remove(file);
    store.setLimit(1);
    EXPECT_TRUE(SafeMove::exists(file));
    store.remove(again.id);
    EXPECT_TRUE(store.entries().empty());
    store.add(entryWith("x"));
    store.clear();
    EXPECT_TRUE(HistoryStore(file, 200, trash.ops()).entries().empty());
    // Clearing leaves an empty JSON array on disk instead of deleting the file.
    EXPECT_EQ(KestTest::readText(file), "[]");
}

TEST(HistoryStore, RetryRequestRunsTheSurvivingFailedFiles) {
    KestTest::TempFolder temp;
    FakeTrash trash(temp / "trash");
    HistoryStore store(temp / "history.json", 200, trash.ops());
    fs::path a = temp.write("in/a.heic", "a");
    fs::path c = temp.write("in/c.heic", "c");
    HistoryEntry entry = entryWith("HEIC 변환");
    // The failures mix two files that still exist, one that is gone, and a failure with an empty
    // path that belongs to no file.
    entry.failures = {{c.string(), "실패"},
                      {(temp / "in/gone.heic").string(), "실패"},
                      {a.string(), "읽을 수 없어요."},
                      {"", "작업 실패"}};
    entry.retrySettings = RetrySettings();
    // A root in the saved settings is set so that the check below can show that the retry does not
    // take it over.
    entry.retrySettings->root = fs::path("/elsewhere");
    HistoryEntry noFailures = entryWith("ok");
    HistoryEntry allGone = entryWith("gone");
    allGone.failures = {{(temp / "in/gone.heic").string(), "실패"}, {"", "작업 실패"}};
    for (const auto& e : {entry, noFailures, allGone}) store.add(e);

    Preset preset;
    preset.id = "to-jpg";
    preset.name = "JPG로";
    auto request = store.retryRequest(entry.id, preset);
    ASSERT_TRUE(request);
    // The request uses the preset passed in, not the "to-png" named in the entry.
    EXPECT_EQ(request->preset, preset);
    // The surviving files keep the order of the failures, not an alphabetical one.
    EXPECT_EQ(request->files, (std::vector<fs::path>{c, a}));
    EXPECT_EQ(request->title, "HEIC 변환");
    EXPECT_EQ(request->root, std::nullopt);
    EXPECT_EQ(request->askedFolder, std::nullopt);
    EXPECT_EQ(request->timeout, std::nullopt);
    // No failures, no surviving file and an unknown id look alike to the caller: there is no
    // request.
    EXPECT_EQ(store.retryRequest(noFailures.id, preset), std::nullopt);
    EXPECT_EQ(store.retryRequest(allGone.id, preset), std::nullopt);
    EXPECT_EQ(store.retryRequest(makeUUID(), preset), std::nullopt);
}

TEST(HistoryStore, ABrokenFileIsSetAsideAndAnUnreadableOneIsNeverWritten) {
    KestTest::TempFolder temp;
    FakeTrash trash(temp / "trash");
    fs::path out = temp.write("out/a.png", "a");
    fs::path file = temp / "app/history.json";
    {
        HistoryStore store(file, 200, trash.ops());
        for (int i = 0; i < 3; ++i) store.add(entryWith("job", {out}));
    }
    // One corrupted output record spoils the whole file.
    Json json = JsonText::parse(KestTest::readText(file));
    // Only the middle of three entries is damaged, by losing one key; the other two would still
    // parse.
    json[1]["outputs"][0].erase("undone");
    std::string broken = json.dump(2);
    temp.write("app/history.json", broken);
    // A file set aside earlier must survive, so the new one needs a name of its own.
    temp.write("app/history.broken-1.json", "an older one");
    {
        HistoryStore store(file, 200, trash.ops());
        EXPECT_TRUE(store.entries().empty());
        EXPECT_TRUE(store.writesFile());
        // The problem names the absent key, which helps to find the damage in the file set aside.
        EXPECT_NE(store.readProblem().find("undone"), std::string::npos) << store.readProblem();
        // The broken file was moved, not copied, which leaves its path free for the next save.
        EXPECT_FALSE(SafeMove::exists(file));
        auto aside = brokenFiles(temp / "app");
        ASSERT_EQ(aside.size(), 2u);
        std::string older = KestTest::readText(temp / "app/history.broken-1.json");
        EXPECT_EQ(older, "an older one");
        // The listing has no fixed order, so the new file is found as the one that isn't the
        // older.
        fs::path ours = aside[0].filename() == "history.broken-1.json" ? aside[1] : aside[0];
        EXPECT_EQ(KestTest::readText(ours), broken);
        store.add(entryWith("fresh"));
        EXPECT_EQ(titles(HistoryStore(file, 200, trash.ops()).entries()), (std::vector<std::string>{"fresh"}));
    }

    // Not readable as a file at all (here: a folder where the file should be): moved aside whole.
    fs::path folder = temp / "locked/history.json";
    temp.write("locked/history.json/keep.txt", "mine");
    HistoryStore moved(folder, 200, trash.ops());
    EXPECT_TRUE(moved.writesFile());
    EXPECT_FALSE(moved.readProblem().empty());
    auto kept = brokenFiles(temp / "locked");
    ASSERT_EQ(kept.size(), 1u);
    // The folder was renamed with its content, so nothing of the user's is lost.
    EXPECT_EQ(KestTest::readText(kept[0] / "keep.txt"), "mine");
    moved.add(entryWith("fresh"));
    EXPECT_EQ(titles(HistoryStore(folder, 200, trash.ops()).entries()), (std::vector<std::string>{"fresh"}));
}

TEST(HistoryStore, SavedFilesHoldNoPasswords) {
    KestTest::TempFolder temp;
    FakeTrash trash(temp / "trash");
    JobRequest request;
    request.preset.id = "arc-zip-password";
    request.preset.name = "암호 ZIP";
    request.preset.options.archive = ArchiveOptions{};
    // Both passwords share the ending "s3cret", so one search of the saved text covers them.
    request.preset.options.archive->password = "zip-s3cret";
    request.preset.options.pdf = PDFOptions{};
    request.preset.options.pdf->password = "pdf-s3cret";
    request.files = {temp / "a.txt"};
    HistoryEntry entry = entryWith("압축");
    entry.retrySettings = RetrySettings(request, OutputLocation::same(), false);
    HistoryStore store(temp / "history.json", 200, trash.ops());
    store.add(entry);
    std::string text = KestTest::readText(temp / "history.json");
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // The key must be absent as well, not merely written with an empty value.
    EXPECT_EQ(text.find("\"password\""), std::string::npos);
    auto back = HistoryStore(temp / "history.json", 200, trash.ops()).entry(entry.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, entry);
    // What survives is the knowledge that a password is needed, so it can be asked for at the
    // retry.
    EXPECT_TRUE(back->retrySettings->needsArchivePassword);
    // The third argument is the PDF password and the fourth the archive password; with one of them
    // absent no request is built.
    EXPECT_EQ(back->retrySettings->request(request.files, "압축", std::nullopt, "zip-s3cret"), std::nullopt)
        << "the PDF password is needed too";
    auto retried = back->retrySettings->request(request.files, "압축", "pdf-s3cret", "zip-s3cret");
    ASSERT_TRUE(retried);
    // The password passed in now is put back into the preset's options for the retried job.
    EXPECT_EQ(retried->preset.options.archive->password, "zip-s3cret");
}
