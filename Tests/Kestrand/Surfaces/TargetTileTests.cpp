// test-label: tiles
// The drop tile as a widget: drag events sent in process, its paint and what it tells screen
// readers. Pictures go to build/test-artefacts/tiles/.
#include "Kestrand/Surfaces/TargetTile.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

// A tile of 80 × 50 in a window of its own, with what it tells recorded.
struct Rig {
    TargetTile tile;
    std::vector<bool> targeting;
    std::vector<TargetTile::Files> executed;
    int dwelt = 0;
    int clicks = 0;

    // The callbacks hold this Rig's address, which stays valid because the widget member makes a
    // Rig impossible to copy. A dwell is set only on request, since a tile that has one refuses
    // drops. At 80 × 50 the centre is (40, 25), the point most hovers here aim at.
    explicit Rig(bool hexagon = true, bool withDwell = false, double dwellDelay = 0.55) {
        TargetTile::Values values;
        values.title = QStringLiteral("변환");
        values.hexagon = hexagon;
        values.color = QColor(13, 148, 136);
        values.execute = [this](const TargetTile::Files& files) { executed.push_back(files); };
        values.targeting = [this](bool on) { targeting.push_back(on); };
        if (withDwell) values.dwell = [this] { ++dwelt; };
        values.dwellDelay = dwellDelay;
        tile.apply(values);
        tile.resize(80, 50);
        tile.show();
    }
};

// Writes the list by hand in the form the format wants: percent-encoded, with CRLF after each
// address. An empty list still sets the format, with no bytes in it, so a tile can be offered a
// list that names nothing. The caller owns the result.
QMimeData* uriList(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    QByteArray list;
    for (const QUrl& url : urls) list += url.toEncoded() + "\r\n";
    data->setData("text/uri-list", list);
    return data;
}

