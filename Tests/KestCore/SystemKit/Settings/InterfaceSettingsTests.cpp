// test-label: menumodel
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace KestCore;
using KestCore::MenuKit::CursorLayout;
namespace fs = std::filesystem;

namespace {

// Checks the store that keeps the interface record under interface.v1 in a defaults file: reading,
// falling back, assigning, observing, and answering questions about groups, layouts and pins.
// Store gives a test its own file in a temporary folder, open builds an InterfaceSettings on it,
// and raw, stored and setAside show what is on disk. setConfig replaces the record in memory,
// saves it and then calls observers with the old and the new one. Tests often open the same file a
// second time to compare the disk with memory. The sample catalogue maps extensions to groups, and
// its order decides between them.
const std::vector<QuickActionInputs>& sampleCatalogue() {
    static const std::vector<QuickActionInputs> catalogue{
        {"전체", {}}, // takes any file, so it must never decide a group
        {"오디오", {"mp3", "wav"}},
        {"이미지", {"png", "jpg"}},
        {"문서", {"png", "docx"}}, // after 이미지: png stays an image
        {"기타", {""}},            // files without an extension
    };
    return catalogue;
}

struct Store {
    KestTest::TempFolder folder;
    // Computed from folder, so folder has to be declared before it: members are initialised in
    // order of declaration.
    fs::path file = folder / "defaults.json";

    void writeRaw(const std::string& text) const { folder.write("defaults.json", text); }
    // The marker keeps a missing file apart from an empty one and lets a table compare it like any
    // other content.
    std::string raw() const { return fs::exists(file) ? KestTest::readText(file) : std::string("(no file)"); }
    // What was set aside beside the file, oldest name first.
    std::vector<std::string> setAside() const {
        std::vector<std::string> kept;
        for (const std::string& name : KestTest::fileNames(folder.path()))
            if (name.rfind("defaults.broken-", 0) == 0) kept.push_back(KestTest::readText(folder / name));
        return kept;
    }
    // at makes a missing key throw, where a plain lookup might let it pass as null.
    Json stored() const { return JsonText::parse(raw()).at("interface.v1"); }
    // A new object reads the file again, so its config shows what was really saved.
    InterfaceSettings open() const { return InterfaceSettings(file, sampleCatalogue); }
};

// A full stored record with one key replaced or dropped, beside another key.
std::string storedFile(const Json& record) { return Json{{"interface.v1", record}, {"other", 1}}.dump(); }
// Starts from a complete valid record, which leaves the changed key as the one possible reason for
// a rejection.
std::string recordWith(const std::string& key, const Json& value) {
    Json record = InterfaceConfig{}.toJson();
    record[key] = value;
    return storedFile(record);
}
std::string recordWithout(const std::string& key) {
    Json record = InterfaceConfig{}.toJson();
    record.erase(key);
    return storedFile(record);
}

} // namespace

TEST(InterfaceStore, NothingStoredGivesDefaultsAndWritesNothingUntilAnAssignment) {
    Store store;
    store.writeRaw(R"({"other":1})");
    InterfaceSettings settings = store.open();
    EXPECT_EQ(settings.config(), InterfaceConfig{});
    EXPECT_EQ(settings.config().layout, CursorLayout::radial);
    EXPECT_TRUE(settings.config().shows(FixedSurface::island));
    // Compared as raw text, so even a rewrite with the same meaning would be noticed.
    EXPECT_EQ(store.raw(), R"({"other":1})");

    // Assigning the record it already has is still an assignment and puts the defaults on disk.
    settings.setConfig(settings.config());
    const Json stored = store.stored();
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.size(), 10u) << stored.dump(); // the absent optional fields are left out, never null
    // The save replaces its own key and leaves its neighbours in the file.
    EXPECT_EQ(JsonText::parse(store.raw()).at("other"), 1);
    EXPECT_EQ(store.open().config(), InterfaceConfig{});
}

TEST(InterfaceStore, MissingFileIsNotCreatedByLoading) {
    Store store;
    InterfaceSettings settings = store.open();
    EXPECT_EQ(settings.config(), InterfaceConfig{});
    EXPECT_FALSE(fs::exists(store.file));
}

