// test-label: library
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SetAside.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <functional>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Puts a LibraryStore through opening, editing, importing, exporting and resetting a library file,
// nearly always in a temporary folder. Many tests change one store and then open a second on the
// same path, so that they compare what reached the disk and not just what the first store holds in
// memory. Refusals are caught as messages or FileError, and the library is then compared with a
// copy taken before. The helpers build small presets and rules whose other fields follow from the
// id, which keeps expected values easy to derive.
Preset userPreset(const std::string& id) {
    Preset p;
    p.id = id;
    p.name = id;
    p.shortName = id;
    p.target = FormatID("png");
    return p;
}

WatchRule watchRule(const std::string& id, const std::string& presetID) {
    WatchRule rule;
    rule.id = id;
    rule.folder = "/w/" + id.substr(0, 4);
    rule.presetID = presetID;
    return rule;
}

// The first four characters differ because watchRule builds the folder from them: ruleA watches
// /w/AAAA and ruleB /w/BBBB.
const std::string ruleA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string ruleB = "BBBBBBBB-0000-4000-8000-000000000002";

} // namespace

TEST(LibraryStore, DefaultFileIsInTheApplicationFolder) {
    KestTest::IsolatedHome home;
    EXPECT_EQ(LibraryStore::defaultFile(), Paths::applicationFolder() / "library.json");
}

// Opening may fill in missing parts in memory or move a broken file away, but it must not create
// or rewrite library.json; that waits for the first change.
TEST(LibraryStore, OpeningMigratesOrSetsAsideAndWritesNothing) {
    KestTest::TempFolder temp;
    {
        // Even the parent folder does not exist, and opening must not create it.
        LibraryStore store(temp / "missing/library.json");
        EXPECT_EQ(store.library(), Library::defaults());
        EXPECT_FALSE(fs::exists(temp / "missing"));
    }
    fs::path url = temp.write("library.json", "{}");
    {
        // An empty object has neither version nor presets. Both are supplied in memory, while the
        // file keeps its two characters.
        LibraryStore store(url);
        EXPECT_EQ(store.library().schemaVersion, 1);
        EXPECT_EQ(store.library().presets.size(), BuiltInPresets::all().size());
        EXPECT_EQ(KestTest::readText(url), "{}");
    }
    // Two broken files within one second: the earlier set-aside copy survives.
    for (std::string content : {"not json", R"({"presets": "x"})"}) {
        // The second content is valid JSON with the wrong type for presets; it has to be treated
        // as broken just like text that does not parse.
        temp.write("library.json", content);
        LibraryStore store(url);
        EXPECT_EQ(store.library(), Library::defaults());
        // The broken file was moved, not copied, so its old path is free and the update below can
        // write a new file there.
        EXPECT_FALSE(fs::exists(url));
        store.update([](Library& l) { l.disabledFamilies = {FormatFamily::cad}; });
        EXPECT_TRUE(fs::exists(url));
        EXPECT_EQ(LibraryStore(url).library().disabledFamilies, std::set<FormatFamily>{FormatFamily::cad});
        fs::remove(url);
    }
    // Both contents must turn up. If the second copy had taken the first one's name, only one
    // would be left. Sorting makes the result independent of the file names: "not json" comes
    // first because n sorts before an opening brace.
    std::vector<std::string> kept;
    for (const auto& name : KestTest::fileNames(temp.path()))
        if (name.rfind("library.broken-", 0) == 0) kept.push_back(KestTest::readText(temp / name));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"not json", R"({"presets": "x"})"}));
}

TEST(LibraryStore, AFolderInTheFilesPlaceIsMovedAsideWhole) {
    KestTest::TempFolder temp;
    // A folder where the file should be cannot be read as one: it is kept, moved, with what it holds.
    fs::path url = temp / "library.json";
    // Writing a file below library.json is what makes library.json a folder.
    temp.write("library.json/mine.txt", "mine");
    LibraryStore store(url);
    EXPECT_EQ(store.library(), Library::defaults());
    std::vector<std::string> names = KestTest::fileNames(temp.path());
    // A single name means the folder was moved and no new library.json has been written yet.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("library.broken-", 0), 0u) << names[0];
    EXPECT_EQ(KestTest::readText(temp / names[0] / "mine.txt"), "mine");

    // The store goes on from the defaults and writes a file of its own.
    int calls = 0;
    store.onChange = [&](const Library&) { ++calls; };
    store.update([](Library& l) { l.disabledFamilies.insert(FormatFamily::geo); });
    EXPECT_EQ(LibraryStore(url).library().disabledFamilies, (std::set<FormatFamily>{FormatFamily::geo}));
    EXPECT_EQ(calls, 1);
}

