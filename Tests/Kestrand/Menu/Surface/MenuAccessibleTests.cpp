// test-label: menuaccess
// The menu view through Qt's accessibility interfaces, as a screen reader would walk it: the
// group, its buttons, their rectangles on screen and their actions, on the offscreen platform.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::MenuSurfaceView;
using Mode = MenuSurfaceState::Mode;

// Drives one view at a time through the accessible interface Qt gives for it. A test calls show(),
// finds elements by their spoken name, acts on them, then reads the names again or the view's
// state to see what the action did. Element pointers are borrowed: a change of face, group or size
// makes them stale, and a turn of the event loop ends them, so a test must look elements up again
// after either.
class MenuAccessibleTest : public testing::Test {
protected:
    void TearDown() override {
        view_.reset();
        // Old elements go away when the event loop turns.
        QApplication::processEvents();
    }

    // Builds a fresh view and returns its group interface, which the test does not own. The view
    // of an earlier call is destroyed here, so its interfaces must not be used after a second
    // call.
    QAccessibleInterface* show(CursorLayout layout, MenuFaces faces = MenuSamples::image().faces,
                               Mode mode = Mode::click) {
        MenuLook look;
        look.reduceMotion = true;
        view_ = std::make_unique<MenuSurfaceView>(layout, std::move(faces), look, "PNG 3개", mode);
        view_->resize(520, 520);
        // Away from the screen's origin, view and screen coordinates differ, so the rectangle
        // checks can tell one from the other.
        view_->move(40, 30);
        view_->show();
        // Lets the events of showing, moving and resizing arrive before anything is asked of the
        // interface.
        QApplication::processEvents();
        return QAccessible::queryAccessibleInterface(view_.get());
    }

    // Keeps the order of the children, since the tests compare the whole list and so hold the
    // reading order as well as the names.
    static std::vector<std::string> names(QAccessibleInterface* group) {
        std::vector<std::string> out;
        for (int i = 0; i < group->childCount(); ++i)
            out.push_back(group->child(i)->text(QAccessible::Name).toStdString());
        return out;
    }

    // The first match wins, and an unknown name gives null. Callers check for that themselves or
    // pass the result to press(), which does.
    static QAccessibleInterface* named(QAccessibleInterface* group, const std::string& name) {
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->text(QAccessible::Name).toStdString() == name) return group->child(i);
        return nullptr;
    }

    // A failed ASSERT here returns from this helper only: the failure is recorded, but the calling
    // test goes on to its next line.
    static void press(QAccessibleInterface* element) {
        ASSERT_NE(element, nullptr);
        ASSERT_NE(element->actionInterface(), nullptr);
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    std::unique_ptr<MenuSurfaceView> view_;
};

// The front labels in slice order. Positions matter: "다른 형식" is at index 4, the number the group
// test expects to be open.
const std::vector<std::string> pngFront = {"JPG로 변환", "WebP로 변환", "크기 변경",   "용량 줄이기",
                                           "다른 형식",  "배경 제거",   "PDF로 합치기"};

// Takes the first list by value, so the shared pngFront is never altered.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MenuAccessibleTest, PngSampleIsAGroupOfButtonsOnScreen) {
    for (const CursorLayout layout : {CursorLayout::radial, CursorLayout::grid, CursorLayout::wings}) {
        SCOPED_TRACE(std::string(caption(layout)));
        QAccessibleInterface* group = show(layout);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(group->text(QAccessible::Name).toStdString(),
                  "파일 작업 메뉴, PNG 3개, 앞면 · JPG로 변환, WebP로 변환, 크기 변경, 용량 줄이기, 다른 형식, "
                  "배경 제거, PDF로 합치기");
        // The children are the slices in order, then the hub, then the flip element: 7 + 2 = 9
        // here.
        EXPECT_EQ(names(group), plus(pngFront, {"닫기", "뒷면 보기"}));

        const QRect onScreen(view_->mapToGlobal(QPoint(0, 0)), view_->size());
        for (int i = 0; i < group->childCount(); ++i) {
            QAccessibleInterface* element = group->child(i);
            SCOPED_TRACE(element->text(QAccessible::Name).toStdString());
            EXPECT_EQ(element->role(), QAccessible::Button);
            EXPECT_EQ(element->parent(), group);
            // Asking for the same child again has to lead back to the same element, so a reader
            // can find its place among the siblings.
            EXPECT_EQ(group->indexOfChild(element), i);
            EXPECT_FALSE(element->rect().isEmpty());
            // One pixel of slack on each side accepts an edge that was rounded outwards.
            EXPECT_TRUE(onScreen.adjusted(-1, -1, 1, 1).contains(element->rect()));
        }
        QAccessibleInterface* hub = named(group, "닫기");
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(hub->text(QAccessible::Description).toStdString(), "PNG 3개");
        // The model's origin is the middle of the hub. It goes from model to view to screen
        // coordinates, because element rectangles are in screen coordinates.
        const Point centre = view_->state().toView({0, 0});
        EXPECT_TRUE(hub->rect().contains(view_->mapToGlobal(QPoint(int(centre.x), int(centre.y)))));
        QAccessibleInterface* disabled = named(group, "배경 제거");
        ASSERT_NE(disabled, nullptr);
        EXPECT_TRUE(disabled->state().disabled);
        // The description carries the reason the entry is disabled, so a listener learns more than
        // that it cannot be pressed.
        EXPECT_EQ(disabled->text(QAccessible::Description).toStdString(), "배경 제거 엔진을 설치해야 해요");
    }
}

