// test-label: toolkit
// The shared tool controls, footer, placeholder and notice on Qt's offscreen
// platform. Grabs go to build/test-artefacts/toolkit/.
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/FakeToolWindow.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRawFont>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

// Builds each shared control on its own, drives it with synthetic Qt events or direct calls, and
// checks geometry, colours, text and the values written back. Controls read and write local
// variables through getter and setter pairs, so a test sees each write in its own variable and can
// change the value behind the control's back. Colour checks grab a widget and compare single
// pixels with a tolerance. The footer test also needs a ToolContext with a fake window, which
// shows whether closing went through.
fs::path artefact(const std::string& name) {
    return KestTest::artefact("toolkit", name);
}

// Sends press and release straight to the widget, so both are handled before the function returns
// and no real pointer is needed. On release the set of held buttons is empty, since the left one
// has just gone up.
void click(QWidget& widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// Compares channel by channel and ignores alpha: with a slack of 3, a red of 250 matches 253 but
// not 254.
bool near(QColor a, QColor b, int slack = 3) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

// Ordinary alpha blending onto an opaque colour. Black at 0.08 over white leaves 0.92 of full
// brightness, about 235 in each channel.
QColor blend(QColor over, qreal alpha, QColor under) {
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

// The language is set before each test because many expected strings are Korean.
class ToolControlsTest : public ::testing::Test {
protected:
    void SetUp() override { KestCore::L10n::setLanguage("ko"); }
};

TEST_F(ToolControlsTest, IconButtonDrawsItsStateAndClicksOnlyWhenEnabled) {
    // The first row of flags is the state given to the button, the second what must come out of
    // it.
    struct Case {
        const char* name;
        bool on, enabled, hover;
        bool accentBackground, faintBackground, clicks;
    };
    // The last two rows hold the less obvious rules: a disabled button shows no hover background,
    // and one that is on keeps its accent while disabled but takes no click.
    const Case cases[] = {
        {"plain", false, true, false, false, false, true},
        {"hovered", false, true, true, false, true, true},
        {"on", true, true, false, true, false, true},
        {"off and disabled, hovered", false, false, true, false, false, false},
        {"on and disabled", true, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget holder;
        // A white ground and black text, set before the button is made, give known colours to
        // compare the grab with.
        holder.setAutoFillBackground(true);
        QPalette palette = holder.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        holder.setPalette(palette);
        int runs = 0;
        auto* button = new ToolIconButton(
            {"crop", "자르기", "C", c.on, c.enabled}, [&] { ++runs; }, &holder);
        holder.resize(40, 40);
        holder.show();
        if (c.hover) {
            // Hover is set by a hand-made enter event at the middle of the 30 by 28 button.
            QEnterEvent enter(QPointF(15, 14), QPointF(15, 14), button->mapToGlobal(QPointF(15, 14)));
            QApplication::sendEvent(button, &enter);
        }
        EXPECT_EQ(button->size(), QSize(30, 28));
        const QImage grab = button->grab().toImage();
        // Inside the rounded box, clear of the symbol in its middle.
        const QColor corner = grab.pixelColor(4, 14);
        // At most one background applies; the faint one is black at 0.08 over white, and with
        // neither the spot must stay white.
        if (c.accentBackground) EXPECT_TRUE(near(corner, toolAccent())) << corner.name().toStdString();
        else if (c.faintBackground) EXPECT_TRUE(near(corner, blend(Qt::black, 0.08, Qt::white), 2));
        else EXPECT_TRUE(near(corner, Qt::white, 1)) << corner.name().toStdString();
        // The corner itself is outside the rounded box.
        EXPECT_TRUE(near(grab.pixelColor(0, 0), Qt::white, 40));
        // A transparent edge of the box still takes the click.
        click(*button, {1, 14});
        EXPECT_EQ(runs, c.clicks ? 1 : 0);
        // The click reports to the action but must not flip the state by itself.
        EXPECT_EQ(button->isOn(), c.on) << "the owner keeps the on state";
        EXPECT_EQ(button->accessibleName(), QStringLiteral("자르기"));
        // The secondary text colour comes from the palette's placeholder role and may carry its
        // own alpha, which is halved for the faint ink: 0.6 would become 0.3.
        const QColor secondary = button->palette().color(QPalette::PlaceholderText);
        // The symbol's ink: white on the accent, the primary colour, or the
        // secondary colour at half strength when disabled and off.
        const QColor ink = c.on        ? QColor(Qt::white)
                           : c.enabled ? QColor(Qt::black)
                                       : blend(secondary, secondary.alphaF() * 0.5, Qt::white);
        // Starts at the highest lightness, so the first pixel read can only lower it.
        int darkest = 255;
        bool inked = false;
        // Rows 6 to 21 and columns 7 to 22 make a 16 by 16 square in the middle of the button,
        // where the symbol is.
        for (int y = 6; y < 22; ++y)
            for (int x = 7; x < 23; ++x) {
                const QColor pixel = grab.pixelColor(x, y);
                darkest = std::min(darkest, pixel.lightness());
                // One pixel close to the ink is enough; the wide slack allows for thin strokes
                // with softened edges.
                inked = inked || near(pixel, ink, 24);
            }
        EXPECT_TRUE(inked) << ink.name().toStdString();
        // The soft edges of a black symbol pass through grey too and could match the faint ink, so
        // the darkest pixel is bounded as well.
        if (!c.on && !c.enabled) EXPECT_GE(darkest, ink.lightness() - 24) << "drawn darker than half strength";
        grab.save(QString::fromStdString(artefact(std::string("icon-") + c.name + ".png").string()));
    }
}

// The key is added in brackets only when there is one. Hover is switched on by the enter event and
// off by the leave event, without a pointer on screen.
TEST_F(ToolControlsTest, IconButtonHelpTextAndHoverLeaving) {
    EXPECT_EQ(ToolIconButton::helpText("Undo", "⌘Z"), QStringLiteral("Undo (⌘Z)"));
    EXPECT_EQ(ToolIconButton::helpText("Undo", std::nullopt), QStringLiteral("Undo"));
    ToolIconButton button({"arrow.up", "Up"}, {});
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovered());
}

TEST_F(ToolControlsTest, EverySymbolNameInUseHasAGlyphInTheIconFont) {
    if (SymbolIcons::fontFamily().isEmpty()) GTEST_SKIP() << "the icon font is not installed";
    // Gathers the names from the look of every tool kind, from the three notice kinds and from a
    // list written out here. A name that comes up twice is just checked twice.
    std::vector<std::string> names;
    for (const auto& [kind, raw] : KestCore::RawEnum<KestCore::ToolWindowKind>::cases)
        names.push_back(KestCore::toolLook(kind).symbol);
    for (const auto kind : {ToolNotice::Kind::info, ToolNotice::Kind::warning, ToolNotice::Kind::error})
        names.emplace_back(ToolNotice::look(kind).symbol);
    // These names are not reached through either lookup above, so a new symbol used directly by a
    // control has to be added by hand.
    for (const char* name : {"photo", "film", "waveform", "doc.richtext", "arrow.up", "arrow.down", "arrow.right",
                             "minus.circle", "exclamationmark.circle.fill", "line.3.horizontal", "music.note",
                             "rectangle.split.1x2", "rectangle.split.2x1"})
        names.emplace_back(name);
    QFont font(SymbolIcons::fontFamily());
    // QRawFont answers for this one font. Drawing with QFont could fall back on another font and
    // hide a missing glyph.
    const QRawFont raw = QRawFont::fromFont(font);
    for (const auto& name : names) {
        const auto codepoint = IconTable::codepoint(name);
        // Stops the test on an unknown name, since the next line dereferences the codepoint.
        ASSERT_TRUE(codepoint) << name;
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(*codepoint))) << name;
    }
}