TEST(InterfaceStore, AnyBadFieldGivesTheWholeDefaultRecordAndLeavesTheFile) {
    struct Case {
        const char* name;
        std::string file;
        // Set for the last case alone, where the file itself does not parse. In "text that is no
        // JSON" the file is valid and just the string inside it is broken, so the file stays in
        // place.
        bool brokenFile = false;
    };
    // There is no field-by-field leniency as in AppSettings: one bad value rejects the record,
    // even deep inside it. "Spiral" for one type spoils byType although "Grid" beside it is valid,
    // and a count of 3.5 is refused, not rounded.
    const Case cases[] = {
        {"unknown layout", recordWith("layout", "Spiral")},
        {"unknown layout in byType", recordWith("byType", {{"표", "Grid"}, {"오디오", "Spiral"}})},
        {"no byType", recordWithout("byType")},
        {"no accent", recordWithout("accent")},
        {"null scale", recordWith("scale", Json(nullptr))},
        {"scale as text", recordWith("scale", "1.0")},
        {"enabled not a list", recordWith("enabled", "Dynamic Island")},
        {"a number in favorites", recordWith("favorites", {"webp", 3})},
        {"fractional count", recordWith("counts", {{"Radial", 3.5}})},
        {"gridCols as text", recordWith("gridCols", "3")},
        {"pins not lists", recordWith("pinnedByGroup", {{"표", "csv-xlsx"}})},
        {"text that is no JSON", R"({"interface.v1":"{\"layout\":"})"},
        {"text of a list", R"({"interface.v1":"[1]"})"},
        {"a number", R"({"interface.v1":7})"},
        {"defaults file that is no JSON", "{\"interface.v1\": {", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        store.writeRaw(c.file);
        InterfaceSettings settings = store.open();
        EXPECT_EQ(settings.config(), InterfaceConfig{});
        // A bad record leaves the file as it is; a file that is no JSON at all is set aside whole.
        EXPECT_EQ(store.raw(), c.brokenFile ? "(no file)" : c.file);
        EXPECT_EQ(store.setAside(), c.brokenFile ? std::vector<std::string>{c.file} : std::vector<std::string>{});
    }

    // The broken value goes at the first change, not before.
    Store store;
    store.writeRaw(recordWith("layout", "Spiral"));
    InterfaceSettings settings = store.open();
    InterfaceConfig changed = settings.config();
    changed.accent = "파랑";
    settings.setConfig(changed);
    // Nothing of the rejected record is merged in. The change was made on the defaults in memory,
    // so Radial replaces Spiral.
    EXPECT_EQ(store.stored().at("layout"), "Radial");
    EXPECT_EQ(store.open().config(), changed);
}

TEST(InterfaceStore, ReadsTheObjectOrItsTextIgnoringUnknownKeys) {
    InterfaceConfig full;
    full.layout = CursorLayout::fan;
    full.notchPrimary = std::nullopt;
    full.accent = "주황";
    full.scale = 1.25;
    full.opacity = 0.7;
    full.animate = false;
    full.edgeSide = "왼쪽";
    full.enabled = {"Edge Sidebar", "Drop Widget"};
    // Favorites are a list: order and the repeated webp must survive reading.
    full.favorites = {"webp", "resize", "webp"};
    full.counts = {{{"Radial", 40}, {"Dock", 5}}};
    full.gridCols = 2;
    // Read back as 9. The limit on grid sides applies when capacity is worked out, not to the
    // stored value.
    full.gridRows = 9;
    full.pinnedByGroup = {{{"표", {"csv-xlsx"}}, {"오디오", {}}}};
    full.byType = {{"표", CursorLayout::grid}, {"슬라이드", CursorLayout::dock}};

    Json asObject = full.toJson();
    asObject["trigger"] = "Control + 드래그"; // left by the migration; not ours
    // Another order and a repeat still have to equal full, because enabled is compared as a set.
    asObject["enabled"] = {"Drop Widget", "Edge Sidebar", "Drop Widget"};
    // The same record twice, once as a JSON object and once as a string holding its text.
    for (const Json& stored : {asObject, Json(asObject.dump())}) {
        SCOPED_TRACE(stored.is_string() ? "as text" : "as object");
        Store store;
        store.writeRaw(Json{{"interface.v1", stored}}.dump());
        EXPECT_EQ(store.open().config(), full);
    }

    // A missing or null notchPrimary is absent, and the island then follows `enabled`.
    for (bool asNull : {false, true}) {
        Json object = InterfaceConfig{}.toJson();
        if (asNull) object["notchPrimary"] = nullptr;
        else object.erase("notchPrimary");
        Store store;
        store.writeRaw(Json{{"interface.v1", object}}.dump());
        const InterfaceConfig read = store.open().config();
        EXPECT_FALSE(read.notchPrimary.has_value());
        EXPECT_TRUE(read.shows(FixedSurface::island));
        InterfaceConfig islandOff = read;
        // Empties the list to show that it alone decides about the island when notchPrimary is
        // absent.
        islandOff.enabled.clear();
        EXPECT_FALSE(islandOff.shows(FixedSurface::island));
    }
}

TEST(InterfaceStore, EveryAssignmentSavesThenTellsOldAndNew) {
    Store store;
    // The double dump stores the record as text, so that the first assignment can be seen turning
    // it into an object.
    store.writeRaw(Json{{"interface.v1", InterfaceConfig{}.toJson().dump()}}.dump());
    InterfaceSettings settings = store.open();
    int heard = 0;
    bool sawNewRecord = false, sawItStored = false;
    InterfaceConfig before, after;
    // The handle has to be kept, since resetting it ends the calls. It is declared after the
    // variables the lambda captures by reference and is therefore destroyed before them.
    auto observation = settings.observe([&](const InterfaceConfig& old, const InterfaceConfig& now) {
        ++heard;
        before = old;
        after = now;
        // Asked from inside the callback: the record in memory and the one on disk must both be
        // the new one by the time observers are told.
        sawNewRecord = settings.config() == now;
        sawItStored = store.stored().is_object() && store.open().config() == now;
    });

    // Unchanged, yet written again: the stored text becomes the object.
    settings.setConfig(settings.config());
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(store.stored().is_object());

    InterfaceConfig bigger = settings.config();
    bigger.scale = 1.3;
    settings.setConfig(bigger);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(before.scale, 1.0);
    EXPECT_EQ(after.scale, 1.3);
    EXPECT_TRUE(sawNewRecord);
    EXPECT_TRUE(sawItStored);

    // The next assignment goes unheard, so the count stays at 2.
    observation.reset();
    settings.setConfig(InterfaceConfig{});
    EXPECT_EQ(heard, 2);
}

TEST(InterfaceStore, NumberJsonCannotHoldKeepsTheStoredRecord) {
    struct Case {
        const char* name;
        void (*spoil)(InterfaceConfig&);
    };
    // JSON has no form for NaN or infinity, so such a record cannot be written faithfully.
    const Case cases[] = {
        {"scale NaN", [](InterfaceConfig& c) { c.scale = std::nan(""); }},
        {"scale infinite", [](InterfaceConfig& c) { c.scale = std::numeric_limits<double>::infinity(); }},
        {"opacity -infinite", [](InterfaceConfig& c) { c.opacity = -std::numeric_limits<double>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        InterfaceSettings settings = store.open();
        InterfaceConfig kept = settings.config();
        // A value saved beforehand lets the last check tell the kept record from a fall back to
        // defaults.
        kept.accent = "보라";
        settings.setConfig(kept);
        const std::string before = store.raw();

        InterfaceConfig spoiled = kept;
        c.spoil(spoiled);
        int heard = 0;
        auto observation = settings.observe([&](const InterfaceConfig&, const InterfaceConfig&) { ++heard; });
        // The assignment still counts in memory and is announced once, while the file keeps the
        // last record that could be written. Memory and disk differ from here on.
        settings.setConfig(spoiled);
        EXPECT_EQ(store.raw(), before);
        EXPECT_EQ(heard, 1);
        // One of the two numbers is spoiled in each case, so the pair cannot both be finite.
        EXPECT_EQ(std::isfinite(settings.config().scale) && std::isfinite(settings.config().opacity), false);
        EXPECT_EQ(store.open().config(), kept);
    }
}

TEST(InterfaceStore, BrokenDefaultsFileIsNeverOverwritten) {
    Store store;
    InterfaceSettings settings = store.open();
    // The file breaks after the store was opened, so the store meets the bad text when it saves,
    // not when it loads.
    store.writeRaw("{ broken");
    InterfaceConfig changed = settings.config();
    changed.animate = false;
    settings.setConfig(changed);
    EXPECT_EQ(settings.config(), changed);
    // The broken file was set aside as it was before the new record went into a file of its own.
    EXPECT_EQ(store.setAside(), std::vector<std::string>{"{ broken"});
    EXPECT_EQ(store.stored(), changed.toJson());
}

TEST(InterfaceStore, CapacityGroupsLayoutsAndPins) {
    struct Case {
        const char* name;
        std::function<void(InterfaceConfig&)> set;
        std::function<std::string(InterfaceSettings&)> ask;
        std::string expected;
    };
    // Turns an empty optional into "absent", so that the answers in the table can be compared as
    // text.
    auto capacity = [](CursorLayout layout) {
        return [layout](InterfaceSettings& s) {
            auto n = s.config().capacity(layout);
            return n ? std::to_string(*n) : std::string("absent");
        };
    };
    // Groups go by the extension of the last path part, ignoring case. Tables and slides are
    // recognised although the sample catalogue has no xlsx, tsv or odp; other extensions take the
    // first catalogue entry that lists them, which makes png 이미지 and not 문서. An entry that takes
    // any file decides nothing, so xyz has no group.
    auto group = [](const char* path) {
        return [path](InterfaceSettings& s) { return s.group(fs::path(path)).value_or("absent"); };
    };
    // A web address ending in csv still counts as 표, with its query ignored, but the catalogue is
    // not consulted for it: png gives a group as a file URL and none as a web address.
    auto groupOfURL = [](const char* url) {
        return [url](InterfaceSettings& s) { return s.groupOfURL(url).value_or("absent"); };
    };
    auto layoutOf = [](std::optional<fs::path> file) {
        return [file](InterfaceSettings& s) { return std::string(rawValue(s.layout(file))); };
    };
    // Toggles the ids one after another and lists the favorites with a space after each, hence the
    // trailing space in the expected text.
    auto toggled = [](std::vector<std::string> ids) {
        return [ids](InterfaceSettings& s) {
            for (const std::string& id : ids) s.togglePin(id);
            std::string out;
            for (const std::string& f : s.config().favorites) out += f + " ";
            return out;
        };
    };
    auto none = [](InterfaceConfig&) {};
    // Grid sides are limited to 1 through 4 and a missing one counts as 3: 0 × 9 becomes 1 × 4 =
    // 4, columns 2 alone give 2 × 3 = 6, and rows 5 alone give 3 × 4 = 12. Without sides the grid
    // uses counts.
    const Case cases[] = {
        {"Grid 0 × 9", [](InterfaceConfig& c) { c.gridCols = 0, c.gridRows = 9; }, capacity(CursorLayout::grid), "4"},
        {"Grid 2 alone", [](InterfaceConfig& c) { c.gridCols = 2; }, capacity(CursorLayout::grid), "6"},
        {"Grid rows 5 alone", [](InterfaceConfig& c) { c.gridRows = 5; }, capacity(CursorLayout::grid), "12"},
        {"Grid 9 × 0", [](InterfaceConfig& c) { c.gridCols = 9, c.gridRows = 0; }, capacity(CursorLayout::grid), "4"},
        {"Grid from counts",
         [](InterfaceConfig& c) {
             c.counts = {{{"Grid", 7}}};
         },
         capacity(CursorLayout::grid), "7"},
        {"Grid with nothing", none, capacity(CursorLayout::grid), "absent"},
        {"Radial 40 unclamped",
         [](InterfaceConfig& c) {
             // The limits on grid sides do not apply to counts, so 40 comes back as stored.
             c.counts = {{{"Radial", 40}}};
         },
         capacity(CursorLayout::radial), "40"},
        {"Radial with only Dock",
         [](InterfaceConfig& c) {
             c.counts = {{{"Dock", 5}}};
         },
         capacity(CursorLayout::radial), "absent"},
        {"grid sides do not reach Dock", [](InterfaceConfig& c) { c.gridCols = 2; }, capacity(CursorLayout::dock),
         "absent"},
        {"XLSX in capitals", none, group("/tmp/매출.XLSX"), "표"},
        {"tsv", none, group("/a/b.tsv"), "표"},
        {"odp", none, group("/tmp/발표.odp"), "슬라이드"},
        {"catalogue order", none, group("/a/b.PNG"), "이미지"},
        {"any-file action skipped", none, group("/a/b.xyz"), "absent"},
        {"no extension", none, group("/a/b.d/README"), "기타"},
        {"dot in a folder only", none, group("/a/b.mp3/notes"), "기타"},
        {"csv URL that is no file", none, groupOfURL("https://example.com/a.csv?x=1"), "표"},
        {"png URL that is no file", none, groupOfURL("https://example.com/a.png"), "absent"},
        {"png file URL", none, groupOfURL("file:///tmp/a%20b.png"), "이미지"},
        {"layout with no file", [](InterfaceConfig& c) { c.layout = CursorLayout::dock; }, layoutOf(std::nullopt),
         "Dock"},
        {"layout of a group byType lacks",
         [](InterfaceConfig& c) {
             // An mp3 belongs to 오디오, which byType does not hold, so the general layout applies.
             c.layout = CursorLayout::stack, c.byType = {{"표", CursorLayout::grid}};
         },
         layoutOf(fs::path("/a/b.mp3")), "Stack"},
        {"layout of a group byType holds",
         [](InterfaceConfig& c) {
             c.byType = {{"오디오", CursorLayout::wings}};
         },
         layoutOf(fs::path("/a/b.WAV")), "Wings"},
        {"a pin present twice goes in one toggle",
         [](InterfaceConfig& c) {
             // The toggle removes both copies of webp. Taking out one would leave it pinned.
             c.favorites = {"webp", "resize", "webp", "pack-zip"};
         },
         toggled({"webp"}), "resize pack-zip "},
        {"toggled again it comes back once, at the end",
         [](InterfaceConfig& c) {
             // The first toggle removes both copies and the second appends one, giving resize and
             // webp.
             c.favorites = {"webp", "resize", "webp"};
         },
         toggled({"webp", "webp"}), "resize webp "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        InterfaceSettings settings = store.open();
        InterfaceConfig config;
        c.set(config);
        settings.setConfig(config);
        EXPECT_EQ(c.ask(settings), c.expected);
    }
}

TEST(InterfaceStore, TogglePinSavesAndTellsOnce) {
    Store store;
    InterfaceSettings settings = store.open();
    int heard = 0;
    auto observation = settings.observe([&](const InterfaceConfig&, const InterfaceConfig&) { ++heard; });
    // Not pinned by default, so the toggle appends it. The whole change is a single assignment and
    // is announced once.
    settings.togglePin("ocr");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(store.stored().at("favorites").back(), "ocr");
}

TEST(InterfaceConfigEquality, SetsOrderMapsAndAbsence) {
    InterfaceConfig a, b;
    a.enabled = {"Edge Sidebar", "Dynamic Island"};
    b.enabled = {"Dynamic Island", "Edge Sidebar"};
    EXPECT_EQ(a, b);
    b.favorites = {"webp", "image-jpg", "image-pdf", "resize", "pack-zip"};
    EXPECT_NE(a, b);
    // Starting again from a leaves the next comparison with one differing field.
    b = a;
    b.counts = std::map<std::string, std::int64_t>{};
    EXPECT_NE(a, b); // an empty map is not an absent one
    b = a;
    // The default notchPrimary holds a value, so leaving it absent makes a different record.
    b.notchPrimary = std::nullopt;
    EXPECT_NE(a, b);
}