TEST_F(MenuAccessibleTest, PressRunsWhatThePointerWould) {
    QAccessibleInterface* group = show(CursorLayout::radial);
    std::vector<std::string> chosen, edited;
    int cancels = 0;
    // Answers ignore rather than close, as the same menu is pressed several more times below.
    view_->state().onChoose = [&](const MenuSlice& slice, const std::optional<MenuDrop>&) {
        chosen.push_back(slice.id);
        return MenuChoiceOutcome::ignore;
    };
    view_->state().onEdit = [&](const MenuSlice& slice) { edited.push_back(slice.id); };
    view_->state().onCancel = [&] { ++cancels; };

    press(named(group, "JPG로 변환"));
    EXPECT_EQ(chosen, std::vector<std::string>{"jpg"});
    // A disabled slice is refused with a shake, never chosen.
    press(named(group, "배경 제거"));
    EXPECT_EQ(chosen, std::vector<std::string>{"jpg"});
    EXPECT_TRUE(view_->state().shake().has_value());

    QAccessibleInterface* webp = named(group, "WebP로 변환");
    ASSERT_NE(webp, nullptr);
    // Slices offer two actions, with press first; the hub further down offers press alone.
    EXPECT_EQ(webp->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}));
    // The menu action goes to onEdit and leaves the list of chosen entries as it was.
    webp->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(edited, std::vector<std::string>{"webp"});

    QAccessibleInterface* hub = named(group, "닫기");
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    press(hub);
    EXPECT_EQ(cancels, 1);
}

TEST_F(MenuAccessibleTest, OpeningAGroupAddsItsChildren) {
    QAccessibleInterface* group = show(CursorLayout::radial);
    QAccessibleInterface* more = named(group, "다른 형식");
    press(more);
    // The tracker holds the index of the open entry among the slices, counted from zero: "다른 형식"
    // is the fifth, so 4.
    EXPECT_EQ(view_->state().tracker.open(), std::optional<int>(4));
    // The pressed element is stale now, but alive until the event loop turns.
    EXPECT_FALSE(more->isValid());
    // The opened children come after all the slices and before the hub: 7 + 4 + 2 = 13 names.
    EXPECT_EQ(names(group), plus(plus(pngFront, {"AVIF", "HEIC", "TIFF", "ICO"}), {"닫기", "뒷면 보기"}));
    // This turn of the loop ends the retired elements, so the pointer to the pressed one must not
    // be used below.
    QApplication::processEvents();

    QAccessibleInterface* avif = named(group, "AVIF");
    ASSERT_NE(avif, nullptr);
    EXPECT_EQ(avif->text(QAccessible::Description).toStdString(), "최신 형식");
    EXPECT_FALSE(avif->rect().isEmpty());
}

TEST_F(MenuAccessibleTest, FlipElementNamesTheFaceItLeadsTo) {
    QAccessibleInterface* group = show(CursorLayout::radial);
    // What is expected before each press: the flip element's name and hint speak of the face it
    // leads to, while the last field is the face now showing.
    struct Step {
        const char* flipName;
        const char* hint;
        const char* face;
    };
    // The order follows the presses: the first row is read on the front and turns to the back, the
    // second is read there and turns to the front again.
    const Step steps[] = {{"뒷면 보기", "⟳ Tab 뒷면", "앞면"}, {"앞면 보기", "⟳ Tab 앞면", "뒷면"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.flipName);
        const std::string label = group->text(QAccessible::Name).toStdString();
        EXPECT_NE(label.find(std::string(", ") + step.face + " · "), std::string::npos) << label;
        // Found by its place as the last child, because its name changes with the face.
        QAccessibleInterface* flip = group->child(group->childCount() - 1);
        EXPECT_EQ(flip->text(QAccessible::Name).toStdString(), step.flipName);
        EXPECT_EQ(flip->text(QAccessible::Description).toStdString(), step.hint);
        // The flip element has no area of its own on screen; it shares the hub's rectangle.
        EXPECT_EQ(flip->rect(), named(group, "닫기")->rect());
        press(flip);
    }
    EXPECT_EQ(view_->state().face(), MenuFace::front);

    // Without a back face there is nothing to turn to.
    group = show(CursorLayout::radial, MenuFaces(MenuSamples::image().faces.front, {}));
    EXPECT_EQ(names(group), plus(pngFront, {"닫기"}));
}

