// test-label: studio-kit
// The studio's shared look: its value tables, its small views drawn offscreen
// in both schemes (saved under build/test-artefacts/studio-kit/), the press
// feedback of buttons and rows, and the desktop's reduce-motion flag.
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "QtSupport/StudioFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <gio/gio.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

// Before anything reads GSettings: an in-memory store and a configuration
// folder of the tests' own, so the developer's desktop never leaks in.
[[maybe_unused]] const bool desktopIsolated = KestTest::isolateDesktopSettings("memory");

// The widget drawn alone on a transparent image, so alphas can be read back.
QImage drawn(QWidget& widget) {
    // The widget may never have been shown, so polishing is asked for here, before its first
    // drawing.
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground. With the window fill included,
    // the translucent parts would be painted over something and their alpha could not be read.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Sets just the three fields the captions are tested with; the rest of the recipe keeps its
// defaults.
KestCore::Recipe recipe(std::string ext, std::string group, std::string tool) {
    KestCore::Recipe made;
    made.ext = std::move(ext);
    made.group = std::move(group);
    made.tool = std::move(tool);
    return made;
}

TEST(StudioKitValues, RecipeCaptions) {
    struct Case {
        KestCore::Recipe recipe;
        bool available;
        StudioTheme::RecipeMeta expected;
    };
    // An available recipe shows its extension in capitals, or its group when the extension is
    // empty. An unavailable one names the tool it needs, or a general phrase when no tool is
    // given, and sets the flag.
    const Case cases[] = {
        {recipe("png", "이미지", ""), true, {"PNG", false}},
        {recipe("webp", "이미지", "cwebp"), true, {"WEBP", false}},
        {recipe("", "압축", ""), true, {"압축", false}},
        {recipe("tar.gz", "압축", ""), true, {"TAR.GZ", false}},
        {recipe("pdf", "PDF", ""), false, {"연결 엔진 필요", true}},
        {recipe("mp4", "영상", "ffmpeg"), false, {"ffmpeg 필요", true}},
        // The tool's name is shown as it is written, never upper-cased.
        {recipe("", "문서", "LibreOffice"), false, {"LibreOffice 필요", true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StudioTheme::recipeMeta(c.recipe, c.available), c.expected)
            << c.recipe.ext << "/" << c.recipe.group << "/" << c.recipe.tool;
}

TEST(StudioKitValues, GroupSymbolsMatchWholeNamesOnly) {
    struct Case {
        std::string group;
        std::string_view symbol;
    };
    // The lookup is exact: a change of case, a space on either side, a longer word or a shortened
    // one all end at the general stack symbol, as does an empty name.
    const Case cases[] = {
        {"이미지", "photo"},
        {"PDF", "doc.richtext"},
        {"pdf", "square.stack.3d.up"},
        {"PDF ", "square.stack.3d.up"},
        {" PDF", "square.stack.3d.up"},
        {"", "square.stack.3d.up"},
        {"문서", "doc.text"},
        {"영상", "film"},
        {"오디오", "waveform"},
        {"압축", "archivebox"},
        {"한글", "character.book.closed"},
        {"벡터", "scribble.variable"},
        {"전자책", "book"},
        {"표", "tablecells"},
        {"슬라이드", "rectangle.on.rectangle"},
        {"텍스트", "text.alignleft"},
        {"마크업", "text.alignleft"},
        {"이미지들", "square.stack.3d.up"},
        {"이미", "square.stack.3d.up"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StudioTheme::groupSymbol(c.group), c.symbol) << '"' << c.group << '"';
        // A symbol the icon font lacks would draw an empty chip.
        EXPECT_TRUE(IconTable::codepoint(StudioTheme::groupSymbol(c.group))) << c.symbol;
    }
    // The appearance options carry symbols of their own, outside the group table, so they need the
    // same check against the icon font.
    for (const auto& option : StudioTheme::appearanceOptions) EXPECT_TRUE(IconTable::codepoint(option.symbol));
}

TEST(StudioKitValues, PalettePairs) {
    struct Case {
        const char* name;
        // A pointer to a member function lets one loop call a different palette method for each
        // row, on a dark and on a light palette.
        StudioRgb (StudioPalette::*colour)() const;
        StudioRgb dark, light;
    };
    const Case cases[] = {
        {"ink", &StudioPalette::ink, {242, 244, 248}, {17, 20, 24}},
        {"secondaryInk", &StudioPalette::secondaryInk, {154, 162, 178}, {99, 107, 120}},
        {"tertiaryInk", &StudioPalette::tertiaryInk, {107, 115, 132}, {148, 156, 168}},
        {"warning", &StudioPalette::warning, {251, 191, 36}, {217, 119, 6}},
        {"success", &StudioPalette::success, {45, 212, 191}, {13, 148, 136}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((StudioPalette{true}.*c.colour)(), c.dark) << c.name;
        EXPECT_EQ((StudioPalette{false}.*c.colour)(), c.light) << c.name;
    }
}

// The order matters beyond this test: swatch buttons are matched to names by their position in
// this list.
TEST(StudioKitValues, AccentOrderAndColours) {
    ASSERT_EQ(StudioTheme::accentOrder.size(), 4u);
    EXPECT_EQ(StudioTheme::accentOrder[0], "청록");
    EXPECT_EQ(StudioTheme::accentOrder[1], "파랑");
    EXPECT_EQ(StudioTheme::accentOrder[2], "보라");
    EXPECT_EQ(StudioTheme::accentOrder[3], "주황");
    struct Case {
        std::string name;
        KestCore::QuickMenu::Colour colour;
    };
    // Unknown names, the empty name and a known name with a trailing space all get violet, so a
    // stored value that matches nothing still yields a colour.
    const Case cases[] = {
        {"청록", {0.055, 0.647, 0.592}},       {"파랑", {0.145, 0.49, 0.969}},
        {"주황", {0.957, 0.478, 0.141}},       {"보라", KestCore::QuickMenu::violet},
        {"초록", KestCore::QuickMenu::violet}, {"청록 ", KestCore::QuickMenu::violet},
        {"", KestCore::QuickMenu::violet},
    };
    for (const Case& c : cases) EXPECT_EQ(KestCore::QuickMenu::color(c.name), c.colour) << '"' << c.name << '"';
    // Pins violet's actual numbers, which the table above compares only with the named constant,
    // and checks the conversion to a QColor.
    EXPECT_EQ(accentColor("보라"), QColor::fromRgbF(0.447, 0.369, 0.953));
}

// One window of every view in a scheme, saved for a look.
QImage gallery(bool dark, const std::string& selection) {
    QWidget window;
    window.setPalette(KestTest::schemePalette(dark));
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Both views start from the same string. A theme name therefore marks a toggle button and no
    // swatch, and an accent name does the reverse.
    std::string theme = selection, accent = selection;
    auto* row = new QHBoxLayout;
    row->addWidget(new StudioThemeToggle({[&] { return theme; }, [&](const std::string& v) { theme = v; }},
                                         StudioTheme::appearanceOptions));
    row->addSpacing(12);
    row->addWidget(new StudioAccentSwatches({[&] { return accent; }, [&](const std::string& v) { accent = v; }}));
    row->addStretch();
    column->addLayout(row);
    auto* empty = new StudioEmptyState(
        "tray", "아직 결과가 없습니다",
        "파일을 끌어다 놓으면 변환한 결과가 여기에 모입니다. 긴 설명은 260 너비 안에서 여러 줄로 나뉩니다.",
        accentColor("청록"));
    column->addWidget(new StudioCard(14, 12, empty));
    // studioGlass is a painting function, not a widget, so an empty widget of fixed size reserves
    // its place in the column.
    auto* pill = new QWidget;
    pill->setFixedSize(200, 36);
    column->addWidget(pill);
    window.resize(420, 360);
    // The window is never shown, so the layout is settled by grab. The pill's geometry is read
    // after this, and as a direct child of the window it is already in image coordinates.
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    studioGlass(painter, StudioShape::capsule(QRectF(pill->geometry())), true, false, window.palette());
    painter.setPen(studioColor(StudioPalette{dark}.ink()));
    painter.drawText(pill->geometry(), Qt::AlignCenter, QStringLiteral("studioGlass"));
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

TEST(StudioKitGallery, BothSchemesSaved) {
    for (bool dark : {false, true}) {
        // One selection is a theme and the other an accent, so the saved pictures show a marked
        // toggle in one and a ringed swatch in the other.
        for (const std::string& selection : {std::string("다크"), std::string("보라")}) {
            const QImage image = gallery(dark, selection);
            const std::string name = std::string("gallery-") + (dark ? "dark" : "light") + "-" +
                                     (selection == "다크" ? "toggle" : "swatch") + ".png";
            ASSERT_TRUE(image.save(QString::fromStdString(KestTest::studioArtefact(name).string())));
            // A QImage counts device pixels, so this equality assumes a scale factor of 1.
            EXPECT_EQ(image.size(), QSize(420, 360));
        }
    }
}

TEST(StudioKitGallery, CardFillAndOutlineAlphas) {
    struct Case {
        bool dark;
        double fill, stroke;
        QRgb colour;
    };
    // The fill is a faint tint: 0.055 * 255 is about 14 in white on dark, and 0.032 * 255 is about
    // 8 in black on light.
    for (const Case& c : {Case{true, 0.055, 0.09, qRgb(255, 255, 255)}, Case{false, 0.032, 0.075, qRgb(0, 0, 0)}}) {
        QWidget host;
        host.setPalette(KestTest::schemePalette(c.dark));
        auto* content = new QWidget;
        content->setFixedSize(60, 30);
        StudioCard card(10, 12, content, &host);
        // The content of 60 by 30 plus a padding of 12 on both sides gives 84 by 54, which puts
        // the centre at (42, 27).
        card.resize(84, 54);
        const QImage image = drawn(card);
        EXPECT_NEAR(alphaAt(image, 42, 27), c.fill * 255, 1.5) << c.dark;
        // The mask drops the alpha byte, leaving the tint itself. ARGB32 stores colour
        // unmultiplied, so a faint white still reads as white.
        EXPECT_EQ(image.pixel(42, 27) & 0xFFFFFF, c.colour & 0xFFFFFF);
        // The edge pixel holds the fill and most of the 0.75-wide outline over it (antialiased coverage).
        for (int edge :
             {alphaAt(image, 0, 27), alphaAt(image, 42, 0), alphaAt(image, 83, 27), alphaAt(image, 42, 53)}) {
            // The outline covers what the fill leaves open, hence the factor 1 - fill. In the dark
            // case the two bounds come to about 23.9 and 31.3, against 14 for the fill alone.
            EXPECT_GE(edge, (c.fill + 0.5 * c.stroke * (1 - c.fill)) * 255 - 1) << c.dark;
            EXPECT_LE(edge, (c.fill + 0.75 * c.stroke * (1 - c.fill)) * 255 + 1) << c.dark;
        }
        // The outline stays inside: the second pixel in is plain fill.
        EXPECT_NEAR(alphaAt(image, 1, 27), c.fill * 255, 1.5) << c.dark;
        // Rounded corners leave the corner pixel empty.
        EXPECT_EQ(alphaAt(image, 0, 0), 0);
        EXPECT_EQ(card.layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    }
}

TEST(StudioKitGallery, GlassFallbackIsTheWindowColourWithAThinOutline) {
    for (bool dark : {false, true}) {
        // The same expectations are held with and without reduced transparency, so the flag must
        // make no visible difference to this drawing.
        for (bool reduceTransparency : {false, true}) {
            QImage image(120, 40, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            studioGlass(painter, StudioShape::capsule(QRectF(0, 0, 120, 40)), true, reduceTransparency,
                        KestTest::schemePalette(dark));
            painter.end();
            // The expected fill comes from the palette handed to studioGlass, so the test holds no
            // second copy of the window colour.
            const QColor window = KestTest::schemePalette(dark).color(QPalette::Window);
            const QColor centre = image.pixelColor(60, 20);
            EXPECT_NEAR(centre.alpha(), 0.85 * 255, 1.5);
            EXPECT_NEAR(centre.red(), window.red(), 1);
            // The top edge: the outline of the primary colour at 0.1 over the material.
            const QColor edge = image.pixelColor(60, 0);
            // The material leaves 0.15 of the pixel open, and an outline of 0.1 with 0.75 coverage
            // fills part of that. The sum is 0.85 + 0.01125, about 0.861.
            EXPECT_NEAR(edge.alphaF(), 0.85 + 0.75 * 0.1 * 0.15, 0.01);
            // The primary colour contrasts with the window, so the outline brightens the edge in
            // the dark scheme and darkens it in the light one.
            if (dark) EXPECT_GT(edge.red(), centre.red());
            else EXPECT_LT(edge.red(), centre.red());
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // a capsule's corner
        }
    }
}

// The alpha behind a toggle button's glyph: the capsule's, or none.
int capsuleAlpha(PressableButton* button) { return alphaAt(drawn(*button), 3, 11); }

TEST(StudioKitGallery, ThemeToggleSelectsOnlyItsExactValue) {
    struct Case {
        std::string selection;
        int selected; // -1 for none
    };
    // The last three selections match no option exactly, one of them because of a trailing space,
    // and must leave all three buttons without a capsule.
    const Case cases[] = {{"라이트", 0}, {"다크", 1}, {"시스템", 2}, {"자동", -1}, {"", -1}, {"다크 ", -1}};
    for (bool dark : {false, true}) {
        for (const Case& c : cases) {
            QWidget host;
            host.setPalette(KestTest::schemePalette(dark));
            std::string selection = c.selection;
            StudioThemeToggle toggle({[&] { return selection; }, [&](const std::string& v) { selection = v; }},
                                     StudioTheme::appearanceOptions, &host);
            const auto buttons = toggle.buttons();
            ASSERT_EQ(buttons.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(buttons[i]->size(), QSize(24, 22));
                // The chosen button's capsule has an alpha of about 36 in the dark scheme (0.14 *
                // 255) and about 20 in the light one (0.08 * 255). The other buttons must show
                // nothing at all.
                const int expected = i == c.selected ? qRound((dark ? 0.14 : 0.08) * 255) : 0;
                // The sampled pixel (3, 11) is at mid-height near the left end of the 24 by 22
                // button, beside the glyph, so the glyph's own ink does not count.
                EXPECT_NEAR(capsuleAlpha(buttons[i]), expected, 1) << c.selection << " button " << i;
            }
        }
    }
    // Starting from a value that selects nothing, the capsule seen after the click must come from
    // the click itself.
    std::string selection = "자동";
    StudioThemeToggle toggle({[&] { return selection; }, [&](const std::string& v) { selection = v; }},
                             StudioTheme::appearanceOptions);
    const auto buttons = toggle.buttons();
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("화면 테마 · 시스템"));
    EXPECT_EQ(buttons[2]->accessibleName(), QStringLiteral("화면 테마 시스템"));
    // The click writes the option's value through the setter. The next drawing then has to follow
    // the changed string, with no call to the toggle in between.
    buttons[2]->click();
    EXPECT_EQ(selection, "시스템");
    EXPECT_GT(capsuleAlpha(buttons[2]), 0);
    EXPECT_EQ(capsuleAlpha(buttons[0]), 0);
}

TEST(StudioKitGallery, SwatchesRingOnlyTheChosenName) {
    // The last two names match no swatch. An unknown name is painted violet elsewhere, yet the
    // violet swatch must not be ringed for it.
    for (const std::string& chosen : {std::string("청록"), std::string("보라"), std::string("초록"), std::string("")}) {
        std::string selection = chosen;
        StudioAccentSwatches swatches({[&] { return selection; }, [&](const std::string& v) { selection = v; }});
        const auto buttons = swatches.buttons();
        ASSERT_EQ(buttons.size(), 4u);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // Buttons and names are paired by index, so the swatches must be created in the order
            // of accentOrder.
            const std::string name(StudioTheme::accentOrder[i]);
            EXPECT_EQ(buttons[i]->size(), QSize(17, 17));
            EXPECT_EQ(buttons[i]->accessibleName(), QString::fromStdString("강조 색상 " + name));
            EXPECT_EQ(buttons[i]->toolTip(), QString::fromStdString(name));
            const QImage image = drawn(*buttons[i]);
            // The circle is filled with the name's colour; the ring sits in the 2.5 padding.
            EXPECT_EQ(image.pixelColor(8, 8).rgb(), accentColor(name).rgb()) << name;
            // Pixel (8, 1) is at the top centre, inside the padding around the circle. The
            // threshold of 100 separates a drawn ring from an empty gap, and the comparison covers
            // both outcomes for each name.
            EXPECT_EQ(alphaAt(image, 8, 1) > 100, name == chosen) << name << " chosen " << chosen;
        }
    }
    std::string selection = "초록";
    StudioAccentSwatches swatches({[&] { return selection; }, [&](const std::string& v) { selection = v; }});
    // Index 3 is the fourth name in accentOrder, which the check on the stored value relies on.
    swatches.buttons()[3]->click();
    EXPECT_EQ(selection, "주황");
}

TEST(StudioKitGallery, RowsKeepTheirSpacingInAWideWindow) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    std::string value = "다크";
    auto* toggle = new StudioThemeToggle({[&] { return value; }, [&](const std::string& v) { value = v; }},
                                         StudioTheme::appearanceOptions);
    auto* swatches = new StudioAccentSwatches({[&] { return value; }, [&](const std::string& v) { value = v; }});
    column->addWidget(toggle);
    column->addWidget(swatches);
    window.resize(500, 200);
    window.show();
    // Positions are valid only after the layout has run, so the pending events are handled before
    // anything is measured.
    QApplication::processEvents();
    struct Case {
        std::vector<PressableButton*> buttons;
        int width, spacing;
    };
    // Adjacent buttons start one width plus one gap apart: 24 + 2 = 26 in the toggle and 17 + 6 =
    // 23 in the swatches.
    for (const Case& c : {Case{toggle->buttons(), 24, 2}, Case{swatches->buttons(), 17, 6}}) {
        for (std::size_t i = 1; i < c.buttons.size(); ++i)
            EXPECT_EQ(c.buttons[i]->x() - c.buttons[i - 1]->x(), c.width + c.spacing) << "button " << i;
    }
    // The rows take their own 76 and 86 pixels rather than stretching across the 500-wide window,
    // which would pull the buttons apart.
    EXPECT_EQ(toggle->width(), 3 * 24 + 2 * 2);
    EXPECT_EQ(swatches->width(), 4 * 17 + 3 * 6);
}

TEST(StudioKitGallery, EmptyStateCaptionWrapsWithinItsWidth) {
    for (bool dark : {false, true}) {
        QWidget window;
        window.setPalette(KestTest::schemePalette(dark));
        auto* column = new QVBoxLayout(&window);
        auto* empty = new StudioEmptyState("tray", "아직 결과가 없습니다",
                                           "변환이 끝난 파일은 이곳에 모이며, 누르면 파일 관리자에서 바로 열립니다. "
                                           "긴 설명은 여러 줄로 나뉘고 잘리지 않습니다.",
                                           accentColor("파랑"));
        column->addWidget(empty);
        window.resize(700, 400);
        window.show();
        QApplication::processEvents();
        // The indices below rely on the labels being found in the order symbol, title, caption;
        // adding or reordering labels in the view shifts them.
        const auto labels = empty->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 3);
        QLabel* caption = labels[2];
        EXPECT_LE(caption->width(), 260);
        // Together with the upper limit of 260 this catches a caption that wraps far too early, as
        // a word-wrapped label can when its layout gives it a narrow width.
        EXPECT_GT(caption->width(), 200) << "the caption should use the width it has";
        // Every line of the wrapped text fits: none is cut off below.
        EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
        // Requires about two full lines of text. A caption that never wrapped would pass the
        // height check above without proving anything.
        EXPECT_GT(caption->height(), 2 * caption->fontMetrics().height() - 2);
        // Centred in the whole width, with the padding of the empty state.
        EXPECT_NEAR(caption->geometry().center().x(), empty->width() / 2, 2);
        // The state itself fills the column, and the limit of 260 applies to the caption alone,
        // which is why the centring is measured against the full width.
        EXPECT_EQ(empty->width(), window.width() - 2 * column->contentsMargins().left());
        EXPECT_EQ(empty->layout()->contentsMargins(), QMargins(16, 32, 16, 32));
        // The symbol in the accent at 0.85; title and caption in the scheme's inks.
        EXPECT_NEAR(labels[0]->palette().color(QPalette::WindowText).alphaF(), 0.85, 0.01);
        EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText).rgb(), accentColor("파랑").rgb());
        EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), studioColor(StudioPalette{dark}.ink()));
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), studioColor(StudioPalette{dark}.secondaryInk()));
        // One stack, 8 apart, whatever height it is given.
        EXPECT_EQ(labels[1]->y() - labels[0]->geometry().bottom() - 1, 8);
        // QRect::bottom is the last row inside the rectangle, hence the extra 1. A title ending at
        // row 99 and a caption starting at 108 are 8 pixels apart.
        EXPECT_EQ(caption->y() - labels[1]->geometry().bottom() - 1, 8);
        // The space above the symbol equals the space below the caption, so extra height goes to
        // the outside and not between the labels.
        EXPECT_NEAR(labels[0]->y(), empty->height() - 1 - caption->geometry().bottom(), 2);
        window.grab().save(QString::fromStdString(
            KestTest::studioArtefact(std::string("empty-state-") + (dark ? "dark" : "light") + ".png").string()));
        // A scheme change reaches an empty state that is already shown.
        window.setPalette(KestTest::schemePalette(!dark));
        // No events are processed after the palette change, so the title's colour must be updated
        // during setPalette itself.
        EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), studioColor(StudioPalette{!dark}.ink()));
    }
}

