// test-label: cropstage
// The crop canvas drawn offscreen: the fitted picture, the dimmed outside,
// the handles, the size label and the dial, read back from its pixels.
// Pictures go to build/test-artefacts/cropstage/.
#include "Kestrand/Tools/Crop/CropStage.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

namespace K = KestCore;
using namespace Kestrand;

// A flat grey picture of the named size ("W×H.jpg"), or nothing for "broken.jpg".
K::CropModel::Loaded greyLoad(const K::fs::path& file, bool, int) {
    double w = 0, h = 0;
    if (std::sscanf(file.stem().string().c_str(), "%lfx%lf", &w, &h) != 2) return {};
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 40;
    buffer->height = int(40 * h / w);
    buffer->data.assign(std::size_t(buffer->width) * std::size_t(buffer->height) * 4, 200);
    for (std::size_t i = 3; i < buffer->data.size(); i += 4) buffer->data[i] = 255;
    return {buffer, {w, h}, 1};
}

struct Stage {
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    std::shared_ptr<K::CropModel> model = K::CropModel::make(queue, greyLoad, [](std::function<void()> work) { work(); });
    CropStage stage{model};
    Stage(const std::string& file, QSize size = {1000, 800}) {
        stage.resize(size);
        stage.setAttribute(Qt::WA_DontShowOnScreen);
        stage.show();
        model->load(file, false);
        queue->runPending();
        QApplication::processEvents();
    }
    QImage picture() { return stage.grab().toImage(); }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, stage.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&stage, &event);
    }
    void dragBy(QPointF from, QPointF to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
};

int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

// findChild<T> needs T to have its own meta-object, which the placeholder has not.
ToolPlaceholder* placeholderIn(QWidget& widget) {
    for (QWidget* child : widget.findChildren<QWidget*>())
        if (auto* placeholder = dynamic_cast<ToolPlaceholder*>(child)) return placeholder;
    return nullptr;
}

} // namespace

TEST(CropStage, FitsThePictureAndDimsTheOutside) {
    Stage s("4000x3000.jpg");
    EXPECT_EQ(s.stage.fitted(), QRectF(36, 52, 928, 696));
    EXPECT_EQ(s.model->frame, K::Rect(36, 52, 928, 696));
    const QImage picture = s.picture();
    picture.save(QString::fromStdString(KestTest::artefact("cropstage", "fitted.png").string()));
    // Inside the crop the picture shows as it is, outside it is darkened, beyond the frame the stage.
    EXPECT_NEAR(grey(picture, 500, 400), 200, 3);
    EXPECT_NEAR(grey(picture, 45, 60), 90, 4);
    EXPECT_EQ(picture.pixelColor(20, 20).rgb(), toolStage().rgb());
    // A resize refits the frame.
    s.stage.resize(600, 600);
    QApplication::processEvents();
    EXPECT_EQ(s.model->frame, K::Rect(36, 102, 528, 396));
}

