// test-label: settings-presets
// The library editing model over a real library file in a temporary folder.
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"

#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace KestCore;

namespace {

// The library file's inode: every write of the store renames a new file into place.
ino_t inode(const std::filesystem::path& file) {
    // The `struct` keyword is needed here because `stat` names both the type and the function
    // called on the next line.
    struct stat st {};
    // A failed stat gives 0, so two looks at a missing file would compare equal; the check means
    // something only once the file exists.
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Stored rules carry UUIDs: "A" becomes 00000000-0000-4000-8000-00000000000A.
WatchRule rule(const std::string& tag, std::string folder) {
    WatchRule r;
    // The fixed part ends in eleven digits, so the tag has to be exactly one hex digit to complete
    // the last group of twelve.
    r.id = "00000000-0000-4000-8000-00000000000" + tag;
    r.folder = std::move(folder);
    // The id comes from the built-in library, so the rule points at a preset that a default
    // library really holds.
    r.presetID = Library::defaults().presets.front().id;
    return r;
}

Preset convertPreset(std::string id, std::string name) {
    Preset p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.target = FormatID("png");
    return p;
}

// Member order matters: `file` is built from `temp`, and destruction runs backwards, so the model
// goes first, then the store, then the folder. The counters are declared before the model and
// outlive it. Both callbacks capture `this`, so a rig must stay where it was constructed and not
// be copied or moved.
struct Rig {
    KestTest::TempFolder temp;
    std::filesystem::path file = temp.path() / "lib" / "library.json";
    std::shared_ptr<LibraryStore> store;
    int storeChanges = 0;
    int published = 0;
    std::unique_ptr<LibraryModel> model;

    Rig() {
        L10n::setLanguage("en");
        std::filesystem::create_directories(file.parent_path());
        // A first store seeds the file with rule A, then a second store opens the same path. The
        // model under test therefore starts from what was read back from disk, not from the memory
        // of the store that wrote it.
        auto first = std::make_shared<LibraryStore>(file);
        first->update([](Library& library) { library.watchRules = {rule("A", "/tmp/a")}; });
        store = std::make_shared<LibraryStore>(file);
        // Attached after the seeding write, so `storeChanges` counts only what a test causes
        // itself.
        store->onChange = [this](const Library&) { ++storeChanges; };
        model = std::make_unique<LibraryModel>(store);
        model->subscribe([this] { ++published; });
    }
    // Opens a new store over the file on each call, so the answer is what is on disk and not what
    // the rig's store or model holds in memory.
    Library stored() const { return LibraryStore(file).library(); }
};

} // namespace

TEST(LibraryModel, StartsFromTheStoreAndWritesOnlyRealChanges) {
    Rig rig;
    ASSERT_EQ(rig.model->watchRules().size(), 1u);
    EXPECT_EQ(rig.model->presets(), rig.store->library().presets);
    EXPECT_FALSE(rig.model->editingPreset());
    EXPECT_FALSE(rig.model->persistenceError());

    const ino_t before = inode(rig.file);
    // Both setters get the value already held. The change counter and the inode are checked
    // together: a rewrite with identical content would leave the text the same but still change
    // the inode.
    rig.model->setWatchRules(rig.model->watchRules());
    rig.model->setDisabledFamilies({});
    EXPECT_EQ(rig.storeChanges, 0);
    EXPECT_EQ(inode(rig.file), before);

    // A family off and on again: two writes, the file as it was.
    const Library original = rig.stored();
    rig.model->setDisabledFamilies({FormatFamily::image});
    EXPECT_EQ(rig.stored().disabledFamilies, std::set<FormatFamily>{FormatFamily::image});
    rig.model->setDisabledFamilies({});
    EXPECT_EQ(rig.storeChanges, 2);
    EXPECT_EQ(rig.stored(), original);

    // The third write of this test: the counter is never reset, so the two family flips plus this
    // one make 3.
    rig.model->setWatchRules({rule("A", "/tmp/a"), rule("B", "/tmp/b")});
    EXPECT_EQ(rig.stored().watchRules.size(), 2u);
    EXPECT_EQ(rig.storeChanges, 3);
}

// The rig's store loaded its library before the folder is destroyed, so it still has one rule in
// memory for the model to go back to.
TEST(LibraryModel, AFailedWriteGoesBackToTheStoredLibraryAndTellsWhy) {
    Rig rig;
    // The library folder becomes a regular file: every write now fails.
    std::filesystem::remove_all(rig.file.parent_path());
    { std::ofstream(rig.file.parent_path()) << "not a folder"; }

    struct Case {
        const char* what;
        std::function<void(LibraryModel&)> change;
    };
    const Case cases[] = {
        {"rules", [](LibraryModel& m) { m.setWatchRules({rule("A", "/tmp/a"), rule("B", "/tmp/b")}); }},
        {"families", [](LibraryModel& m) { m.setDisabledFamilies({FormatFamily::video}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the message left by the case before. Without this the second case could pass on
        // the first one's error.
        rig.model->setPersistenceError(std::nullopt);
        c.change(*rig.model);
        EXPECT_EQ(rig.model->watchRules(), rig.store->library().watchRules);
        // The rules case tried to set two rules, so a count of one shows that the model dropped
        // the attempt; comparing with the store alone would also pass if both had kept it.
        EXPECT_EQ(rig.model->watchRules().size(), 1u);
        EXPECT_TRUE(rig.model->disabledFamilies().empty());
        ASSERT_TRUE(rig.model->persistenceError());
        EXPECT_FALSE(rig.model->persistenceError()->empty());
        EXPECT_FALSE(rig.model->loading());
    }
    // The change callback fires for no failed write, so the count stays at 0 over both cases.
    EXPECT_EQ(rig.storeChanges, 0);
}

TEST(LibraryModel, AReloadTakesOnlyWhatDiffersAndWritesNothingBack) {
    Rig rig;
    const ino_t before = inode(rig.file);

    // Starts the count afresh, so anything published while the rig was set up does not matter.
    rig.published = 0;
    rig.model->reload(rig.store->library());
    EXPECT_EQ(rig.published, 0); // an unchanged library publishes nothing

    // Three parts differ from the model: rules, disabled families and presets. Each differing part
    // publishes once, which gives the 3 expected below.
    Library imported = rig.store->library();
    imported.watchRules.push_back(rule("C", "/tmp/c"));
    imported.disabledFamilies = {FormatFamily::audio};
    imported.presets.insert(imported.presets.begin(), convertPreset("NEW", "Fresh"));
    rig.model->reload(imported);
    EXPECT_EQ(rig.published, 3);
    EXPECT_EQ(rig.model->watchRules(), imported.watchRules);
    EXPECT_EQ(rig.model->disabledFamilies(), imported.disabledFamilies);
    EXPECT_EQ(rig.model->presets(), imported.presets);
    EXPECT_FALSE(rig.model->loading());
    EXPECT_EQ(rig.storeChanges, 0);
    // The reloaded values live in the model only: same inode, no store change, and still the
    // single seeded rule on disk.
    EXPECT_EQ(inode(rig.file), before);
    EXPECT_EQ(rig.stored().watchRules.size(), 1u);
}

TEST(LibraryModel, SavesAndRemovesThroughTheStoreAndPassesItsRefusals) {
    Rig rig;
    const Preset fresh = convertPreset("FRESH", "  Fresh  ");
    // `nullopt` as the second argument means there is no earlier version, so this is a new preset.
    // It lands at the front of the list with the spaces around its name trimmed.
    rig.model->save(fresh, std::nullopt);
    ASSERT_FALSE(rig.model->presets().empty());
    EXPECT_EQ(rig.model->presets().front().id, "FRESH");
    EXPECT_EQ(rig.model->presets().front().name, "Fresh");
    EXPECT_EQ(rig.stored().presets.front().name, "Fresh");
    // Taken from the model, not from `fresh`, because the trimmed name is what the store holds and
    // the removal at the end has to present that version.
    const Preset stored = rig.model->presets().front();

    // The two iterators fit together only because `presets()` hands out the same vector both
    // times. The result is copied, so it stays valid when later calls change the list.
    const Preset builtIn = *std::find_if(rig.model->presets().begin(), rig.model->presets().end(),
                                         [](const Preset& p) { return p.builtIn; });
    // Same id as the stored preset but another name: it stands for a version that no longer
    // matches the store.
    Preset changedElsewhere = stored;
    changedElsewhere.name = "Elsewhere";
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* key;
    };
    const Case cases[] = {
        {"new preset with a taken id", [&] { rig.model->save(fresh, std::nullopt); }, "preset.conflict"},
        {"stale edit", [&] { rig.model->save(changedElsewhere, changedElsewhere); }, "preset.conflict"},
        {"stale removal", [&] { rig.model->remove(changedElsewhere); }, "preset.conflict"},
        {"built-in removal", [&] { rig.model->remove(builtIn); }, "preset.builtin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so the comparison after the call can show that a refusal left the list
        // untouched.
        const std::vector<Preset> before = rig.model->presets();
        try {
            c.call();
            ADD_FAILURE() << "not refused";
        } catch (const WorkError& error) {
            EXPECT_EQ(error.message(), L10n::t(c.key));
        }
        EXPECT_EQ(rig.model->presets(), before);
        // A refusal reaches the caller as an exception and leaves the persistence error empty;
        // that error is for writes that failed.
        EXPECT_FALSE(rig.model->persistenceError());
    }

    rig.model->remove(stored);
    EXPECT_FALSE(rig.stored().preset("FRESH"));
    EXPECT_FALSE(rig.model->presetName("FRESH"));
}

TEST(LibraryModel, WithoutAStoreSaveAndRemoveRefuse) {
    // There is no rig here to choose the language, and the message below is compared with its
    // English text.
    L10n::setLanguage("en");
    LibraryModel model(nullptr);
    EXPECT_TRUE(model.presets().empty());
    const Preset p = convertPreset("X", "X");
    for (auto call : {std::function<void()>([&] { model.save(p, std::nullopt); }),
                      std::function<void()>([&] { model.remove(p); })}) {
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const WorkError& error) {
            EXPECT_EQ(error.message(), "The library changed. Reopen the preset to edit the latest version.");
        }
    }
    model.setWatchRules({rule("A", "/tmp/a")}); // nothing to write to: kept in memory
    EXPECT_EQ(model.watchRules().size(), 1u);
    EXPECT_FALSE(model.persistenceError());
}

TEST(LibraryModel, PresetNameIsTheFirstMatch) {
    LibraryModel model(nullptr);
    // Two presets share the id "A", so the answer "first" depends on list order. Looking up "a"
    // finds nothing because ids are compared with case.
    model.setPresets({convertPreset("A", "first"), convertPreset("B", "other"), convertPreset("A", "second")});
    EXPECT_EQ(model.presetName("A"), "first");
    EXPECT_EQ(model.presetName("B"), "other");
    EXPECT_EQ(model.presetName("a"), std::nullopt);
    EXPECT_EQ(model.presetName(""), std::nullopt);
}