TEST(StudioKitGallery, BackdropIsOpaqueInEachScheme) {
    // Indexed by the scheme flag, with light at 0 and dark at 1, so that the two fills can be
    // compared after the loop.
    QColor fills[2];
    for (bool dark : {false, true}) {
        QWidget host;
        host.setPalette(KestTest::schemePalette(dark));
        StudioVibrancyBackdrop backdrop(VisualMaterial::sidebar, &host);
        backdrop.resize(40, 40);
        const QImage image = drawn(backdrop);
        fills[dark] = image.pixelColor(20, 20);
        // The drawing leaves out the window background, so full alpha here must come from the
        // backdrop's own painting.
        EXPECT_EQ(fills[dark].alpha(), 255);
        EXPECT_EQ(image.pixelColor(0, 0), fills[dark]);
        EXPECT_EQ(fills[dark].lightness() < 128, dark);
        // Setting the material it already has must leave it unchanged.
        backdrop.setMaterial(VisualMaterial::sidebar);
        EXPECT_EQ(backdrop.material(), VisualMaterial::sidebar);
    }
    EXPECT_NE(fills[0], fills[1]);
}

// A button whose label is one solid colour over its whole frame.
struct SolidButton {
    // The host is the button's parent and deletes it, so the raw pointer below needs no cleanup.
    QWidget host;
    PressableButton* button;
    SolidButton() {
        host.resize(200, 100);
        button = new PressableButton(
            0.96, [](QPainter& p, const QRectF& r) { p.fillRect(r, QColor(255, 0, 0)); }, &host);
        button->setGeometry(50, 30, 100, 40);
    }
    // Events go straight to the button, with no window system involved. The default position is
    // the centre of its 100 by 40 frame.
    void mouse(QEvent::Type type, QPoint at = {50, 20}) {
        // The event lists the buttons held after it happened: the left one for a press, none for a
        // release.
        QMouseEvent event(type, QPointF(at), button->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    // Moves the animation to its last moment at once, so the tests see the end state without
    // waiting for real time.
    void settle() { button->pressStyle().animation().setCurrentTime(button->pressStyle().animation().duration()); }
    // The red run across the middle row, drawn over white, and its colour.
    std::pair<int, QColor> measure() {
        QImage image(button->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int first = -1, last = -1;
        // White has a green of 255 and the dimmed red about 46, so a limit of 200 counts both the
        // full and the dimmed label while skipping the background and faint edge pixels.
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, 20).green() < 200) {
                if (first < 0) first = x;
                last = x;
            }
        // Both ends are included, hence the extra 1; a row with no red measures 0.
        return {first < 0 ? 0 : last - first + 1, image.pixelColor(50, 20)};
    }
};

TEST(StudioKitPress, HeldButtonShrinksAndDimsThenReturns) {
    struct Case {
        bool reduceMotion;
        int heldWidth;
    };
    // Normally 100 pixels shrink to 96 at a scale of 0.96. With reduced motion the width stays at
    // 100, but the dimming below is expected all the same.
    for (const Case& c : {Case{false, 96}, Case{true, 100}}) {
        // The policy is shared by the whole process and refers to the loop's case, so it is set
        // before the button is built and cleared after the loop.
        ColorScheme::setMotionPolicy([&](bool) { return c.reduceMotion; });
        SolidButton solid;
        EXPECT_EQ(solid.measure().first, 100);
        solid.mouse(QEvent::MouseButtonPress);
        ASSERT_TRUE(solid.button->isDown());
        solid.settle();
        auto [held, heldColour] = solid.measure();
        EXPECT_NEAR(held, c.heldWidth, 1) << "reduce motion " << c.reduceMotion;
        // Red at 0.82 over white.
        EXPECT_NEAR(heldColour.green(), 255 * (1 - 0.82), 2);
        // White has full red as well, so dimming shows only in green and blue. Green rises to
        // about 46, which is 255 * 0.18.
        EXPECT_EQ(heldColour.red(), 255);
        solid.mouse(QEvent::MouseButtonRelease);
        solid.settle();
        auto [released, releasedColour] = solid.measure();
        EXPECT_EQ(released, 100);
        EXPECT_EQ(releasedColour, QColor(255, 0, 0));
    }
    ColorScheme::setMotionPolicy({});
}

TEST(StudioKitPress, EasesOutOverItsDuration) {
    // Fixes the answer whatever the desktop says; otherwise a system with reduced motion would
    // give no shrinking to measure.
    ColorScheme::setMotionPolicy([](bool) { return false; });
    SolidButton solid;
    auto& animation = solid.button->pressStyle().animation();
    EXPECT_EQ(animation.duration(), 120);
    solid.mouse(QEvent::MouseButtonPress);
    // Sets the time by hand to half of the 120 ms, so the curve is sampled at an exact point.
    animation.setCurrentTime(60);
    // cubic-bezier(0, 0, 0.58, 1) is about 0.686 at half time: ahead of a linear run, behind a quadratic one.
    EXPECT_NEAR(solid.button->pressStyle().amount(), 0.686, 0.01);
    // The scale follows the same eased amount: a full press removes 0.04, and 0.686 of that leaves
    // about 0.973.
    EXPECT_NEAR(solid.button->pressStyle().scaleNow(), 1 - 0.04 * 0.686, 0.001);
    // A release half-way eases back from where it is, not from fully pressed.
    solid.mouse(QEvent::MouseButtonRelease);
    EXPECT_NEAR(solid.button->pressStyle().amount(), 0.686, 0.01);
    // The way back has the full duration too, so at 120 ms the amount is exactly zero again.
    animation.setCurrentTime(120);
    EXPECT_EQ(solid.button->pressStyle().amount(), 0);
    ColorScheme::setMotionPolicy({});
}

TEST(StudioKitPress, ClicksAnywhereInTheFrameCount) {
    QWidget host;
    host.resize(60, 60);
    // The label paints just a 4 by 4 square in the middle of the button, leaving most of the frame
    // transparent.
    auto* icon = new PressableButton(
        0.96,
        [](QPainter& p, const QRectF& r) { p.fillRect(QRectF(r.center() - QPointF(2, 2), QSizeF(4, 4)), Qt::black); },
        &host);
    icon->setGeometry(10, 10, 30, 30);
    int clicks = 0;
    QObject::connect(icon, &QAbstractButton::clicked, [&] { ++clicks; });
    // Three of the points are corner pixels with nothing drawn on them; (29, 29) is the last pixel
    // inside a 30 by 30 frame. A press and a release at the same point make one click.
    for (QPoint at : {QPoint(0, 0), QPoint(29, 29), QPoint(15, 15), QPoint(0, 29)}) {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), icon->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(icon, &event);
        }
    }
    EXPECT_EQ(clicks, 4);
}

