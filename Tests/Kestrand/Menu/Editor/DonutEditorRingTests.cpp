// test-label: editorring
// The editor ring's host over the editor model (what each model change hands the canvas, and
// callbacks outliving the model), and the canvas offscreen: palette drags through constructed
// drag events, the drawn hint, group outline and removal chip probed by colour. Pictures go to
// build/test-artefacts/editorring/.
#include "Kestrand/Menu/Editor/DonutEditorCanvas.hpp"
#include "Kestrand/Menu/Editor/DonutEditorRing.hpp"

#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/EditorSlices.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace Kestrand;
using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

using KestTest::entries;
using KestTest::entry;
using KestTest::group;
using KestTest::idsOf;

// The name is built from the id because the tests compare the ring's summary with it: "p2" gives
// "Profile p2". The back face is empty unless slices are passed.
MenuProfileDraft draft(std::string id, std::vector<MenuSlice> front, std::vector<MenuSlice> back = {}) {
    return MenuProfileDraft{id, "Profile " + id, {"png"}, MenuFaces(std::move(front), std::move(back))};
}

// The colours probed in the pictures below are those of the light appearance, so the look is fixed
// here and not left to the desktop.
MenuLook lightLook() {
    MenuLook look;
    look.appearance = "light";
    look.reduceMotion = true; // pictures of settled rings
    return look;
}

std::shared_ptr<DonutEditorModel> makeModel(std::vector<MenuProfileDraft> drafts,
                                            std::vector<MenuSlice> palette = entries({"to-png", "to-jpg"})) {
    // Fresh ids end in "000001", "000002"…
    auto counter = std::make_shared<int>(0);
    // The counter is shared with the lambda, so it outlives this function and each model numbers
    // its own ids from 1.
    return std::make_shared<DonutEditorModel>(std::move(drafts), std::move(palette), lightLook(), [counter] {
        char text[40];
        // Six hex digits lead the id, so the first is 000001 and the tenth 00000A. An inserted
        // slice is named after its palette entry plus those six characters, as in "to-png-000001".
        // The text is 36 characters long and fits the buffer with its terminator.
        std::snprintf(text, sizeof text, "%06XAB-0000-4000-8000-00000000000A", ++*counter);
        return std::string(text);
    });
}

// Counts what the host hands over; refuses to turn to an empty face like the real canvas.
class CountingCanvas final : public EditorRingCanvas {
public:
    MenuLook look;
    MenuFaces faces;
    MenuFace face = MenuFace::front;
    std::string summary;
    // flipAsks counts each request to turn and turns only those that changed the face, so a
    // refused flip shows as a difference between the two.
    int looks = 0, facesSet = 0, flipAsks = 0, turns = 0, summaries = 0;

    const MenuLook& ringLook() const override { return look; }
    void setRingLook(const MenuLook& next) override {
        look = next;
        ++looks;
    }
    const MenuFaces& ringFaces() const override { return faces; }
    void setRingFaces(const MenuFaces& next) override {
        faces = next;
        ++facesSet;
    }
    MenuFace ringFace() const override { return face; }
    // The request is counted before the empty check, and a refusal leaves the face as it was. The
    // check reads the faces last handed over, so new slices must arrive before the flip that is
    // meant to show them.
    void flipRing() override {
        ++flipAsks;
        const MenuFace other = face == MenuFace::front ? MenuFace::back : MenuFace::front;
        if (faces[other].empty()) return;
        face = other;
        ++turns;
    }
    void setRingSummary(const std::string& text) override {
        summary = text;
        ++summaries;
    }
};

// A canvas in the state the host first leaves it in.
struct Followed {
    std::shared_ptr<DonutEditorModel> model;
    CountingCanvas canvas;
    KestCore::Observable::Token token;
    explicit Followed(std::shared_ptr<DonutEditorModel> m) : model(std::move(m)) {
        // Look and faces are copied before subscribing, so the first model change is compared with
        // an up-to-date canvas and the counters show that change alone. The summary isn't copied
        // and stays empty until an update sets it.
        canvas.look = model->look();
        canvas.faces = model->currentFaces();
        // The callback holds this object's address, so a Followed must stay where it was built for
        // as long as it is subscribed.
        token = model->subscribe([this] { DonutEditorRing::update(canvas, *model); });
    }
    // The model is shared and may outlive this object; a subscription left behind would then
    // update a destroyed canvas.
    ~Followed() { model->unsubscribe(token); }
    // Clears the counters but keeps the look, faces and side, so the next step is measured against
    // the state the canvas has reached.
    void reset() { canvas.looks = canvas.facesSet = canvas.flipAsks = canvas.turns = canvas.summaries = 0; }
};

