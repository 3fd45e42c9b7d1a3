// test-label: annotatestage
// The annotate canvas drawn offscreen over a PNG written at test time: a red arrow dragged
// onto it, a text typed at a click, the arrow picked again and the steps undone, read back
// from the grabbed pixels; the fit at other sizes, the text field's font and the selection
// frame at the picture's edge. Pictures go to build/test-artefacts/annotatestage/.
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"

#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace K = KestCore;
using namespace Kestrand;

const QColor ground(150, 150, 150);

// A flat grey PNG of the given size in `folder`.
K::fs::path png(const K::fs::path& folder, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ground);
    const K::fs::path file = folder / ("a-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
    return file;
}

struct Stage {
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    std::shared_ptr<K::AnnotateEditor> editor =
        K::AnnotateEditor::make(std::make_shared<AnnotateTextMeasurer>(), queue, K::AnnotateEditor::standardLoad,
                                [](std::function<void()> work) { work(); });
    // In a holder, so that a stage may be smaller than a window can be.
    QWidget holder;
    AnnotateStage& stage = *new AnnotateStage(editor, &holder);
    Stage(const K::fs::path& file, QSize size) {
        holder.resize(size.expandedTo({1200, 800}));
        stage.setGeometry(QRect(QPoint(0, 0), size));
        holder.setAttribute(Qt::WA_DontShowOnScreen);
        holder.show();
        editor->load(file);
        queue->runPending();
        QApplication::processEvents();
    }
    QImage picture(const std::string& name = {}) {
        QApplication::processEvents();
        QImage image = stage.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!name.empty()) image.save(QString::fromStdString(KestTest::artefact("annotatestage", name).string()));
        return image;
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, stage.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&stage, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    void drag(QPointF from, QPointF to) {
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }
    void click(QPointF at) {
        press(at);
        release(at);
    }
    bool key(const std::string& characters, std::uint8_t modifiers = 0) {
        return editor->handleKey({0, modifiers, characters});
    }
    // Where an image point shows on the stage.
    QPointF shown(K::Point p) const {
        return {editor->frame.minX() + editor->scale() * p.x, editor->frame.minY() + editor->scale() * p.y};
    }
};

// Typed as an input method or a keyboard layout hands characters over: one key event each.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void expectNear(const K::Rect& got, const K::Rect& want) {
    EXPECT_NEAR(got.minX(), want.minX(), 1e-9);
    EXPECT_NEAR(got.minY(), want.minY(), 1e-9);
    EXPECT_NEAR(got.width(), want.width(), 1e-9);
    EXPECT_NEAR(got.height(), want.height(), 1e-9);
}

bool red(QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; }
bool grey(QColor c) { return std::abs(c.red() - ground.red()) < 6 && std::abs(c.blue() - ground.blue()) < 6; }

// Red pixels in the square of side 2·half around `at`.
int redAround(const QImage& image, QPointF at, int half) {
    int count = 0;
    for (int y = int(at.y()) - half; y <= int(at.y()) + half; ++y)
        for (int x = int(at.x()) - half; x <= int(at.x()) + half; ++x)
            if (image.rect().contains(x, y) && red(image.pixelColor(x, y))) ++count;
    return count;
}

// A pixel of the frame's white or accent stroke within a point of `x` on row `y`.
bool frameAt(const QImage& image, double x, int y) {
    const QColor accent = toolAccent();
    for (int dx = -1; dx <= 1; ++dx) {
        const QColor c = image.pixelColor(int(std::lround(x)) + dx, y);
        if (c.lightness() > 235) return true;
        if (std::abs(c.red() - accent.red()) < 30 && std::abs(c.blue() - accent.blue()) < 30 && c.green() < 140)
            return true;
    }
    return false;
}

// findChild<T> needs T to have its own meta-object, which the placeholder has not.
ToolPlaceholder* placeholderIn(QWidget& widget) {
    for (QWidget* child : widget.findChildren<QWidget*>())
        if (auto* placeholder = dynamic_cast<ToolPlaceholder*>(child); placeholder && placeholder->isVisible())
            return placeholder;
    return nullptr;
}

} // namespace