// A list row in the row style: its label is one solid colour.
class SolidRow : public QAbstractButton {
public:
    SolidRow() : style(*this) { resize(100, 30); }
    PressableRowStyle style;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The style must be applied before the label is painted, because it prepares the painter
        // and has no effect on what has already been drawn.
        style.apply(painter);
        painter.fillRect(rect(), QColor(0, 0, 255));
    }
};

TEST(StudioKitPress, RowsOnlyDim) {
    for (bool reduceMotion : {false, true}) {
        ColorScheme::setMotionPolicy([&](bool) { return reduceMotion; });
        SolidRow row;
        // Rows react in 100 ms, a little faster than the 120 ms of the buttons.
        EXPECT_EQ(row.style.animation().duration(), 100);
        row.setDown(false);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&row, &press);
        row.style.animation().setCurrentTime(100);
        QImage image(row.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Blue at 0.7 over white, edge to edge.
        EXPECT_NEAR(image.pixelColor(50, 15).red(), 255 * 0.3, 2);
        // The left edge and the top right corner match the centre. A shrunken row would show white
        // there.
        EXPECT_EQ(image.pixelColor(0, 15), image.pixelColor(50, 15));
        EXPECT_EQ(image.pixelColor(99, 0), image.pixelColor(50, 15));
        // The scale is exactly 1 with and without reduced motion: a row never shrinks, so the
        // setting has nothing to switch off.
        EXPECT_EQ(row.style.scaleNow(), 1);
    }
    ColorScheme::setMotionPolicy({});
}