// When the unreadable file cannot be moved away it is the only copy of the user's data, so the
// store offers the defaults but refuses to write over it.
TEST(LibraryStore, BrokenFileThatCannotBeSetAsideKeepsTheStoreReadOnly) {
    KestTest::TempFolder temp;
    fs::path url = temp.write("library.json", "broken");
    // Every set-aside name of this and the next seconds is taken.
    std::int64_t now = SetAside::unixSeconds();
    // Three seconds are covered because the clock may move on before the store opens. Each second
    // gets 100 names, first without a number, then -2 up to -100, so 300 files are in the way.
    for (std::int64_t s = now; s <= now + 2; ++s)
        for (int n = 1; n <= 100; ++n) {
            std::string name = "library.broken-" + std::to_string(s);
            if (n > 1) name.append("-").append(std::to_string(n));
            temp.write(name + ".json", "older");
        }
    LibraryStore store(url);
    EXPECT_EQ(store.library(), Library::defaults());
    // Even a reset, which needs nothing from the old content, must not overwrite the file; nor may
    // an older set-aside copy be replaced to make room.
    EXPECT_THROW(store.reset(), FileError);
    EXPECT_EQ(KestTest::readText(url), "broken");
    EXPECT_EQ(KestTest::readText(temp / ("library.broken-" + std::to_string(now) + ".json")), "older");
}

TEST(LibraryStore, NewerLibraryIsCopiedOnceBeforeTheFirstWrite) {
    KestTest::TempFolder temp;
    // The version is higher than the store's own and the key "future" is unknown to it, so writing
    // the library back would lose content. That is why a copy has to be made first.
    const std::string original = R"({"schemaVersion": 7, "future": {"keep": true}})";
    fs::path url = temp.write("library.json", original);
    LibraryStore store(url);
    EXPECT_EQ(store.library().schemaVersion, 1);
    EXPECT_EQ(KestTest::readText(url), original);
    // Two writes follow each other, and only the first finds the newer content. A copy made at the
    // second would hold the file already rewritten as version 1.
    store.save();
    store.update([](Library& l) { l.disabledFamilies = {FormatFamily::cad}; });
    std::vector<std::string> copies;
    for (const auto& name : KestTest::fileNames(temp.path()))
        if (name.rfind("library.newer-", 0) == 0) copies.push_back(name);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(KestTest::readText(temp / copies[0]), original);
    EXPECT_EQ(Json::parse(KestTest::readText(url))["schemaVersion"], 1);
}

TEST(LibraryStore, WrittenFileIsSortedCompleteAndEscapesSlashes) {
    KestTest::TempFolder temp;
    fs::path url = temp / "deep/er/library.json";
    LibraryStore store(url);
    // Starting from an empty Library leaves presets with nothing in it, yet its key is looked for
    // below: the file lists empty parts too. The folders deep and er also do not exist until this
    // write.
    store.update([](Library& l) {
        l = Library();
        l.watchRules = {watchRule(ruleA, "to-png")};
        l.disabledFamilies = {FormatFamily::video, FormatFamily::audio};
    });
    std::string text = KestTest::readText(url);
    EXPECT_NE(text.find(R"("disabledFamilies": [)"), std::string::npos);
    EXPECT_LT(text.find("\"disabledFamilies\""), text.find("\"presets\""));
    EXPECT_LT(text.find("\"schemaVersion\""), text.find("\"watchRules\""));
    // The raw string keeps its backslashes, so this looks for each slash of /w/AAAA written with a
    // backslash before it. The next check shows that reading turns it back.
    EXPECT_NE(text.find(R"(\/w\/AAAA)"), std::string::npos);
    EXPECT_EQ(LibraryStore(url).library().watchRules, store.library().watchRules);
}

