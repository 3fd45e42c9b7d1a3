// test-label: history-view
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

// Drives HistoryModel in two ways: with entries set by hand for the search, and over a
// HistoryStore in a temporary folder for undo, remove and clear. An undo runs from the model
// through the store to the FileOps made by Trash, which moves the file within the test folder or
// throws. The outcome comes back as the model's message and as entries read again from the store.
// Undo tests write the files first and record them next, so that later edits and deletions can be
// told from the recorded state.
HistoryEntry entry(std::string title, std::string preset, std::vector<std::string> inputs,
                   std::vector<std::string> outputs) {
    HistoryEntry e;
    e.id = makeUUID();
    e.title = std::move(title);
    e.presetName = std::move(preset);
    e.inputs = std::move(inputs);
    for (auto& path : outputs) e.outputs.push_back(OutputRecord{path, 0, std::nullopt, false});
    return e;
}

// A Trash inside the test folder that refuses while `refuse` is set.
struct Trash {
    fs::path folder;
    // Read at each call, so a test can switch it after the store has been built.
    bool refuse = false;
    // The returned function keeps a pointer to this Trash, which must therefore stay in place and
    // outlive the store that uses it.
    FileOps ops() {
        return FileOps([this](const fs::path& path) {
            if (refuse) throw UserError("refused");
            fs::create_directories(folder);
            SafeMove::move(path, folder / path.filename());
        });
    }
};

} // namespace

TEST(HistoryModel, FiltersByTermsOverTitlePresetAndFileNames) {
    std::vector<HistoryEntry> entries = {
        entry("Photos", "To PNG", {"/home/u/Holiday/a.jpg", "/home/u/Holiday/b.jpg"}, {"/out/a.png"}),
        entry("Scan", "PDF", {"/x/Stra\u00dfe.txt"}, {}),
        // A decomposed name, as copied from some file systems.
        entry("Menu", "JPEG", {"/x/cafe\u0301.heic"}, {"/x/folder/"}),
    };
    struct Case {
        const char* query;
        // Positions in the entries above, in their order.
        std::vector<std::size_t> expected;
    };
    // Spaces split the query into terms, and one entry must hold them all. "PHOTOS  png" finds
    // entry 0, with one term in its title and the other in its preset; "photos scan" finds
    // nothing, since the two words stand in different entries. Case and spelling are folded on
    // both sides: STRASSE meets Straße, and the single character É meets an e followed by a
    // combining accent.
    const Case cases[] = {
        {"", {0, 1, 2}},
        {"   ", {0, 1, 2}},
        {"a.jp", {0}},
        {"holiday", {}}, // a folder of the inputs only
        {"PHOTOS  png", {0}},
        {"photos scan", {}},
        {"STRASSE", {1}},
        {"CAF\u00c9", {2}},
        {"folder", {2}}, // an output that is a folder keeps its own name
        {"photos\tpng", {}}, // a tab belongs to the term
        {"zzz", {}},
    };
    HistoryModel model;
    model.setEntries(entries);
    for (const Case& c : cases) {
        model.setQuery(c.query);
        EXPECT_EQ(model.filtered(), c.expected) << "query \"" << c.query << "\"";
    }
}

