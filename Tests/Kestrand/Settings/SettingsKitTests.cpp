// test-label: settings-kit
// The page kit, offscreen: colour texts, the theme a tree inherits, the card's box, the rows.
#include "Kestrand/Settings/FolderField.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::ThemeMode;
using KestCore::ThemeSettings;

namespace {

// Undoes the point size: at 96 dpi a 12 pt font gives 12 * 96 / 72 = 16 pixels. It needs a running
// application with a primary screen, and a font set by point size, since Qt reports -1 points for
// one set in pixels.
double pixels(const QFont& font) {
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return font.pointSizeF() * dpi / 72.0;
}

// Fields not named here keep the defaults of ThemeSettings, so a test changes the returned copy
// for anything else, such as the palette or the motion flags.
ThemeSettings theme(ThemeMode mode, double zoom = 1.0, double radius = 12) {
    ThemeSettings t;
    t.mode = mode;
    t.zoom = zoom;
    t.cornerRadius = radius;
    return t;
}

// How far two colours are apart, channel by channel.
int distance(QColor a, QColor b) {
    // The largest gap counts, so a tolerance of 2 bounds red, green and blue each. Alpha is left
    // out.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Blends each channel as top * alpha + under * (1 - alpha), rounded. Black at 0.08 over white
// gives 255 * 0.92 = 234.6, so 235. The alpha stored in either colour is ignored.
QColor over(QColor top, double alpha, QColor under) {
    auto mix = [&](int t, int u) { return static_cast<int>(std::lround(t * alpha + u * (1 - alpha))); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

} // namespace

TEST(SettingsKit, HexTextsAreReadStrictlyAndWrittenInUpperCase) {
    // Blanks and tabs around the text are tolerated, and so is a missing #, but a line break at
    // the end is not. Short forms, seven digits and a doubled # give nullopt instead of a guess.
    struct Case {
        const char* text;
        std::optional<QColor> colour;
    } cases[] = {
        {"a1b2c3", QColor(0xA1, 0xB2, 0xC3)},
        {"#A1B2C3", QColor(0xA1, 0xB2, 0xC3)},
        {" #a1b2c3 ", QColor(0xA1, 0xB2, 0xC3)},
        {"\t#a1b2c3", QColor(0xA1, 0xB2, 0xC3)},
        {"#FFF", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"##A1B2C3", std::nullopt},
        {"", std::nullopt},
        {"#A1B2C3\n", std::nullopt},
        {"#A1B2C3D", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> got = colorFromHex(c.text);
        // A mismatch must end the test here: the block below dereferences both optionals, and
        // c.colour is empty for the rejected texts.
        ASSERT_EQ(got.has_value(), c.colour.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.colour);
            EXPECT_EQ(got->alpha(), 255);
        }
    }
    // Half green is 127.5 of 255 and has to come out as 80 (128), not 7F.
    EXPECT_EQ(hexOf(QColor::fromRgbF(1, 0.5, 0)), "#FF8000");
    EXPECT_EQ(hexOf(QColor(0xA1, 0xB2, 0xC3)), "#A1B2C3");
    EXPECT_EQ(hexOf(QColor::fromHsvF(0, 1, 1)), "#FF0000");
    // A default QColor is invalid and its channels read as zero, yet the text is this fixed purple
    // and not #000000.
    EXPECT_EQ(hexOf(QColor()), "#7764E8");
    EXPECT_EQ(systemPurple(), QColor(175, 82, 222));
}

TEST(SettingsKit, ASchemeIsFixedOnlyByLightAndDark) {
    EXPECT_EQ(theme(ThemeMode::light).colorScheme(), KestCore::ThemeScheme::light);
    EXPECT_EQ(theme(ThemeMode::dark).colorScheme(), KestCore::ThemeScheme::dark);
    // No scheme is named in system mode, so callers have to handle nullopt and take light or dark
    // from elsewhere.
    EXPECT_EQ(theme(ThemeMode::system).colorScheme(), std::nullopt);
}

TEST(SettingsKit, TheThemeReachesEveryViewBelowIt) {
    auto* card = new SettingsCard("Title", "A footnote under the box");
    // Outside any theme.
    EXPECT_EQ(themeOf(card).cornerRadius, 12);
    EXPECT_EQ(themeOf(card).uiZoom, 1.0);
    EXPECT_EQ(themeOf(card).accent, systemPurple());

    ThemeSettings zoomed = theme(ThemeMode::dark, 1.3, 18);
    zoomed.palette = KestCore::AccentPalette::custom;
    zoomed.customAccent = "not a colour";
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // The layout is already installed on content, so adding the card also makes content its
    // parent. That puts it under the theme once content is handed to Themed.
    layout->addWidget(card);
    Themed themed(zoomed, content);
    EXPECT_EQ(themeOf(card).cornerRadius, 18);
    EXPECT_EQ(themeOf(card).uiZoom, 1.3);
    EXPECT_TRUE(themeOf(card).dark);
    // The accent text that does not convert falls back to the theme's own purple first.
    EXPECT_EQ(hexOf(themeOf(card).accent), zoomed.accentHex());
    // The sizes are base pixels times the zoom of 1.3: 13 gives 16.9 for the tree, 12 gives 15.6
    // for the title and 11 gives 14.3 for the footnote.
    EXPECT_NEAR(pixels(themed.font()), 16.9, 0.05);
    EXPECT_NEAR(pixels(card->title()->font()), 15.6, 0.05);
    EXPECT_EQ(card->title()->font().weight(), QFont::DemiBold);
    EXPECT_NEAR(pixels(card->footnote()->font()), 14.3, 0.05);

    // A card placed into the tree later takes the same look.
    auto* late = new SettingsCard("Later", std::nullopt);
    layout->addWidget(late);
    EXPECT_NEAR(pixels(late->title()->font()), 15.6, 0.05);
    // Without a footnote text there is no label at all, so code using footnote() must check for
    // null.
    EXPECT_EQ(late->footnote(), nullptr);

    // The title returns to exactly 12 pixels, which shows that sizes are worked out from the base
    // again and not scaled on from the previous 15.6.
    themed.setTheme(theme(ThemeMode::light, 1.0));
    EXPECT_NEAR(pixels(card->title()->font()), 12, 0.05);
    EXPECT_FALSE(themeOf(card).dark);
}

TEST(SettingsKit, MotionFollowsTheSystemOnlyWhenAskedTo) {
    auto* content = new QWidget;
    ThemeSettings t = theme(ThemeMode::light);
    t.followSystemMotion = false;
    t.reduceMotion = true;
    Themed themed(t, content);
    EXPECT_TRUE(themeOf(content).reduceMotion);
    t.reduceMotion = false;
    themed.setTheme(t);
    EXPECT_FALSE(themeOf(content).reduceMotion);
    t.followSystemMotion = true;
    t.reduceMotion = true; // no effect while the system decides
    themed.setTheme(t);
    // The expected value is asked of the system at run time, because it differs from one desktop
    // to another.
    EXPECT_EQ(themeOf(content).reduceMotion, ColorScheme::systemReducesMotion());
}

TEST(SettingsKit, RowsTellOnlyOfTheUsersChoices) {
    SwitchRow row("Launch at login", false, "Starts with the desktop session");
    std::vector<bool> told;
    row.onToggled([&](bool on) { told.push_back(on); });
    // mouseClick aims at the middle of the toggle, so the row gets a size and is shown first to
    // have its children laid out.
    row.resize(400, 40);
    row.show();
    EXPECT_EQ(row.toggle()->accessibleName(), "Launch at login");
    row.setOn(true);
    EXPECT_TRUE(told.empty());
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    // The row starts off, setOn turns it on silently, and the click flips it back off. A single
    // false therefore proves both that setOn took effect and that it told nobody.
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_FALSE(row.isOn());

    PickerRow picker("Language", {"Automatic", "한국어", "English", "日本語"}, 0);
    std::vector<int> chosen;
    picker.onChosen([&](int i) { chosen.push_back(i); });
    EXPECT_EQ(picker.picker()->accessibleName(), "Language");
    picker.setCurrent(2);
    EXPECT_TRUE(chosen.empty());
    // Where the row has room, the picker takes its own size.
    picker.resize(600, picker.sizeHint().height());
    picker.show();
    // Layout work is delivered through events, so they are run before the width is read.
    QApplication::processEvents();
    EXPECT_EQ(picker.picker()->width(), picker.picker()->sizeHint().width());
}

TEST(SettingsKit, TheFolderFieldShowsAndWritesHomePathsWithATilde) {
    const std::string home = KestCore::Paths::home().string();
    std::vector<std::filesystem::path> asked;
    std::optional<std::filesystem::path> answer;
    // Stands in for the folder dialog. It holds answer by reference, so each round below decides
    // what the next click returns, and nullopt means the user cancelled.
    auto chooser = [&](QWidget*, const std::filesystem::path& start) {
        asked.push_back(start);
        return answer;
    };
    FolderField field("~/Downloads/Kestrand", chooser);
    std::vector<std::string> told;
    field.onChanged([&](const std::string& path) { told.push_back(path); });
    EXPECT_EQ(field.pathLabel()->text(), "~/Downloads/Kestrand");
    EXPECT_EQ(field.button()->text().toStdString(), KestCore::L10n::t("common.choose"));

    struct Case {
        std::optional<std::filesystem::path> chosen;
        std::string expected;
    } cases[] = {
        {std::filesystem::path(home) / "x", "~/x"},
        {std::filesystem::path("/mnt/x"), "/mnt/x"},
        {std::nullopt, "/mnt/x"}, // cancelled: kept
    };
    for (const Case& c : cases) {
        // Has to be set before the click, because the field calls the chooser while handling it.
        answer = c.chosen;
        QTest::mouseClick(field.button(), Qt::LeftButton);
        EXPECT_EQ(field.path(), c.expected);
        EXPECT_EQ(field.pathLabel()->text().toStdString(), c.expected);
    }
    // Three clicks but two reports: the cancelled round changes nothing, so the listener stays
    // quiet.
    EXPECT_EQ(told, (std::vector<std::string>{"~/x", "/mnt/x"}));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::filesystem::path(home) / "Downloads/Kestrand") << "opened at the expanded path";
    // The first round stored ~/x, and the second dialog starts at its full path, so the tilde is
    // for display and storage only and is expanded again before use.
    EXPECT_EQ(asked[1], std::filesystem::path(home) / "x");

    // Grows past 400 characters, each folder named after the length so far:
    // /srv/folder-4/folder-13 and so on. That is too long to be shown whole.
    std::string deep = "/srv";
    while (deep.size() < 400) deep += "/folder-" + std::to_string(deep.size());
    field.setPath(deep + "/end");
    const QString shown = field.pathLabel()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/srv/folder")) << "cut in the middle, not at the start";
    EXPECT_TRUE(shown.endsWith("/end")) << "cut in the middle, not at the end";
    // Measured with the label's own font, since the same text has another width in another font.
    EXPECT_LE(QFontMetrics(field.pathLabel()->font()).horizontalAdvance(shown), FolderField::maxTextWidth);
    EXPECT_LE(field.pathLabel()->maximumWidth(), FolderField::maxTextWidth);
}

// A gallery of the kit in both schemes, kept as pictures; the box's fill and
// hairline are probed in them.
TEST(SettingsKit, CardsDrawTheirBoxInBothSchemes) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        const char* name = mode == ThemeMode::light ? "gallery-light.png" : "gallery-dark.png";
        SCOPED_TRACE(name);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* general = new SettingsCard("General", "Shown in the tray and the file manager.");
        general->addRow(new SwitchRow("Launch at login", true));
        general->addRow(new SwitchRow("Keep dates", false, "The result keeps the source's dates"));
        general->addRow(new PickerRow("Language", {"Automatic", "한국어", "English", "日本語"}, 1));
        general->addRow(new FolderField("~/Downloads/Kestrand", [](QWidget*, const std::filesystem::path&) {
            return std::optional<std::filesystem::path>();
        }));
        layout->addWidget(general);
        auto* plain = new SettingsCard(std::nullopt, std::nullopt);
        plain->addRow(new QLabel("A card without title or footnote"));
        layout->addWidget(plain);
        Themed themed(theme(mode), content);
        themed.resize(520, 380);
        themed.show();
        QApplication::processEvents();
        const QImage picture = themed.grab().toImage();
        // Saved before the probes, so a failing colour check still leaves a picture to look at.
        ASSERT_TRUE(picture.save(QString::fromStdString(KestTest::artefact("settings-kit", name).string())));

        const QRect box(general->box()->mapTo(&themed, QPoint(0, 0)), general->box()->size());
        const qreal scale = picture.devicePixelRatio();
        // Takes logical coordinates, as box does, while the picture is in device pixels: at a
        // ratio of 2, x = 30 reads column 60.
        auto at = [&](int x, int y) { return picture.pixelColor(qRound(x * scale), qRound(y * scale)); };
        const QPalette colours = themed.palette();
        const QColor base = colours.color(QPalette::Base), window = colours.color(QPalette::Window);
        // Inside the box, clear of rows: the control background.
        EXPECT_LE(distance(at(box.right() - 4, box.top() + 4), base), 2);
        // The hairline, a pixel inside the edge at half height: 8 % of the text over the fill.
        const QColor line = at(box.left(), box.center().y());
        // The tolerance is wider than for the flat areas but still tells the line from the bare
        // fill: with black text on white the two are 20 apart (235 against 255).
        EXPECT_LE(distance(line, over(colours.color(QPalette::WindowText), 0.08, base)), 8)
            << line.name().toStdString();
        // Outside the box: the window.
        EXPECT_LE(distance(at(box.left() - 6, box.center().y()), window), 2);
        // The rounded corner leaves the window's colour at the very corner.
        EXPECT_GT(distance(at(box.left(), box.top()), base), 2);
    }
}