// The second argument of savePreset is the preset as the caller last saw it, or nullopt for a new
// one. If it does not match what is stored, the save is refused as a conflict, so an edit based on
// old data cannot overwrite a newer one.
TEST(LibraryStore, SavePresetChecksStalenessValidityAndPlace) {
    KestTest::TempFolder temp;
    LibraryStore store(temp / "library.json");
    const std::string conflict = L10n::t("preset.conflict");
    // Index 3 now, but index 4 once the new preset below has been put in front.
    const Preset builtIn = store.library().presets[3];

    Preset fresh = userPreset("mine");
    // Space at both ends is removed, line breaks included, and a short name made only of blanks is
    // replaced by the trimmed name.
    fresh.name = "  My preset \n";
    fresh.shortName = " \t";
    store.savePreset(fresh, std::nullopt);
    Preset stored = store.library().presets.front();
    EXPECT_EQ(stored.id, "mine");
    EXPECT_EQ(stored.name, "My preset");
    EXPECT_EQ(stored.shortName, "My preset");

    EXPECT_EQ(KestTest::errorMessage([&] { store.savePreset(userPreset("mine"), std::nullopt); }), conflict);
    // fresh still has its untrimmed name, so it differs from the stored preset although the caller
    // saved exactly this object.
    EXPECT_EQ(KestTest::errorMessage([&] { store.savePreset(userPreset("mine"), fresh); }),
              conflict); // not what is stored

    Preset edited = builtIn;
    edited.name = "edited";
    store.savePreset(edited, builtIn);
    EXPECT_EQ(store.library().presets[4], edited); // same place, behind the new preset
    // The same call a second time is stale: the stored preset is now edited, no longer builtIn.
    EXPECT_EQ(KestTest::errorMessage([&] { store.savePreset(edited, builtIn); }), conflict);

    Preset blank = userPreset("blank");
    blank.name = " ";
    EXPECT_EQ(KestTest::errorMessage([&] { store.savePreset(blank, std::nullopt); }), "이름을 입력하세요.");

    Preset group = userPreset("grp-x");
    group.kind = PresetKind::group;
    group.target.reset();
    // One child is not in the library, as when it was deleted while the group was being edited, so
    // this counts as a conflict and not as a wrong entry.
    group.children = {"mine", "deleted-meanwhile"};
    EXPECT_EQ(KestTest::errorMessage([&] { store.savePreset(group, std::nullopt); }), conflict);
    group.children = {"mine", "grp-nup"};
    EXPECT_EQ(KestTest::errorMessage([&] { store.savePreset(group, std::nullopt); }),
              "그룹 안에 그룹을 넣을 수 없어요.");
}

// The checks have a fixed order: first staleness, then built-in, then references. Several presets
// below fail more than one of them, so the message shows which came first.
TEST(LibraryStore, RemovePresetRefusesInOrder) {
    KestTest::TempFolder temp;
    LibraryStore store(temp / "library.json");
    const std::string conflict = L10n::t("preset.conflict");
    const std::string builtInText = L10n::t("preset.builtin");
    const std::string referenced = L10n::t("preset.referenced");

    // The id alone decides: this preset is refused as built-in although its content is the user's.
    Preset shadow = userPreset("to-png"); // a user preset carrying a built-in id
    Preset inRing = userPreset("in-ring");
    Preset inGroup = userPreset("in-group");
    Preset watched = userPreset("watched");
    Preset group = userPreset("grp-user");
    group.kind = PresetKind::group;
    group.target.reset();
    group.children = {"in-group"};
    // Sets up one reference of each kind: a profile's front list names in-ring, the group names
    // in-group and the rule names watched.
    store.update([&](Library& l) {
        l.presets.insert(l.presets.begin(), {shadow, inRing, inGroup, watched, group});
        l.profiles[0].front.insert(l.profiles[0].front.begin(), "in-ring");
        l.watchRules = {watchRule(ruleA, "watched")};
    });
    // in-ring was inserted at position 0, so position 1 holds what was the first entry before, a
    // built-in preset that is also referenced.
    const Preset builtInInRing = *Library::defaults().preset(store.library().profiles[0].front[1]);
    // Its id is still referenced from the ring, so getting the conflict message proves that
    // staleness is checked before references.
    Preset stale = inRing;
    stale.name = "old name";

    struct Case {
        const Preset& preset;
        std::string message;
    } cases[] = {
        {stale, conflict},     {builtInInRing, builtInText}, // built-in wins over the ring reference
        {shadow, builtInText}, {inRing, referenced},         {inGroup, referenced}, {watched, referenced},
    };
    const Library before = store.library();
    for (const auto& c : cases)
        EXPECT_EQ(KestTest::errorMessage([&] { store.removePreset(c.preset); }), c.message) << c.preset.id;
    EXPECT_EQ(store.library(), before);

    // The rule was the only thing that referred to watched, so the same call that was refused
    // above now succeeds.
    store.update([](Library& l) { l.watchRules.clear(); });
    store.removePreset(watched);
    EXPECT_FALSE(store.library().preset("watched"));
}

