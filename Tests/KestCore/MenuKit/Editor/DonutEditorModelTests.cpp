// test-label: menueditor
// The menu editor's model: what each edit does to the selected draft, its limits,
// and what it tells its owner.
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;
using Target = DonutEditorModel::EditTarget;

namespace {

// Builds a plain slice. With no label given it shows its id, so tests that only care about order
// can pass ids alone.
MenuSlice slice(std::string id, std::string label = "") {
    MenuSlice s;
    s.id = std::move(id);
    // Reads s.id rather than id, because id was moved from on the line above and no longer holds
    // the text.
    s.label = label.empty() ? s.id : std::move(label);
    return s;
}

// A group is a slice whose children list exists, even when that list is empty.
MenuSlice group(std::string id, std::vector<std::string> children) {
    MenuSlice g = slice(std::move(id));
    // The emplace must run before the loop: it creates the list that push_back writes to, and it
    // makes group("g", {}) a group with no children instead of a plain item.
    g.children.emplace();
    for (std::string& child : children) g.children->push_back(slice(std::move(child)));
    return g;
}

std::vector<MenuSlice> slices(std::vector<std::string> ids) {
    std::vector<MenuSlice> out;
    for (std::string& id : ids) out.push_back(slice(std::move(id)));
    return out;
}

// Reduces slices to their ids in order, so a failed comparison prints short strings and shows at
// once which slice is out of place.
std::vector<std::string> idsOf(const std::vector<MenuSlice>& list) {
    std::vector<std::string> out;
    for (const MenuSlice& s : list) out.push_back(s.id);
    return out;
}

// Everything but the faces follows from the id, so two calls with the same arguments give equal
// drafts. NoDraftsNoEdits relies on this when it compares a draft with a newly built one.
MenuProfileDraft draft(std::string id, std::vector<MenuSlice> front, std::vector<MenuSlice> back = {}) {
    MenuProfileDraft d;
    // Copied, not moved, since the name on the next line is still built from id.
    d.id = id;
    d.name = "이름 " + id;
    d.extensions = {"jpg", "png"};
    d.faces = MenuFaces(std::move(front), std::move(back));
    return d;
}

// Counts UUIDs so every fresh id is known in advance: tags "000001", "000002"…
struct Counter {
    // Raised before it is printed, so the first UUID carries 1 and not 0.
    int next = 0;
    std::string operator()() {
        char text[40];
        // Pads the count to six hex digits, which are exactly the characters a six-character tag
        // takes: the first call gives "000001AB-…" and so the tag "000001". The text is 36
        // characters plus the terminator, which fits the 40-byte buffer.
        std::snprintf(text, sizeof text, "%06XAB-0000-4000-8000-00000000000A", ++next);
        return text;
    }
};

// Wraps a model whose ids are predictable and counts how often it reports a change. The counter
// starts anew with each fixture, so the first id made in any test ends in 000001.
struct Fixture {
    DonutEditorModel model;
    int told = 0;

    explicit Fixture(std::vector<MenuProfileDraft> drafts, std::vector<MenuSlice> palette = {})
        : model(std::move(drafts), std::move(palette), MenuLook{}, Counter{}) {
        // Set after the model is built, so told counts only what happens later. The lambda holds
        // this, so a fixture must stay where it was constructed and not be copied or moved.
        model.onChange = [this](const std::vector<MenuProfileDraft>&, const MenuLook&) { ++told; };
    }
    // The tests that call this never switch faces, so the current slices are those of the front.
    std::vector<std::string> front() const { return idsOf(model.currentSlices()); }
};

// Four entries chosen to differ: one item with a caption, one with a short label, a group with
// children and a group without. The "로" search can match the first two only through their labels,
// as no id, caption or short label contains it.
std::vector<MenuSlice> palette() {
    MenuSlice pdf = slice("to-pdf", "PDF로");
    pdf.caption = "pdf";
    MenuSlice png = slice("to-png", "PNG로");
    png.shortLabel = "Png";
    return {pdf, png, group("pal-group", {"a", "b"}), group("empty-group", {})};
}

} // namespace