// Sends one step of a drag and says whether the tile took it.
struct Drag {
    // Held by reference, so the tile must outlive the calls made here. The events take a bare
    // pointer to the data, which is why the Drag owns it for the whole gesture.
    TargetTile& tile;
    std::unique_ptr<QMimeData> data;
    bool enter(QPointF at) {
        QDragEnterEvent event(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        // Starts the event as refused, so a true answer can only come from its handling. move and
        // drop do the same.
        event.ignore();
        QCoreApplication::sendEvent(&tile, &event);
        return event.isAccepted();
    }
    // Stricter than enter: the answer must also carry the copy action, the feedback a source shows
    // while the drag hovers.
    bool move(QPointF at) {
        QDragMoveEvent event(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        event.ignore();
        QCoreApplication::sendEvent(&tile, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    bool drop(QPointF at) {
        QDropEvent event(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        event.ignore();
        QCoreApplication::sendEvent(&tile, &event);
        return event.isAccepted();
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&tile, &event);
    }
};

// Picture coordinates are twice the tile's: (80, 30) here is (40, 15) on the tile. The fill has to
// come first because a new QImage holds arbitrary bytes; after it, whatever the tile leaves
// unpainted reads as alpha 0.
QImage picture(TargetTile& tile, const std::string& name) {
    QImage image(tile.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    tile.render(&image);
    image.save(QString::fromStdString(KestTest::artefact("tiles", name).string()));
    return image;
}

// The space and the Korean letters must survive percent-encoding and decoding on the way to the
// callback. The tests only compare the path.
const QUrl png = QUrl::fromLocalFile("/tmp/사진 1.png");

} // namespace

TEST(TargetTile, HexagonLightsInsideItsOutlineAndTakesOneDrop) {
    Rig rig;
    Drag drag{rig.tile, std::unique_ptr<QMimeData>(uriList({png}))};
    const QImage plain = picture(rig.tile, "hexagon-plain.png");

    ASSERT_TRUE(drag.enter({40, 25}));
    EXPECT_TRUE(drag.move({40, 25}));
    EXPECT_TRUE(rig.tile.over());
    const QImage tinted = picture(rig.tile, "hexagon-tinted.png");
    EXPECT_FALSE(drag.move({3, 3})) << "the cut corner is outside";
    EXPECT_FALSE(rig.tile.over());
    EXPECT_TRUE(drag.move({40, 40}));
    EXPECT_TRUE(drag.drop({40, 40}));
    ASSERT_EQ(rig.executed.size(), 1u);
    EXPECT_EQ(rig.executed[0], (TargetTile::Files{"/tmp/사진 1.png"}));
    // Crossing into the cut corner ends one hover and coming back starts another: true at the
    // enter, false at (3, 3), true at (40, 40) and false at the drop.
    EXPECT_EQ(rig.targeting, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(rig.tile.over());

    // Tint inside the outline while over, the dark body otherwise; the cut corner stays clear.
    struct Probe {
        const QImage& image;
        QPoint at;
        QColor colour;
        const char* what;
    };
    // The probe at (4, 4) is (2, 2) on the tile. The plain body's fractions come to about (36, 38,
    // 48) of 255, so with a slack of 4 its green cannot pass for the tint's 148.
    const Probe probes[] = {
        {tinted, {80, 30}, QColor(13, 148, 136), "tinted body, below the title"},
        {plain, {80, 30}, QColor::fromRgbF(0.14, 0.15, 0.19), "plain body"},
        {tinted, {4, 4}, QColor(0, 0, 0, 0), "cut corner"},
    };
    for (const Probe& p : probes) {
        const QColor got = p.image.pixelColor(p.at);
        EXPECT_NEAR(got.red(), p.colour.red(), 4) << p.what;
        EXPECT_NEAR(got.green(), p.colour.green(), 4) << p.what;
        EXPECT_NEAR(got.blue(), p.colour.blue(), 4) << p.what;
        EXPECT_NEAR(got.alpha(), p.colour.alpha(), 6) << p.what;
    }
}

TEST(TargetTile, OnlyLocalFilesCount) {
    struct Case {
        QList<QUrl> urls;
        bool entered;
        TargetTile::Files files;
    };
    // A web address alone is refused. Beside a local file it is left out and the drag still
    // counts, so `execute` gets one path, not two. An empty list is refused like the web address.
    const Case cases[] = {
        {{QUrl("https://example.org/a.png")}, false, {}},
        {{QUrl("https://example.org/a.png"), png}, true, {"/tmp/사진 1.png"}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        Drag drag{rig.tile, std::unique_ptr<QMimeData>(uriList(c.urls))};
        EXPECT_EQ(drag.enter({40, 25}), c.entered) << c.urls.size();
        EXPECT_EQ(TargetTile::localFiles(drag.data.get()), c.files);
        // Sent even when the enter was refused, to show that such a drop runs nothing.
        drag.drop({40, 25});
        EXPECT_EQ(rig.executed.size(), c.entered ? 1u : 0u);
    }
    Rig rig;
    // The text looks like a path but comes without a uri-list, and that format decides. The Drag
    // below takes ownership of the pointer.
    auto* text = new QMimeData;
    text->setText("/tmp/a.png");
    Drag drag{rig.tile, std::unique_ptr<QMimeData>(text)};
    EXPECT_FALSE(drag.enter({40, 25})) << "plain text is not a file";
}

TEST(TargetTile, DwellTileFiresWhileRestingAndRefusesTheDrop) {
    Rig rig(true, true, 0.05);
    Drag drag{rig.tile, std::unique_ptr<QMimeData>(uriList({png}))};
    ASSERT_TRUE(drag.enter({40, 25}));
    EXPECT_TRUE(drag.move({40, 25})) << "copy feedback, though the drop is refused";
    // No further move is sent, so the dwell has to fire from time passing alone; the delay of 0.05
    // given to the Rig keeps the wait short.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.dwelt == 1; }));
    EXPECT_FALSE(drag.drop({40, 25}));
    EXPECT_TRUE(rig.executed.empty());
    // The refused drop still ends the hover, so the false arrives although nothing was executed.
    EXPECT_EQ(rig.targeting, (std::vector<bool>{true, false}));
}

TEST(TargetTile, HidingOrMovingDuringAHoverEndsIt) {
    for (const char* how : {"hide", "reparent", "leave"}) {
        Rig rig(false, true);
        Drag drag{rig.tile, std::unique_ptr<QMimeData>(uriList({png}))};
        ASSERT_TRUE(drag.enter({40, 25}));
        // Declared after the Rig and so destroyed before it. A parent deletes its children, and
        // the tile is a member of the Rig, not a heap object: it has to be taken out of `other`
        // before the end of the loop body.
        QWidget other;
        if (std::string(how) == "hide") rig.tile.hide();
        else if (std::string(how) == "reparent") rig.tile.setParent(&other);
        else drag.leave();
        EXPECT_EQ(rig.targeting, (std::vector<bool>{true, false})) << how;
        // A second reason to end the hover, coming after it is over, must not report another
        // false. In the "hide" case the tile is hidden already.
        if (std::string(how) != "hide") rig.tile.hide();
        EXPECT_EQ(rig.targeting, (std::vector<bool>{true, false})) << how << ": told once";
        rig.tile.setParent(nullptr);
    }
    // Destroyed while hovered: told too.
    std::vector<bool> told;
    {
        // On the heap in a block of its own, so the closing brace destroys it in the middle of a
        // hover. `told` lives outside the block because the callback still writes to it during
        // that destruction.
        auto tile = std::make_unique<TargetTile>();
        TargetTile::Values values;
        values.targeting = [&](bool on) { told.push_back(on); };
        tile->apply(values);
        tile->resize(80, 50);
        Drag drag{*tile, std::unique_ptr<QMimeData>(uriList({png}))};
        ASSERT_TRUE(drag.enter({40, 25}));
    }
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(TargetTile, ScreenReadersSeeAButtonNamedByItsTooltip) {
    struct Case {
        QString title, detail;
        bool withClick;
        QString name;
    };
    // Without a detail the title serves as tooltip and accessible name; with one, the detail
    // replaces it in both.
    const Case cases[] = {
        {QStringLiteral("PDF"), QString(), false, QStringLiteral("PDF")},
        {QStringLiteral("PDF"), QStringLiteral("PDF로 합치기"), true, QStringLiteral("PDF로 합치기")},
    };
    for (const Case& c : cases) {
        TargetTile tile;
        int clicks = 0;
        TargetTile::Values values;
        values.title = c.title;
        values.detail = c.detail;
        if (c.withClick) values.clicked = [&] { ++clicks; };
        tile.apply(values);
        EXPECT_EQ(tile.toolTip(), c.name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tile);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), c.withClick)
            << c.detail.toStdString();
        // Called in both cases: without a click handler the press must do nothing, not call an
        // empty function.
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(clicks, c.withClick ? 1 : 0);
    }
}

TEST(TargetTile, TitlesPaintInEachLanguage) {
    // The owner's titles; the tile truncates what does not fit its width less 8.
    struct Case {
        const char* name;
        QString title;
    };
    for (const Case& c :
         {Case{"title-ko.png", QStringLiteral("PDF로 합치기")}, Case{"title-en.png", QStringLiteral("Merge into PDF")},
          Case{"title-ja.png", QStringLiteral("PDFに結合")}}) {
        Rig rig(false);
        // Starts from fresh values, so the tile is painted without the colour and callbacks the
        // Rig gave it.
        TargetTile::Values values;
        values.title = c.title;
        rig.tile.apply(values);
        rig.tile.resize(120, 40);
        const QImage image = picture(rig.tile, c.name);
        // Some white text in the middle band.
        int white = 0;
        // The picture is 240 × 80, so rows 30 to 49 are the middle of a tile 40 high, and 8
        // columns at each side are left out. Bright pixels are counted instead of compared because
        // glyph shapes depend on the installed fonts.
        for (int x = 8; x < image.width() - 8; ++x)
            for (int y = 30; y < 50; ++y) white += image.pixelColor(x, y).lightness() > 200;
        EXPECT_GT(white, 20) << c.name;
    }
    // An island tile paints nothing of its own.
    Rig rig(false);
    TargetTile::Values values;
    values.island = true;
    rig.tile.apply(values);
    const QImage image = picture(rig.tile, "island-mode.png");
    // (80, 50) is the centre of the 160 × 100 picture, where an ordinary tile would show its body.
    EXPECT_EQ(image.pixelColor(80, 50).alpha(), 0);
}