TEST_F(ToolControlsTest, SliderStoresStepsAndReportsEditing) {
    double value = 50;
    std::vector<bool> editing;
    // The pair reads and writes the local value; the range is 0 to 100 with steps of 5.
    ToolSlider slider("크기", {[&] { return value; }, [&](const double& v) { value = v; }}, {0, 100}, 5.0,
                      ToolSlider::defaultFormat, [&](bool on) { editing.push_back(on); });
    EXPECT_EQ(slider.shownValue(), QStringLiteral("50"));
    struct Case {
        int position;
        double stored;
        const char* shown;
    };
    // The slider moves in whole positions; 4240 of 10000 is 42.4.
    const Case cases[] = {{4240, 40, "40"}, {4250, 45, "45"}, {9900, 100, "100"}, {0, 0, "0"}};
    for (const Case& c : cases) {
        slider.slider()->setValue(c.position);
        EXPECT_DOUBLE_EQ(value, c.stored) << c.position;
        EXPECT_EQ(slider.shownValue(), QString::fromLatin1(c.shown));
    }
    // Setting the slider down and up stands for a drag: it makes Qt send the pressed and released
    // signals that begin and end editing.
    slider.slider()->setSliderDown(true);
    slider.slider()->setValue(4240);
    EXPECT_EQ(slider.slider()->value(), 4240) << "the knob stays under the pointer while dragging";
    slider.slider()->setSliderDown(false);
    // Only the drag reports editing; the plain setValue() calls in the loop above added nothing.
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
    EXPECT_EQ(slider.slider()->value(), 4000) << "let go, the knob sits on the stored step";
    // A value the owner sets moves the knob.
    value = 70;
    // A plain variable sends no signal, so the slider has to be told to read it again; 70 of 100
    // is position 7000 of 10000.
    slider.refresh();
    EXPECT_EQ(slider.slider()->value(), 7000);
}