TEST(DonutEditorModel, FreshTagsAreLowerCaseHexFromTheUUID) {
    // The tag is the start of the UUID in lower case: six characters of "ABCDEF12-…" give
    // "abcdef", four give "abcd".
    EXPECT_EQ(freshTag(6, [] { return std::string("ABCDEF12-0000-4000-8000-000000000000"); }), "abcdef");
    EXPECT_EQ(freshTag(4, [] { return std::string("ABCDEF12-0000-4000-8000-000000000000"); }), "abcd");
    // No generator is passed here, so the value can't be known in advance and only its length and
    // alphabet are checked.
    const std::string tag = freshTag(6);
    ASSERT_EQ(tag.size(), 6u);
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
}

TEST(DonutEditorModel, DraftCodingNeedsAllFourKeys) {
    // Holds a nested child, a plain item and a slice on the back, so the round trip below has to
    // carry children and both faces to compare equal.
    MenuProfileDraft d = draft("p", {group("g", {"x"}), slice("a")}, slices({"b"}));
    const Json json = d.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // The expected keys are in alphabetical order, which is the order the iterator gives them, not
    // the order of the draft's fields.
    EXPECT_EQ(keys, (std::vector<std::string>{"extensions", "faces", "id", "name"}));
    EXPECT_EQ(MenuProfileDraft::fromJson(json), d);
    for (const char* key : {"id", "name", "extensions", "faces"}) {
        // Each round cuts one key from a new copy of the full object, so a failure points at that
        // key alone.
        Json cut = json;
        cut.erase(key);
        EXPECT_ANY_THROW(MenuProfileDraft::fromJson(cut)) << key;
    }
    // Differs from d only in its extensions. Equality has to look at them, or the round trip above
    // would pass even if they were lost.
    MenuProfileDraft other = d;
    other.extensions.push_back("gif");
    EXPECT_NE(other, d);
}

TEST(DonutEditorModel, TargetIDs) {
    // The parts are the face, the top-level index and the child index, with -1 standing for no
    // child. That is why a top-level target has two dashes in a row: one separates, the other is
    // the minus sign.
    EXPECT_EQ((Target{MenuFace::front, 3, std::nullopt}.id()), "front-3--1");
    EXPECT_EQ((Target{MenuFace::back, 0, 2}.id()), "back-0-2");
}

// With no drafts nothing is selected: every edit leaves the (empty) drafts alone and tells nothing.
TEST(DonutEditorModel, NoDraftsNoEdits) {
    Fixture f({}, palette());
    EXPECT_EQ(f.model.capacityText(), "0 / 12");
    EXPECT_FALSE(f.model.selection());
    // Each edit takes the model as a parameter, so the same list can run against both fixtures
    // below.
    const std::vector<std::function<void(DonutEditorModel&)>> edits = {
        [](DonutEditorModel& m) { m.addGroup(); },
        [](DonutEditorModel& m) { m.addItem(); },
        [](DonutEditorModel& m) { m.addCopyToFolder(); },
        [](DonutEditorModel& m) { m.insert("to-png", 0); },
        [](DonutEditorModel& m) { m.move(0, 1); },
        [](DonutEditorModel& m) { m.moveItem(0, 1); },
        [](DonutEditorModel& m) { m.remove(0); },
        [](DonutEditorModel& m) { m.removeChild(0, 0); },
        [](DonutEditorModel& m) { m.update(Target{}, slice("x")); },
        [](DonutEditorModel& m) { m.moveProfile("p", 1); },
    };
    for (const auto& edit : edits) edit(f.model);
    EXPECT_TRUE(f.model.profiles().empty());
    EXPECT_EQ(f.told, 0);
    // A selection naming no draft edits nothing either.
    Fixture g({draft("p", slices({"a"}))}, palette());
    // The selection accepts an id that no draft has. The edits must then find nothing to work on
    // and must not fall back to the first draft. The list's moveProfile does name the existing
    // "p", but as the only draft it has nowhere to go.
    g.model.setSelection("gone");
    for (const auto& edit : edits) edit(g.model);
    EXPECT_EQ(g.model.profiles()[0], draft("p", slices({"a"})));
}