TEST(StudioKitMotion, DesktopFlags) {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    // The schema is looked up first because g_settings_new ends the program when a schema is not
    // installed. The default source may itself be null.
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "needs GNOME's interface schema (gsettings-desktop-schemas)";
    // The lookup returned a reference of its own, and it was needed only to learn that the schema
    // exists.
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    struct Case {
        bool animations;
        const char* kdeglobals; // null: no file
        bool reduced;
    };
    // Motion is reduced when animations are off or when the KDE group holds a factor of 0. A
    // factor in another group, one that is not a number and an unreadable file are all ignored,
    // and a factor of 1 does not override animations that are off.
    const Case cases[] = {
        {true, nullptr, false},
        {false, nullptr, true},
        {true, "[KDE]\nAnimationDurationFactor=0\n", true},
        {true, "[KDE]\nAnimationDurationFactor=0.5\n", false},
        {true, "[General]\nAnimationDurationFactor=0\n", false},
        {true, "[KDE]\nAnimationDurationFactor=none\n", false},
        {true, "not a key file \x01", false},
        {false, "[KDE]\nAnimationDurationFactor=1\n", true},
    };
    for (const Case& c : cases) {
        g_settings_set_boolean(settings, "enable-animations", c.animations);
        // Removing the previous case's file first makes a null entry really mean that there is
        // none.
        fs::remove(KestTest::configHome() / "kdeglobals");
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before the wait begins.
        if (c.kdeglobals) std::ofstream(KestTest::configHome() / "kdeglobals") << c.kdeglobals;
        // The flag is read again when the change is heard, on the main loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The wait ends as soon as the flag matches, or after five seconds. A timeout is not
        // reported here but by the check that follows.
        while (ColorScheme::systemReducesMotion() != c.reduced && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(ColorScheme::systemReducesMotion(), c.reduced)
            << "animations " << c.animations << ", kdeglobals " << (c.kdeglobals ? c.kdeglobals : "none");
        // The settings' own choice decides once they stop following the system.
        ColorScheme::setMotionPolicy([](bool system) { return !system; });
        // The policy returns the opposite of what it is given, so this holds only if the system's
        // flag is passed in and the policy's answer is used.
        EXPECT_EQ(ColorScheme::reducesMotion(), !c.reduced);
        ColorScheme::setMotionPolicy({});
    }
    // The key returns to its default and the file is deleted, so later tests do not see the last
    // case's settings.
    g_settings_reset(settings, "enable-animations");
    fs::remove(KestTest::configHome() / "kdeglobals");
    g_object_unref(settings);
}

TEST(StudioKitMotion, ListenersHearChangesUntilTheirHandleGoes) {
    int heard = 0;
    // The subscription lasts as long as this handle, so the handle must be kept even while nothing
    // reads it.
    auto handle = ColorScheme::listen([&] { ++heard; });
    // Where a session bus is up the portal is asked first; its answer (or failure) comes later.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The source remains palette until some answer has arrived. The wait stops at the first other
    // source, or after five seconds.
    while (ColorScheme::source() == ColorScheme::Source::palette && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Writing the GSettings key proves something only if the scheme is read from there; with
    // another source the test is skipped rather than failed.
    if (ColorScheme::source() != ColorScheme::Source::gsettings)
        GTEST_SKIP() << "the desktop's scheme does not come from GSettings here (no schema, or a portal answers)";
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const auto settle = [] {
        // A change takes effect through the event loop. Several short rounds also pick up events
        // that earlier ones have queued, and the fixed count ends the wait even when no change is
        // expected.
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    g_settings_set_string(settings, "color-scheme", "prefer-dark");
    settle();
    EXPECT_EQ(ColorScheme::system(), ColorScheme::Scheme::dark);
    EXPECT_EQ(heard, 1);
    // Writes the value that is already stored, so the scheme does not change and the count must
    // stay at 1.
    g_settings_set_string(settings, "color-scheme", "prefer-dark");
    settle();
    EXPECT_EQ(heard, 1) << "no change, no call";
    // Dropping the handle ends the subscription. The next change must still reach the scheme
    // itself, which shows that the silence comes from the missing listener and not from a lost
    // change.
    handle.reset();
    g_settings_set_string(settings, "color-scheme", "prefer-light");
    settle();
    EXPECT_EQ(ColorScheme::system(), ColorScheme::Scheme::light);
    EXPECT_EQ(heard, 1) << "a dropped listener was called";
    g_settings_reset(settings, "color-scheme");
    settle();
    g_object_unref(settings);
}

TEST(StudioKitMotion, StoredAppearanceFixesOrFollows) {
    // The two stored names give a fixed scheme whatever the desktop uses.
    EXPECT_EQ(ColorScheme::resolve("라이트"), ColorScheme::Scheme::light);
    EXPECT_EQ(ColorScheme::resolve("다크"), ColorScheme::Scheme::dark);
    // Anything else follows the system, including the empty string, the English word and a known
    // name with a trailing space. The match is exact, as it is for groups and accents.
    for (const char* follows : {"시스템", "", "dark", "다크 "})
        EXPECT_EQ(ColorScheme::resolve(follows), ColorScheme::system());
}

} // namespace