TEST(HistoryModel, UndoSaysWhatHappenedToEachOutput) {
    KestTest::InterfaceLanguage english("en");
    KestTest::TempFolder temp;
    Trash trash{temp / "trash"};
    HistoryStore store(temp / "app/history.json", 200, trash.ops());

    struct Case {
        const char* name;
        std::vector<std::string> outputs;          // written before recording
        std::vector<std::string> editAfter;        // rewritten after recording
        std::vector<std::string> deleteAfter;      // removed after recording
        bool refuse;
        const char* message;
        bool undoableAfter;
    };
    // An entry stays undoable while a result is still in its place, as with edited or refused
    // files. Trashed and vanished results leave nothing to undo, so the first case ends with false
    // although only one of its two files was moved.
    const Case cases[] = {
        {"one trashed, one gone", {"a1.png", "a2.png"}, {}, {"a2.png"}, false,
         "Moved 1 to the Trash. 1 were already gone.", false},
        {"both edited", {"b1.png", "b2.png"}, {"b1.png", "b2.png"}, {}, false,
         "Kept 2 that changed after converting.", true},
        {"trash refuses", {"c1.png", "c2.png"}, {}, {}, true,
         "2 could not be moved to the Trash (permission or locked): c1.png, c2.png", true},
        {"no outputs", {}, {}, {}, false, "No result files to undo.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> paths;
        for (const auto& name : c.outputs) paths.push_back(temp.write(std::string("out/") + name, "data"));
        HistoryEntry e;
        e.id = makeUUID();
        e.title = c.name;
        // Recorded before the edits and deletions below, since these must count as changes made
        // after converting.
        for (const auto& path : paths) e.outputs.push_back(OutputRecord::recording(path));
        store.add(e);
        // The new text is longer than "data", so the size differs even if both writes get the same
        // file time.
        for (const auto& name : c.editAfter) temp.write(std::string("out/") + name, "edited, longer");
        for (const auto& name : c.deleteAfter) fs::remove(temp / ("out/" + name));

        // Built after the entry is stored, so the model starts with it. The store is shared by the
        // cases and its history grows.
        HistoryModel model(store);
        int changes = 0;
        model.subscribe([&] { ++changes; });
        trash.refuse = c.refuse;
        model.performUndo(e.id);
        trash.refuse = false;
        EXPECT_EQ(model.message().value_or("<none>"), c.message);
        EXPECT_GE(changes, 1);
        // Stops here if the list is empty, because front() on an empty vector is undefined.
        ASSERT_FALSE(model.entries().empty());
        // The newest entry comes first, so the earlier cases do not get in the way.
        EXPECT_EQ(model.entries().front().id, e.id);
        EXPECT_EQ(model.entries().front().canUndo(), c.undoableAfter) << "the entries were reloaded";
    }
}

TEST(HistoryModel, RefusedFilesCanBeUndoneAgainAndDoneOnesGiveNothing) {
    KestTest::InterfaceLanguage english("en");
    KestTest::TempFolder temp;
    Trash trash{temp / "trash"};
    HistoryStore store(temp / "app/history.json", 200, trash.ops());
    fs::path out = temp.write("out/r.png", "data");
    HistoryEntry e;
    e.id = makeUUID();
    e.outputs.push_back(OutputRecord::recording(out));
    store.add(e);
    HistoryModel model(store);

    trash.refuse = true;
    model.performUndo(e.id);
    EXPECT_EQ(*model.message(), "1 could not be moved to the Trash (permission or locked): r.png");
    trash.refuse = false;
    model.performUndo(e.id);
    EXPECT_EQ(*model.message(), "Moved 1 to the Trash.");
    EXPECT_TRUE(fs::exists(temp / "trash/r.png"));
    // The entry is still in the history, but its only file went to the Trash in the undo before.
    model.performUndo(e.id);
    EXPECT_EQ(*model.message(), "No result files to undo.");
    model.performUndo(makeUUID());
    EXPECT_EQ(*model.message(), "No result files to undo.") << "an id not in the history";

    // Without a result the message stays and the entries are read again.
    model.undo = [](const JobID&) { return std::optional<UndoResult>(); };
    model.setMessage("kept");
    // Added straight to the store, so the model can count two entries only by reading them again.
    store.add(entry("new", "PNG", {}, {}));
    model.performUndo(e.id);
    EXPECT_EQ(*model.message(), "kept");
    EXPECT_EQ(model.entries().size(), 2u);
}

TEST(HistoryModel, RemoveAndClearGoThroughTheStore) {
    KestTest::TempFolder temp;
    Trash trash{temp / "trash"};
    fs::path file = temp / "app/history.json";
    HistoryStore store(file, 200, trash.ops());
    HistoryEntry first = entry("first", "PNG", {"/a/x.jpg"}, {});
    HistoryEntry second = entry("second", "PNG", {"/a/y.jpg"}, {});
    store.add(first);
    store.add(second);
    HistoryModel model(store);
    ASSERT_EQ(model.entries().size(), 2u);
    // Matches only the first entry. Once that is removed, a search text left over from it would
    // still give a hit.
    model.setQuery("x.jpg");
    model.remove(first.id);
    EXPECT_TRUE(model.filtered().empty()) << "the folded texts follow the reload";
    // A second store on the same path reads the file anew, which shows that the removal reached
    // the disk and not just memory.
    EXPECT_EQ(HistoryStore(file, 200, trash.ops()).entries().size(), 1u);
    model.clear();
    EXPECT_TRUE(model.entries().empty());
    EXPECT_TRUE(HistoryStore(file, 200, trash.ops()).entries().empty());
}