TEST(DonutEditorModel, AddsMakeFreshSlices) {
    Fixture f({draft("p", {})});
    f.model.addGroup();
    f.model.addItem();
    f.model.addCopyToFolder();
    EXPECT_EQ(f.told, 3);
    const std::vector<MenuSlice> made = f.model.currentSlices();
    // Stops the test here if an add went missing, before made[2] is read.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].id, "group-000001");
    EXPECT_EQ(made[0].label, "새 그룹");
    EXPECT_EQ(made[0].symbol, "square.grid.2x2");
    ASSERT_TRUE(made[0].children);
    // A new group has a children list that is present and empty, while the new item below has no
    // list at all. That difference is what makes one a group.
    EXPECT_TRUE(made[0].children->empty());
    EXPECT_EQ(made[1].id, "item-000002");
    EXPECT_EQ(made[1].label, "새 작업");
    EXPECT_EQ(made[1].symbol, "plus.square");
    EXPECT_FALSE(made[1].children);
    EXPECT_EQ(made[2].label, "폴더로 복사");
    EXPECT_EQ(made[2].caption, "폴더 고르기");
    EXPECT_EQ(made[2].symbol, "folder.badge.plus");
    // Only the prefix is checked for this id, whereas the group and the item above are compared
    // with their full counted ids.
    EXPECT_EQ(made[2].id.rfind("copy-", 0), 0u);
    for (const MenuSlice& s : made) {
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.show, LabelShow::auto_);
        EXPECT_FALSE(s.sourcePresetID);
        EXPECT_FALSE(s.shortLabel);
    }
    // Adds go to the face on display, so after this switch the fourth slice lands on the back and
    // the front keeps its three.
    f.model.setFace(MenuFace::back);
    f.model.addItem();
    EXPECT_EQ(f.model.profiles()[0].faces.back.size(), 1u);
    EXPECT_EQ(f.model.profiles()[0].faces.front.size(), 3u);
}

TEST(DonutEditorModel, InsertTable) {
    // Twelve slices fill a face, the limit that capacityText shows after the slash.
    std::vector<MenuSlice> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(slice("s" + std::to_string(i)));
    struct Case {
        const char* what;
        std::vector<MenuSlice> front;
        std::string paletteID;
        // Position in the ring, clamped to its ends: with two slices 99 becomes 2 and -3 becomes
        // 0.
        int at;
        // Top-level index of the slice to insert into. If it is out of range or names a plain
        // item, the insert goes to the ring at the position above instead.
        std::optional<int> intoGroup;
        std::vector<std::string> expected; // top-level ids after
        // A full ring refuses the slice but still reports, while an unknown palette id returns
        // without a report. Callers can't take a report as proof that something changed.
        int told;
    };
    const std::vector<Case> cases = {
        {"at 99 appends", slices({"a", "b"}), "to-png", 99, std::nullopt, {"a", "b", "to-png-000001"}, 1},
        {"at -3 goes first", slices({"a", "b"}), "to-png", -3, std::nullopt, {"to-png-000001", "a", "b"}, 1},
        {"in the middle", slices({"a", "b"}), "to-pdf", 1, std::nullopt, {"a", "to-pdf-000001", "b"}, 1},
        {"twelve refuse, still told", twelve, "to-png", 0, std::nullopt, idsOf(twelve), 1},
        {"unknown palette id tells nothing", slices({"a"}), "nope", 0, std::nullopt, {"a"}, 0},
        {"a group position that is no group inserts in the ring", slices({"a"}), "to-png", 0, 0,
         {"to-png-000001", "a"}, 1},
        {"an invalid group position inserts in the ring", slices({"a"}), "to-png", 5, 7, {"a", "to-png-000001"}, 1},
    };
    for (const Case& c : cases) {
        // A new fixture for each case restarts the counter, so every inserted id ends in 000001.
        Fixture f({draft("p", c.front)}, palette());
        f.model.insert(c.paletteID, c.at, c.intoGroup);
        EXPECT_EQ(f.front(), c.expected) << c.what;
        EXPECT_EQ(f.told, c.told) << c.what;
    }
}

