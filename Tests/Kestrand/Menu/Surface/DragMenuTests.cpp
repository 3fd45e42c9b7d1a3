// test-label: dragmenu
// The paged preview menu as a widget: what one drawing pass draws (texts with their colours,
// fills, glass pieces, recorded by a paint device of the test's own) and offscreen renders in
// build/test-artefacts/dragmenu/, and the Qt events that turn pages, hover and choose.
#include "KestCore/Desk/MenuEntry.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/MenuKit/Model/MenuColor.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Surface/DragMenu.hpp"
#include "Support/TestSupport.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::DragMenu;

// Given both to the widget and to the direct DragMenu::draw calls, so an expected accent colour
// holds for either way of drawing.
const MenuColor accent = MenuColor::bytes(119, 100, 232);

// Looks the id up among the known recipes. An unknown id still gives a usable action, with the id
// standing in as the name, so the sample entries do not depend on which recipes exist.
DropAction actionOf(const std::string& id) {
    if (const Recipe* recipe = Recipe::find(id)) return DropAction{*recipe, std::nullopt};
    return DropAction{Recipe{id, id, "이미지"}, std::nullopt};
}

// Eight sample entries: six actions with plain details, one with a quality line, one plain entry.
std::vector<MenuEntry> sampleEntries() {
    // The order matters, since the tests count on the positions. With six entries a page, indices
    // 0 to 5 fill the first page, and PNG (6) and "더 찾기" (7) are left for the second.
    return {
        {"JPG", "사진", actionOf("jpg")},           {"WebP", "작게", actionOf("webp")},
        {"크기", "긴 변", actionOf("resize")},      {"PDF", "합치기", actionOf("pdf-merge")},
        {"흑백", "회색", actionOf("gray")},         {"OCR", "문자", actionOf("ocr")},
        {"PNG", "품질 90%", actionOf("png")},       {"더 찾기", "모든 동작", std::nullopt},
    };
}

// What a pass drew: each text with its pen colour, and the number of fills.
struct Drawn {
    struct Text {
        QString text;
        QColor colour;
    };
    std::vector<Text> texts;
    int fills = 0;

    // Matches the whole string and returns the colour of its first drawing, or nullopt if the text
    // was not drawn. A label that was cut no longer matches. Comparing the optional itself with a
    // colour fails cleanly on a missing text; dereferencing needs a check with drew() first.
    std::optional<QColor> colourOf(const QString& text) const {
        for (const Text& t : texts)
            if (t.text == text) return t.colour;
        return std::nullopt;
    }
    bool drew(const QString& text) const { return colourOf(text).has_value(); }
};

// A paint device that keeps what a pass draws.
class Recorder final : public QPaintDevice {
public:
    Drawn drawn;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    // A square of 420 units, the size Menu gives its view, at 96 dpi: 420 / 96 * 25.4 is about 111
    // mm. Qt divides the scaled ratio by the same factor, so it also reads as 1 and positions are
    // not scaled.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: case PdmHeight: return 420;
        case PdmWidthMM: case PdmHeightMM: return 111;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 1 << 24;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        // Claiming every feature keeps QPainter from emulating the ones an engine lacks, so the
        // calls arrive here as they were made.
        explicit Engine(Recorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // The state's pen is only meaningful when its dirty flag is set, so it is kept for the
        // texts that follow until the next change.
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyPen) pen_ = state.pen();
        }
        // Pictures are dropped, so whatever is drawn as a pixmap or image never enters the fill
        // count.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        // Stores the text as it reaches the engine, after any shortening, with the pen in force at
        // that moment.
        void drawTextItem(const QPointF&, const QTextItem& item) override { owner_.drawn.texts.push_back({item.text(), pen_.color()}); }
        // A path counts once if a brush is set, whether or not it is also stroked; a pure outline
        // does not count. QPaintEngine's own rectangle and ellipse calls end up as paths or
        // polygons, so these two overrides count them too.
        void drawPath(const QPainterPath&) override {
            if (painter()->brush().style() != Qt::NoBrush) ++owner_.drawn.fills;
        }
        // A polyline has no inside, so a brush that happens to be set does not make it a fill.
        void drawPolygon(const QPointF*, int, PolygonDrawMode mode) override {
            if (mode != PolylineMode && painter()->brush().style() != Qt::NoBrush) ++owner_.drawn.fills;
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        Recorder& owner_;
        QPen pen_;
    };
    // Mutable because paintEngine() is const but must hand out a pointer that can be written
    // through. The engine keeps a reference to this recorder and writes into its drawn member.
    mutable Engine engine_{*this};
};