// The one table text of the kit, in each language: the button keeps its whole label.
TEST(SettingsKit, TheFolderFieldInEachLanguage) {
    for (const char* language : KestTest::interfaceLanguages) {
        SCOPED_TRACE(language);
        // Created before the field and alive for the whole round, so the button's text and the
        // lookup it is compared with use the same language.
        KestTest::InterfaceLanguage shown(language);
        auto* card = new SettingsCard(std::nullopt, std::nullopt);
        auto* field = new FolderField("~/Downloads/Kestrand", [](QWidget*, const std::filesystem::path&) {
            return std::optional<std::filesystem::path>();
        });
        card->addRow(field);
        Themed themed(theme(ThemeMode::light), card);
        themed.resize(420, 80);
        themed.show();
        QApplication::processEvents();
        EXPECT_EQ(field->button()->text().toStdString(), KestCore::L10n::t("common.choose"));
        // The text's advance is a lower bound, without any padding of the button. A long
        // translation in this 420 pixel window must not squeeze the button below it.
        EXPECT_GE(field->button()->width(),
                  QFontMetrics(field->button()->font()).horizontalAdvance(field->button()->text()));
        // The language is part of the name, so one round's picture does not overwrite another's.
        const std::string name = std::string("folder-field-") + language + ".png";
        ASSERT_TRUE(themed.grab().save(QString::fromStdString(KestTest::artefact("settings-kit", name).string())));
    }
}