TEST(DonutEditorModel, InsertIntoGroups) {
    struct Case {
        const char* what;
        // Always placed second, after a plain slice "a", so its position is 1.
        MenuSlice target;
        std::string paletteID;
        std::vector<std::string> children; // after
    };
    const std::vector<Case> cases = {
        {"appended", group("g", {"x"}), "to-png", {"x", "to-png-000001"}},
        {"six children refuse", group("g", {"1", "2", "3", "4", "5", "6"}), "to-png", {"1", "2", "3", "4", "5", "6"}},
        {"a palette group never goes in", group("g", {"x"}), "pal-group", {"x"}},
        {"nor an empty palette group", group("g", {}), "empty-group", {}},
    };
    for (const Case& c : cases) {
        Fixture f({draft("p", {slice("a"), c.target})}, palette());
        // Position 0 would put the slice ahead of "a" if it went to the ring. The size check below
        // therefore also proves that a refused group insert is dropped and does not fall back to
        // the ring.
        f.model.insert(c.paletteID, 0, 1);
        const std::vector<MenuSlice> after = f.model.currentSlices();
        ASSERT_EQ(after.size(), 2u) << c.what;
        EXPECT_EQ(idsOf(*after[1].children), c.children) << c.what;
        // Refusals report once too, just as successful inserts do.
        EXPECT_EQ(f.told, 1) << c.what;
    }
}

TEST(DonutEditorModel, FreshCopiesStandForTheirPreset) {
    Fixture f({draft("p", {})}, palette());
    f.model.insert("to-png", 0);
    // The same preset may be used twice. The copies get different ids, yet both keep "to-png" as
    // their source, so the id tells slices apart and the source tells what they came from.
    f.model.insert("to-png", 1);
    f.model.insert("pal-group", 2);
    const std::vector<MenuSlice> after = f.model.currentSlices();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0].id, after[1].id);
    EXPECT_EQ(after[0].sourcePresetID, "to-png");
    EXPECT_EQ(after[1].sourcePresetID, "to-png");
    EXPECT_EQ(after[0].label, "PNG로");
    EXPECT_EQ(after[0].shortLabel, "Png");
    EXPECT_EQ(after[2].sourcePresetID, "pal-group");
    ASSERT_EQ(after[2].children->size(), 2u);
    // Copying a group copies its children as well, and each child gets its own fresh id and names
    // its own source rather than the group's.
    EXPECT_EQ((*after[2].children)[0].sourcePresetID, "a");
    // A child's id is its old id, a dash and a four-character tag, so "a" becomes six characters
    // long. Only the length and the prefix are checked.
    EXPECT_EQ((*after[2].children)[0].id.size(), std::string("a-0000").size());
    EXPECT_EQ((*after[2].children)[0].id.rfind("a-", 0), 0u);
}

TEST(DonutEditorModel, MovesAndRemovals) {
    struct Case {
        const char* what;
        std::vector<MenuSlice> front;
        // Runs one call on a new model. The target of move is the index after the slice has been
        // taken out: moving A from 0 to 2 in A B C D leaves B C D, and putting it back at 2 gives
        // B C A D. A target outside the ring is clamped, but a source outside it changes nothing.
        std::function<void(DonutEditorModel&)> edit;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"move 0 to 2", slices({"A", "B", "C", "D"}), [](auto& m) { m.move(0, 2); }, {"B", "C", "A", "D"}},
        {"move to past the end", slices({"A", "B", "C"}), [](auto& m) { m.move(0, 9); }, {"B", "C", "A"}},
        {"move to before the start", slices({"A", "B", "C"}), [](auto& m) { m.move(2, -4); }, {"C", "A", "B"}},
        {"move from out of range", slices({"A", "B"}), [](auto& m) { m.move(5, 0); }, {"A", "B"}},
        {"moveItem 1 by -1", slices({"A", "B", "C"}), [](auto& m) { m.moveItem(1, -1); }, {"B", "A", "C"}},
        {"moveItem 0 by -1", slices({"A", "B", "C"}), [](auto& m) { m.moveItem(0, -1); }, {"A", "B", "C"}},
        {"moveItem last by +1", slices({"A", "B", "C"}), [](auto& m) { m.moveItem(2, 1); }, {"A", "B", "C"}},
        {"remove", slices({"A", "B", "C"}), [](auto& m) { m.remove(1); }, {"A", "C"}},
        {"remove out of range", slices({"A"}), [](auto& m) { m.remove(-1); }, {"A"}},
    };
    for (const Case& c : cases) {
        Fixture f({draft("p", c.front)});
        c.edit(f.model);
        EXPECT_EQ(f.front(), c.expected) << c.what;
        // This holds for the calls that change nothing as well, such as removing at -1 or moving
        // the first slice back by one.
        EXPECT_EQ(f.told, 1) << c.what << ": each structural edit reports once";
    }
}

