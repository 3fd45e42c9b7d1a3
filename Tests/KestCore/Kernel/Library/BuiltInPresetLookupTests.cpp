// test-label: fixed-start
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <set>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

// The list and the lookup are held against each other both ways: each first occurrence of an id in
// the full list must come back equal in every field the preset compares, and a table of ids then
// fixes which ones hit and which miss.
TEST(BuiltInPresetLookup, EachPresetFoundByItsIdIsTheOneInTheFullList) {
    LegacyEngines::connect();
    const std::vector<Preset> all = BuiltInPresets::all();
    // Strictly more, or the loop below would pass without looking up anything beyond the library
    // table.
    ASSERT_GT(all.size(), BuiltInPresets::library().size()); // the recipe presets are there too
    std::set<std::string> ids;
    for (const Preset& preset : all) {
        if (!ids.insert(preset.id).second) continue; // a repeated id finds its first
        const std::optional<Preset> found = BuiltInPresets::preset(preset.id);
        ASSERT_TRUE(found) << preset.id;
        EXPECT_EQ(*found, preset) << preset.id;
    }
    // An empty found means that the lookup must return no preset for that id.
    struct Case {
        std::string id;
        std::optional<std::string> found;
    };
    // The misses include prefixes with nothing after them and an id with a trailing space, so a
    // lookup that trimmed or completed its input would fail here.
    const Case cases[] = {
        {"", std::nullopt},
        {"to-", std::nullopt},
        {"TO-PNG", std::nullopt},  // ids compare case by case
        {"to-jpeg", std::nullopt}, // no alias of a target
        {"to-png ", std::nullopt},
        {"legacy.", std::nullopt},
        {"pdf-rotate-right", "pdf-rotate-right"},
        {"legacy.pdf-repack", "legacy.pdf-repack"},
        {"to-tgz", "to-tgz"},
        {"grp-nup", "grp-nup"},
    };
    for (const Case& c : cases) {
        const std::optional<Preset> found = BuiltInPresets::preset(c.id);
        // A miss becomes nullopt instead of being dereferenced. The quotes in the message keep an
        // empty id or a trailing space visible.
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found) << "\"" << c.id << "\"";
    }
}

TEST(BuiltInPresetLookup, TheLibraryTableIsTheFullListsFirstPart) {
    LegacyEngines::connect();
    const std::vector<Preset> all = BuiltInPresets::all();
    const std::vector<Preset>& table = BuiltInPresets::library();
    // Must hold before the next line, which would otherwise step past the end of the full list.
    ASSERT_LE(table.size(), all.size());
    // Order counts as well as content: with a table of 3, entries 0 to 2 of the full list must
    // equal it one by one, and the loop below starts at entry 3.
    EXPECT_EQ(std::vector<Preset>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(table.size())), table);
    for (std::size_t i = table.size(); i < all.size(); ++i) EXPECT_TRUE(all[i].builtIn) << all[i].id;
}

// A reader that only looks shares the defaults when nothing is stored, and
// still reads what is stored when something is.
TEST(BuiltInPresetLookup, AReaderSharesTheDefaultsOnlyWithoutAStoredLibrary) {
    KestTest::TempFolder temp;
    const fs::path missing = temp / "none/library.json";
    // This compares pointers, so an equal copy would not do: both must be the same shared object.
    // The next line compares the contents.
    EXPECT_EQ(LibraryStore::readShared(missing), Library::sharedDefaults());
    EXPECT_EQ(*LibraryStore::readShared(missing), LibraryStore::read(missing));
    EXPECT_EQ(Library::defaults(), *Library::sharedDefaults());

    Library stored = Library::defaults();
    // One changed name makes the stored library differ from the defaults, so the checks below can
    // tell which of the two was read.
    stored.presets.front().name = "stored name";
    const fs::path file = temp.write("library.json", JsonText::write(stored.toJson()));
    const auto read = LibraryStore::readShared(file);
    EXPECT_NE(read, Library::sharedDefaults());
    EXPECT_EQ(*read, LibraryStore::read(file));
    EXPECT_EQ(read->presets.front().name, "stored name");
    // Reading the stored library must leave the shared defaults untouched; the line after shows
    // that the name read above can only have come from the file.
    EXPECT_EQ(Library::sharedDefaults()->presets.front().name, Library::defaults().presets.front().name);
    EXPECT_NE(Library::defaults().presets.front().name, "stored name");
}

// A command that runs one preset finds what the whole library would give it:
// the built-in one without a stored library, the stored one with it.
TEST(BuiltInPresetLookup, APresetReadAloneIsTheOneTheLibraryHolds) {
    LegacyEngines::connect();
    KestTest::TempFolder temp;
    const fs::path missing = temp / "none/library.json";
    Library stored = LibraryStore::read(missing);
    stored.presets.front().name = "stored name";
    Preset own = stored.presets.back();
    // A copy under a new id gives the file a preset that the defaults lack: "mine" must be found
    // with the file and missed without it.
    own.id = "mine";
    own.builtIn = false;
    stored.presets.push_back(own);
    const fs::path file = temp.write("library.json", JsonText::write(stored.toJson()));

    const std::vector<std::string> odd{"", "mine", "TO-PNG", "to-png ", "legacy.", "nosuch"};
    std::vector<std::string> ids = odd;
    for (const Preset& preset : LibraryStore::read(missing).presets) ids.push_back(preset.id);
    const Library whole = LibraryStore::read(missing);
    // The whole library's own lookup is the measure, so an odd id passes only if both ways agree
    // on it.
    for (const std::string& id : ids) EXPECT_EQ(LibraryStore::readPreset(missing, id).preset, whole.preset(id)) << id;
    const Library read = LibraryStore::read(file);
    for (const std::string& id : odd) EXPECT_EQ(LibraryStore::readPreset(file, id).preset, read.preset(id)) << id;

    // A broken file is set aside and the built-ins stand, as for the whole library.
    const fs::path broken = temp.write("broken/library.json", "{");
    const LibraryStore::PresetRead fromBroken = LibraryStore::readPreset(broken, "pdf-rotate-right");
    EXPECT_EQ(fromBroken.preset, whole.preset("pdf-rotate-right"));
    EXPECT_EQ(fromBroken.library, nullptr);
    // Checked after the read, since it is the read that moves the broken file from its path.
    EXPECT_FALSE(fs::exists(broken));

    // The library comes along only when a stored one was read; without a file the pointer stays
    // null, and with one it carries every stored preset, not just the one asked for.
    EXPECT_EQ(LibraryStore::readPreset(missing, "mine").library, nullptr);
    const LibraryStore::PresetRead mine = LibraryStore::readPreset(file, "mine");
    ASSERT_NE(mine.library, nullptr);
    EXPECT_EQ(mine.library->presets, LibraryStore::read(file).presets);
    // This id is also a built-in's, so the changed name shows that the stored entry wins over the
    // built-in one.
    const LibraryStore::PresetRead changed = LibraryStore::readPreset(file, stored.presets.front().id);
    ASSERT_TRUE(changed.preset);
    EXPECT_EQ(changed.preset->name, "stored name");
}
