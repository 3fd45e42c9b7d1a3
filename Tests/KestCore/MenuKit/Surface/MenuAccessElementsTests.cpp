// test-label: menuaccess
// The menu as a screen reader sees it: the group's label and the pressable elements built
// from the state's scene, on the fixed sample menus and the fixed-width measurer.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuAccessElements.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using Mode = MenuSurfaceState::Mode;

// The host answers just the questions the state asks about its view; the requests to redraw, beep
// or run frames are swallowed. These tests therefore read their results from the state and the
// elements, not from the host.
class SizedHost final : public MenuSurfaceHost {
public:
    explicit SizedHost(Size size) : size(size) {}
    void requestRedraw() override {}
    void setToolTip(const std::string&) override {}
    void clearToolTip() override {}
    void startFrames() override {}
    void stopFrames() override {}
    void beep() override {}
    void layoutChanged() override {}
    Size viewSize() const override { return size; }
    bool isDark() const override { return false; }
    // Reports reduced motion, in agreement with the look that makeState sets, so neither source
    // asks for animation.
    bool systemReducesMotion() const override { return true; }
    Size size;
};

const std::string hint = "⟳ Tab 뒷면";

// The state gets the host as a raw pointer, so each test declares its host before the state and
// the state is destroyed first. Mode and summary have defaults because few tests vary them.
std::unique_ptr<MenuSurfaceState> makeState(const MenuFaces& faces, CursorLayout layout, MenuSurfaceHost* host,
                                            Mode mode = Mode::click, std::string summary = "PNG 3개") {
    MenuLook look;
    look.reduceMotion = true;
    return std::make_unique<MenuSurfaceState>(layout, faces, look, std::move(summary), mode,
                                              std::make_shared<KestTest::FakeTextMeasurer>(), host);
}

// Reduces the elements to their labels in order, so one vector comparison catches a missing, extra
// or misplaced element.
std::vector<std::string> labels(const std::vector<MenuAccessElement>& elements) {
    std::vector<std::string> out;
    for (const auto& element : elements) out.push_back(element.label);
    return out;
}

// Returns the first element with exactly this label, or null. The pointer leads into the caller's
// vector, so that vector must stay alive and unchanged while the result is used.
const MenuAccessElement* named(const std::vector<MenuAccessElement>& elements, const std::string& label) {
    for (const auto& element : elements)
        if (element.label == label) return &element;
    return nullptr;
}

// The front face of the image sample in scene order. Counted from 0, "다른 형식" is index 4, which is
// why the tests open group 4.
const std::vector<std::string> pngFront = {"JPG로 변환", "WebP로 변환", "크기 변경",   "용량 줄이기",
                                           "다른 형식",  "배경 제거",   "PDF로 합치기"};
// The entries inside group 4. They become elements while that group is open.
const std::vector<std::string> pngChildren = {"AVIF", "HEIC", "TIFF", "ICO"};