TEST(DonutEditorModel, RemovingTheLastChildLeavesAGroup) {
    Fixture f({draft("p", {slice("a"), group("g", {"x", "y"})})});
    f.model.removeChild(1, 0);
    // Index 0 again, because removing "x" has moved "y" down to it.
    f.model.removeChild(1, 0);
    f.model.removeChild(1, 0); // nothing left to remove
    f.model.removeChild(0, 0); // not a group
    const std::vector<MenuSlice> after = f.model.currentSlices();
    ASSERT_EQ(after.size(), 2u);
    // The list must outlive its last child. Without it the slice would turn into a plain item and
    // could no longer take inserts as a group.
    ASSERT_TRUE(after[1].children);
    EXPECT_TRUE(after[1].children->empty());
    // Four calls, four reports: the two that found nothing to remove count as well.
    EXPECT_EQ(f.told, 4);
}

TEST(DonutEditorModel, SearchTrimsSpacesAndIgnoresCase) {
    struct Case {
        std::string search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"  PDF ", {"to-pdf"}},
        {"\tpng\t", {"to-png"}},
        {"", {"to-pdf", "to-png", "pal-group", "empty-group"}},
        {"   ", {"to-pdf", "to-png", "pal-group", "empty-group"}},
        {"로", {"to-pdf", "to-png"}},
        {"pdf\n", {}}, // a line break is not trimmed
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        // No drafts are needed, as filtering works on the palette alone and not on a selection.
        Fixture f({}, palette());
        f.model.setSearch(c.search);
        EXPECT_EQ(idsOf(f.model.filteredPalette()), c.expected) << "[" << c.search << "]";
    }
    // Insertion always looks in the whole palette, whatever the search.
    Fixture f({draft("p", {})}, palette());
    f.model.setSearch("pdf");
    f.model.insert("to-png", 0);
    EXPECT_EQ(f.front(), std::vector<std::string>{"to-png-000001"});
}

TEST(DonutEditorModel, EditFindsTopLevelThenChildren) {
    Fixture f({draft("p", {slice("a"), slice("b"), group("g", {"x", "y"})}, slices({"z"}))});
    // The search runs over the top level first and then the groups' children. "x" is the first
    // child of the slice at 2, which gives front-2-0.
    f.model.edit(slice("x"));
    ASSERT_TRUE(f.model.editing());
    EXPECT_EQ(f.model.editing()->id(), "front-2-0");
    f.model.edit(slice("b"));
    EXPECT_EQ(f.model.editing()->id(), "front-1--1");
    f.model.edit(slice("z")); // on the other face: not found, nothing changes
    EXPECT_EQ(f.model.editing()->id(), "front-1--1");
    f.model.setFace(MenuFace::back);
    f.model.edit(slice("z"));
    EXPECT_EQ(f.model.editing()->id(), "back-0--1");
    // Opening a slice for editing changes no draft, so the owner hears nothing.
    EXPECT_EQ(f.told, 0);

    Fixture owner({draft("p", slices({"a"}))});
    std::vector<std::string> asked;
    // Returning true means the owner has taken the edit over, and the model then leaves its own
    // editing target unset.
    owner.model.onEditPreset = [&](const MenuSlice& s) {
        asked.push_back(s.id);
        return true;
    };
    owner.model.edit(slice("a"));
    EXPECT_FALSE(owner.model.editing());
    EXPECT_EQ(asked, std::vector<std::string>{"a"});
}