// The point in the canvas at fraction `frac` through slice i of n equal slices, `r` from the hub.
QPointF onRing(const EditorRingLogic& logic, int n, int i, double frac, double r) {
    // Slice i is centred on i * span, so frac 0.5 is its middle and 0 and 1 are its edges. With n
    // = 2, i = 0 and frac 0.8 the angle is (0 - 0.5 + 0.8) * 180 = 54 degrees, still in slice 0
    // but close to slice 1. The radius is in ring units; toView turns the point into widget
    // coordinates.
    const double span = 2 * std::numbers::pi / n;
    const Point at = logic.toView(MenuAngle::point((i - 0.5 + frac) * span, r));
    return {at.x, at.y};
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of `colour` inside `box`.
int countNear(const QImage& image, QRect box, QColor colour, int tolerance) {
    int found = 0;
    // Clipping keeps pixelColor inside the image. A box wholly outside it counts 0, so a check
    // that expects 0 proves something only if its box lies in the picture. QRect's bottom and
    // right are the last row and column, hence the <= in the loops.
    box = box.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance)) ++found;
    return found;
}

// Shown, so that the canvas inside has taken the ring's size before points are worked out.
void showAt(QWidget& ring, int side) {
    ring.resize(side, side);
    ring.show();
    QApplication::processEvents();
}

// sendEvent delivers at once and leaves the event with the caller, so events can live on the stack
// and their accepted flag can be read straight afterwards.
void send(QWidget* widget, QEvent& event) { QApplication::sendEvent(widget, &event); }

// button is the one that caused the event and held are those down after it: a drag move passes
// NoButton with the left one held, and a release passes the left one with none held.
void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    send(widget, event);
}

// Drag events keep a bare pointer to this data, so the caller must hold the result until the last
// event of the drag has been sent.
std::unique_ptr<QMimeData> textData(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// The fills the canvas is expected to paint: accent for the group outline and the chip of a slice
// being moved, warning for the chip of one about to be removed. They are matched within a
// tolerance to allow for blended edges.
const QColor accent(119, 100, 232);
const QColor warning(233, 160, 68);

} // namespace

// --- The host

TEST(DonutEditorRingHost, EachModelChangeHandsOverOnlyWhatChanged) {
    Followed f(makeModel({draft("p1", entries({"a", "b"})), draft("p2", entries({"c"}))}));

    MenuLook look = f.model->look();
    look.holeRatio = 0.5; // a slider move
    f.model->setLook(look);
    EXPECT_EQ(f.canvas.looks, 1);
    EXPECT_EQ(f.canvas.facesSet, 0);
    EXPECT_EQ(f.canvas.look.holeRatio, 0.5);

    f.reset();
    // The search text concerns the palette and not the ring, yet it still notifies subscribers.
    // Nothing may be handed over for it, or typing would disturb the ring.
    f.model->setSearch("p");
    f.model->setSearch("pn");
    EXPECT_EQ(f.canvas.looks, 0);
    EXPECT_EQ(f.canvas.facesSet, 0);
    EXPECT_EQ(f.canvas.flipAsks, 0);

    f.reset();
    f.model->setSelection("p2");
    EXPECT_EQ(f.canvas.looks, 0);
    EXPECT_EQ(f.canvas.facesSet, 1);
    EXPECT_EQ(idsOf(f.canvas.faces.front), (std::vector<std::string>{"c"}));
    EXPECT_EQ(f.canvas.summary, "Profile p2");

    f.reset();
    // An id that matches no profile is a valid state: the host must clear the slices and the
    // summary and not leave the previous profile on show.
    f.model->setSelection("gone");
    EXPECT_EQ(f.canvas.summary, "");
    EXPECT_TRUE(f.canvas.faces.front.empty());
}

TEST(DonutEditorRingHost, AnEmptyBackFaceTurnsOnlyOnceItHoldsASlice) {
    Followed f(makeModel({draft("p1", entries({"a", "b"}))}));
    // The model goes to the back at once while the canvas refuses, so the two disagree until the
    // back holds a slice. The host has to keep asking, because the canvas doesn't remember a
    // refused flip.
    f.model->setFace(MenuFace::back);
    EXPECT_EQ(f.canvas.face, MenuFace::front);
    EXPECT_EQ(f.canvas.turns, 0);
    f.model->setSearch("x"); // every later update asks again, still refused
    EXPECT_EQ(f.canvas.face, MenuFace::front);
    // The insert goes to the face the model is on, the back. Its update must hand over the new
    // faces first and ask for the flip second; in the other order the canvas would still see an
    // empty back and refuse.
    f.model->insert("to-png", 0);
    EXPECT_EQ(f.model->currentSlices().size(), 1u);
    EXPECT_EQ(f.canvas.face, MenuFace::back);
    EXPECT_EQ(f.canvas.turns, 1);
    EXPECT_EQ(f.canvas.faces.back.size(), 1u);
}