// One menu widget with its callbacks recorded. Tests reach it in two ways: pass() and render()
// draw its current state, while release(), move() and wheel() send Qt events straight to it,
// without a window being shown. Positions are taken from the state's own geometry, so the tests
// hold no pixel coordinates for regions.
struct Menu {
    // What each choice reported, in order: the entry's index counted over all pages, or nullopt
    // for a release on the hub.
    std::vector<std::optional<int>> chosen;
    int searches = 0;
    DragMenu view;

    // The capacity is the number of entries on a page: eight entries at six make two pages. Files
    // may be moved, but entries may not, because its size is read in the same argument list and
    // the order in which arguments are evaluated is not fixed.
    explicit Menu(CursorLayout layout = CursorLayout::radial, int capacity = 6, std::vector<MenuEntry> entries = sampleEntries(),
                  DragMenu::Files files = {"/tmp/a.png"})
        : view(CursorPages(layout, int(entries.size()), capacity), entries, std::move(files), accent,
               DragMenu::State::Mode::preview, [this](std::optional<int> i, const DragMenu::Files&) { chosen.push_back(i); },
               [this](const DragMenu::Files&) { ++searches; }) {
        // Fixes a light look to start from; render() overwrites it with its own argument.
        view.dark = false;
        view.resize(420, 420);
    }

