// test-label: presets
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "Support/FakeEngines.hpp"

using namespace KestCore;
using KestTest::fakeBatch;
using KestTest::fakeEngine;

namespace KestCore {
// Checks when a preset is offered for a set of input formats and which reason and package are
// shown when it is not. Fake engines are described by short edge strings giving source, target,
// cost and an optional mode, and are registered on a fixture whose registry starts without them.
// Each check then asks for the availability of a preset against a context made from that registry.
// This printer makes failed comparisons readable; it has to sit in the namespace of
// PresetAvailability, because GoogleTest finds it by argument-dependent lookup.
void PrintTo(const PresetAvailability& a, std::ostream* os) {
    *os << (a.enabled ? "enabled" : "disabled(" + a.reasonText + ", " + a.package.value_or("-") + ")");
}
} // namespace KestCore

namespace {

struct Fixture {
    EngineRegistry registry{EngineRegistry::defaultPriorityOrder()};
    std::vector<Preset> presets = BuiltInPresets::all();

    // Built anew on each call, so an engine registered between two checks is seen by the second
    // one.
    AvailabilityContext context() const { return AvailabilityContext(registry, presets); }
    PresetAvailability check(const std::string& id, std::vector<FormatID> inputs) const {
        // Dereferences the lookup, so the id must be that of a built-in preset.
        return availability(*BuiltInPresets::preset(id), inputs, context());
    }
};

// Sets no options and no input filter, which leaves the target and the registered engines to
// decide.
Preset convertTo(const char* target) {
    Preset p;
    p.id = "p";
    p.name = "p";
    p.target = FormatID(target);
    return p;
}

} // namespace

TEST(PresetAvailability, ConversionRoutesAndReasons) {
    Fixture f;
    f.registry.register_(fakeEngine("image", "jpg>png 1; png>png 1; heic>png 1"));
    EngineStatus missing{false, "변환기가 없어요. 설치하세요", "ffmpeg"};
    // The way from mov to gif takes two steps, mov to mp4 to gif, both in an engine that cannot
    // run. The engine's own reason and package must come through.
    f.registry.register_(fakeEngine("media", "mov>mp4 1; mp4>gif 1", missing));
    // This engine gives a package but no reason, so the text is made from its display name.
    auto lonely = std::make_shared<KestTest::FakeEngine>("docs", KestTest::edges("docx>pdf 1"),
                                                         EngineStatus{false, std::nullopt, "libreoffice"});
    lonely->displayName = "오피스";
    f.registry.register_(lonely);
    auto ctx = f.context();

    EXPECT_EQ(availability(convertTo("png"), {}, ctx).reason(), "파일이 없어요");
    // The png to png edge exists, but a plain conversion to the same format has nothing to do. One
    // jpg among the inputs is enough to enable the preset.
    EXPECT_EQ(availability(convertTo("png"), {"png"}, ctx).reason(), "이미 이 형식이에요");
    EXPECT_TRUE(availability(convertTo("png"), {"png", "jpg"}, ctx).isEnabled());
    Preset withOptions = convertTo("png");
    withOptions.options.image = ImageOptions{};
    EXPECT_TRUE(availability(withOptions, {"png"}, ctx).isEnabled()); // same-format route

    auto viaMissing = availability(convertTo("gif"), {"mov"}, ctx);
    EXPECT_EQ(viaMissing, PresetAvailability::disabled("변환기가 없어요. 설치하세요", "ffmpeg"));
    EXPECT_EQ(availability(convertTo("pdf"), {"docx"}, ctx),
              PresetAvailability::disabled("오피스 설치 필요", "libreoffice"));
    EXPECT_EQ(availability(convertTo("xyz"), {"png"}, ctx), PresetAvailability::notForThese());
    // The input whose id sorts first decides.
    EXPECT_EQ(availability(convertTo("pdf"), {"xlsx", "docx"}, ctx).reason(), "오피스 설치 필요");

    Preset filtered = convertTo("png");
    // An empty set accepts no format, although jpg to png can run; resetting it to no set lifts
    // the limit.
    filtered.inputFormats = std::set<FormatID>{};
    EXPECT_EQ(availability(filtered, {"jpg"}, ctx), PresetAvailability::notForThese());
    filtered.inputFormats.reset();
    filtered.inputFamilies = std::set<FormatFamily>{FormatFamily::image};
    // A format of unknown family does not pass a family filter.
    EXPECT_EQ(availability(filtered, {"nosuch"}, ctx), PresetAvailability::notForThese());
    EXPECT_TRUE(availability(filtered, {"jpg"}, ctx).isEnabled());
}