TEST(LibraryStore, ImportMergesOrReplacesAndSwitchesForeignRulesOff) {
    KestTest::TempFolder temp;
    LibraryStore store(temp / "library.json");
    store.update([](Library& l) {
        // shared sits between two local presets, so that the merge can be seen to replace it in
        // place: it must still be at index 1 afterwards.
        l.presets.insert(l.presets.begin(), {userPreset("local-1"), userPreset("shared"), userPreset("local-2")});
        l.watchRules = {watchRule(ruleA, "local-1")};
        l.disabledFamilies = {FormatFamily::cad};
    });
    Library incoming = Library::defaults();
    Preset changed = userPreset("shared");
    changed.name = "from the file";
    incoming.presets = {changed, userPreset("new-one")};
    MenuProfile images =
        *std::find_if(incoming.profiles.begin(), incoming.profiles.end(), [](auto& p) { return p.id == "images"; });
    images.name = "Pictures";
    MenuProfile extra;
    extra.id = "extra";
    incoming.profiles = {images, extra};
    // The first rule is identical to the one already stored, the second is unknown to the store;
    // only the second may be switched off on import.
    incoming.watchRules = {store.library().watchRules[0], watchRule(ruleB, "new-one")};
    // Differs from the local cad so that the modes can be told apart: merge keeps the local set,
    // replace takes the one from the file.
    incoming.disabledFamilies = {FormatFamily::font};
    incoming.schemaVersion = 0;
    fs::path file = temp / "incoming.json";
    FileIO::writeAtomically(file, incoming.toJson().dump());

    Library before = store.library();
    store.importLibrary(file, LibraryImportMode::merge);
    Library merged = store.library();
    EXPECT_EQ(merged.presets[1], changed);
    EXPECT_EQ(merged.presets[0].id, "local-1");
    // Two presets come in but the count grows by one, since shared replaces its namesake and only
    // new-one is added, at the end.
    EXPECT_EQ(merged.presets.size(), before.presets.size() + 1);
    EXPECT_EQ(merged.presets.back().id, "new-one");
    auto imagesAt =
        std::find_if(merged.profiles.begin(), merged.profiles.end(), [](auto& p) { return p.id == "images"; });
    auto beforeAt =
        std::find_if(before.profiles.begin(), before.profiles.end(), [](auto& p) { return p.id == "images"; });
    // Positions are compared as distances from begin because the iterators belong to two different
    // vectors.
    EXPECT_EQ(imagesAt - merged.profiles.begin(), beforeAt - before.profiles.begin());
    EXPECT_EQ(imagesAt->name, "Pictures");
    EXPECT_EQ(merged.profiles.back().id, "extra");
    EXPECT_EQ(merged.disabledFamilies, std::set<FormatFamily>{FormatFamily::cad});
    ASSERT_EQ(merged.watchRules.size(), 2u);
    EXPECT_TRUE(merged.watchRules[0].enabled);  // already stored as it is
    EXPECT_FALSE(merged.watchRules[1].enabled); // foreign: arrives switched off

    store.importLibrary(file, LibraryImportMode::replace);
    Library replaced = store.library();
    EXPECT_EQ(replaced.disabledFamilies, std::set<FormatFamily>{FormatFamily::font});
    EXPECT_EQ(replaced.schemaVersion, 1);
    EXPECT_EQ(replaced.presets[0], changed);
    // The file brought two presets and none of the built-in ones; replacing adds those back, so
    // they cannot be lost through an import.
    EXPECT_EQ(replaced.presets.size(), 2 + BuiltInPresets::all().size() - 0);
    EXPECT_EQ(LibraryStore(store.file()).library(), replaced);
}

TEST(LibraryStore, ExportThenImportRoundTrips) {
    KestTest::TempFolder temp;
    LibraryStore store(temp / "library.json");
    store.update([](Library& l) {
        l.presets.insert(l.presets.begin(), userPreset("mine"));
        l.watchRules = {watchRule(ruleA, "mine")};
        l.disabledFamilies = {FormatFamily::geo};
    });
    const Library exported = store.library();
    fs::path file = temp / "out/exported.json";
    store.exportTo(file);
    // The reset empties the source store after the export, so what is imported below can only come
    // from the exported file.
    store.reset();
    EXPECT_TRUE(store.library().watchRules.empty());
    EXPECT_TRUE(store.library().disabledFamilies.empty());

    LibraryStore other(temp / "other.json");
    other.importLibrary(file, LibraryImportMode::replace);
    Library expected = exported;
    // The other store has never held this rule, so it arrives switched off; this is the only
    // difference allowed.
    expected.watchRules[0].enabled = false;
    EXPECT_EQ(other.library(), expected);

    // Into a library that already holds the rule as it is, nothing changes.
    other.update([&](Library& l) { l = exported; });
    other.importLibrary(file, LibraryImportMode::replace);
    EXPECT_EQ(other.library(), exported);
}