TEST_F(ToolControlsTest, ThreeChipsInTwoColumnsMakeTwoRowsAndTheChosenOneWritesAgain) {
    int chosen = 2, writes = 0;
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    // The setter counts its calls apart from storing the value, so a write that changes nothing
    // can still be seen.
    ToolChipGrid* chips = makeToolChips<int>({{1, "작게"}, {2, "보통"}, {3, "크게"}},
                                             {[&] { return chosen; }, [&](const int& v) { chosen = v, ++writes; }}, 2);
    column->addWidget(chips);
    holder.resize(240, 100);
    holder.show();
    // Positions mean nothing until the layout has run, so the test waits for the first chip to get
    // a real width.
    KestTest::pumpUntil([&] { return chips->chips()[0]->width() > 20; });
    const auto& all = chips->chips();
    ASSERT_EQ(all.size(), 3u);
    // Three chips at two to a row fill one row and start a second.
    EXPECT_EQ(chips->rows(), 2);
    EXPECT_EQ(all[0]->y(), all[1]->y());
    EXPECT_EQ(all[2]->x(), all[0]->x());
    // The third chip sits under the first, one chip height plus the gap lower.
    EXPECT_EQ(all[2]->y() - all[0]->y(), all[0]->height() + ToolChipGrid::gap);
    EXPECT_EQ(all[0]->width(), all[1]->width());
    EXPECT_EQ(all[1]->x() - all[0]->x(), all[0]->width() + ToolChipGrid::gap);
    EXPECT_GE(all[0]->height(), 26);
    EXPECT_TRUE(all[1]->isChecked());
    click(*all[1], {5, 5});
    EXPECT_EQ(writes, 1) << "pressing the chosen chip writes again";
    click(*all[2], {5, 5});
    EXPECT_EQ(chosen, 3);
    // Choosing one chip must also release the one chosen before.
    EXPECT_TRUE(all[2]->isChecked());
    EXPECT_FALSE(all[1]->isChecked());
    holder.grab().save(QString::fromStdString(artefact("chips.png").string()));
}

TEST_F(ToolControlsTest, FileLabelShowsOnlyWhatItHasAndShortensInTheMiddle) {
    QWidget holder;
    // An empty counter and an empty detail are hidden rather than shown as blank space.
    auto* label = new ToolFileLabel("a.png", "", "", &holder);
    holder.resize(300, 30);
    label->resize(300, 30);
    holder.show();
    EXPECT_FALSE(label->counterShown());
    EXPECT_FALSE(label->detailShown());
    label->set("photo-2024-summer-holiday-in-the-mountains-very-long-name-end.jpeg", "1 / 3", "1200 × 800");
    // At 260 pixels the long name no longer fits beside the counter and the detail, so it has to
    // be shortened.
    label->resize(260, 30);
    // name() keeps the full text while shownName() is what fits; once they differ, the shortening
    // has happened.
    KestTest::pumpUntil([&] { return label->shownName() != label->name(); });
    EXPECT_TRUE(label->counterShown());
    EXPECT_TRUE(label->detailShown());
    const QString shown = label->shownName();
    // Keeping both the beginning and the extension shows that the cut, marked by the ellipsis
    // U+2026, is in the middle.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("photo"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".jpeg"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST_F(ToolControlsTest, KeyHintRowKeepsItsCapsFourApartAtTheLeft) {
    KeyHintRow row({"⌘", "Z"}, "실행 취소");
    // Far wider than its content, so a row that spread or centred its parts would fail the
    // position checks below.
    row.resize(300, 24);
    row.show();
    std::vector<KeyCap*> caps;
    QLabel* text = nullptr;
    for (QWidget* child : row.findChildren<QWidget*>()) {
        // Key caps are sorted out first, so a cap is not taken for the description label.
        if (auto* cap = dynamic_cast<KeyCap*>(child)) caps.push_back(cap);
        else if (auto* label = qobject_cast<QLabel*>(child)) text = label;
    }
    ASSERT_EQ(caps.size(), 2u);
    ASSERT_TRUE(text);
    EXPECT_EQ(caps[0]->x(), 0);
    // QRect's right() is the last pixel inside, x + width - 1, hence the extra 1: a cap 20 wide at
    // 0 ends at 19, and one starting at 24 leaves 24 - 19 - 1 = 4.
    EXPECT_EQ(caps[1]->x() - caps[0]->geometry().right() - 1, KeyHintRow::spacing);
    EXPECT_EQ(text->x() - caps[1]->geometry().right() - 1, KeyHintRow::spacing);
    EXPECT_LT(text->geometry().right(), 200) << "the row's content stays at its left edge";
}