TEST(DonutEditorRingHost, TheRealRingFollowsTheModelWithOneCanvas) {
    auto model = makeModel({draft("p1", entries({"a", "b"})), draft("p2", entries({"c", "d", "e"}))});
    DonutEditorRing ring(model);
    DonutEditorCanvas* canvas = ring.canvas();
    EXPECT_EQ(canvas->logic().summary(), "Profile p1");
    model->setSelection("p2");
    // A change of profile refills the existing canvas. Pointers to it taken earlier, as here, stay
    // good.
    EXPECT_EQ(ring.canvas(), canvas);
    EXPECT_EQ(canvas->logic().summary(), "Profile p2");
    EXPECT_EQ(idsOf(canvas->logic().currentSlices()), (std::vector<std::string>{"c", "d", "e"}));
    // The other profile's slices grow in on the canvas's own frames.
    showAt(ring, 400);
    // The weights are read only once the animation has ended; while slices grow in, they needn't
    // be 1 yet.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !canvas->logic().isAnimating(); }));
    for (double w : canvas->logic().displayWeights(canvas->logic().displaySlices())) EXPECT_DOUBLE_EQ(w, 1);
    model->setFace(MenuFace::back);
    EXPECT_EQ(canvas->logic().face(), MenuFace::front);
    // p2 has no back slices, so the real canvas stayed on the front above, as the counting one
    // does. This first slice on the back lets it turn.
    model->insert("to-jpg", 0);
    EXPECT_EQ(canvas->logic().face(), MenuFace::back);
    EXPECT_EQ(idsOf(canvas->logic().currentSlices()), (std::vector<std::string>{"to-jpg-000001"}));
    // The canvas's own flip (its key) brings the model along.
    canvas->logic().flip();
    EXPECT_EQ(model->face(), MenuFace::front);
}

TEST(DonutEditorRingHost, CallbacksAfterTheModelIsGoneDoNothing) {
    auto model = makeModel({draft("p1", {entry("a"), group("G", 2)})});
    auto ring = std::make_unique<DonutEditorRing>(model);
    EditorRingLogic& logic = ring->canvas()->logic();
    std::weak_ptr<DonutEditorModel> watch = model;
    // This drops the test's own reference. If the weak pointer then expires, neither the ring nor
    // its callbacks held another one.
    model.reset();
    ASSERT_TRUE(watch.expired()) << "the ring must not keep the model alive";
    // The callbacks are called directly, as the canvas would after a gesture. Their indices are
    // ones the ring really has, with the group at 1, so being out of range can't be what makes
    // them do nothing.
    logic.onInsert("to-png", 0, std::nullopt);
    logic.onMove(1, 0);
    logic.onRemove(0);
    logic.onRemoveChild(1, 0);
    logic.onEdit(entry("a"));
    logic.onFlip(MenuFace::back);
    EXPECT_EQ(idsOf(logic.currentSlices()), (std::vector<std::string>{"a", "G"}));
    // Destroying the ring last runs its destructor with the model already gone. The logic
    // reference above is dead from here on.
    ring.reset();
}

// --- The canvas