TEST(AnnotateStage, ArrowTextPickAndUndo) {
    const KestTest::InterfaceLanguage korean("ko");
    KestTest::TempFolder folder;
    Stage s(png(folder.path(), 800, 500), {1000, 700});
    // 800 × 500 in 944 × 644 of room: 1.18 points a pixel, centred.
    expectNear(s.editor->frame, K::Rect(28, 55, 944, 590));
    EXPECT_EQ(s.stage.fitted().toRect(), QRect(28, 55, 944, 590));
    EXPECT_EQ(s.stage.accessibleName(), QString("주석 캔버스"));
    EXPECT_FALSE(s.stage.testAttribute(Qt::WA_InputMethodEnabled));

    // The arrow while it is dragged (the draft) and once let go: red along it, grey beside it.
    const QPointF tail(200, 200), tip(500, 400), middle = (tail + tip) / 2;
    s.press(tail);
    s.move(middle);
    s.move(tip);
    ASSERT_TRUE(s.editor->draft());
    EXPECT_GT(redAround(s.picture("arrow-draft.png"), (tail + middle) / 2, 2), 0);
    s.release(tip);
    ASSERT_EQ(s.editor->doc().items.size(), 1u);
    const K::AnnotateItem arrow = *s.editor->doc().items[0];
    EXPECT_EQ(arrow.shape, K::AnnotateShape::arrow);
    QImage shot = s.picture("arrow.png");
    EXPECT_GT(redAround(shot, middle, 2), 10);
    // The head spreads beside the tip, where the shaft alone would not reach.
    const QPointF beside = tip - QPointF(12, 2);
    EXPECT_GT(redAround(shot, beside, 3), 0);
    EXPECT_TRUE(grey(shot.pixelColor(700, 200)));
    EXPECT_EQ(shot.pixelColor(10, 10).rgb(), toolStage().rgb());

    // Text mode and a click: the field at the anchor, focused, the typed text into the editor.
    ASSERT_TRUE(s.key("t"));
    const QPointF anchor(300, 520);
    s.click(anchor);
    QLineEdit* field = s.stage.textField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->accessibleName(), QString("주석 글자"));
    EXPECT_EQ(field->placeholderText(), QString("글자 입력"));
    EXPECT_EQ(s.stage.focusWidget(), field);
    EXPECT_TRUE(field->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(field->geometry().topLeft(), QPoint(296, 520));
    EXPECT_GE(field->width(), 160);
    // Medium text: 9 units of 800 ÷ 380 pixels, at 1.18 points a pixel.
    EXPECT_EQ(field->font().pixelSize(), int(std::lround(1.18 * 800.0 / 380 * 9)));
    EXPECT_TRUE(red(field->palette().color(QPalette::Text)));
    type(field, QString("안녕"));
    EXPECT_EQ(s.editor->editText(), "안녕");
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(s.stage.textField(), nullptr);
    ASSERT_EQ(s.editor->doc().items.size(), 2u);
    EXPECT_EQ(s.editor->doc().items[1]->text, "안녕");
    // Drawn by the canvas now that the field is gone.
    shot = s.picture("text.png");
    const K::AnnotateItem text = *s.editor->doc().items[1];
    const K::Rect tb = text.bounds(s.editor->unit(), s.editor->measurer());
    const QPointF textMiddle = s.shown({tb.midX(), tb.midY()});
    EXPECT_GT(redAround(shot, textMiddle, 12), 20);

    // V and a click on the shaft pick the arrow: the dashed frame around its bounds.
    ASSERT_TRUE(s.key("v"));
    s.click(middle);
    ASSERT_EQ(s.editor->selection(), arrow.id);
    shot = s.picture("picked.png");
    const K::Rect ab = arrow.bounds(s.editor->unit(), s.editor->measurer());
    const QPointF frameLeft = s.shown({ab.minX(), ab.midY()}) - QPointF(5, 0);
    EXPECT_TRUE(frameAt(shot, frameLeft.x(), int(frameLeft.y())));
    EXPECT_FALSE(frameAt(shot, frameLeft.x() - 6, int(frameLeft.y())));

    // Ctrl+Z: the pick's step, then the typed text, then the empty text, then the arrow.
    const std::uint8_t control = K::ToolKey::control;
    ASSERT_TRUE(s.key("z", control));
    ASSERT_TRUE(s.key("z", control));
    shot = s.picture("undone-text.png");
    EXPECT_EQ(redAround(shot, textMiddle, 12), 0);
    EXPECT_GT(redAround(shot, middle, 2), 10);
    ASSERT_TRUE(s.key("z", control));
    ASSERT_TRUE(s.key("z", control));
    EXPECT_TRUE(s.editor->doc().items.empty());
    shot = s.picture("undone-all.png");
    EXPECT_EQ(redAround(shot, middle, 4), 0);
}

