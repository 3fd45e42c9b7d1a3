// test-label: menu
// What the kernel does for the cursor menu without a window: running presets with their
// questions, the faces offered for files, the menu editor's writes and the menu look.
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Kernel/MenuPresenting.hpp"
#include "MenuKernelHarness.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

using namespace KestCore;
using Kestrand::AppKernel;
using Kestrand::DonutEditorBridge;
using MenuKit::MenuFaces;
using MenuKit::MenuSlice;

namespace {

using namespace KestTest::MenuKernel;

// Every case runs on a fresh kernel with callbacks that reply straight away, inside the call to
// run. Questions come in a fixed order: merge order, pages, compression, folder. One cancel ends
// the chain, so in the joinMedia case the compression question is never reached.
TEST(MenuKernel, RunAsksItsQuestionsInOrderThenSubmits) {
    struct Case {
        const char* name;
        std::optional<BatchKind> batch;
        bool askPages;
        bool askCompression;
        bool askFolder;
        int files;
        // Tool questions and the folder question draw from this one list, one entry each. In
        // "compression, then the folder" the first entry answers the tool and the second the
        // folder; when the list runs out, "ok" is used.
        std::vector<std::string> answers; // "cancel" ends the chain; anything else keeps the options
        std::vector<std::string> asked;
        // Whether run itself returns the job id. Once a question has been asked it returns
        // nothing, even if the reply came at once and the job was submitted, so this is kept apart
        // from the submitted flag.
        bool idAtOnce;
        bool submitted;
    };
    const std::vector<Case> cases{
        {"merge of one file asks nothing", BatchKind::mergePDF, false, false, false, 1, {}, {}, true, true},
        {"merge of two asks the order first",
         BatchKind::mergePDF,
         true,
         true,
         false,
         2,
         {"ok", "ok", "ok"},
         {"mergeOrder", "askPages", "askCompression"},
         false,
         true},
        {"an archive never asks an order", BatchKind::archive, false, false, false, 3, {}, {}, true, true},
        {"compression, then the folder",
         std::nullopt,
         false,
         true,
         true,
         1,
         {"ok", "folder"},
         {"askCompression", "folder"},
         false,
         true},
        {"a cancelled question runs nothing",
         BatchKind::joinMedia,
         false,
         true,
         false,
         2,
         {"cancel"},
         {"mergeOrder"},
         false,
         false},
        {"a cancelled folder runs nothing", std::nullopt, false, false, true, 1, {"cancel"}, {"folder"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel k;
        Preset preset = convertTo("x", "png");
        preset.batch = c.batch;
        preset.askCompression = c.askCompression;
        // The pdf options are optional and must exist before the next line reaches into them.
        if (c.askPages) preset.options.pdf = PDFOptions{};
        if (c.askPages) preset.options.pdf->askPages = true;
        if (c.askFolder) preset.output.location = OutputLocation::askEveryTime();
        k.library([&](Library& l) { l.presets.push_back(preset); });
        std::size_t answer = 0;
        std::vector<std::string> asked;
        k.kernel->askTool = [&](ToolWindowKind kind, const std::vector<fs::path>& files, const PresetOptions& options,
                                const std::string& id, std::function<void(const ToolResult&)> reply) {
            EXPECT_EQ(id, "x");
            asked.emplace_back(rawValue(kind));
            const std::string said = answer < c.answers.size() ? c.answers[answer++] : "ok";
            if (said == "cancel") reply(ToolResults::Cancelled{});
            else if (kind == ToolWindowKind::mergeOrder)
                reply(ToolResults::Ordered{{files.rbegin(), files.rend()}, options});
            else reply(ToolResults::Options{options});
        };
        k.kernel->askFolder = [&](const Preset&, auto reply) {
            asked.emplace_back("folder");
            const std::string said = answer < c.answers.size() ? c.answers[answer++] : "ok";
            if (said == "cancel") reply(std::nullopt);
            else reply(k.file("chosen"));
        };
        std::vector<fs::path> files;
        for (int i = 0; i < c.files; ++i) files.push_back(k.file("in" + std::to_string(i) + ".pdf"));
        int completions = 0;
        const auto id = k.kernel->run("x", files, std::nullopt, [&](const JobSnapshot&) { ++completions; });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(id.has_value(), c.idAtOnce);
        // A fatal check, because the lines below read the front of the job list. Cases that submit
        // nothing leave the loop body right after it.
        ASSERT_EQ(k.kernel->jobs().size(), c.submitted ? 1u : 0u);
        if (!c.submitted) continue;
        const auto request = k.kernel->queue()->snapshot(k.kernel->jobs().front().id);
        ASSERT_TRUE(request);
        // The order the user chose is this job's only.
        if (c.batch && c.files >= 2 && c.batch != BatchKind::archive)
            EXPECT_EQ(request->files.front().input, files.back());
        EXPECT_EQ(k.kernel->library()->library().preset("x")->options, preset.options);
    }
}

// Goes through the calls that yield no job id: a group, an unknown id, an empty file list, a tool,
// and a copy without a folder callback. The job list is checked for emptiness before the last
// call, which is the one that does submit.
TEST(MenuKernel, RunOfOtherKindsAndMissingParts) {
    Kernel k;
    k.library([&](Library& l) {
        l.presets.push_back(groupOf("g", {"x"}));
        Preset tool = convertTo("t", "png");
        tool.kind = PresetKind::tool;
        tool.tool = ToolKind::crop;
        l.presets.push_back(tool);
        Preset asking = convertTo("c", "png");
        asking.askCompression = true;
        l.presets.push_back(asking);
        Preset copy = convertTo("copy", "png");
        copy.kind = PresetKind::copyToFolder;
        l.presets.push_back(copy);
    });
    const std::vector<fs::path> one{k.file("a.jpg")};
    std::vector<std::string> tools;
    k.kernel->openTool = [&](const Preset& p, const std::vector<fs::path>&) { tools.push_back(p.id); };
    EXPECT_FALSE(k.kernel->run("g", one, std::nullopt));
    EXPECT_FALSE(k.kernel->run("nope", one, std::nullopt));
    EXPECT_FALSE(k.kernel->run("c", {}, std::nullopt));
    // A tool preset goes to the openTool callback instead of the queue, so its id turns up in
    // tools while run returns nothing.
    EXPECT_FALSE(k.kernel->run("t", one, std::nullopt));
    EXPECT_EQ(tools, std::vector<std::string>{"t"});
    // Without a folder question, a copy waits for nothing and runs nothing.
    EXPECT_FALSE(k.kernel->run("copy", one, std::nullopt));
    EXPECT_TRUE(k.kernel->jobs().empty());
    // Without anyone to ask, the stored options run at once.
    EXPECT_TRUE(k.kernel->run("c", one, std::nullopt));
    EXPECT_EQ(k.kernel->jobs().size(), 1u);
}

TEST(MenuKernel, AnAnswerNamingSomeOfTheFilesRunsOnlyThose) {
    Kernel k;
    k.library([&](Library& l) {
        Preset p = convertTo("c", "png");
        p.askCompression = true;
        l.presets.push_back(p);
    });
    const std::vector<fs::path> files{k.file("a.jpg"), k.file("b.jpg"), k.file("c.jpg")};
    k.kernel->askTool = [&](ToolWindowKind, const std::vector<fs::path>&, const PresetOptions& o, const std::string&,
                            std::function<void(const ToolResult&)> reply) {
        // The reply names the third file, one that was never passed to run, and the first, in that
        // order. The job keeps only names from the original list and in the original order, so it
        // gets a.jpg and then c.jpg.
        reply(ToolResults::Options{o, std::vector<fs::path>{files[2], k.file("elsewhere.jpg"), files[0]}});
    };
    k.kernel->run("c", files, std::nullopt);
    ASSERT_EQ(k.kernel->jobs().size(), 1u);
    const auto job = k.kernel->queue()->snapshot(k.kernel->jobs().front().id);
    ASSERT_TRUE(job);
    std::vector<fs::path> inputs;
    for (const auto& file : job->files) inputs.push_back(file.input);
    EXPECT_EQ(inputs, (std::vector<fs::path>{files[0], files[2]}));
}

TEST(MenuKernel, AnAnswerAfterTheKernelIsGoneDoesNothing) {
    // Lives outside the inner block so that the reply callback outlasts the kernel that handed it
    // out.
    std::function<void(const ToolResult&)> kept;
    {
        Kernel k;
        k.library([&](Library& l) {
            Preset p = convertTo("c", "png");
            p.askCompression = true;
            l.presets.push_back(p);
        });
        k.kernel->askTool = [&](ToolWindowKind, const std::vector<fs::path>&, const PresetOptions&, const std::string&,
                                std::function<void(const ToolResult&)> reply) { kept = std::move(reply); };
        // The question is still open at this point, so run has no id to return and the reply is
        // merely stored.
        EXPECT_FALSE(k.kernel->run("c", {k.file("a.jpg")}, std::nullopt));
        ASSERT_TRUE(kept);
    }
    // There is nothing left to inspect, so the test passes if this call returns normally. A reply
    // callback must therefore not assume that its kernel still exists.
    kept(ToolResults::Options{});
}

TEST(MenuKernel, SavedAnswerStopsTheQuestion) {
    Kernel k;
    k.library([&](Library& l) {
        Preset p = convertTo("c", "png");
        p.askCompression = true;
        l.presets.push_back(p);
    });
    int asked = 0;
    k.kernel->askTool = [&](ToolWindowKind, const std::vector<fs::path>&, const PresetOptions& o, const std::string& id,
                            std::function<void(const ToolResult&)> reply) {
        ++asked;
        PresetOptions kept = o;
        kept.image = ImageOptions{};
        kept.image->quality = 42;
        // Saving stores the options in the preset and also clears its askCompression flag. The
        // second run therefore finds nothing to ask and submits directly, giving one question but
        // two jobs.
        k.kernel->saveAnswer(kept, id);
        reply(ToolResults::Options{kept});
    };
    k.kernel->run("c", {k.file("a.jpg")}, std::nullopt);
    k.kernel->run("c", {k.file("a.jpg")}, std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(k.kernel->jobs().size(), 2u);
    EXPECT_EQ(k.kernel->library()->library().preset("c")->options.image->quality, 42);
    EXPECT_FALSE(k.kernel->library()->library().preset("c")->askCompression);
}

std::vector<std::string> idsOf(const std::vector<MenuSlice>& slices) {
    std::vector<std::string> out;
    for (const auto& s : slices) out.push_back(s.id);
    return out;
}

// One profile exercises the rules for building faces. Entries that cannot be shown are dropped, a
// conversion whose engine is missing stays but is disabled, and both a face and a group have a
// limit on how many slices they show.
TEST(MenuKernel, FacesFoldGroupsSkipHiddenAndCapTwelve) {
    // The second engine reports itself as missing, which makes gif a known conversion that cannot
    // run, as opposed to one that nothing offers.
    Kernel k({KestTest::fakeEngine("fake", "jpg>png 1; jpg>webp 1"),
              KestTest::fakeEngine("gone", "jpg>gif 1", EngineStatus::missing("gifpkg", "gif 도구가 없어요"))});
    k.library([&](Library& l) {
        l.presets.clear();
        l.profiles.clear();
        std::vector<std::string> many;
        // Fourteen presets are two more than a face holds.
        for (int i = 0; i < 14; ++i) {
            l.presets.push_back(convertTo("m" + std::to_string(i), "png"));
            many.push_back("m" + std::to_string(i));
        }
        std::vector<std::string> eight;
        for (int i = 0; i < 8; ++i) eight.push_back("m" + std::to_string(i));
        l.presets.push_back(groupOf("g8", eight));
        // Its mp3 target belongs to the audio family, which is disabled below, so this preset must
        // not appear anywhere.
        Preset hidden = convertTo("hidden", "mp3");
        l.presets.push_back(hidden);
        // One child is hidden and the other does not exist. A group left with no visible child is
        // dropped itself.
        l.presets.push_back(groupOf("g-hidden", {"hidden", "missing"}));
        // A group is not shown inside another group, so g8 falls out of this one and only webp
        // remains.
        l.presets.push_back(groupOf("g-nested", {"g8", "webp"}));
        l.presets.push_back(convertTo("webp", "webp"));
        l.presets.push_back(convertTo("gif", "gif"));
        Preset merge = convertTo("merge", "pdf");
        merge.batch = BatchKind::mergeImages;
        l.presets.push_back(merge);
        l.disabledFamilies = {FormatFamily::audio};
        l.profiles.push_back(
            profileFor("jpg", many, {"g8", "g-hidden", "g-nested", "missing", "webp", "gif", "merge"}));
    });
    const MenuFaces faces = k.kernel->menuFaces({k.file("a.jpg")});
    // The two presets over the limit are cut and do not spill to the back, as the exact list of
    // back ids confirms.
    EXPECT_EQ(faces.front.size(), 12u);
    ASSERT_EQ(idsOf(faces.back), (std::vector<std::string>{"g8", "g-nested", "webp", "gif", "merge"}));
    // The group has eight stored children and shows the first six, m0 to m5.
    EXPECT_EQ(idsOf(*faces.back[0].children), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5"}));
    EXPECT_FALSE(faces.back[0].caption);
    EXPECT_EQ(idsOf(*faces.back[1].children), std::vector<std::string>{"webp"});
    // A plain conversion is captioned with its target format, while the group and the merge have
    // no caption.
    EXPECT_EQ(faces.back[2].caption, "WEBP");
    EXPECT_FALSE(faces.back[2].children);
    EXPECT_FALSE(faces.back[3].enabled);
    EXPECT_FALSE(faces.back[3].disabledReason.value_or("").empty());
    // The reason must be present, yet must not expose the package name given by the engine status.
    EXPECT_EQ(faces.back[3].disabledReason->find("gifpkg"), std::string::npos);
    EXPECT_FALSE(faces.back[4].caption);
}

TEST(MenuKernel, NothingFitsShowsTheNoneSlice) {
    Kernel k;
    // Without the catch-all profile nothing fits an unknown file; a profile whose
    // entries are all hidden leaves the front with nothing either.
    k.library([](Library& l) {
        l.profiles = {profileFor("jpg", {"missing"}, {"to-png"})};
        l.presets.push_back(convertTo("to-png", "png"));
    });
    // The only front entry names a preset that does not exist, so the placeholder slice takes its
    // place. The back is handled on its own and still offers to-png.
    const MenuFaces empty = k.kernel->menuFaces({k.file("a.jpg")});
    ASSERT_EQ(empty.front.size(), 1u);
    EXPECT_EQ(empty.front[0].id, "none");
    EXPECT_EQ(idsOf(empty.back), std::vector<std::string>{"to-png"});
    // An empty file list and a file of unknown format behave alike: the placeholder in front and
    // nothing at the back.
    for (const std::vector<fs::path>& files : {std::vector<fs::path>{}, {fs::path("/x/notes.zzq")}}) {
        const MenuFaces faces = k.kernel->menuFaces(files);
        ASSERT_EQ(faces.front.size(), 1u);
        EXPECT_EQ(faces.front[0], AppKernel::noneSlice());
        EXPECT_EQ(faces.front[0].symbol, "questionmark");
        EXPECT_TRUE(faces.back.empty());
    }
    // The result has one format per path, in the same order. Extensions are lowercased, and a path
    // without one gives an empty format instead of being skipped.
    EXPECT_EQ(AppKernel::formats({"/a/b.JPG", "/a/c", "/a/d.ZzQ"}),
              (std::vector<FormatID>{FormatID("jpg"), FormatID(""), FormatID("zzq")}));
}

// --- The menu editor's bridge.

struct Editor : Kernel {
    std::shared_ptr<DonutEditorBridge> bridge;
    std::vector<std::string> errors;
    // Counts change notifications from the library store, so a test can tell one combined save
    // from several, or from none.
    int libraryWrites = 0;

    Editor() {
        library([&](Library& l) {
            l.presets.clear();
            l.profiles.clear();
            std::vector<std::string> eight;
            // Eight children are two more than a group shows, which lets the tests check what
            // happens to the ones the editor never displays.
            for (int i = 1; i <= 8; ++i) {
                l.presets.push_back(convertTo("c" + std::to_string(i), "png"));
                eight.push_back("c" + std::to_string(i));
            }
            l.presets.push_back(groupOf("g", eight));
            l.profiles.push_back(profileFor("jpg", {"c1", "g"}, {"c2"}));
            l.profiles.push_back(profileFor("png", {"c3", "g"}));
            l.profiles.push_back(profileFor("gif", {"c4"}));
        });
        // Set after the library is filled, so the setup is not counted, and before the bridge is
        // created, so a write made while loading would be.
        kernel->library()->onChange = [this](const Library&) { ++libraryWrites; };
        bridge = DonutEditorBridge::create(kernel->library(), MenuKit::MenuLook{});
        bridge->onError = [this](const std::exception_ptr&) { errors.push_back("error"); };
    }
    // Returns a copy, so a value taken before an edit does not change with it.
    Library stored() const { return kernel->library()->library(); }
};

TEST(MenuEditorBridge, LoadingWritesNothingAndGroupsShowSix) {
    Editor e;
    e.bridge->refresh();
    e.bridge->refresh();
    EXPECT_EQ(e.libraryWrites, 0);
    const auto& drafts = e.bridge->model().profiles();
    ASSERT_EQ(drafts.size(), 3u);
    EXPECT_EQ(drafts[0].faces.front[1].children->size(), 6u);
    // The palette offers all nine stored presets, c1 to c8 and the group, whether or not a profile
    // places them.
    EXPECT_EQ(e.bridge->model().palette().size(), 9u);
}

TEST(MenuEditorBridge, ReorderedGroupKeepsTheChildrenItNeverShowed) {
    Editor e;
    // This is a copy of the model's drafts. Edits to it have no effect until setProfiles hands it
    // back.
    auto drafts = e.bridge->model().profiles();
    auto& children = *drafts[0].faces.front[1].children;
    std::reverse(children.begin(), children.end());
    children.pop_back(); // c1 taken out
    e.bridge->model().setProfiles(drafts);
    // The editor showed c1 to c6. Reversed and without c1 they become c6 to c2, and the unseen c7
    // and c8 are appended. The png draft still holds the group in its old order, but the edited
    // copy wins.
    EXPECT_EQ(e.stored().preset("g")->children, (std::vector<std::string>{"c6", "c5", "c4", "c3", "c2", "c7", "c8"}));
    // Only the jpg profile's front changed; its back and the others stay.
    EXPECT_EQ(e.stored().profiles[0].back, std::vector<std::string>{"c2"});
    EXPECT_EQ(e.libraryWrites, 1);
}

TEST(MenuEditorBridge, NewSlicesBecomePresetsOnce) {
    Editor e;
    auto drafts = e.bridge->model().profiles();
    MenuSlice copy;
    copy.id = "copy-ab12cd";
    copy.label = "사본";
    copy.symbol = "folder.badge.plus";
    MenuSlice item;
    item.id = "item-ee11ff";
    item.label = "새 항목";
    MenuSlice group;
    group.id = "group-aa00bb";
    group.label = "묶음";
    // An empty list is not the same as no list: it makes this slice a group that has no children
    // yet.
    group.children = std::vector<MenuSlice>{};
    MenuSlice gone;
    gone.id = "whatever";
    // Names a source preset that the library does not have. Such a slice is dropped on save rather
    // than turned into a new preset.
    gone.sourcePresetID = "deleted-preset";
    drafts[0].faces.back.push_back(copy);
    // The copy slice is placed in two profiles with the same id, so saving must create one preset
    // for both placements.
    drafts[1].faces.back = {copy, item, group, gone};
    e.bridge->model().setProfiles(drafts);
    const Library library = e.stored();
    EXPECT_EQ(std::count_if(library.presets.begin(), library.presets.end(),
                            [](const Preset& p) { return p.id == "copy-ab12cd"; }),
              1);
    EXPECT_EQ(library.preset("copy-ab12cd")->kind, PresetKind::copyToFolder);
    EXPECT_EQ(library.preset("item-ee11ff")->kind, PresetKind::convert);
    EXPECT_EQ(library.preset("item-ee11ff")->target, FormatID("png"));
    // The new item was given no symbol, so its preset gets the default conversion icon.
    EXPECT_EQ(library.preset("item-ee11ff")->icon, "arrow.triangle.2.circlepath");
    EXPECT_EQ(library.preset("item-ee11ff")->name, "새 항목");
    EXPECT_EQ(library.preset("group-aa00bb")->kind, PresetKind::group);
    EXPECT_TRUE(library.preset("group-aa00bb")->children.empty());
    EXPECT_EQ(library.profiles[1].back, (std::vector<std::string>{"copy-ab12cd", "item-ee11ff", "group-aa00bb"}));
}

// One preset placed twice: each placement keeps an id of its own through a save and
// a reload, so removing the second removes the second entry, not the first.
TEST(MenuEditorBridge, APresetPlacedTwiceStaysTwoSlices) {
    Kernel k;
    k.library([&](Library& l) {
        l.presets = {convertTo("to-png", "png"), convertTo("c1", "png"), convertTo("c2", "png")};
        l.presets.push_back(groupOf("g", {"c1", "c2", "c1"}));
        l.profiles = {profileFor("jpg", {"c1", "g"})};
    });
    auto bridge = DonutEditorBridge::create(k.kernel->library(), MenuKit::MenuLook{});
    auto& model = bridge->model();
    model.insert("to-png", 0);
    // An index past the end puts the slice last, so the front becomes to-png, c1, g, to-png.
    model.insert("to-png", 99);
    bridge->refresh();
    std::vector<MenuSlice> front = model.currentSlices();
    ASSERT_EQ(front.size(), 4u);
    EXPECT_EQ(front[0].id, "to-png");
    // The second placement has an id of its own, and sourcePresetID ties it back to the preset.
    // Code that needs the preset must use that field, since the slice id alone no longer names it.
    EXPECT_NE(front[3].id, front[0].id);
    EXPECT_EQ(front[3].sourcePresetID, "to-png");
    // Repeated children get their own ids too; the stored group is unchanged.
    const auto& children = *front[2].children;
    ASSERT_EQ(children.size(), 3u);
    EXPECT_NE(children[2].id, children[0].id);
    EXPECT_EQ(children[2].sourcePresetID, "c1");
    EXPECT_EQ(k.kernel->library()->library().preset("g")->children, (std::vector<std::string>{"c1", "c2", "c1"}));

    // Reads the file from disk to check that repeated placements are written as plain preset ids.
    // The ids made up to tell slices apart must not reach the stored profile.
    const Json stored = JsonText::parse(KestTest::readText(k.kernel->library()->file()));
    std::vector<std::string> written;
    for (const Json& profile : stored.at("profiles"))
        if (profile.at("id") == "p-jpg")
            for (const Json& id : profile.at("front")) written.push_back(id.get<std::string>());
    EXPECT_EQ(written, (std::vector<std::string>{"to-png", "c1", "g", "to-png"}));

    // Removes the last slice, the second to-png. The first must survive, which would fail if both
    // placements were matched by the same id.
    model.remove(3);
    EXPECT_EQ(k.kernel->library()->library().profiles[0].front, (std::vector<std::string>{"to-png", "c1", "g"}));
    // After the reload only one to-png is left, and removing it by position leaves c1 and g.
    bridge->refresh();
    EXPECT_EQ(model.currentSlices()[0].id, "to-png");
    model.remove(0);
    EXPECT_EQ(k.kernel->library()->library().profiles[0].front, (std::vector<std::string>{"c1", "g"}));
}

TEST(MenuEditorBridge, ProfilesFollowTheDraftsOrder) {
    Editor e;
    auto drafts = e.bridge->model().profiles();
    // The drafts now hold gif and jpg, and png is left out. A missing draft does not delete its
    // profile: the stored order becomes gif, jpg, png, with the unmentioned one at the end.
    drafts = {drafts[2], drafts[0]};
    e.bridge->model().setProfiles(drafts);
    const Library library = e.stored();
    ASSERT_EQ(library.profiles.size(), 3u);
    EXPECT_EQ(library.profiles[0].id, "p-gif");
    EXPECT_EQ(library.profiles[1].id, "p-jpg");
    EXPECT_EQ(library.profiles[2].id, "p-png");
}

TEST(MenuEditorBridge, AFailedWriteReloadsAndTells) {
    Editor e;
    auto drafts = e.bridge->model().profiles();
    // Emptying the gif front gives the save a real change to write.
    drafts[2].faces.front.clear();
    // A folder where the library file goes: the write cannot land.
    const fs::path file = e.kernel->library()->file();
    fs::remove(file);
    // The folder is given a child so that it is not empty and cannot simply be replaced by a file.
    fs::create_directories(file / "in-the-way");
    e.bridge->model().setProfiles(drafts);
    fs::remove_all(file);
    EXPECT_EQ(e.errors.size(), 1u);
    // The draft is back to its single stored entry, so after a failed save the editor shows what
    // is stored and not the lost edit. The error callback was called once.
    EXPECT_EQ(e.bridge->model().profiles()[2].faces.front.size(), 1u);
}

TEST(MenuEditorBridge, StoredLookReadsStrictlyAndClampsTheTileScale) {
    KestTest::IsolatedHome home;
    const fs::path defaults = home.path() / "defaults.json";
    const Json good = MenuKit::MenuLook{}.toJson();
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        // The expected scale after reading. An empty value means the whole look is rejected, not
        // only the faulty key.
        std::optional<double> tileScale; // none: unreadable
    };
    // Required keys must be present and of the right kind, while gridColumns and reduceMotion may
    // be absent. The scale is corrected instead of rejected: 1e9 becomes 1.4 and 0.1 becomes 0.7,
    // but -5 becomes 1.0 and not the lower limit.
    const std::vector<Case> cases{
        {"as written", [](Json&) {}, 1.0},
        {"no tileScale", [](Json& j) { j.erase("tileScale"); }, std::nullopt},
        {"null outerRadius", [](Json& j) { j["outerRadius"] = nullptr; }, std::nullopt},
        {"no optional keys",
         [](Json& j) {
             j.erase("gridColumns");
             j.erase("reduceMotion");
         },
         1.0},
        {"unknown progress style", [](Json& j) { j["progressStyle"] = "dots"; }, std::nullopt},
        {"key code past 65535", [](Json& j) { j["flipKeyCode"] = 70000; }, std::nullopt},
        {"huge tile scale", [](Json& j) { j["tileScale"] = 1e9; }, 1.4},
        {"negative tile scale", [](Json& j) { j["tileScale"] = -5; }, 1.0},
        {"tiny tile scale", [](Json& j) { j["tileScale"] = 0.1; }, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy of the valid look, so one case's damage does not carry over
        // into the next.
        Json look = good;
        c.edit(look);
        UserDefaults::write(Json{{"menu.look.v1", look}}, defaults);
        const auto read = DonutEditorBridge::savedLook(defaults);
        // A fatal check, so that the comparison below has an expected scale to read whenever a
        // look was read.
        ASSERT_EQ(read.has_value(), c.tileScale.has_value());
        if (read) EXPECT_DOUBLE_EQ(read->tileScale, *c.tileScale);
    }
    // A look JSON cannot hold removes the key; the others stay.
    UserDefaults::write(Json{{"other", 1}}, defaults);
    MenuKit::MenuLook broken;
    broken.outerRadius = std::numeric_limits<double>::quiet_NaN();
    DonutEditorBridge::setSavedLook(broken, defaults);
    EXPECT_FALSE(UserDefaults::value("menu.look.v1", defaults));
    EXPECT_TRUE(UserDefaults::value("other", defaults));
}

TEST(MenuEditorBridge, ChangingOnlyTheLookLeavesTheLibrary) {
    Editor e;
    MenuKit::MenuLook look = e.bridge->model().look();
    look.accentHex = "#123456";
    e.bridge->model().setLook(look);
    // The look is saved in the user defaults and the profiles in the library, so a change of
    // colour must not cause a library write.
    EXPECT_EQ(e.libraryWrites, 0);
    ASSERT_TRUE(DonutEditorBridge::savedLook());
    EXPECT_EQ(DonutEditorBridge::savedLook()->accentHex, "#123456");
}

// --- The look from the interface settings, and the grid's cut.

TEST(MenuPresenting, LookFromTheInterfaceSettings) {
    struct Case {
        double scale;
        double opacity;
        std::string accent;
        double radius;
        double tile;
        double opacityOut;
        std::string hex;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The scale is held between 0.7 and 1.4 and multiplies a radius of 150, so 2.0 gives 150 * 1.4
    // = 210 and 0.5 gives 105. Opacity is held between 0.6 and 1.0. Not-a-number ends at the lower
    // limit of both.
    const std::vector<Case> cases{
        {2.0, 0.95, "보라", 210, 1.4, 0.95, "#725EF3"},
        {0.5, 0.3, "주황", 105, 0.7, 0.6, "#F47A24"},
        {nan, nan, "분홍", 105, 0.7, 0.6, "#0EA597"},
        {1.0, 1.5, "파랑", 150, 1.0, 1.0, "#257DF7"},
    };
    for (const Case& c : cases) {
        InterfaceConfig config;
        config.scale = c.scale;
        config.opacity = c.opacity;
        config.accent = c.accent;
        // The two settings have opposite senses: animation off means reduced motion on.
        config.animate = false;
        config.gridCols = 2;
        const MenuKit::MenuLook look = Kestrand::menuLook(config);
        EXPECT_DOUBLE_EQ(look.outerRadius, c.radius);
        EXPECT_DOUBLE_EQ(look.tileScale, c.tile);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacityOut);
        EXPECT_EQ(look.accentHex, c.hex);
        EXPECT_EQ(look.reduceMotion, true);
        EXPECT_EQ(look.gridColumns, 2);
        // The number of rows was not configured and must stay unset, not turn into a default
        // number.
        EXPECT_FALSE(look.gridRows);
    }
    // A saved look never decides the grid.
    MenuKit::MenuLook saved;
    saved.gridColumns = 4;
    saved.gridRows = 4;
    InterfaceConfig config;
    config.gridRows = 2;
    const MenuKit::MenuLook used = Kestrand::lookInUse(saved, config);
    // The saved look had four columns and the settings have none. The result is unset, so the
    // settings replace both grid values and do not merely fill gaps.
    EXPECT_FALSE(used.gridColumns);
    EXPECT_EQ(used.gridRows, 2);
}

std::vector<MenuSlice> named(std::vector<std::string> ids) {
    std::vector<MenuSlice> out;
    for (auto& id : ids) {
        MenuSlice s;
        s.id = id;
        s.label = id;
        out.push_back(s);
    }
    return out;
}

TEST(MenuPresenting, GridCutMovesTheOverflowToTheBack) {
    using L = MenuKit::CursorLayout;
    struct Case {
        L layout;
        std::optional<std::int64_t> columns, rows;
        std::vector<std::string> front, back;
        std::vector<std::string> wantFront, wantBack;
    };
    const std::vector<std::string> nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Two columns with rows unset hold six slices, so 7 to 9 move ahead of B1 and B2. With 0
    // columns and 9 rows each face holds four, and the ninth slice is lost. A moved slice already
    // at the back, such as "3", is not repeated. With neither number set, or in the radial layout,
    // both faces stay as they are.
    const std::vector<Case> cases{
        {L::grid, 2, std::nullopt, nine, {"B1", "B2"}, {"1", "2", "3", "4", "5", "6"}, {"7", "8", "9", "B1", "B2"}},
        {L::grid, 0, 9, nine, {}, {"1", "2", "3", "4"}, {"5", "6", "7", "8"}},
        {L::grid, 2, 1, {"1", "2", "3"}, {"3", "B"}, {"1", "2"}, {"3", "B"}},
        {L::grid, std::nullopt, std::nullopt, nine, {"B1"}, nine, {"B1"}},
        {L::radial, 1, 1, nine, {"B1"}, nine, {"B1"}},
    };
    for (const Case& c : cases) {
        const MenuFaces cut = Kestrand::gridCut(MenuFaces(named(c.front), named(c.back)), c.layout, c.columns, c.rows);
        EXPECT_EQ(idsOf(cut.front), c.wantFront);
        EXPECT_EQ(idsOf(cut.back), c.wantBack);
    }
}

} // namespace
