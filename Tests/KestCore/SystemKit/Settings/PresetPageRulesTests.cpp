// test-label: settings-presets
// The presets page's search and the preset form's rules, without windows.
#include "KestCore/SystemKit/Settings/PresetPageRules.hpp"

#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "Support/InterfaceLanguage.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

// The kind is left at its default, so callers that need a group set it afterwards. Passing `{}` as
// the target gives a preset without one.
Preset make(std::string id, std::string name, std::optional<FormatID> target, std::string shortName = {}) {
    Preset p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.shortName = std::move(shortName);
    p.target = std::move(target);
    return p;
}

// Keeps the list order, so comparing ids also checks the order of the presets.
std::vector<std::string> ids(const std::vector<Preset>& presets) {
    std::vector<std::string> out;
    for (const Preset& p : presets) out.push_back(p.id);
    return out;
}

} // namespace

TEST(PresetPageRules, SearchKeepsVisiblePresetsHoldingTheText) {
    // Its target is not an image format, so only its input families tie it to images. That makes
    // it the one preset that tests hiding by input.
    Preset imagesToPdf = make("i2p", "Pictures to one document", FormatID("pdf"));
    imagesToPdf.inputFamilies = std::set<FormatFamily>{FormatFamily::image};
    Preset group = make("grp", "Bundle", std::nullopt);
    group.kind = PresetKind::group;
    const std::vector<Preset> presets = {
        make("a", "To PNG", FormatID("png")),
        make("b", "Photo", FormatID("jpg"), "png-ish"),
        make("PNG-like-id", "Other", FormatID("webp")),
        make("v", "Clip", FormatID("mp4")),
        group,
        imagesToPdf,
        make("e", "Éclair Überblick", FormatID("txt")),
    };
    struct Case {
        const char* search;
        std::set<FormatFamily> off;
        std::vector<std::string> kept;
    };
    const std::vector<std::string> all = {"a", "b", "PNG-like-id", "v", "grp", "i2p", "e"};
    // "PNG" finds "a" by name, "b" only through its short name "png-ish", and the third only
    // through its id. "MP4" finds "v" through its target, as neither its id nor its name holds
    // that text. The accented searches show that case is ignored beyond ASCII too. With images
    // off, "png" finds nothing, because "a", "b" and the third all have image targets.
    const Case cases[] = {
        {"", {}, all},
        {"   ", {}, all},
        {" \t\n", {}, all},
        {"PNG", {}, {"a", "b", "PNG-like-id"}},
        {"  png\n", {}, {"a", "b", "PNG-like-id"}},
        {"photo", {}, {"b"}},
        {"MP4", {}, {"v"}},
        {"éCLAIR", {}, {"e"}},
        {"überb", {}, {"e"}},
        {"nothing like it", {}, {}},
        // The image family off hides image targets and a preset reading only images.
        {"", {FormatFamily::image}, {"v", "grp", "e"}},
        {"png", {FormatFamily::image}, {}},
        {"", {FormatFamily::video}, {"a", "b", "PNG-like-id", "grp", "i2p", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(ids(filteredPresets(presets, c.off, c.search)), c.kept);
    }
    // The built-in library lists whole with nothing off.
    const Library defaults = Library::defaults();
    // Comparing sizes is enough here: filtering only drops presets, so an equal count means that
    // none was hidden.
    EXPECT_EQ(filteredPresets(defaults.presets, {}, "").size(), defaults.presets.size());
}

TEST(PresetPageRules, NewAndCopiedPresets) {
    const Preset fresh = newPreset();
    EXPECT_TRUE(isUUID(fresh.id));
    EXPECT_EQ(fresh.id.size(), 36u);
    EXPECT_EQ(fresh.id, Unicode::uppercase(fresh.id));
    EXPECT_NE(newPreset().id, fresh.id);
    // Starts from a default preset and sets only the id, icon and target. Equality then shows that
    // a new preset leaves all other fields at their defaults, the name included.
    Preset expected;
    expected.id = fresh.id;
    expected.icon = "arrow.triangle.2.circlepath";
    expected.target = FormatID("png");
    EXPECT_EQ(fresh, expected);
    EXPECT_EQ(fresh.output, OutputRule());
    EXPECT_EQ(fresh.output.pattern, "{name}");

    const Library defaults = Library::defaults();
    // Copied out of the library. The dereference relies on the defaults holding at least one
    // built-in convert preset.
    const Preset builtIn = *std::find_if(defaults.presets.begin(), defaults.presets.end(),
                                         [](const Preset& p) { return p.builtIn && p.kind == PresetKind::convert; });
    struct Case {
        const char* language;
        std::string name;
    };
    for (const Case& c : {Case{"en", builtIn.name + " copy"}, Case{"ko", builtIn.name + " 사본"}}) {
        SCOPED_TRACE(c.language);
        // Set before the copy is made, because the suffix added to the name depends on the
        // interface language at the time of the call.
        KestTest::InterfaceLanguage language(c.language);
        // The id source is passed in, so the test can expect a fixed id instead of a random one.
        const Preset copy = duplicatePreset(builtIn, [] { return std::string("COPY-ID"); });
        EXPECT_EQ(copy.id, "COPY-ID");
        EXPECT_EQ(copy.name, c.name);
        EXPECT_FALSE(copy.builtIn);
        // Puts back the three fields that a copy changes; whatever else differed from the original
        // would then show up in the comparison.
        Preset rest = copy;
        rest.id = builtIn.id;
        rest.name = builtIn.name;
        rest.builtIn = builtIn.builtIn;
        EXPECT_EQ(rest, builtIn); // short name, icon, options, output all carried
    }
}

TEST(PresetPageRules, AKindChoiceStartsAFreshPresetKeepingItsNames) {
    // Fills many fields with values of their own, so that anything carried over by mistake breaks
    // the equality below.
    Preset draft = make("ID-1", "Mine", FormatID("webp"), "M");
    draft.icon = "star";
    draft.batch = BatchKind::mergePDF;
    draft.tool = ToolKind::rename;
    draft.toolArgument = "x";
    draft.recipe = "recipe";
    draft.children = {"a"};
    draft.options.image = ImageOptions();
    draft.output.location = OutputLocation::same();
    draft.output.keepDates = true;
    draft.askCompression = true;
    draft.show = LabelShow::text;
    draft.builtIn = true;
    draft.mode = EdgeMode::ocr;

    struct Case {
        PresetKind kind;
        std::optional<FormatID> target;
        std::optional<ToolKind> tool;
    };
    // Choosing convert gives png even though the draft's target was webp, and choosing tool gives
    // crop although the draft had rename: the starting values come from the kind, not from the
    // draft.
    const Case cases[] = {
        {PresetKind::convert, FormatID("png"), std::nullopt},
        {PresetKind::group, std::nullopt, std::nullopt},
        {PresetKind::tool, std::nullopt, ToolKind::crop},
        {PresetKind::copyToFolder, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Only the id, both names and the icon are taken from the draft; with the kind and its
        // starting target or tool, that is the whole expected result.
        Preset expected;
        expected.id = "ID-1";
        expected.name = "Mine";
        expected.shortName = "M";
        expected.icon = "star";
        expected.kind = c.kind;
        expected.target = c.target;
        expected.tool = c.tool;
        EXPECT_EQ(applyKind(draft, c.kind), expected);
    }
    // The same kind again still starts over.
    Preset convert = applyKind(draft, PresetKind::convert);
    // A change made after the first choice, so that losing it shows the second choice did not
    // simply return the preset as it was.
    convert.output.keepDates = true;
    EXPECT_FALSE(applyKind(convert, PresetKind::convert).output.keepDates);

    // A fresh tool preset already has crop, so applying crop changes nothing and the argument
    // stays. Moving to metadata is a real change and clears the argument, which belonged to the
    // tool before.
    Preset tool = applyKind(draft, PresetKind::tool);
    tool.toolArgument = "arg";
    EXPECT_EQ(applyTool(tool, ToolKind::crop).toolArgument, "arg");
    const Preset other = applyTool(tool, ToolKind::metadata);
    EXPECT_EQ(other.tool, ToolKind::metadata);
    EXPECT_FALSE(other.toolArgument);
}

TEST(PresetPageRules, TargetChoicesAreTheWritableFormatsAndTheDraftsOwn) {
    const FormatRegistry& registry = FormatRegistry::shared();
    const std::vector<FormatID> raws = registry.cameraRaw();
    // Has to stop the test when the list is empty, because `raws.back()` below would then be
    // undefined.
    ASSERT_FALSE(raws.empty());
    struct Case {
        const char* what;
        std::optional<FormatID> target;
        std::size_t readOnlyOffered;
    };
    // The first two drafts add nothing read-only. The third has a camera raw format as its target,
    // which is offered only because the draft already uses it, hence the count of 1.
    for (const Case& c : {Case{"png", FormatID("png"), 0}, Case{"none", std::nullopt, 0},
                          Case{"camera raw", raws.back(), 1}}) {
        SCOPED_TRACE(c.what);
        Preset draft = make("x", "x", c.target);
        const std::vector<FormatID> choices = targetChoices(draft);
        ASSERT_FALSE(choices.empty());
        EXPECT_EQ(choices.back(), FormatID::folder);
        std::size_t readOnly = 0;
        // The bool adds 0 or 1, so the sum is the number of read-only formats offered.
        for (const FormatID& id : choices) readOnly += registry.isReadOnly(id);
        EXPECT_EQ(readOnly, c.readOnlyOffered);
        if (c.target) EXPECT_EQ(std::count(choices.begin(), choices.end(), *c.target), 1);
        // Registry order, no repeats.
        std::size_t last = 0;
        for (const FormatID& id : choices) {
            auto at = std::find_if(registry.formats().begin(), registry.formats().end(),
                                   [&](const FormatInfo& f) { return f.id == id; });
            ASSERT_NE(at, registry.formats().end());
            const std::size_t index = std::size_t(at - registry.formats().begin());
            // The first choice is recognised by its address, since it may sit at index 0 and
            // `last` also starts at 0. Each later choice must have a strictly higher index, which
            // rules out both a wrong order and a repeat.
            EXPECT_TRUE(&id == &choices.front() || index > last);
            last = index;
        }
    }
}

TEST(PresetPageRules, RowsShownForADraft) {
    struct Case {
        const char* what;
        std::function<void(Preset&)> shape;
        bool editable, quality;
    };
    // Each case reshapes a new png preset. The two answers are independent: a batch or an edge
    // mode fixes the format but still shows quality, while a pdf target can be edited but shows
    // quality only once an image record exists.
    const Case cases[] = {
        {"png conversion", [](Preset&) {}, true, true},
        {"keep input format", [](Preset& p) { p.target.reset(); }, true, false},
        {"pdf target", [](Preset& p) { p.target = FormatID("pdf"); }, true, false},
        {"pdf target with image options",
         [](Preset& p) {
             p.target = FormatID("pdf");
             p.options.image = ImageOptions();
         },
         true, true},
        {"recipe", [](Preset& p) { p.recipe = "r"; }, false, false},
        {"batch", [](Preset& p) { p.batch = BatchKind::mergePDF; }, false, true},
        {"edge mode", [](Preset& p) { p.mode = EdgeMode::ocr; }, false, true},
        {"group", [](Preset& p) { p.kind = PresetKind::group; }, false, false},
        {"tool", [](Preset& p) { p.kind = PresetKind::tool; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh preset for each case, so one shape does not leak into the next.
        Preset p = newPreset();
        c.shape(p);
        EXPECT_EQ(editableFormat(p), c.editable);
        EXPECT_EQ(showsQuality(p), c.quality);
    }
    const Preset fresh = newPreset();
    // The first argument is the preset being edited, or `nullopt` when there is none. The selector
    // appears only for a draft that has no original and is still like a new one.
    EXPECT_TRUE(showsKindSelector(std::nullopt, fresh));
    EXPECT_FALSE(showsKindSelector(fresh, fresh));                           // editing
    EXPECT_FALSE(showsKindSelector(std::nullopt, make("c", "X copy", {}))); // a duplicate
}

TEST(PresetPageRules, DestinationChoices) {
    struct Case {
        DestinationChoice choice;
        OutputLocation from, result;
    };
    // Both locations carry a path and a flag unlike the starting values, so keeping one and
    // resetting it give different results.
    const OutputLocation mine = OutputLocation::subfolder("mine", true);
    const OutputLocation folder = OutputLocation::custom("/data/out", true);
    // Choosing the kind already in use returns the location unchanged, so "mine" survives.
    // Choosing another kind begins from its starting value: going from "/data/out" to subfolder
    // gives the standard converted folder and carries neither the path nor the flag across.
    const Case cases[] = {
        {DestinationChoice::subfolder, OutputLocation::same(), OutputLocation::subfolder("converted", false)},
        {DestinationChoice::fixed, OutputLocation::same(), OutputLocation::custom("~/Downloads", false)},
        {DestinationChoice::appDefault, mine, OutputLocation::default_()},
        {DestinationChoice::same, folder, OutputLocation::same()},
        {DestinationChoice::ask, mine, OutputLocation::askEveryTime()},
        {DestinationChoice::subfolder, mine, mine},     // already chosen: kept
        {DestinationChoice::fixed, folder, folder},
        {DestinationChoice::subfolder, folder, OutputLocation::converted()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.choice));
        EXPECT_EQ(locationFor(c.choice, c.from), c.result);
        // Reading the choice back from the new location must give the choice that was made, so the
        // form shows what was picked.
        EXPECT_EQ(destinationChoice(locationFor(c.choice, c.from)), c.choice);
    }
}

TEST(PresetPageRules, QualityOnSetsEightyFiveAndOffDropsAnEmptyRecord) {
    Preset p = newPreset();
    EXPECT_FALSE(qualityOn(p));
    const Preset on = setQuality(p, true);
    ASSERT_TRUE(on.options.image);
    EXPECT_EQ(on.options.image->quality, 85);
    EXPECT_TRUE(qualityOn(on));
    // `setQuality` returns a changed copy, so `p` is still the untouched preset. Switching on
    // created the image record with 85; switching off clears the number, and the record left empty
    // goes with it.
    EXPECT_EQ(setQuality(on, false), p); // back to no record at all

    // Here the record also holds grayscale, so switching off clears only the quality and the
    // record stays. Switching on replaces the 40 with 85 and does not keep the earlier number.
    Preset gray = p;
    gray.options.image = ImageOptions();
    gray.options.image->grayscale = true;
    gray.options.image->quality = 40;
    const Preset off = setQuality(gray, false);
    ASSERT_TRUE(off.options.image);
    EXPECT_FALSE(off.options.image->quality);
    EXPECT_TRUE(off.options.image->grayscale);
    EXPECT_EQ(setQuality(gray, true).options.image->quality, 85);

    // A record holding only its defaults is dropped too when switched off.
    Preset empty = p;
    empty.options.image = ImageOptions();
    EXPECT_FALSE(setQuality(empty, false).options.image);
}

TEST(PresetPageRules, GroupMembers) {
    Preset inner = make("g2", "Inner group", {});
    inner.kind = PresetKind::group;
    const std::vector<Preset> presets = {make("a", "A", FormatID("png")), inner, make("b", "B", FormatID("jpg")),
                                         make("c", "C", FormatID("gif"))};
    Preset group = applyKind(newPreset(), PresetKind::group);
    // The inner group is left out, so a group cannot be offered another group as a member. Once
    // "b" is a child, it is no longer offered either.
    EXPECT_EQ(ids(memberChoices(presets, group)), (std::vector<std::string>{"a", "b", "c"}));
    group.children = {"b"};
    EXPECT_EQ(ids(memberChoices(presets, group)), (std::vector<std::string>{"a", "c"}));

    struct Case {
        std::size_t members;
        bool canAdd;
    };
    // The limit is six members: five leave room for one more, six do not, and a list already over
    // the limit is refused as well.
    for (const Case c : {Case{0, true}, Case{5, true}, Case{6, false}, Case{7, false}}) {
        SCOPED_TRACE(c.members);
        // Repeats one id, so the result depends on the number of entries and not on how many
        // different presets they name.
        group.children.assign(c.members, "a");
        EXPECT_EQ(canAddMember(group), c.canAdd);
    }
    // "gone" matches no preset in the list and appears twice. One removal takes out both entries
    // and keeps the order of the rest.
    group.children = {"a", "gone", "b", "gone"};
    EXPECT_EQ(removeMember(group, "gone").children, (std::vector<std::string>{"a", "b"}));
}