TEST(AnnotateStage, TypedTextIsPlainData) {
    KestTest::TempFolder folder;
    Stage s(png(folder.path(), 800, 500), {1000, 700});
    s.editor->setMode(K::AnnotateMode::text);
    s.click({300, 300});
    ASSERT_NE(s.stage.textField(), nullptr);
    type(s.stage.textField(), QString("<b>굵게</b> &amp;"));
    // The field never reads it as rich text, and the document keeps it as typed.
    EXPECT_EQ(s.stage.textField()->displayText(), QString("<b>굵게</b> &amp;"));
    QTest::keyClick(s.stage.textField(), Qt::Key_Return);
    ASSERT_EQ(s.editor->doc().items.size(), 1u);
    EXPECT_EQ(s.editor->doc().items[0]->text, "<b>굵게</b> &amp;");
}

TEST(AnnotateStage, TheFieldLivesWhileItsTextIsTyped) {
    KestTest::TempFolder folder;
    Stage s(png(folder.path(), 800, 500), {1000, 700});
    s.editor->setMode(K::AnnotateMode::text);
    s.click({300, 300});
    type(s.stage.textField(), QString("메모"));
    QTest::keyClick(s.stage.textField(), Qt::Key_Return);
    ASSERT_EQ(s.editor->doc().items.size(), 1u);
    const K::Rect b = s.editor->doc().items[0]->bounds(s.editor->unit(), s.editor->measurer());
    const QPointF middle = s.shown({b.midX(), b.midY()});
    ASSERT_GT(redAround(s.picture(), middle, 12), 20);
    // A click on the text types it again: the field holds its text and the canvas leaves it
    // out (the field's card shows where it was).
    s.click(middle);
    QLineEdit* field = s.stage.textField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString("메모"));
    EXPECT_EQ(s.editor->doc().items.size(), 1u);
    field->hide();
    EXPECT_EQ(redAround(s.picture("retyping.png"), middle, 12), 0);
    field->show();
    // Escape (which the window hands to the editor even from the field) keeps the old text,
    // and the field goes.
    type(field, QString("를 고침"));
    ASSERT_TRUE(s.editor->handleKey({K::KeyCode::escape, 0, "\x1b"}));
    QApplication::processEvents();
    EXPECT_EQ(s.stage.textField(), nullptr);
    EXPECT_EQ(s.editor->doc().items[0]->text, "메모");
    EXPECT_GT(redAround(s.picture(), middle, 12), 20);
}

TEST(AnnotateStage, ItemsScaleWithThePicture) {
    KestTest::TempFolder folder;
    const K::fs::path file = png(folder.path(), 800, 500);
    struct Case {
        QSize size;
        K::Rect frame;
    };
    // An 800 × 500 picture smaller than the first stage is scaled up; the thin stage leaves
    // 1 point of room across (57 points less twice the margin).
    const Case cases[] = {{{1000, 700}, {28, 55, 944, 590}},
                          {{500, 350}, {28, 36.25, 444, 277.5}},
                          {{56, 400}, {27.5, 199.6875, 1, 0.625}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        Stage s(file, c.size);
        expectNear(s.editor->frame, c.frame);
        s.editor->frame = {};
        s.stage.resize(c.size + QSize(1, 0));
        s.stage.resize(c.size);
        expectNear(s.editor->frame, c.frame);
        if (c.frame.width() < 10) continue;
        // The same arrow in image pixels lands where the frame puts it.
        s.editor->setMode(K::AnnotateMode::arrow);
        const K::Point from{100, 100}, to{600, 400};
        s.drag(s.shown(from), s.shown(to));
        ASSERT_EQ(s.editor->doc().items.size(), 1u);
        const QImage shot = s.picture("scaled-" + std::to_string(c.size.width()) + ".png");
        EXPECT_GT(redAround(shot, s.shown({350, 250}), 1), 0);
        EXPECT_TRUE(grey(shot.pixelColor(s.shown({600, 100}).toPoint())));
        // The stroke is 3 units of the picture wide on the stage, whatever its scale.
        int across = 0;
        const QPointF at = s.shown({350, 250});
        for (int dy = -30; dy <= 30; ++dy) across += red(shot.pixelColor(int(at.x()), int(at.y()) + dy)) ? 1 : 0;
        const double expected = s.editor->doc().items[0]->strokeWidth(s.editor->unit()) * s.editor->scale();
        EXPECT_NEAR(across, expected / std::cos(std::atan2(300.0, 500.0)), 3);
    }
}

TEST(AnnotateStage, TheFieldKeepsAReadableSize) {
    KestTest::TempFolder folder;
    // 1600 × 1000 shown 64 points wide: 0.04 points a pixel, so a thin text would be 2 points.
    Stage s(png(folder.path(), 1600, 1000), {120, 100});
    ASSERT_NEAR(s.editor->scale(), 0.04, 1e-9);
    s.editor->setMode(K::AnnotateMode::text);
    s.editor->setWidth(0);
    s.click({40, 40});
    QLineEdit* field = s.stage.textField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->font().pixelSize(), 11);
    EXPECT_EQ(field->width(), 160) << "an empty text still gets the least width";
    // A long text widens it.
    type(field, QString("가나다라마바사아자차카타파하 가나다라마바사아자차카타파하"));
    EXPECT_GT(field->width(), 160);
}