    // Draws the view's current state without going through its paint event, so dark and glass come
    // from the arguments and not from the widget. If pieces is given, it is overwritten with the
    // backgrounds handed back for a glass host.
    Drawn pass(bool dark, bool glass, std::vector<Kestrand::MenuGlass::MenuGlassPiece>* pieces = nullptr) {
        // The inner block ends the painter before the record is read and before the recorder goes
        // away.
        Recorder recorder;
        {
            QPainter painter(&recorder);
            const auto handed = DragMenu::draw(painter, view.state(), view.entries(), accent, dark, glass);
            if (pieces) *pieces = handed;
        }
        return recorder.drawn;
    }
    // Paints the real widget at double density, so a view point p is found at pixel p * 2. Only
    // the widget's own drawing is rendered, not a window background, so the backdrop filled in
    // here stays visible wherever nothing is painted. The view keeps the dark value afterwards.
    QImage render(bool dark, const std::string& name) {
        view.dark = dark;
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(dark ? QColor(40, 40, 46) : QColor(226, 228, 232));
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(QString::fromStdString(KestTest::artefact("dragmenu", name).string()));
        return image;
    }
    // Model coordinates have their origin at the hub's centre, so at({0, 0}) is the middle of the
    // menu. The result is rounded to whole view pixels, as the events here take a QPoint.
    QPoint at(Point model) const {
        const Point p = view.state().toView(model);
        return {int(std::lround(p.x)), int(std::lround(p.y))};
    }
    // The distance is in model units from the bar's left edge, at half its height. In the radial
    // tests 100 lands on the search button and width - 5 on "다음 ›".
    QPoint barPoint(double fromLeft) const {
        const Rect bar = view.state().pages().bar();
        return at({bar.minX() + fromLeft, bar.midY()});
    }
    // No press comes first: the menu acts on the release alone. The left button is named as the
    // cause but no longer as held, as in a real release.
    void release(QPoint p) {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(p), QPointF(view.mapToGlobal(p)), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void move(QPoint p) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(view.mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    // An angle of 120 is one notch in Qt's eighths of a degree; a negative one goes to the next
    // page. The timestamp is set by hand, so the menu's waiting time between turns is tested
    // without sleeping.
    void wheel(int angle, ulong milliseconds, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWheelEvent event(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          phase, false);
        event.setTimestamp(milliseconds);
        QApplication::sendEvent(&view, &event);
    }
};

QColor qcolor(const MenuColor& c) { return Kestrand::MenuDrawing::toQColor(c); }

TEST(DragMenu, ThePageBarHubAndEntriesDrawTheirTexts) {
    Menu menu;
    Drawn first = menu.pass(false, false);
    EXPECT_TRUE(first.drew("1 / 2"));
    EXPECT_TRUE(first.drew("전체 검색"));
    EXPECT_TRUE(first.drew("1 PNG"));
    EXPECT_TRUE(first.drew("미리보기"));
    ASSERT_TRUE(first.drew("‹ 이전"));
    EXPECT_EQ(*first.colourOf("‹ 이전"), qcolor(systemInks(false).disabledText)) << "nothing before the first page";
    EXPECT_EQ(*first.colourOf("다음 ›"), qcolor(systemInks(false).label));
    // Six regions, the bar and the hub are filled.
    EXPECT_EQ(first.fills, 8);
    // Details show for the quality line, plain entries and the hot entry only.
    EXPECT_FALSE(first.drew("사진"));
    // Puts the pointer on an entry first, so the next move has to leave a region for the bar.
    menu.move(menu.at(menu.view.state().regions()[0].label));
    menu.move(menu.barPoint(menu.view.state().pages().bar().width() - 5));
    EXPECT_EQ(menu.view.state().hoverDirection(), 1);
    Drawn hovered = menu.pass(false, false);
    EXPECT_EQ(*hovered.colourOf("다음 ›"), qcolor(accent));
    menu.move(menu.at(menu.view.state().regions()[0].label));
    Drawn hot = menu.pass(false, false);
    EXPECT_EQ(hot.colourOf("사진"), QColor::fromRgbF(1, 1, 1, 0.9f)) << "the hot entry's detail";
    EXPECT_EQ(hot.colourOf("JPG"), QColor(Qt::white));

    // Clicking "다음 ›" turns the page, so the pass below draws the second one, this time in dark
    // colours.
    menu.release(menu.barPoint(menu.view.state().pages().bar().width() - 5));
    Drawn second = menu.pass(true, false);
    EXPECT_TRUE(second.drew("2 / 2"));
    EXPECT_TRUE(second.drew("품질 90%")) << "a quality line shows without hover";
    EXPECT_TRUE(second.drew("모든 동작")) << "a plain entry's detail shows";
    EXPECT_EQ(*second.colourOf("다음 ›"), qcolor(systemInks(true).disabledText));
    // Eight entries less the six on the first page leave two regions; the bar and the hub make
    // four.
    EXPECT_EQ(second.fills, 4);

    // One page: no bar.
    const std::vector<MenuEntry> all = sampleEntries();
    std::vector<MenuEntry> few(all.begin(), all.begin() + 4);
    Menu single(CursorLayout::radial, 6, few, {"/a.png", "/b.jpg"});
    Drawn one = single.pass(false, false);
    EXPECT_FALSE(one.drew("전체 검색"));
    EXPECT_FALSE(one.drew("1 / 1"));
    EXPECT_TRUE(one.drew("2개 파일"));
    // Four regions and the hub, with no fill for a bar.
    EXPECT_EQ(one.fills, 5);
}

TEST(DragMenu, ALabelWiderThanItsRoomIsCutAtTheTail) {
    std::vector<MenuEntry> entries = sampleEntries();
    entries[0].label = "아주아주아주 긴 이름의 변환 프리셋 하나";
    Menu menu(CursorLayout::radial, 6, entries);
    const Drawn pass = menu.pass(false, false);
    // Where the cut falls depends on the font, so only the start of the label and the closing
    // ellipsis are checked.
    const auto cut = std::find_if(pass.texts.begin(), pass.texts.end(),
                                  [](const Drawn::Text& t) { return t.text.startsWith("아주") && t.text.endsWith(QChar(0x2026)); });
    EXPECT_NE(cut, pass.texts.end());
    EXPECT_TRUE(pass.drew("JPG") || pass.drew("WebP")) << "the others stay whole";
}

TEST(DragMenu, LayoutsDecideTheDetailLine) {
    struct Case {
        CursorLayout layout;
        bool qualityShown;
    };
    std::vector<MenuEntry> entries = sampleEntries();
    // Indices 6 and 7 move to the front, so PNG and "더 찾기" become regions 0 and 1 of a first page
    // of four.
    std::rotate(entries.begin(), entries.begin() + 6, entries.end()); // the quality entry first
    // The cross layout shows no detail line, not even for the hot entry. The others show the
    // quality line of region 0 without hover and the plain entry's detail in region 1.
    for (const Case& c : {Case{CursorLayout::cross, false}, Case{CursorLayout::wings, true}, Case{CursorLayout::stack, true},
                          Case{CursorLayout::fan, true}, Case{CursorLayout::grid, true}}) {
        SCOPED_TRACE(std::string(rawValue(c.layout)));
        Menu menu(c.layout, 4, entries);
        menu.move(menu.at(menu.view.state().regions()[1].label));
        // Stops here if the label's point does not hit its region in this layout, as the detail
        // checks below would then mean nothing.
        ASSERT_EQ(menu.view.state().hot(), 1);
        const Drawn pass = menu.pass(false, false);
        EXPECT_EQ(pass.drew("품질 90%"), c.qualityShown);
        EXPECT_EQ(pass.drew("모든 동작"), c.qualityShown) << "a hot plain entry";
        EXPECT_TRUE(pass.drew("PNG"));
        menu.render(false, "layout-" + std::string(rawValue(c.layout)) + ".png");
    }
}

TEST(DragMenu, WithGlassTheBackgroundsAreHandedOverAsPieces) {
    std::vector<MenuEntry> entries = sampleEntries();
    const std::vector<MenuEntry> more = sampleEntries();
    entries.insert(entries.end(), more.begin(), more.begin() + 2); // ten: pages of 5 and 5
    Menu menu(CursorLayout::radial, 5, entries);
    ASSERT_EQ(menu.view.state().pageCount(), 2);
    menu.move(menu.at(menu.view.state().regions()[2].label));
    std::vector<Kestrand::MenuGlass::MenuGlassPiece> pieces;
    const Drawn glass = menu.pass(true, true, &pieces);
    // Five regions, then the bar at index 5 and the hub at index 6. The checks below rely on this
    // order: the first five have the lighter scrim, the last two the heavier one.
    ASSERT_EQ(pieces.size(), 7u);
    EXPECT_EQ(glass.fills, 0) << "no background filled directly";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pieces[i].style);
        EXPECT_TRUE(pieces[i].style->dark);
        EXPECT_DOUBLE_EQ(pieces[i].style->unit, menu.view.state().scale());
        EXPECT_DOUBLE_EQ(pieces[i].style->scrim, i < 5 ? 0.32 : 0.5);
        EXPECT_DOUBLE_EQ(pieces[i].style->emphasis, i == 2 ? 1 : 0) << "only the hot region glows";
    }
    EXPECT_DOUBLE_EQ(pieces[2].style->colour, 0.9);
    // The hub piece is the hub's disc in view coordinates.
    const double r = menu.view.state().centerRadius() * menu.view.state().scale();
    const Point centre = menu.view.state().toView({0, 0});
    EXPECT_NEAR(pieces[6].path.boundingRect().width(), 2 * r, 0.5);
    EXPECT_NEAR(pieces[6].path.boundingRect().center().x(), centre.x, 0.5);
    // Glass text colours.
    EXPECT_EQ(glass.colourOf("전체 검색"), QColor(242, 243, 246));
    EXPECT_EQ(glass.colourOf("‹ 이전"), QColor::fromRgbF(1, 1, 1, 0.3f));

