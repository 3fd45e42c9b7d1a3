// test-label: studio-dock
// Recipe cards and the floating dock on the offscreen platform, inside a real studio over a
// real desk whose runs only record what they were given. The folder chooser is the test's
// own, answering at once, so nothing waits on a dialog. Pictures under
// build/test-artefacts/studio-dock/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/StudioDock.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/StudioDockModel.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace SM = KestCore::StudioModel;

// Answers every question with the folder it holds (none: a cancel) and counts them.
struct FakeChooser final : FileChooser {
    std::optional<fs::path> answer;
    int asked = 0;
    // The callback runs before this returns, so a test can check the desk straight after
    // triggering the action. The count goes up first and includes cancelled questions.
    void folder(QWidget*, Chosen chosen) override {
        ++asked;
        chosen(answer);
    }
};

// Holds copies, since the runner gets its files and options by reference and the test looks at
// them after the call has ended.
struct RunSeen {
    std::vector<fs::path> files;
    KestCore::RunOptions options;
};

// A studio whose outside world is replaced: runs, the folder chooser, the file picker and the
// cursor menu only leave a trace here. The constructor leaves the studio unbuilt so that a test
// can replace available before open(). The lock and the list of runs stand above the desk because
// its runner writes to them; being declared earlier, they outlive it.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    std::mutex lock;
    std::vector<RunSeen> runs;
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults,
                         [this](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                                const KestCore::RunOptions& options, const KestCore::CancelQuery&,
                                const KestCore::ProgressSink&) {
                             // The desk may call this away from the main thread, so the test takes
                             // the same lock while it waits for the count. Handing back the first
                             // input as the result means no file is written, and it needs at least
                             // one input.
                             std::lock_guard hold(lock);
                             runs.push_back({files, options});
                             return files.front();
                         },
                         {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    std::function<bool(const KestCore::Recipe&)> available = [](const KestCore::Recipe&) { return true; };
    int picks = 0;
    std::vector<std::vector<fs::path>> cursorMenus;
    QMainWindow window;
    Studio* studio = nullptr;

    Bench() { KestCore::RecipeSetup::install(); }
    ~Bench() { desk.stopAll(); }

    void open(const char* theme = "라이트") {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.pick = [this] { ++picks; };
        parts.cursorMenu = [this](const Studio::Files& files) { cursorMenus.push_back(files); };
        // Goes through the member at every question instead of copying it, so whatever function
        // the member holds at that moment decides.
        parts.available = [this](const KestCore::Recipe& recipe) { return available(recipe); };
        parts.chooser = chooser;
        // The only place where this bench sets the window's palette: a theme reaches the window
        // through the studio's appearance setting, not directly from open().
        parts.onAppearanceChange = [this](const std::string& value) {
            window.setPalette(ColorScheme::palette(ColorScheme::resolve(value)));
        };
        // Written before the studio is made, because the studio is given this file and finds its
        // appearance there.
        KestCore::UserDefaults::write(KestCore::Json{{"appearance", theme}}, defaults);
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
        window.show();
        QApplication::processEvents();
    }
    ConversionSection& choices() { return *dynamic_cast<ConversionSection*>(studio->sectionView()); }
    StudioDock& dock() { return *choices().dock(); }
    // The id must be one that the catalogue knows, since the result of find is used unchecked.
    // Events are then delivered, so the cards and the dock can be read at once.
    void choose(const char* id) {
        desk.setRecipe(*KestCore::Recipe::find(id));
        QApplication::processEvents();
    }
    fs::path file(const std::string& name) {
        // One byte is enough: the bench's runner never opens its inputs, and the recipes are tried
        // here with names such as a.png and notes.txt.
        folder.write(name, "x");
        return folder / name;
    }
    void save(QWidget& widget, const std::string& name) {
        widget.grab().save(QString::fromStdString(KestTest::artefact("studio-dock", name + ".png").string()));
    }
};

void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::processEvents();
}