TEST(LibraryStore, ImportRefusalsChangeNothing) {
    KestTest::TempFolder temp;
    LibraryStore store(temp / "library.json");
    const Library before = store.library();
    // A newer version is refused here, whereas opening the store's own file with one is allowed.
    // The last row parses but has a number as its id, and gives the same message as text that is
    // not JSON.
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {R"({"schemaVersion": 2})", "더 새로운 버전에서 만든 라이브러리예요. 앱을 업데이트하세요."},
        {"not json", "라이브러리 파일을 읽을 수 없어요."},
        {R"({"presets": [{"id": 3}]})", "라이브러리 파일을 읽을 수 없어요."},
    };
    for (const auto& c : cases) {
        fs::path file = temp.write("in.json", c.content);
        EXPECT_EQ(KestTest::errorMessage([&] { store.importLibrary(file, LibraryImportMode::replace); }), c.message)
            << c.content;
    }
    EXPECT_THROW(store.importLibrary(temp / "absent.json", LibraryImportMode::merge), FileError);
    EXPECT_EQ(store.library(), before);
    // The store started without a file, so a file here would mean that one of the refused imports
    // had written something.
    EXPECT_FALSE(fs::exists(store.file()));

    // A file without a version is accepted and ends up as version 1.
    store.importLibrary(temp.write("in.json", R"({"presets": []})"), LibraryImportMode::replace);
    EXPECT_EQ(store.library().schemaVersion, 1);
}

TEST(LibraryStore, EveryChangeThrowsWhenTheFolderCannotBeWritten) {
    KestTest::TempFolder temp;
    // An ordinary file in the folder's place makes every path below it impossible to create,
    // without relying on permissions, which would not stop a privileged user.
    temp.write("blocker", "a file where the folder should be");
    LibraryStore store(temp / "blocker/library.json");
    // This file is readable and valid, so the import can only fail when the store tries to write.
    fs::path importFile = temp.write("import.json", "{}");
    int calls = 0;
    store.onChange = [&](const Library&) { ++calls; };
    const Library before = store.library();
    Preset mine = userPreset("mine");
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"update", [&] { store.update([](Library& l) { l.presets.clear(); }); }},
        {"save", [&] { store.save(); }},
        {"savePreset", [&] { store.savePreset(mine, std::nullopt); }},
        {"reset", [&] { store.reset(); }},
        {"resetProfiles", [&] { store.resetProfiles(); }},
        {"import", [&] { store.importLibrary(importFile, LibraryImportMode::merge); }},
        {"export", [&] { store.exportTo(temp / "blocker/export.json"); }},
    };
    for (const auto& [name, change] : changes) {
        EXPECT_THROW(change(), FileError) << name;
        // A change that could not be written must not stay in memory either, or the store would
        // show something that is gone after the next start.
        EXPECT_EQ(store.library(), before) << name;
    }
    EXPECT_EQ(calls, 0);
}

TEST(LibraryStore, ResetsAndChangesFromInsideOnChange) {
    KestTest::TempFolder temp;
    LibraryStore store(temp / "library.json");
    int calls = 0;
    // The callback changes the store it is called from, so update must allow a nested update at
    // this point. The inner change removes cad, the condition is then false and the nesting ends
    // after one level.
    store.onChange = [&](const Library& library) {
        ++calls;
        if (library.disabledFamilies.count(FormatFamily::cad))
            store.update([](Library& l) { l.disabledFamilies.clear(); });
    };
    store.update([](Library& l) {
        l.disabledFamilies = {FormatFamily::cad};
        l.watchRules = {watchRule(ruleA, "to-png")};
        l.profiles[0].front = {"to-png"};
        l.profiles.erase(l.profiles.begin() + 1);
    });
    // One call for the outer update and one for the update made inside the callback.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(store.library().disabledFamilies.empty());

    store.resetProfiles();
    EXPECT_EQ(store.library().profiles, Library::defaults().profiles);
    // Resetting the profiles brings back the erased one and the original front list but leaves the
    // watch rule; only the full reset below removes it.
    EXPECT_EQ(store.library().watchRules.size(), 1u);
    store.reset();
    EXPECT_EQ(store.library(), Library::defaults());
    EXPECT_EQ(LibraryStore(store.file()).library(), Library::defaults());
}