TEST_F(MenuAccessibleTest, ChildAtAPointIsTheSliceUnderIt) {
    for (const CursorLayout layout : {CursorLayout::radial, CursorLayout::fan, CursorLayout::honeycomb}) {
        SCOPED_TRACE(std::string(caption(layout)));
        QAccessibleInterface* group = show(layout);
        press(named(group, "다른 형식"));
        // Read after the press, so that its children are those of the opened group.
        const auto& scene = view_->state().scene();
        // Takes a model point to view coordinates, rounds to the nearest pixel and asks in screen
        // coordinates, as childAt expects. A null answer becomes "(none)", so that a miss reads
        // clearly in a failure.
        const auto at = [&](Point model) {
            const Point p = view_->state().toView(model);
            const QPoint global = view_->mapToGlobal(QPoint(int(std::lround(p.x)), int(std::lround(p.y))));
            QAccessibleInterface* found = group->childAt(global.x(), global.y());
            return found ? found->text(QAccessible::Name).toStdString() : std::string("(none)");
        };
        for (std::size_t i = 0; i < scene.slices.size(); ++i)
            EXPECT_EQ(at(scene.arrangement->items()[i].anchor), scene.slices[i].label);
        for (std::size_t i = 0; i < scene.children.size(); ++i)
            EXPECT_EQ(at(scene.arrangement->children()[i].anchor), scene.children[i].label);
        // Hub and flip element share this spot, and the hub is the one that answers.
        EXPECT_EQ(at({0, 0}), "닫기");
        EXPECT_EQ(at({2000, 2000}), "(none)");
    }
}

TEST_F(MenuAccessibleTest, ResizeRebuildsTheChildrenWithNewRectangles) {
    QAccessibleInterface* group = show(CursorLayout::radial);
    QAccessibleInterface* before = group->child(0);
    // Copied now, because the element is stale by the time the widths are compared.
    const QRect wide = before->rect();
    EXPECT_EQ(group->child(0), before); // reused while nothing changed

    view_->resize(260, 260);
    QApplication::processEvents();
    // No turn of the event loop may come between this call and the checks on the old element,
    // which has to be still alive to be asked whether it is valid.
    QAccessibleInterface* after = group->child(0);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_FALSE(before->isValid());
    EXPECT_EQ(after->text(QAccessible::Name).toStdString(), "JPG로 변환");
    // The view's sides were halved, so the same button has to come out narrower.
    EXPECT_LT(after->rect().width(), wide.width());
    EXPECT_TRUE(QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size()).adjusted(-1, -1, 1, 1).contains(after->rect()));
}

TEST_F(MenuAccessibleTest, StaleElementsPressNothing) {
    QAccessibleInterface* group = show(CursorLayout::radial);
    std::vector<std::string> chosen;
    view_->state().onChoose = [&](const MenuSlice& slice, const std::optional<MenuDrop>&) {
        chosen.push_back(slice.id);
        return MenuChoiceOutcome::ignore;
    };
    // Held across the flip on purpose: the pointer stays usable while no events are processed,
    // though its slice is no longer on show.
    QAccessibleInterface* jpg = named(group, "JPG로 변환");
    // After a flip the first item is another slice: the old element must not choose it.
    press(named(group, "뒷면 보기"));
    ASSERT_FALSE(jpg->isValid());
    press(jpg);
    EXPECT_TRUE(chosen.empty());

    // Nor once its view is gone; it is still alive until the event loop turns.
    QAccessibleInterface* crop = named(group, "자르기");
    ASSERT_NE(crop, nullptr);
    press(named(group, "앞면 보기"));
    // The front is back with 7 slices, hub and flip element, which makes 9.
    ASSERT_EQ(group->childCount(), 9); // retires the back face's elements
    // The view goes first and the press comes second, with no event processing between them, so
    // the element outlives its view for that one call.
    view_.reset();
    press(crop);
    EXPECT_TRUE(chosen.empty());
}

} // namespace