    // The widget hands the pieces to the host it was given and fills nothing.
    std::vector<Kestrand::MenuGlass::MenuGlassPiece> presented;
    menu.view.presentGlass = [&](const std::vector<Kestrand::MenuGlass::MenuGlassPiece>& given) { presented = given; };
    const QImage image = menu.render(true, "glass-dark.png");
    EXPECT_EQ(presented.size(), 7u);
    // Four units inside the hub's rim, clear of its texts. With the background handed over, the
    // backdrop from render() must show through here.
    const QPoint hub = menu.at({0, menu.view.state().centerRadius() - 4});
    EXPECT_EQ(image.pixelColor(hub * 2), QColor(40, 40, 46)) << "the hub is not painted";
}

TEST(DragMenu, EventsTurnPagesHoverAndChoose) {
    Menu menu;
    EXPECT_EQ(menu.view.accessibleName(), "Radial · 1/2 · JPG, WebP, 크기, PDF, 흑백, OCR");
    const QImage light = menu.render(false, "page1-light.png");
    // The plate shows inside the hub, the accent on no region while nothing is hot.
    EXPECT_EQ(light.pixelColor(menu.at({0, menu.view.state().centerRadius() - 4}) * 2).name(), QColor::fromRgbF(0.97f, 0.98f, 0.99f).name());
    menu.render(true, "page1-dark.png");

    // A hover that changes nothing asks for no repaint.
    const QPoint entry = menu.at(menu.view.state().regions()[3].label);
    menu.move(entry);
    // Counted after the entry has become hot. Repeating the move, and then shifting by one pixel
    // within the same region, must leave this number as it is.
    const int asked = menu.view.updatesAsked();
    menu.move(entry);
    menu.move(entry + QPoint(1, 0));
    EXPECT_EQ(menu.view.updatesAsked(), asked);
    menu.render(false, "page1-hot-light.png");

    menu.release(entry);
    menu.release(menu.at({0, 0}));
    // Both releases are recorded in order: the fourth region gives index 3, the hub nullopt.
    EXPECT_EQ(menu.chosen, (std::vector<std::optional<int>>{3, std::nullopt}));
    menu.release(menu.barPoint(100));
    EXPECT_EQ(menu.searches, 1);

    // The wheel: one notch turns, a second within 0.3 s and a momentum event do not.
    menu.wheel(-120, 10'000);
    // The state counts pages from 0, the accessible name from 1.
    EXPECT_EQ(menu.view.state().pages().page, 1);
    EXPECT_EQ(menu.view.accessibleName(), "Radial · 2/2 · PNG, 더 찾기");
    // Only 250 ms after the last turn, so it is ignored.
    menu.wheel(120, 10'250);
    EXPECT_EQ(menu.view.state().pages().page, 1);
    menu.wheel(120, 11'000, Qt::ScrollMomentum);
    EXPECT_EQ(menu.view.state().pages().page, 1);
    menu.render(false, "page2-light.png");
    // Same time as the momentum event, a full second after the turn. It works, so the ignored
    // events did not start the wait again.
    menu.wheel(120, 11'000);
    EXPECT_EQ(menu.view.state().pages().page, 0);
    // "다음 ›" by a click.
    menu.release(menu.barPoint(menu.view.state().pages().bar().width() - 5));
    EXPECT_EQ(menu.view.state().regions().size(), 2u);
    // Region 1 of the second page is entry 6 + 1 = 7: choices are reported by index over all
    // pages.
    menu.release(menu.at(menu.view.state().regions()[1].label));
    EXPECT_EQ(menu.chosen.back(), 7);
}

TEST(DragMenu, ScreenReadersGetAGroupOfButtons) {
    Menu menu;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&menu.view);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Radial · 1/2 · JPG, WebP, 크기, PDF, 흑백, OCR");
    // Six entries followed by the bar's three buttons: previous at 6, search at 7 and next at 8.
    ASSERT_EQ(group->childCount(), 9);
    struct Expect {
        int index;
        QString name;
        bool enabled;
    };
    // An entry is read out by its recipe's name, not by the short label drawn in the menu. The
    // fallback "jpg" matches the name actionOf gives an unknown id.
    for (const Expect& e : {Expect{0, Recipe::find("jpg") ? QString::fromStdString(Recipe::find("jpg")->name) : "jpg", true},
                            Expect{6, "이전 페이지", false}, Expect{7, "전체 검색", true}, Expect{8, "다음 페이지", true}}) {
        SCOPED_TRACE(e.name.toStdString());
        QAccessibleInterface* button = group->child(e.index);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), e.name);
        EXPECT_EQ(bool(button->state().disabled), !e.enabled);
        EXPECT_EQ(button->actionInterface()->actionNames().isEmpty(), !e.enabled) << "a disabled button presses nothing";
        EXPECT_EQ(group->indexOfChild(button), e.index);
    }
    // Pressing the disabled button anyway must leave the page alone.
    group->child(6)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(menu.view.state().pages().page, 0);
    group->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(menu.chosen, (std::vector<std::optional<int>>{3}));
    group->child(8)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(menu.view.state().pages().page, 1);
    // Turning the page changes the children, so they are fetched from the group again below.
    ASSERT_EQ(group->childCount(), 5) << "the second page's two entries and the bar";
    EXPECT_EQ(group->text(QAccessible::Name), "Radial · 2/2 · PNG, 더 찾기");
    EXPECT_EQ(group->child(1)->text(QAccessible::Name), "더 찾기");
    // The child's index counts within the page, the reported choice over all entries: child 1 here
    // is entry 7.
    group->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(menu.chosen.back(), 7);
}

// Labels come from preset names: a line break in one cannot forge a line of the trace.
TEST(DragMenu, HoverTracesAreOneLineEachWhateverTheLabel) {
    KestTest::TempFolder runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv. An
    // unset variable is remembered as nullopt, so it can be unset again at the end.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // Switched on only after the variable points at the temporary folder, and before the menu that
    // is to be traced exists.
    InteractionLog::switchOn(true);
    std::vector<MenuEntry> entries = sampleEntries();
    entries[1].label = "WebP\n123 forged";
    {
        Menu menu(CursorLayout::radial, 6, entries);
        menu.move(menu.at(menu.view.state().regions()[1].label));
        menu.move(menu.at({0, 0}));
    }
    // Asked for while the variable still names the temporary folder; the old value is restored
    // only after this.
    const std::filesystem::path file = InteractionLog::file();
    InteractionLog::switchOn(false);
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    const std::string log = KestTest::readText(file);
    // The break must appear as a backslash and an n within the line. The last check looks for the
    // real line break, which would start a line of its own.
    EXPECT_NE(log.find(" target WebP\\n123 forged\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" target center\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n123 forged"), std::string::npos) << log;
}

TEST(MenuEntry, SymbolsTintsAndNamesFollowTheAction) {
    const MenuColor blue = MenuColor::bytes(0, 0, 255);
    struct Case {
        std::optional<DropAction> action;
        // Null means the entry must show the same symbol as QuickMenu gives for its action.
        const char* symbol;
        MenuColor light, dark;
    };
    // Built by hand, so its name and third field are fixed here and do not come from a lookup or
    // from actionOf's fallback.
    Recipe zip{"zip-custom", "압축하기", "압축"};
    const Case cases[] = {
        {std::nullopt, "magnifyingglass", blue, blue.blended(0.35, menuWhite)},
        {actionOf("image-tiff"), "square.stack.3d.up.fill", MenuColor::bytes(22, 163, 74), MenuColor::bytes(74, 222, 128)},
        {actionOf("webp"), nullptr, MenuColor::bytes(79, 70, 229), MenuColor::bytes(165, 180, 252)},
        {actionOf("video-muted"), nullptr, MenuColor::bytes(220, 38, 38), MenuColor::bytes(248, 113, 113)},
        {DropAction{zip, std::nullopt}, nullptr, MenuColor::bytes(124, 58, 237), MenuColor::bytes(196, 181, 253)},
        {actionOf("gray"), nullptr, blue, blue.blended(0.35, menuWhite)},
    };
    // The accent passed in is blue, which tells apart the tints that come from it, for no action
    // and for "gray", from those with colours of their own.
    for (const Case& c : cases) {
        MenuEntry entry{"Label", "", c.action};
        SCOPED_TRACE(entry.action ? entry.action->recipe.id : "plain");
        // The only row without an action names its symbol, so the dereference in the else branch
        // always has an action.
        if (c.symbol) EXPECT_EQ(entry.symbol(), c.symbol);
        else EXPECT_EQ(entry.symbol(), QuickMenu::symbol(*entry.action));
        EXPECT_EQ(entry.iconTint(false, blue), c.light);
        EXPECT_EQ(entry.iconTint(true, blue), c.dark);
    }
    // The spoken name goes from the most specific to the least: the profile's name once it has
    // one, else the recipe's name, and the label only when there is no action.
    MenuEntry preset{"라벨", "", actionOf("webp")};
    EXPECT_EQ(preset.accessName(), preset.action->recipe.name);
    preset.action->profile = Profile{};
    preset.action->profile->name = "내 프리셋";
    EXPECT_EQ(preset.accessName(), "내 프리셋");
    EXPECT_EQ((MenuEntry{"라벨", "", std::nullopt}).accessName(), "라벨");
}

} // namespace