TEST(DonutEditorModel, SliceForAndUpdateByTarget) {
    Fixture f({draft("p", {slice("a"), group("g", {"x"})}, slices({"z"}))});
    struct Case {
        Target target;
        // Empty when the target leads nowhere: a child index past the end, a child of a plain
        // item, a top-level index past the end, or a negative one.
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {{MenuFace::front, 0, std::nullopt}, "a"}, {{MenuFace::front, 1, 0}, "x"},
        {{MenuFace::back, 0, std::nullopt}, "z"},  {{MenuFace::front, 1, 1}, std::nullopt},
        {{MenuFace::front, 0, 0}, std::nullopt},   {{MenuFace::front, 2, std::nullopt}, std::nullopt},
        {{MenuFace::back, -1, std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = f.model.slice(c.target);
        EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.found) << c.target.id();
    }
    // The back face is reachable while the front is on display.
    f.model.update({MenuFace::back, 0, std::nullopt}, slice("z", "새 이름"));
    EXPECT_EQ(f.model.profiles()[0].faces.back[0].label, "새 이름");
    f.model.update({MenuFace::front, 1, 0}, slice("x", "아이"));
    EXPECT_EQ((*f.model.profiles()[0].faces.front[1].children)[0].label, "아이");
    EXPECT_EQ(f.told, 2);
    // A copy taken before the stale updates, so that any change they made would show in the
    // comparison.
    const auto before = f.model.profiles();
    for (const Case& c : cases)
        if (!c.found) f.model.update(c.target, slice("stale"));
    EXPECT_EQ(f.model.profiles(), before);
    // An update through a stale target is silent, unlike a structural edit that changes nothing,
    // which still reports.
    EXPECT_EQ(f.told, 2);
}

TEST(DonutEditorModel, ReloadTellsNothingAndKeepsTheSelection) {
    Fixture f({draft("p", {}), draft("q", {})}, palette());
    // Choosing a draft and typing a search are not edits: the zero count further down covers both
    // of them as well as the reloads.
    f.model.setSelection("q");
    f.model.setSearch("png");
    f.model.reload({draft("r", {}), draft("q", slices({"a"}))}, {});
    // The selection follows the id for as long as a draft has it. When "q" disappears the first
    // draft is taken, and with no drafts left the selection is empty.
    EXPECT_EQ(f.model.selection(), "q");
    EXPECT_EQ(f.model.selectedIndex(), 1u);
    EXPECT_EQ(f.model.capacityText(), "1 / 12");
    f.model.reload({draft("r", {}), draft("s", {})}, {});
    EXPECT_EQ(f.model.selection(), "r");
    f.model.reload({}, {});
    EXPECT_FALSE(f.model.selection());
    EXPECT_EQ(f.model.search(), "png");
    EXPECT_EQ(f.told, 0);
    // The listener is back afterwards.
    f.model.setLook(MenuLook{});
    // The look set here equals the one the fixture began with, so setLook reports without checking
    // for a difference.
    EXPECT_EQ(f.told, 1);
}

TEST(DonutEditorModel, MoveProfileTable) {
    struct Case {
        std::string id;
        int by;
        std::vector<std::string> expected;
        int told;
    };
    const std::vector<Case> cases = {
        {"c", 1, {"a", "b", "c"}, 0},
        {"a", -1, {"a", "b", "c"}, 0},
        {"a", 1, {"b", "a", "c"}, 1},
        {"c", -2, {"c", "b", "a"}, 1},
        {"nope", 1, {"a", "b", "c"}, 0},
    };
    for (const Case& c : cases) {
        Fixture f({draft("a", {}), draft("b", {}), draft("c", {})});
        // The draft trades places with the one that many steps away and does not slide past those
        // between: c by -2 gives c, b, a and not c, a, b. A step beyond either end is ignored, not
        // clamped, and tells nothing.
        f.model.moveProfile(c.id, c.by);
        std::vector<std::string> order;
        for (const auto& d : f.model.profiles()) order.push_back(d.id);
        EXPECT_EQ(order, c.expected) << c.id << " " << c.by;
        EXPECT_EQ(f.told, c.told) << c.id << " " << c.by;
    }
}

TEST(DonutEditorModel, TheListenerSeesTheNewValues) {
    Fixture f({draft("p", slices({"a"}))});
    std::vector<std::string> seen;
    double scale = 0;
    // Replaces the fixture's counter. What the listener is handed must already include the edit,
    // so it never has to ask the model again.
    f.model.onChange = [&](const std::vector<MenuProfileDraft>& drafts, const MenuLook& look) {
        seen = idsOf(drafts[0].faces.front);
        scale = look.tileScale;
    };
    f.model.addItem();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "item-000001"}));
    MenuLook look;
    look.tileScale = 1.2;
    f.model.setLook(look);
    EXPECT_EQ(scale, 1.2);
    // A change of look passes the drafts along too, still with the added slice.
    EXPECT_EQ(seen.size(), 2u);
}