TEST(AnnotateStage, TheSelectionFrameReachesIntoTheMargin) {
    KestTest::TempFolder folder;
    Stage s(png(folder.path(), 800, 500), {1000, 700});
    // A box from the picture's top-left corner, picked by its drawing.
    s.editor->setMode(K::AnnotateMode::box);
    s.drag(s.shown({0, 0}), s.shown({300, 200}));
    ASSERT_EQ(s.editor->doc().items.size(), 1u);
    ASSERT_TRUE(s.editor->selected());
    const QImage shot = s.picture("edge-frame.png");
    const K::Rect b = s.editor->selected()->bounds(s.editor->unit(), s.editor->measurer());
    const QPointF left = s.shown({b.minX(), 100}) - QPointF(5, 0);
    // Left of the picture (x 28), in the margin: the frame, and the stage beyond it.
    ASSERT_LT(left.x(), 28 - 4);
    EXPECT_TRUE(frameAt(shot, left.x(), int(left.y())));
    EXPECT_EQ(shot.pixelColor(int(left.x()) - 4, int(left.y())).rgb(), toolStage().rgb());
    // The box itself is clipped to the picture: none of its red in the margin.
    EXPECT_EQ(redAround(shot, {20, s.shown({0, 100}).y()}, 3), 0);
    // While a text is typed there is no frame.
    s.editor->setMode(K::AnnotateMode::text);
    s.click({600, 500});
    ASSERT_NE(s.stage.textField(), nullptr);
    EXPECT_FALSE(frameAt(s.picture(), left.x(), int(left.y())));
}

TEST(AnnotateStage, ClicksInTheMarginReachTheEditor) {
    KestTest::TempFolder folder;
    Stage s(png(folder.path(), 800, 500), {1000, 700});
    s.editor->setMode(K::AnnotateMode::marker);
    s.click({10, 10});
    ASSERT_EQ(s.editor->doc().items.size(), 1u);
    const K::Point at = s.editor->doc().items[0]->points[0];
    EXPECT_NEAR(at.x, (10 - 28) / 1.18, 1e-9);
    EXPECT_NEAR(at.y, (10 - 55) / 1.18, 1e-9);
}

TEST(AnnotateStage, PlaceholdersWhileNothingShows) {
    const KestTest::InterfaceLanguage korean("ko");
    KestTest::TempFolder folder;
    const K::fs::path broken = folder.write("broken.png", "not a picture");
    auto queue = std::make_shared<K::ManualMainQueue>();
    auto editor = K::AnnotateEditor::make(std::make_shared<AnnotateTextMeasurer>(), queue,
                                          K::AnnotateEditor::standardLoad, [](std::function<void()> work) { work(); });
    AnnotateStage stage(editor);
    stage.resize(600, 400);
    stage.setAttribute(Qt::WA_DontShowOnScreen);
    stage.show();
    editor->load(broken);
    ToolPlaceholder* opening = placeholderIn(stage);
    ASSERT_NE(opening, nullptr);
    EXPECT_TRUE(opening->loading());
    queue->runPending();
    QApplication::processEvents();
    ToolPlaceholder* failed = placeholderIn(stage);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->loading());
    bool said = false;
    for (QWidget* child : failed->findChildren<QWidget*>())
        if (auto* label = qobject_cast<QLabel*>(child)) said |= label->text() == "이미지를 읽을 수 없어요.";
    EXPECT_TRUE(said);
}