TEST(DonutEditorCanvas, PaletteDragsAreTheOnlyDragsTaken) {
    struct Case {
        QString text;
        bool taken;
    };
    // A payload is taken only with the exact prefix, its colon and an id after it. A leading space
    // isn't trimmed away, and an id of 300 characters is turned down although its prefix is right.
    const std::vector<Case> cases = {
        {"kestrand-slice:to-png", true},  {"kestrand-slice", false},       {"kestrand-slice:", false},
        {"hello", false},                 {"file:///tmp/a.png", false},    {" kestrand-slice:to-png", false},
        {"kestrand-slice:" + QString(300, 'x'), false},
    };
    for (const Case& c : cases) {
        // A new canvas for each case, so a gap opened by an accepted drag can't carry over into
        // the next one.
        DonutEditorCanvas canvas(MenuFaces(entries({"a", "b"}), {}), lightLook());
        canvas.resize(400, 400);
        const auto data = textData(c.text);
        const QPointF at = onRing(canvas.logic(), 2, 0, 0.8, canvas.logic().radius() - 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        send(&canvas, enter);
        EXPECT_EQ(enter.isAccepted(), c.taken) << c.text.toStdString();
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        send(&canvas, move);
        EXPECT_EQ(move.isAccepted(), c.taken) << c.text.toStdString();
        // A refused drag must not open a gap either, so the preview has to agree with the accepted
        // flag.
        EXPECT_EQ(canvas.logic().previewSlot().has_value(), c.taken) << c.text.toStdString();
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        send(&canvas, drop);
        EXPECT_EQ(drop.isAccepted(), c.taken) << c.text.toStdString();
    }
}

TEST(DonutEditorCanvas, ADropReachesTheModelAndARefusedOneClosesTheGap) {
    struct Case {
        const char* what;
        QString payload;
        std::vector<std::string> front;
    };
    const std::vector<Case> cases = {
        {"a palette action", "kestrand-slice:to-png", {"a", "to-png-000001", "b"}},
        {"an id the palette lacks", "kestrand-slice:nothing-like-it", {"a", "b"}},
    };
    for (const Case& c : cases) {
        auto model = makeModel({draft("p1", entries({"a", "b"}))});
        DonutEditorRing ring(model);
        showAt(ring, 400);
        DonutEditorCanvas* canvas = ring.canvas();
        const auto data = textData(c.payload);
        // 0.8 of the way through slice 0 is past its middle, so the drop goes after "a", at index
        // 1. That is where the new id stands in the expected front.
        const QPointF at = onRing(canvas->logic(), 2, 0, 0.8, canvas->logic().radius() - 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        send(canvas, enter);
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        send(canvas, drop);
        // The canvas judges only the form of the payload, so it accepts both drops. Whether the
        // palette knows the id is settled by the model, which leaves its slices alone for an
        // unknown one.
        EXPECT_TRUE(drop.isAccepted()) << c.what;
        QApplication::processEvents();
        EXPECT_EQ(idsOf(model->currentSlices()), c.front) << c.what;
        EXPECT_EQ(idsOf(canvas->logic().currentSlices()), c.front) << c.what;
        // This matters most for the unknown id: the model's slices don't change there, so the gap
        // has to close without a new set of slices to replace it.
        EXPECT_FALSE(canvas->logic().previewSlot()) << c.what;
        EXPECT_EQ(idsOf(canvas->logic().displaySlices()), c.front) << c.what;
    }
}

TEST(DonutEditorCanvas, TheHintShowsAboveTheCentreOfAnEmptyFace) {
    for (const char* language : KestTest::interfaceLanguages) {
        // The language is set before the canvas is made and stays in force until the picture has
        // been taken.
        KestTest::InterfaceLanguage scope(language);
        DonutEditorCanvas empty(MenuFaces(), lightLook());
        empty.resize(400, 400);
        const QImage picture = empty.grab().toImage();
        picture.save(QString::fromStdString(
            KestTest::artefact("editorring", std::string("hint-") + language + ".png").string()));
        const Point centre = empty.logic().origin();
        // The factor from ring units to widget pixels. Lengths given in ring units below are
        // multiplied by it, while the centre is already in widget coordinates.
        const double k = empty.logic().fit();
        const double top = centre.y - 0.7 * empty.logic().radius() * k;
        const QColor ink(57, 64, 77);
        // Text ink in the two lines' band, centred on the hub, none below the centre.
        const QRect band(int(centre.x - 100 * k), int(top), int(200 * k), int(40 * k));
        EXPECT_GT(countNear(picture, band, ink, 24), 10) << language;
        // With the centre at 200 this box covers rows 210 to 399 across the full width, so hint
        // text that slipped below the hub would be counted.
        EXPECT_EQ(countNear(picture, QRect(0, int(centre.y) + 10, 400, 190), ink, 24), 0) << language;
    }
    // A face with slices draws no hint.
    DonutEditorCanvas full(MenuFaces(entries({"a"}), {}), lightLook());
    full.resize(400, 400);
    EXPECT_FALSE(full.logic().displaysPlaceholderOnly());
}

TEST(DonutEditorCanvas, TheGroupADropWouldEnterIsOutlined) {
    DonutEditorCanvas canvas(MenuFaces({entry("a"), group("G", 2), entry("c")}, {}), lightLook());
    canvas.resize(400, 400);
    EditorRingLogic& logic = canvas.logic();
    const double r = logic.radius();
    const auto data = textData("kestrand-slice:to-png");
    // The middle of the group's slice, where a drop goes into the group and not beside it.
    // previewGroup then holds the group's index, 1.
    const QPointF over = onRing(logic, 3, 1, 0.5, r - 20);
    QDragEnterEvent enter(over.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    send(&canvas, enter);
    ASSERT_EQ(logic.previewGroup(), 1);
    // The outline runs along the group's outer edge, R from the hub.
    const QPointF edge = onRing(logic, 3, 1, 0.5, r);
    // A square of 7 pixels centred on the edge point, so the outline is found even if rounding
    // moves it by a pixel or two.
    const QRect probe(int(edge.x()) - 3, int(edge.y()) - 3, 7, 7);
    const QImage outlined = canvas.grab().toImage();
    outlined.save(QString::fromStdString(KestTest::artefact("editorring", "group-outline.png").string()));
    EXPECT_GT(countNear(outlined, probe, accent, 40), 0);
    QDragLeaveEvent leave;
    send(&canvas, leave);
    EXPECT_FALSE(logic.previewGroup());
    // The same probe has to find no accent once the drag has left, which proves that the colour
    // came from the outline and not from the slice under it.
    EXPECT_EQ(countNear(canvas.grab().toImage(), probe, accent, 40), 0);
}

TEST(DonutEditorCanvas, ADraggedSliceCarriesAChipThatTurnsOrangeOffTheRing) {
    struct Case {
        const char* name;
        double frac;   // through d's place
        double beyond; // distance from the hub, less R
        QColor fill;
        std::vector<std::string> after;
    };
    // The first case ends at (3 - 0.5 + 0) * 90 = 225 degrees and 60 past the edge, so letting go
    // removes d. The second ends at (3 - 0.5 + 0.6) * 90 = 279 degrees and 20 inside the edge,
    // still at d's own place, so the order stays as it was.
    const std::vector<Case> cases = {
        {"chip-remove", 0, 60, warning, {"a", "b", "c"}}, // towards the lower left corner
        {"chip-move", 0.6, -20, accent, {"a", "b", "c", "d"}},
    };
    for (const char* language : KestTest::interfaceLanguages)
        for (const Case& c : cases) {
            KestTest::InterfaceLanguage scope(language);
            auto model = makeModel({draft("p1", entries({"a", "b", "c", "d"}))});
            DonutEditorRing ring(model);
            showAt(ring, 520); // room for the chip past the ring
            DonutEditorCanvas* canvas = ring.canvas();
            const EditorRingLogic& logic = canvas->logic();
            const double r = logic.radius();
            const QPointF start = onRing(logic, 4, 3, 0.5, r - 20);
            // Over the outer edge of d's own place among the others, or far past the ring.
            const QPointF end = onRing(logic, 4, 3, c.frac, r + c.beyond);
            mouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
            mouse(canvas, QEvent::MouseMove, (start + end) / 2, Qt::NoButton, Qt::LeftButton);
            mouse(canvas, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
            // The press must have picked up d, slice 3 of four, before the chip's colour says
            // anything about it.
            ASSERT_EQ(logic.draggingID(), std::optional<std::string>("d")) << c.name;
            const QImage picture = canvas->grab().toImage();
            picture.save(QString::fromStdString(
                KestTest::artefact("editorring", std::string(c.name) + "-" + language + ".png").string()));
            // Below the chip's text, inside its fill.
            const QRect probe(int(end.x()) - 2, int(end.y()) + 10, 5, 3);
            EXPECT_GT(countNear(picture, probe, c.fill, 30), 8) << c.name;
            mouse(canvas, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
            // The model is read after the release, because that is what ends the drag and settles
            // whether d is moved or removed. The drag point must be cleared as well, or the chip
            // would stay on the ring.
            EXPECT_EQ(idsOf(model->currentSlices()), c.after) << c.name;
            EXPECT_FALSE(logic.dragPoint()) << c.name;
        }
}

TEST(DonutEditorCanvas, ADoubleClickOpensTheSlicesSheet) {
    auto model = makeModel({draft("p1", entries({"a", "b"}))});
    DonutEditorRing ring(model);
    showAt(ring, 400);
    DonutEditorCanvas* canvas = ring.canvas();
    const QPointF b = onRing(canvas->logic(), 2, 1, 0.5, canvas->logic().radius() - 20);
    // Qt reports a double click as press, release, double click, release. The first pair is an
    // ordinary click and must not open the sheet by itself.
    mouse(canvas, QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(model->editing());
    mouse(canvas, QEvent::MouseButtonDblClick, b, Qt::LeftButton, Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(model->editing());
    EXPECT_EQ(model->editing()->index, 1);
    // The sheet is closed again so that the next check can pass only if the right button opens it
    // anew. The release alone is sent, so that is the event which has to open it.
    model->setEditing(std::nullopt);
    mouse(canvas, QEvent::MouseButtonRelease, b, Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(model->editing());
    EXPECT_EQ(model->editing()->index, 1);
}