TEST(CropStage, HandlesAndLabelFollowTheCropSize) {
    // 928 × 696 in 1000 × 800 shows the picture at one point a pixel.
    struct Case {
        double width, height;
        bool longArms, label;
    };
    const Case cases[] = {{30, 90, false, false}, {90, 60, true, false}, {91, 60, true, true}};
    for (const Case& c : cases) {
        Stage s("928x696.jpg");
        ASSERT_DOUBLE_EQ(s.model->scale(), 1);
        // Draw the crop from outside the starting one.
        const QPointF from(36 + 5, 52 + 5);
        s.dragBy(from, from + QPointF(c.width, c.height));
        ASSERT_EQ(s.model->rect(), K::Rect(5, 5, c.width, c.height));
        const QImage picture = s.picture();
        SCOPED_TRACE(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
        // The top-left angle's arm down the left edge, a point inside it: 10 points long for
        // the narrow crop (a third of 30), 18 for the others.
        EXPECT_GT(grey(picture, 42, 57 + 8), 245);
        if (c.longArms) EXPECT_GT(grey(picture, 42, 57 + 15), 245);
        else EXPECT_NEAR(grey(picture, 42, 57 + 15), 200, 6);
        // The label's capsule 10 points below the crop, at its middle.
        const int x = int(41 + c.width / 2), y = int(57 + c.height + 10 + 2);
        if (c.label) EXPECT_LT(grey(picture, x, y), 50);
        else EXPECT_NEAR(grey(picture, x, y), 90, 4);
    }
}

TEST(CropStage, TheLabelStaysAboveTheBottom) {
    // 928 × 696 at one point a pixel, 36 points of stage below it.
    Stage s("928x696.jpg", {1000, 768});
    for (int i = 0; i < 30; ++i) s.model->handleKey({K::KeyCode::down, K::ToolKey::shift, ""});
    ASSERT_DOUBLE_EQ(s.model->rect().maxY(), 696);
    const QImage picture = s.picture();
    picture.save(QString::fromStdString(KestTest::artefact("cropstage", "label-bottom.png").string()));
    // The capsule would start 10 points under the crop (742); it ends 8 points above the
    // stage's bottom instead, its top row free of text.
    const int x = int(s.stage.fitted().center().x());
    const int stage = grey(picture, x, 768 - 3);
    EXPECT_LT(grey(picture, x, 768 - 8 - 18), stage - 60);
    EXPECT_GT(grey(picture, x, 768 - 7), stage - 10);
}

TEST(CropStage, PointerDragsReachTheModel) {
    Stage s("4000x3000.jpg");
    const K::Rect before = s.model->rect();
    // The middle of the crop moved by 50 points: 50 ÷ 0.232 pixels.
    s.dragBy({500, 400}, {550, 400});
    EXPECT_NEAR(s.model->rect().minX(), before.minX() + 50 / 0.232, 1e-6);
    EXPECT_FALSE(s.model->drag);
    // Leaving forgets the pointer.
    s.send(QEvent::MouseMove, {300, 300}, Qt::NoButton);
    ASSERT_TRUE(s.model->pointer);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&s.stage, &leave);
    EXPECT_FALSE(s.model->pointer);
    // An inert stage (a save running) changes nothing.
    s.stage.setInert(true);
    const K::Rect now = s.model->rect();
    s.dragBy({500, 400}, {600, 500});
    EXPECT_EQ(s.model->rect(), now);
    // A drag begun before the save and released during it still ends there, so the next
    // press (perhaps on the next file) is not a replay of it.
    s.stage.setInert(false);
    s.send(QEvent::MouseButtonPress, {500, 400}, Qt::LeftButton);
    s.send(QEvent::MouseMove, {520, 400}, Qt::LeftButton);
    ASSERT_TRUE(s.model->drag);
    s.stage.setInert(true);
    s.send(QEvent::MouseButtonRelease, {520, 400}, Qt::NoButton);
    EXPECT_FALSE(s.model->drag);
}

TEST(CropStage, DialHoverAndRelease) {
    for (const char* code : KestTest::interfaceLanguages) {
        const KestTest::InterfaceLanguage language(code);
        Stage s("4000x3000.jpg");
        s.model->choose(K::CropAspect::ratio(16, 9));
        s.send(QEvent::MouseMove, {500, 400}, Qt::NoButton);
        QAccessibleInterface* stage = QAccessible::queryAccessibleInterface(&s.stage);
        ASSERT_NE(stage, nullptr);
        const int closed = stage->childCount();
        s.model->openDial();
        ASSERT_EQ(s.model->dial(), (K::Point{500, 400}));
        // The painted dial is one element of the stage for screen readers, around its centre.
        ASSERT_EQ(stage->childCount(), closed + 1);
        QAccessibleInterface* dial = stage->child(closed);
        ASSERT_NE(dial, nullptr);
        EXPECT_EQ(dial->role(), QAccessible::Dial);
        EXPECT_EQ(dial->text(QAccessible::Name).toStdString(), K::L10n::t("tool.crop.dial"));
        EXPECT_TRUE(dial->rect().contains(s.stage.mapToGlobal(QPoint(500, 400))));
        EXPECT_EQ(stage->indexOfChild(dial), closed);
        // Hovering to the right without a click picks the 4:3 sector.
        s.send(QEvent::MouseMove, {580, 400}, Qt::NoButton);
        EXPECT_EQ(s.model->dialHover(), 2);
        const QImage picture = s.picture();
        picture.save(QString::fromStdString(KestTest::artefact("cropstage", std::string("dial-") + code + ".png").string()));
        // The hovered capsule's left end is in the accent; the current entry (16:9, lower right) brighter
        // than an idle one (1:1, upper right).
        const QColor accent = toolAccent();
        const QColor hovered = picture.pixelColor(580 - 22, 400);
        EXPECT_NEAR(hovered.red(), accent.red(), 6);
        EXPECT_NEAR(hovered.green(), accent.green(), 6);
        EXPECT_NEAR(hovered.blue(), accent.blue(), 6);
        const double d = 80 / std::sqrt(2.0);
        EXPECT_GT(grey(picture, int(500 + d - 22), int(400 + d)), grey(picture, int(500 + d - 22), int(400 - d)) + 10);
        // A press-drag-release onto the left sector chooses 4:5; the dial closes.
        s.dragBy({500, 400}, {420, 400});
        EXPECT_FALSE(s.model->dial());
        EXPECT_EQ(stage->childCount(), closed);
        EXPECT_EQ(s.model->aspect(), K::CropAspect::ratio(4, 5));
        // Released within 26 points of the centre: nothing chosen.
        s.model->pointer = K::Point{500, 400};
        s.model->openDial();
        s.dragBy({500, 400}, {520, 400});
        EXPECT_FALSE(s.model->dial());
        EXPECT_EQ(s.model->aspect(), K::CropAspect::ratio(4, 5));
    }
}