TEST(PresetAvailability, GroupsToolsAndFolders) {
    Fixture f;
    f.registry.register_(fakeEngine("image", "png>png 1; png>png 1 upscale"));
    EXPECT_TRUE(f.check("grp-rotate", {"png"}).isEnabled());
    EXPECT_EQ(f.check("tool-crop", {"mp3"}), PresetAvailability::notForThese());
    // Renaming accepts even an unknown format and needs no conversion edge.
    EXPECT_TRUE(f.check("tool-rename", {"xyz"}).isEnabled());
    EXPECT_TRUE(f.check("tool-upscale", {"png"}).isEnabled());
    // A jpg is a picture too, but only png has an edge in upscale mode.
    EXPECT_EQ(f.check("tool-upscale", {"jpg"}), PresetAvailability::notForThese());
    EXPECT_TRUE(f.check("copy-to-folder", {"xyz"}).isEnabled());

    Preset group;
    group.id = "g";
    group.name = "g";
    group.kind = PresetKind::group;
    // Neither child makes the group usable, even though the engine can take png.
    group.children = {"missing", "grp-flip"};
    EXPECT_EQ(availability(group, {"png"}, f.context()), PresetAvailability::notForThese());
}

TEST(PresetAvailability, BatchKinds) {
    Fixture f;
    // The number of files is checked before the engines: with one file the advice is to choose
    // more, although no merge engine is registered either.
    EXPECT_EQ(f.check("pdf-merge", {"pdf"}).reason(), "파일을 두 개 이상 고르세요");
    EXPECT_EQ(f.check("pdf-merge", {"pdf", "pdf"}).reason(), "이 작업을 할 엔진이 없어요");
    // With neither a reason nor a route to name, the text falls back to a general one, while the
    // package is still passed on.
    f.registry.register_(fakeBatch(BatchKind::mergePDF, {"pdf"}, EngineStatus{false, std::nullopt, "qpdf"}));
    EXPECT_EQ(f.check("pdf-merge", {"pdf", "pdf"}), PresetAvailability::disabled("엔진 설치 필요", "qpdf"));

    f.registry.register_(fakeBatch(BatchKind::mergeImages, {"png"}));
    f.registry.register_(fakeEngine("image", "jpg>png 1"));
    EXPECT_TRUE(f.check("img-merge", {"jpg", "png"}).isEnabled()); // via the natural input
    // The merge engine takes png only. A jpg gets there by the jpg to png edge, but gif has no
    // such edge, and one unusable input disables the whole batch.
    EXPECT_EQ(f.check("img-merge", {"gif", "png"}), PresetAvailability::notForThese());

    f.registry.register_(fakeBatch(BatchKind::joinMedia, {"mp4"}));
    EXPECT_EQ(f.check("vid-join", {"mov", "mp4"}), PresetAvailability::notForThese()); // no natural input
    EXPECT_TRUE(f.check("vid-join", {"mp4", "mp4"}).isEnabled());

    Preset copyBatch = convertTo("zip");
    // No batch engine is registered for this kind; copying needs none.
    copyBatch.batch = BatchKind::copyToFolder;
    EXPECT_TRUE(availability(copyBatch, {"png"}, f.context()).isEnabled());
}

TEST(PresetAvailability, RecipePresetsWithoutCatalogue) {
    Fixture f;
    // The fixture's context holds the registry and presets alone, so the recipe ends in the
    // general answer, not in a reason about an engine.
    EXPECT_EQ(f.check("pdf-long-image", {"pdf"}), PresetAvailability::notForThese());
}

// Frame and live-photo engines write folders; the presets name a picture type.
TEST(PresetAvailability, FramePresetsPlanToAFolder) {
    Fixture f;
    EXPECT_EQ(f.check("vid-frames-jpg", {"mov"}), PresetAvailability::notForThese());
    // The edges lead only to folder, never to jpg or png. The presets can be enabled only if
    // planning swaps their picture type for a folder.
    f.registry.register_(fakeEngine("media", "mov>folder 15 frames; mov>folder 15 livePhoto"));
    for (const char* id : {"vid-frames-png", "vid-frames-jpg", "vid-live-photo"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(f.check(id, {"mov"}).isEnabled());
    }
}