void enter(QWidget* widget) {
    // The event is sent straight to the widget and the real pointer stays where it is. That lets a
    // test report entering one card before leaving another, in an order of its own choosing.
    QEnterEvent event(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Rounding after blending can shift a channel slightly, hence the small default; the border check
// passes a wider value.
bool near(const QColor& a, const QColor& b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Plain alpha blending per channel. Black at 0.055 over white gives 255 × 0.945, about 241; white
// at 0.055 over 22 gives 14.0 + 20.8, about 35.
QColor over(const QColor& top, qreal alpha, const QColor& below) {
    return QColor::fromRgbF(top.redF() * alpha + below.redF() * (1 - alpha), top.greenF() * alpha + below.greenF() * (1 - alpha),
                            top.blueF() * alpha + below.blueF() * (1 - alpha));
}

std::vector<std::string> items(const QComboBox& box) {
    std::vector<std::string> out;
    for (int at = 0; at < box.count(); ++at) out.push_back(box.itemText(at).toStdString());
    return out;
}

// The card as the studio shows it, over what lies behind it.
QImage picture(Studio& studio, RecipeCard& card) {
    // The surfaces are translucent, so a grab of the card alone would lack the background that the
    // expected colours include. The cut uses widget coordinates on the image, which agree at a
    // device pixel ratio of 1.
    const QImage whole = studio.grab().toImage();
    return whole.copy(QRect(card.mapTo(&studio, QPoint(0, 0)), card.size()));
}

} // namespace

TEST(StudioCards, SurfacesFollowSelectionAndHoverInBothSchemes) {
    struct Case {
        const char* theme;
        bool selected, hovered;
        // Fill over the background and border colour, as the surface table gives them.
        std::function<QColor(const QColor& accent, const QColor& background)> fill, border;
    };
    const auto primary = [](bool dark) { return dark ? QColor(Qt::white) : QColor(Qt::black); };
    // The dark selected case is hovered as well and still expects the accent, so selection wins
    // over hover. An empty border function means that the border is not checked for that case.
    const Case cases[] = {
        {"라이트", true, false, [](const QColor& a, const QColor& b) { return over(a, 0.08, b); },
         [](const QColor& a, const QColor&) { return a; }},
        {"다크", true, true, [](const QColor& a, const QColor& b) { return over(a, 0.17, b); },
         [](const QColor& a, const QColor&) { return a; }},
        {"라이트", false, true, [&](const QColor&, const QColor& b) { return over(primary(false), 0.055, b); }, {}},
        {"다크", false, true, [&](const QColor&, const QColor& b) { return over(primary(true), 0.09, b); }, {}},
        {"라이트", false, false, [&](const QColor&, const QColor& b) { return over(primary(false), 0.032, b); }, {}},
        {"다크", false, false, [&](const QColor&, const QColor& b) { return over(primary(true), 0.055, b); }, {}},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.open(c.theme);
        const bool dark = std::string(c.theme) == "다크";
        const KestCore::Recipe* webp = KestCore::Recipe::find("webp");
        const KestCore::Recipe* other = KestCore::Recipe::find("image-png");
        // Choosing another recipe is how the webp card becomes unselected, as the desk always has
        // some recipe chosen in these cases.
        bench.desk.setRecipe(c.selected ? *webp : *other);
        QApplication::processEvents();
        RecipeCard* card = bench.choices().card("webp");
        ASSERT_TRUE(card) << c.theme;
        // The picture is cut out of the studio's visible surface, so a card scrolled out of view
        // would give the wrong pixels.
        bench.choices().results()->ensureWidgetVisible(card);
        if (c.hovered) enter(card);
        QApplication::processEvents();
        ASSERT_EQ(card->values().selected, c.selected);
        ASSERT_EQ(card->values().hovered, c.hovered);
        const QImage image = picture(*bench.studio, *card);
        const QColor background = dark ? QColor(22, 24, 29) : QColor(Qt::white);
        const QColor accent = accentColor(bench.settings.config().accent);
        // Between the border and the symbol, halfway down.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        // The default tolerance of 4 still tells hover from rest: in the light scheme about 241
        // against 247, in the dark one about 43 against 35 in the red channel.
        EXPECT_TRUE(near(fill, c.fill(accent, background)))
            << c.theme << c.selected << c.hovered << " " << fill.name().toStdString();
        if (c.border) {
            const QColor border = image.pixelColor(0, image.height() / 2);
            // Column 0 is the card's outermost, where a smoothed edge can mix with the background,
            // so 30 is allowed instead of 4.
            EXPECT_TRUE(near(border, c.border(accent, background), 30)) << border.name().toStdString();
        }
        if (c.selected) bench.save(*bench.studio, std::string("studio-") + (dark ? "dark" : "light"));
        bench.save(*card, std::string("card-") + (dark ? "dark" : "light") + (c.selected ? "-selected" : "") +
                              (c.hovered ? "-hovered" : ""));
    }
}

TEST(StudioCards, NamesWrapToTwoLinesAndCardsKeepTheirLeastHeight) {
    Bench bench;
    bench.open();
    // These cards are made by hand with no parent and no callback; the studio in the bench plays
    // no part in their measurements.
    RecipeCard::Values values;
    values.recipe = *KestCore::Recipe::find("webp");
    values.accent = QColor(Qt::blue);
    values.meta = {"WEBP", false};
    RecipeCard shortName(values, {});
    values.recipe.name = "아주 긴 이름을 가진 작업이라서 한 줄에도 두 줄에도 다 들어가지 않는 작업의 이름";
    RecipeCard longName(values, {});
    const int width = 220;
    EXPECT_EQ(shortName.nameLines(150).size(), 1);
    const QStringList lines = longName.nameLines(150);
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the ellipsis: a name that needs more than two lines is cut at the end of the
    // second.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const char* layout : {"목록", "격자"}) {
        values.minHeight = SM::cardMinHeight(layout);
        values.recipe = *KestCore::Recipe::find("webp");
        shortName.apply(values);
        EXPECT_GE(shortName.heightForWidth(width), values.minHeight) << layout;
        // The lines above put the short name back into values for the other card, so the long one
        // is taken again from the card that still holds it.
        values.recipe.name = longName.values().recipe.name;
        longName.apply(values);
        // Heights are whole numbers, so this means at least as tall. Equality is allowed because
        // the least height can decide for both cards.
        EXPECT_GT(longName.heightForWidth(width), shortName.heightForWidth(width) - 1) << layout;
    }
    // Three lines' worth is no taller than two.
    values.recipe.name += values.recipe.name;
    RecipeCard longer(values, {});
    // Both cards carry the least height of the loop's last layout, so the doubled name is the sole
    // difference and must not add a third line.
    EXPECT_EQ(longer.heightForWidth(width), longName.heightForWidth(width));
    // A card that was never shown has no layout to size it, so it gets its size here before the
    // grab.
    longName.resize(width, longName.heightForWidth(width));
    bench.save(longName, "card-two-lines");
}

TEST(StudioCards, AClickChoosesTheRecipeAloneAndHoverFollowsThePointer) {
    Bench bench;
    bench.open();
    // The profile's quality of 33 must appear in the dock and stay unchanged in the desk, which
    // shows that filling the box does not write a value back.
    bench.desk.apply(KestCore::Profile{"0F0E0D0C-0B0A-4908-8706-050403020100", "보관용 사진", "webp", 33, 1600, "1",
                                       std::nullopt});
    QApplication::processEvents();
    ASSERT_TRUE(bench.desk.activeProfile());
    ConversionSection& choices = bench.choices();
    RecipeCard* webp = choices.card("webp");
    RecipeCard* png = choices.card("image-png");
    ASSERT_TRUE(webp && png);
    EXPECT_TRUE(webp->values().selected) << "the profile's recipe shows as chosen";
    EXPECT_EQ(bench.dock().title()->text().toStdString(), "보관용 사진");
    EXPECT_TRUE(bench.dock().detail()->text().startsWith(QStringLiteral("이미지 · ")));
    EXPECT_EQ(bench.dock().qualityBox()->currentText().toStdString(), "품질 33%");
    EXPECT_EQ(bench.desk.quality(), 33) << "showing the value does not rewrite it";

    // The chosen card again: only the profile goes.
    click(webp);
    // A click on the card that is already chosen is not ignored: it drops the profile and keeps
    // the recipe, so the dock's title changes from the profile's name to the recipe's.
    EXPECT_FALSE(bench.desk.activeProfile());
    EXPECT_EQ(bench.desk.recipe().id, "webp");
    EXPECT_EQ(bench.dock().title()->text().toStdString(), "WebP로 압축");
    click(png);
    EXPECT_EQ(bench.desk.recipe().id, "image-png");
    EXPECT_TRUE(png->values().selected);
    EXPECT_FALSE(webp->values().selected);
    EXPECT_TRUE(bench.runs.empty()) << "a card runs nothing";

    // From A to B, B's entry reported first.
    enter(webp);
    enter(png);
    // The late leave belongs to webp while png is already the hovered one. It must not clear the
    // hover; the leave from png further down does.
    leave(webp);
    EXPECT_EQ(bench.studio->hoveredRecipeID, std::optional<std::string>("image-png"));
    EXPECT_TRUE(png->values().hovered);
    EXPECT_FALSE(webp->values().hovered);
    leave(png);
    EXPECT_EQ(bench.studio->hoveredRecipeID, std::nullopt);

    // Another group hides the cards and brings the same ones back.
    bench.choose("pdf-jpg");
    EXPECT_EQ(choices.card("webp"), nullptr);
    ASSERT_TRUE(choices.card("pdf-jpg"));
    bench.choose("webp");
    EXPECT_EQ(choices.card("webp"), webp) << "cards are kept by recipe id";
}

TEST(StudioCards, AnUnavailableRecipeStaysClickableWithAWarning) {
    Bench bench;
    // Set before open(), so the cards are made with this answer from the start.
    bench.available = [](const KestCore::Recipe& recipe) { return recipe.id != "webp"; };
    bench.open();
    RecipeCard* webp = bench.choices().card("webp");
    ASSERT_TRUE(webp);
    EXPECT_FALSE(webp->values().available);
    EXPECT_TRUE(webp->values().meta.isWarning);
    click(webp);
    EXPECT_EQ(bench.desk.recipe().id, "webp");
    EXPECT_EQ(bench.dock().detail()->text().toStdString(), webp->values().meta.text) << "the warning alone";
    EXPECT_FALSE(bench.dock().runButton()->isEnabled());
    // Drawn at 45 % of the accent over the dock: lighter than the enabled fill.
    const QImage run = bench.dock().runButton()->grab().toImage();
    const QColor fill = run.pixelColor(4, run.height() / 2);
    const QColor accent = accentColor(bench.settings.config().accent);
    // The button is disabled, and its fill must be lighter than the accent by more than 20, so
    // that it cannot pass for an enabled one.
    EXPECT_GT(fill.lightness(), accent.lightness() + 20) << fill.name().toStdString();
    bench.save(bench.dock(), "dock-unavailable");
}

TEST(StudioDockView, OptionControlsFollowTheAction) {
    struct Case {
        const char* id;
        bool pages, pixels, quality;
    };
    Bench bench;
    bench.open();
    for (const Case& c : {Case{"pdf-jpg", false, true, true}, Case{"pdf-range", true, false, false},
                          Case{"resize", false, true, false}, Case{"webp", false, false, true},
                          Case{"image-png", false, false, false}}) {
        bench.choose(c.id);
        StudioDock& dock = bench.dock();
        // Asks whether the control is shown within the dock, whatever the state of the window
        // around it.
        EXPECT_EQ(dock.pagesField()->isVisibleTo(&dock), c.pages) << c.id;
        EXPECT_EQ(dock.pixelsBox()->isVisibleTo(&dock), c.pixels) << c.id;
        EXPECT_EQ(dock.qualityBox()->isVisibleTo(&dock), c.quality) << c.id;
        bench.save(dock, std::string("dock-") + c.id);
    }
    bench.choose("pdf-jpg");
    StudioDock& dock = bench.dock();
    EXPECT_EQ(items(*dock.pixelsBox()), (std::vector<std::string>{"640 px", "1024 px", "1600 px", "2048 px", "4096 px"}));
    EXPECT_EQ(dock.pixelsBox()->currentText().toStdString(), "1600 px");
    // The user's choice writes the desk; an odd value set elsewhere shows as its own item.
    dock.pixelsBox()->setCurrentIndex(3);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test sends it
    // itself. Index 3 is the fourth entry, 2048 px.
    Q_EMIT dock.pixelsBox()->activated(3);
    EXPECT_EQ(bench.desk.pixels(), 2048);
    bench.desk.setPixels(700);
    QApplication::processEvents();
    EXPECT_EQ(dock.pixelsBox()->currentText().toStdString(), "700 px");
    // 700 is not among the five fixed sizes, so the box holds six entries while it is the current
    // value.
    EXPECT_EQ(dock.pixelsBox()->count(), 6);
    EXPECT_EQ(bench.desk.pixels(), 700);

    bench.choose("pdf-range");
    EXPECT_EQ(dock.pagesField()->placeholderText().toStdString(), "1-3,5");
    EXPECT_EQ(dock.pagesField()->width(), 72);
    EXPECT_EQ(dock.pagesField()->text().toStdString(), bench.desk.pages());
    dock.pagesField()->clear();
    QTest::keyClicks(dock.pagesField(), "2-4");
    EXPECT_EQ(bench.desk.pages(), "2-4");
}

TEST(StudioDockView, TheRunButtonPicksRunsOrRefuses) {
    Bench bench;
    bench.open();
    bench.choose("webp");
    StudioDock& dock = bench.dock();
    PressableButton* run = dock.runButton();
    EXPECT_EQ(run->accessibleName().toStdString(), "파일 선택…");
    EXPECT_FALSE(dock.cursorButton()->isVisibleTo(&dock));
    // With no files collected the same button opens the picker instead of running anything, which
    // its name has just shown.
    click(run);
    EXPECT_EQ(bench.picks, 1);

    const fs::path a = bench.file("a.png"), b = bench.file("b.jpg"), notes = bench.file("notes.txt");
    bench.desk.collect({a, b});
    QApplication::processEvents();
    ASSERT_EQ(bench.desk.recipe().id, "webp") << "webp takes both";
    EXPECT_EQ(run->accessibleName().toStdString(), "2개 실행");
    EXPECT_TRUE(run->isEnabled());
    ASSERT_TRUE(dock.cursorButton()->isVisibleTo(&dock));
    EXPECT_EQ(dock.cursorButton()->toolTip().toStdString(), "작업을 클릭하거나 방향키로 선택");
    click(dock.cursorButton());
    ASSERT_EQ(bench.cursorMenus.size(), 1u);
    EXPECT_EQ(bench.cursorMenus[0], (std::vector<fs::path>{a, b}));
    bench.save(dock, "dock-two-files");

    // The destination chooser: cancel keeps things, a folder is named and used.
    QToolButton* destination = dock.destinationButton();
    EXPECT_EQ(destination->text().toStdString(), "원본 폴더");
    const auto actions = destination->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text().toStdString(), "원본 폴더에 저장");
    EXPECT_EQ(actions[1]->text().toStdString(), "다른 폴더 선택…");
    // The chooser has no answer yet, so this is a cancel: it was asked once and the desk still has
    // no destination.
    actions[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(bench.chooser->asked, 1);
    EXPECT_FALSE(bench.desk.destination());
    const fs::path out = bench.folder / "결과 폴더";
    fs::create_directories(out);
    bench.chooser->answer = out;
    actions[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(bench.desk.destination(), std::optional<fs::path>(out));
    EXPECT_EQ(destination->text().toStdString(), "결과 폴더");
    bench.chooser->answer.reset();
    actions[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(bench.desk.destination(), std::optional<fs::path>(out)) << "a cancel changes nothing";

    // Sent without moving the box's current index: the desk takes the value from the index in the
    // signal. Entry 1 is the 75 that both runs must show.
    Q_EMIT dock.qualityBox()->activated(1);
    click(run);
    // Two files collected under one recipe become two runs, each with its own record. They arrive
    // while events are pumped, so the count is read under the lock.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        std::lock_guard hold(bench.lock);
        return bench.runs.size() == 2;
    }));
    EXPECT_TRUE(bench.desk.files().empty());
    for (const RunSeen& r : bench.runs) {
        EXPECT_EQ(r.options.quality, 75);
        EXPECT_EQ(r.options.destination, std::optional<fs::path>(out));
    }
    EXPECT_EQ(run->accessibleName().toStdString(), "파일 선택…");

    actions[0]->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(bench.desk.destination());
    EXPECT_EQ(destination->text().toStdString(), "원본 폴더");

    // One foreign file of three: counted, refused, nothing runs.
    bench.desk.collect({a, b});
    bench.desk.setRecipe(*KestCore::Recipe::find("webp"));
    bench.desk.collect({notes});
    // Chosen once more after the text file was added, so that the check is about webp with a
    // foreign file, whatever recipe the collecting has left.
    bench.choose("webp");
    ASSERT_EQ(bench.desk.files().size(), 3u);
    EXPECT_EQ(run->accessibleName().toStdString(), "3개 실행");
    EXPECT_FALSE(run->isEnabled());
    // A disabled button takes no click. The three files stay collected and the count of runs
    // remains at the two made earlier.
    click(run);
    EXPECT_EQ(bench.desk.files().size(), 3u);
    EXPECT_EQ(bench.runs.size(), 2u);
    bench.save(dock, "dock-refused");
}