// The first list is taken by value, so the shared constants stay unchanged and calls can be nested
// to append children and then the hub and flip.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected order is items, then the children of an open group, then the hub, then the flip.
// With group 4 open, that makes 7 + 4 + 1 + 1 = 13 labels.
TEST(MenuAccessElements, ListsItemsChildrenHubAndFlipInOrder) {
    const MenuFaces png = MenuSamples::image().faces;
    // Same front as the sample but an empty back, so there is nothing to turn to and the flip
    // element has to disappear while the hub stays.
    const MenuFaces frontOnly(png.front, {});
    struct Case {
        const char* name;
        MenuFaces faces;
        CursorLayout layout;
        std::optional<int> openGroup;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"ring", png, CursorLayout::radial, std::nullopt, joined(pngFront, {"닫기", "뒷면 보기"})},
        {"tiles", png, CursorLayout::grid, std::nullopt, joined(pngFront, {"닫기", "뒷면 보기"})},
        {"open group after the items", png, CursorLayout::radial, 4,
         joined(joined(pngFront, pngChildren), {"닫기", "뒷면 보기"})},
        {"open group on tiles", png, CursorLayout::honeycomb, 4,
         joined(joined(pngFront, pngChildren), {"닫기", "뒷면 보기"})},
        {"no back face, no flip", frontOnly, CursorLayout::radial, std::nullopt, joined(pngFront, {"닫기"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedHost host({520, 520});
        auto state = makeState(c.faces, c.layout, &host);
        if (c.openGroup) {
            // Sets the open group directly instead of resting a pointer on it. The elements come
            // from the scene, so the scene is rebuilt before they are read.
            state->tracker.openNow(*c.openGroup);
            state->rebuildScene();
        }
        EXPECT_EQ(labels(menuAccessElements(*state, hint)), c.expected);
    }
}

TEST(MenuAccessElements, GroupLabelNamesSummaryFaceAndSlices) {
    SizedHost host({520, 520});
    auto state = makeState(MenuSamples::image().faces, CursorLayout::radial, &host);
    // The label is a fixed title, the summary and the face joined by commas, then " · " and the
    // front labels. The hub and the flip are not part of this list, and neither are the children
    // of the closed group.
    EXPECT_EQ(menuAccessLabel(*state),
              "파일 작업 메뉴, PNG 3개, 앞면 · JPG로 변환, WebP로 변환, 크기 변경, 용량 줄이기, "
              "다른 형식, 배경 제거, PDF로 합치기");

    // Empty parts keep their place: an empty summary leaves two commas around nothing, and no
    // slices leave nothing after the dot. The hub is still there to press, so an empty menu can be
    // closed.
    auto empty = makeState(MenuFaces({}, {}), CursorLayout::radial, &host, Mode::click, "");
    EXPECT_EQ(menuAccessLabel(*empty), "파일 작업 메뉴, , 앞면 · ");
    EXPECT_EQ(labels(menuAccessElements(*empty, hint)), std::vector<std::string>{"닫기"});
}

TEST(MenuAccessElements, HelpAndEnabledFollowTheSlice) {
    SizedHost host({520, 520});
    auto state = makeState(MenuSamples::image().faces, CursorLayout::radial, &host);
    const auto elements = menuAccessElements(*state, hint);
    struct Case {
        const char* label;
        // No value means the element has no help at all, as for the group, which is different from
        // an empty string.
        std::optional<std::string> help;
        bool enabled;
        // Compared with whether editSlice is set. The three slices carry one, the disabled one
        // included; the hub and the flip stand for no slice.
        bool hasMenu;
    };
    // The hub's help repeats the menu's summary, and the flip's help is the hint passed in by the
    // caller.
    const Case cases[] = {
        {"JPG로 변환", "품질 90", true, true},
        {"다른 형식", std::nullopt, true, true},
        // A disabled slice speaks its reason, never its caption.
        {"배경 제거", "배경 제거 엔진을 설치해야 해요", false, true},
        {"닫기", "PNG 3개", true, false},
        {"뒷면 보기", hint, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MenuAccessElement* element = named(elements, c.label);
        // Stops this test on a missing label, because the lines below dereference the pointer.
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->help, c.help);
        EXPECT_EQ(element->enabled, c.enabled);
        EXPECT_EQ(element->editSlice.has_value(), c.hasMenu);
    }
}

TEST(MenuAccessElements, FramesAreViewRectanglesAroundEachShape) {
    for (const CursorLayout layout :
         {CursorLayout::radial, CursorLayout::fan, CursorLayout::grid, CursorLayout::stack, CursorLayout::dock}) {
        // Two view sizes, so that containment and scale are not checked against a single fit.
        for (const Size size : {Size{520, 520}, Size{260, 200}}) {
            SCOPED_TRACE(std::string(caption(layout)) + " " + std::to_string(size.width));
            SizedHost host(size);
            auto state = makeState(MenuSamples::image().faces, layout, &host);
            state->tracker.openNow(4);
            state->rebuildScene();
            const auto elements = menuAccessElements(*state, hint);
            const auto& scene = state->scene();
            const auto& items = scene.arrangement->items();
            const auto& children = scene.arrangement->children();
            // Seven items, four children, the hub and the flip. It has to be fatal: the loop and
            // the hub lookup below index the elements by these counts.
            ASSERT_EQ(elements.size(), items.size() + children.size() + 2);
            for (std::size_t i = 0; i < items.size() + children.size(); ++i) {
                // Elements run through the items first and the children after them, so with seven
                // items element 7 belongs to children[0].
                const MenuShape& shape = i < items.size() ? items[i] : children[i - items.size()];
                const Rect& frame = elements[i].frame;
                EXPECT_GT(frame.size.width, 0);
                EXPECT_GT(frame.size.height, 0);
                // The menu is fitted into the view, so every element lies inside it.
                EXPECT_GE(frame.minX(), -0.5);
                EXPECT_GE(frame.minY(), -0.5);
                EXPECT_LE(frame.maxX(), size.width + 0.5);
                EXPECT_LE(frame.maxY(), size.height + 0.5);
                const Point anchor = state->toView(shape.anchor);
                // The negative inset grows the frame by a hundredth of a point, so an anchor lying
                // on the edge does not fail through rounding.
                EXPECT_TRUE(frame.inset(-0.01, -0.01).contains(anchor)) << elements[i].label;
                // The box scales with the fit, whichever way the model's y runs.
                EXPECT_NEAR(frame.width(), shape.frame().width() * state->fit(), 1e-6);
                EXPECT_NEAR(frame.height(), shape.frame().height() * state->fit(), 1e-6);
            }
            // The hub and the flip share the hub's outline.
            const Rect& hub = elements[elements.size() - 2].frame;
            EXPECT_EQ(elements.back().frame, hub);
            EXPECT_GT(hub.width(), 0);
            // The hub is drawn around the model's origin, so the origin converted to view
            // coordinates must fall inside its frame.
            EXPECT_TRUE(hub.contains(state->toView({0, 0})));
        }
    }
}

// Each row presses one element by label and then compares the choice, the cancel count, the face
// and the open group, so an unwanted side effect shows up as well as a missing one.
TEST(MenuAccessElements, PressRunsThePointersOperation) {
    struct Case {
        const char* name;
        Mode mode;
        const char* press;
        bool jobRunning;
        std::vector<std::string> chosen;
        int cancels;
        MenuFace faceAfter;
        std::optional<int> openAfter;
    };
    // The mode decides some results: the group opens in click mode but not in drag mode, and the
    // hub cancels in click mode but turns the face in preview.
    const std::vector<Case> cases = {
        {"item", Mode::click, "JPG로 변환", false, {"jpg"}, 0, MenuFace::front, std::nullopt},
        {"disabled item", Mode::click, "배경 제거", false, {}, 0, MenuFace::front, std::nullopt},
        {"item while a job runs", Mode::click, "WebP로 변환", true, {}, 0, MenuFace::front, std::nullopt},
        {"group in click", Mode::click, "다른 형식", false, {}, 0, MenuFace::front, 4},
        {"group in drag", Mode::drag, "다른 형식", false, {}, 0, MenuFace::front, std::nullopt},
        {"hub in click", Mode::click, "닫기", false, {}, 1, MenuFace::front, std::nullopt},
        {"hub in preview", Mode::preview, "닫기", false, {}, 0, MenuFace::back, std::nullopt},
        {"flip", Mode::click, "뒷면 보기", false, {}, 0, MenuFace::back, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedHost host({520, 520});
        auto state = makeState(MenuSamples::image().faces, CursorLayout::radial, &host, c.mode);
        std::vector<std::string> chosen;
        int cancels = 0;
        // The callback answers ignore, so a choice is recorded without starting a ring or a
        // closing fade that would alter the state checked afterwards.
        state->onChoose = [&](const MenuSlice& slice, const std::optional<MenuDrop>&) {
            chosen.push_back(slice.id);
            return MenuChoiceOutcome::ignore;
        };
        state->onCancel = [&] { ++cancels; };
        // Starts the ring without going through a choice, so chosen is still empty and must stay
        // empty after the press.
        if (c.jobRunning) state->beginProgress(MenuHit::itemAt(0));
        const auto elements = menuAccessElements(*state, hint);
        const MenuAccessElement* element = named(elements, c.press);
        ASSERT_NE(element, nullptr);
        pressAccessElement(*state, *element);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(state->face(), c.faceAfter);
        EXPECT_EQ(state->tracker.open(), c.openAfter);
    }
}

TEST(MenuAccessElements, ShowMenuEditsTheElementsSlice) {
    SizedHost host({520, 520});
    auto state = makeState(MenuSamples::image().faces, CursorLayout::radial, &host);
    // Group 4 has to be open, or "HEIC" would not be among the elements and the unchecked lookup
    // below would dereference null.
    state->tracker.openNow(4);
    state->rebuildScene();
    const auto elements = menuAccessElements(*state, hint);
    std::vector<std::string> edited;
    // Without onEdit the action is still there; it just has no one to ask.
    EXPECT_TRUE(showAccessElementMenu(*state, *named(elements, "크기 변경")));
    state->onEdit = [&](const MenuSlice& slice) { edited.push_back(slice.id); };
    // An item, a child, the hub and the flip in turn. The last two have no slice to edit, so just
    // the first two ids reach onEdit, in call order.
    for (const char* label : {"크기 변경", "HEIC", "닫기", "뒷면 보기"})
        showAccessElementMenu(*state, *named(elements, label));
    EXPECT_EQ(edited, (std::vector<std::string>{"resize", "heic"}));
    // False tells the caller that the hub has no menu to show, even now that onEdit is set.
    EXPECT_FALSE(showAccessElementMenu(*state, *named(elements, "닫기")));
}

} // namespace