TEST(CropStage, Placeholders) {
    for (const char* code : KestTest::interfaceLanguages) {
        const KestTest::InterfaceLanguage language(code);
        Stage s("broken.jpg", {500, 400});
        auto* placeholder = placeholderIn(s.stage);
        ASSERT_TRUE(placeholder);
        EXPECT_FALSE(placeholder->loading());
        bool titled = false;
        for (auto* label : placeholder->findChildren<QLabel*>())
            titled |= label->text().toStdString() == K::L10n::t("tool.error.unreadable");
        EXPECT_TRUE(titled);
        s.picture().save(
            QString::fromStdString(KestTest::artefact("cropstage", std::string("error-") + code + ".png").string()));
        // While a load runs: the busy placeholder.
        auto queue = std::make_shared<K::ManualMainQueue>();
        auto model = K::CropModel::make(queue, greyLoad, [](std::function<void()>) {});
        CropStage waiting(model);
        model->load("a.jpg", false);
        auto* busy = placeholderIn(waiting);
        ASSERT_TRUE(busy);
        EXPECT_TRUE(busy->loading());
        EXPECT_EQ(waiting.accessibleName().toStdString(), K::L10n::t("tool.crop.stage"));
    }
    const KestTest::InterfaceLanguage korean("ko");
    EXPECT_EQ(K::L10n::t("tool.crop.stage"), "자르기 영역. 방향키로 이동, A로 비율 다이얼");
    EXPECT_EQ(K::L10n::t("tool.crop.opening"), "여는 중…");
    EXPECT_EQ(K::L10n::t("tool.crop.cannotOpen"), "열 수 없어요");
}

TEST(CropStage, RepaintingWhatAStepMovedLeavesTheSamePictureAsAWholeRepaint) {
    // A shown window, so that its backing store keeps what the partial repaints left.
    auto queue = std::make_shared<K::ManualMainQueue>();
    auto model = K::CropModel::make(queue, greyLoad, [](std::function<void()> work) { work(); });
    CropStage stage(model);
    stage.resize(1000, 800);
    stage.show();
    model->load("4000x3000.jpg", false);
    queue->runPending();
    QApplication::processEvents();
    const auto key = [&](std::uint16_t code, bool shift = false) {
        model->handleKey({code, std::uint8_t(shift ? K::ToolKey::shift : 0), ""});
    };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"nudge right", [&] { key(K::KeyCode::right); }},
        {"ten down", [&] { key(K::KeyCode::down, true); }},
        {"a corner dragged in", [&] { model->dragChanged({36 + 56, 52 + 42}, {36 + 200, 52 + 150}); }},
        {"the same drag further", [&] { model->dragChanged({36 + 56, 52 + 42}, {36 + 260, 52 + 90}); }},
        {"moved into the corner", [&] {
             model->drag.reset();
             model->dragChanged({500, 400}, {100, 60});
         }},
        {"grid off", [&] { model->setGrid(false); }},
        {"grid on", [&] { model->setGrid(true); }},
        {"1:1", [&] {
             model->drag.reset();
             model->choose(K::CropAspect::ratio(1, 1));
         }},
        {"dial open", [&] {
             model->pointer = K::Point{400, 300};
             model->openDial();
         }},
        {"dial hover", [&] { model->dialTrack({480, 300}); }},
        {"dial chosen", [&] { model->commitDial(); }},
        {"perspective", [&] { model->setPerspective(true); }},
        {"a corner of the quad", [&] { model->dragChanged({36 + 74, 52 + 56}, {36 + 150, 52 + 120}); }},
        {"rectangle again", [&] {
             model->drag.reset();
             model->setPerspective(false);
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        QApplication::processEvents();
        const QImage kept = stage.screen()->grabWindow(stage.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = stage.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(kept.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = whole.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                             std::abs(qBlue(a) - qBlue(b)) > 8;
            }
        if (differing > 0) {
            kept.save(QString::fromStdString(KestTest::artefact("cropstage", std::string("kept-") + name + ".png").string()));
            whole.save(QString::fromStdString(KestTest::artefact("cropstage", std::string("whole-") + name + ".png").string()));
        }
        EXPECT_EQ(differing, 0);
    }
}