TEST_F(ToolControlsTest, NoticeWrapsInsteadOfCutting) {
    std::string words;
    for (int i = 0; i < 40; ++i) words += "저장하지 못한 파일 ";
    ToolNotice notice(ToolNotice::Kind::error, words);
    const int oneLine = QFontMetrics(notice.textLabel()->font()).height();
    // Forty repeats can't fit on three lines of 220 pixels, so a notice that cut its text would
    // report too small a height.
    EXPECT_GT(notice.heightForWidth(220), 3 * oneLine);
    EXPECT_TRUE(notice.textLabel()->wordWrap());
    EXPECT_EQ(notice.textLabel()->palette().color(QPalette::WindowText), QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(ToolNotice::look(ToolNotice::Kind::warning).symbolColour, QColor(0xFF, 0x95, 0x00));
    EXPECT_FALSE(ToolNotice::look(ToolNotice::Kind::warning).textColour.isValid()) << "warnings read in secondary";
}

TEST_F(ToolControlsTest, PlaceholderShowsASpinnerWhileLoading) {
    // With loading set, the spinner takes the symbol's place, and the empty message gets no label
    // at all. The parts are told apart by their object names.
    ToolPlaceholder loading("photo", "불러오는 중", "", true);
    EXPECT_TRUE(loading.findChild<QWidget*>(QStringLiteral("spinner")));
    EXPECT_FALSE(loading.findChild<QLabel*>(QStringLiteral("symbol")));
    EXPECT_FALSE(loading.findChild<QLabel*>(QStringLiteral("message")));
    ToolPlaceholder idle("photo", "열 수 없어요", "이 파일은 이미지가 아니에요.");
    EXPECT_FALSE(idle.findChild<QWidget*>(QStringLiteral("spinner")));
    EXPECT_TRUE(idle.findChild<QLabel*>(QStringLiteral("symbol")));
    EXPECT_TRUE(idle.findChild<QLabel*>(QStringLiteral("message")));
}

TEST_F(ToolControlsTest, BusyFooterIgnoresEscapeAndReturn) {
    // Three files, so two skips lead from the first to the last.
    auto context = std::make_shared<KestCore::ToolContext>(
        KestCore::ToolWindowKind::crop, std::vector<KestCore::fs::path>{"/a.png", "/b.png", "/c.png"});
    auto window = std::make_shared<KestTest::FakeToolWindow>(*context);
    context->window = window;
    int primaries = 0;
    QWidget holder;
    auto* footer = new ToolBatchFooter(
        context, std::nullopt, [&] { ++primaries; }, nullptr, &holder);
    auto* row = new QHBoxLayout(&holder);
    // A null entry in items() stands for the stretch between the groups of widgets.
    for (QWidget* item : footer->items()) item ? row->addWidget(item) : row->addStretch(1);
    holder.show();
    // The shortcuts are children of the buttons they press, so each button can be asked for its
    // own.
    const auto shortcutsOf = [](QWidget* button) { return button->findChildren<QShortcut*>(); };
    ASSERT_EQ(shortcutsOf(footer->closeButton()).size(), 1u);
    ASSERT_FALSE(shortcutsOf(footer->primaryButton()).empty());
    // isVisible() is only true inside a shown parent, which is why the holder is shown before
    // this.
    EXPECT_FALSE(footer->spinner()->isVisible());
    EXPECT_TRUE(footer->skipButton()->isVisible());

    footer->setBusy(true);
    EXPECT_TRUE(footer->spinner()->isVisible());
    EXPECT_EQ(footer->closeButton()->toolTip(), QStringLiteral("저장이 끝나면 닫을 수 있어요"));
    for (QShortcut* shortcut : shortcutsOf(footer->closeButton())) {
        EXPECT_FALSE(shortcut->isEnabled());
        // Calling the signal directly gets past the disabled shortcut, so this also checks that
        // what it is connected to does nothing while the footer is busy.
        shortcut->activated();
    }
    for (QShortcut* shortcut : shortcutsOf(footer->primaryButton())) {
        EXPECT_FALSE(shortcut->isEnabled());
        shortcut->activated();
    }
    // Neither the close nor the save shortcut may have got through.
    EXPECT_TRUE(window->open);
    EXPECT_EQ(primaries, 0);
    holder.grab().save(QString::fromStdString(artefact("footer-busy.png").string()));

    footer->setBusy(false);
    for (QShortcut* shortcut : shortcutsOf(footer->primaryButton())) EXPECT_TRUE(shortcut->isEnabled());
    // The same direct call now runs the primary action, which shows that the count above stayed at
    // 0 because of the busy state and not for lack of a connection.
    shortcutsOf(footer->primaryButton()).front()->activated();
    EXPECT_EQ(primaries, 1);
    footer->skipButton()->click();
    EXPECT_EQ(context->index(), 1);
    // The index goes from 1 to 2, the last of three files, where the primary button reads simply
    // "저장".
    footer->skipButton()->click();
    EXPECT_EQ(footer->primaryButton()->text(), QStringLiteral("저장"));
    EXPECT_EQ(footer->primaryButton()->toolTip(), QStringLiteral("저장 (⏎)"));
    holder.grab().save(QString::fromStdString(artefact("footer-last.png").string()));
    // Closing works again once the footer is no longer busy, and the fake window records it.
    shortcutsOf(footer->closeButton()).front()->activated();
    EXPECT_FALSE(window->open);
}

// Puts the controls together in one panel for a picture to look at; the only check is that the
// picture is saved.
TEST_F(ToolControlsTest, InspectorPanelGrab) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&panel);
    column->setSpacing(18);
    // Each control below is bound to one of these variables, so the picture shows their starting
    // values.
    double size = 42, angle = 0;
    bool keep = true;
    int fit = 1;
    auto* sliders = new QWidget;
    auto* sliderColumn = new QVBoxLayout(sliders);
    sliderColumn->setContentsMargins(0, 0, 0, 0);
    sliderColumn->addWidget(
        new ToolSlider("크기", {[&] { return size; }, [&](const double& v) { size = v; }}, {0, 100}, 5.0));
    // Made without a step, unlike the slider above, and with a range that goes below zero.
    sliderColumn->addWidget(
        new ToolSlider("각도", {[&] { return angle; }, [&](const double& v) { angle = v; }}, {-45, 45}));
    column->addWidget(new InspectorSection("조정", std::string("42 %"), sliders));
    column->addWidget(
        new InspectorSection("맞춤", std::nullopt,
                             makeToolChips<int>({{0, "채우기"}, {1, "맞추기"}, {2, "늘리기"}},
                                                {[&] { return fit; }, [&](const int& v) { fit = v; }}, 2)));
    column->addWidget(new ToolToggle("비율 유지", {[&] { return keep; }, [&](const bool& v) { keep = v; }}));
    auto* bar = new QWidget;
    auto* buttons = new QHBoxLayout(bar);
    buttons->setSpacing(6);
    buttons->addWidget(new ToolFileLabel("a.png", "1 / 3", "1200 × 800"));
    buttons->addWidget(new ToolBarSeparator);
    buttons->addWidget(new ToolIconButton({"arrow.up", "위"}, {}));
    buttons->addWidget(new ToolIconButton({"crop", "자르기", "C", true}, {}));
    // Together the three buttons show the plain, the on and the disabled look.
    buttons->addWidget(new ToolIconButton({"arrow.down", "아래", std::nullopt, false, false}, {}));
    // Inserted at index 0, so the bar comes first although it is built after the sections.
    column->insertWidget(0, bar);
    column->addWidget(new KeyHintRow({"Ctrl", "Z"}, "실행 취소"));
    column->addWidget(new ToolNotice(ToolNotice::Kind::info, "원본은 그대로 남아요."));
    column->addWidget(new ToolNotice(ToolNotice::Kind::warning, "이 형식은 투명도를 잃어요."));
    column->addWidget(
        new ToolNotice(ToolNotice::Kind::error,
                       "저장하지 못했어요. 폴더에 쓸 수 없거나 디스크가 가득 찼어요. 다른 폴더를 골라 보세요."));
    // The stretch takes the spare height, so the controls are not pulled apart.
    column->addStretch(1);
    panel.resize(360, 600);
    panel.show();
    KestTest::pumpUntil([&] { return panel.isVisible(); });
    const QImage grab = panel.grab().toImage();
    EXPECT_TRUE(grab.save(QString::fromStdString(artefact("controls.png").string())));
}

} // namespace
