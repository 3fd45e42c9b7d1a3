// test-label: menudraw
// The menu's text blocks, fixed digits, symbol images and fonts.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/Menu/Drawing/MenuText.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"
#include "Support/TestSupport.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QScreen>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

using namespace Kestrand;
using namespace Kestrand::MenuDrawing;
namespace fs = std::filesystem;

namespace {

// Rows of `image` holding any ink.
int inkHeight(const QImage& image) {
    // The result is the span from the first inked row to the last, blank rows between them
    // included: ink in rows 31 to 45 gives 15, an empty image 0. The alpha limit of 96 leaves out
    // the faint edges of antialiased glyphs.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 96) {
                if (top < 0) top = y;
                bottom = y;
                // One inked pixel settles the row, so the scan goes on with the next one.
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

int inkHeightOf(const QFont& font) {
    // A QImage made now takes the screen's logical dpi, as a window's backing store does.
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // "H" has flat ends and no descender, so the inked rows measure the capital height and nothing
    // else.
    painter.drawText(QPointF(10, 45), QStringLiteral("HHH"));
    painter.end();
    return inkHeight(image);
}

// Walks the submenus to whatever depth they go. The set drops names used twice, so one set can
// gather several menus.
void collectSymbols(const std::vector<KestCore::MenuKit::MenuSlice>& slices, std::set<std::string>& out) {
    for (const auto& slice : slices) {
        if (slice.symbol) out.insert(*slice.symbol);
        if (slice.children) collectSymbols(*slice.children, out);
    }
}

} // namespace

TEST(MenuTextBlock, WrapsToItsLinesAndElidesTheLast) {
    const QString longText =
        QStringLiteral("이미지를 한 번에 여러 크기로 바꾸고 압축해서 폴더에 모아 둡니다 그리고 또 다른 일을 합니다");
    struct Case {
        QString text;
        int maxLines;
        double width;
        int lines;
        bool elided;
    };
    const Case cases[] = {
        {QStringLiteral("파일"), 2, 120, 1, false},
        {longText, 2, 90, 2, true},
        {longText, 3, 90, 3, true},
        {longText, 1, 90, 1, true},
        {QStringLiteral("PDF 합치기"), 2, 400, 1, false},
        {QStringLiteral("Averyveryveryverylongwordwithoutspaces"), 2, 60, 2, true},
        {QString(), 2, 90, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const MenuText text(c.text, 13, QFont::DemiBold, c.maxLines);
        // Starting at minus half the width puts the middle of the block at x = 0, which the
        // centring check below counts on. The y of 10 comes back in the last check on the descent.
        const MenuText::Layout layout = text.layout({-c.width / 2, 10}, c.width);
        ASSERT_EQ(int(layout.lines.size()), c.lines);
        // An elided block is told by the ellipsis (U+2026) closing its last line. The empty test
        // comes first because back() on an empty vector is undefined, and the empty text has no
        // lines.
        EXPECT_EQ(!layout.lines.empty() && layout.lines.back().text.endsWith(QChar(0x2026)), c.elided);
        const QFontMetricsF metrics(text.font());
        // Lines are set at 0.95 of the font's own spacing, and the measured height is a plain
        // multiple of that, with no rounding.
        const double lineHeight = 0.95 * metrics.lineSpacing();
        EXPECT_NEAR(layout.measured.height(), c.lines * lineHeight, 1e-9);
        // One line is rounded up before it is multiplied, then a pixel is added: with metrics
        // summing to 18.4 and two lines allowed, the limit is 19 * 2 + 1 = 39. It depends on the
        // lines allowed, not on the lines used.
        EXPECT_EQ(layout.maxHeight,
                  std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) * c.maxLines + 1);
        // The rectangle takes the measured height rounded up to whole pixels, but no more than the
        // limit. Its width is the one asked for, even when the text is narrower.
        EXPECT_EQ(layout.rect.height(), std::min(layout.maxHeight, std::ceil(layout.measured.height())));
        EXPECT_EQ(layout.rect.width(), c.width);
        for (std::size_t i = 0; i < layout.lines.size(); ++i) {
            const MenuText::Line& line = layout.lines[i];
            EXPECT_LE(line.width, c.width + 0.01);
            // Centred on the block's middle (x = 0 here), one line height apart.
            EXPECT_NEAR(line.baseline.x() + line.width / 2, 0, 0.01);
            if (i > 0) {
                EXPECT_NEAR(line.baseline.y() - layout.lines[i - 1].baseline.y(), lineHeight, 1e-9);
            }
        }
        if (!layout.lines.empty()) {
            // Tightened line spacing must not push the descenders of the last line below the
            // rectangle, whose top is at 10.
            EXPECT_LE(layout.lines.back().baseline.y() + metrics.descent(), 10 + layout.rect.height() + 0.01);
        }
    }
}

TEST(MenuTextBlock, OddWidthsAndHugeTextsStayWithinTheirLines) {
    // Eight characters repeated 40000 times make 320000, far more than three lines can show.
    const QString huge = QString(QStringLiteral("가나다 라마바 ")).repeated(40000);
    struct Case {
        QString text;
        double width;
    };
    // A width of zero, below zero, NaN or infinity must still give a usable layout. Centring with
    // a raw NaN or infinite width would make the baseline's x non-finite, which is what the loop
    // below looks for.
    const Case cases[] = {{huge, 120}, {huge, 0}, {huge, -5}, {huge, NAN}, {QStringLiteral("파일 둘"), INFINITY}};
    for (const Case& c : cases) {
        const MenuText text(c.text, 10.5, QFont::Medium, 3);
        const MenuText::Layout layout = text.layout({0, 0}, c.width);
        EXPECT_LE(layout.lines.size(), 3u) << c.width;
        EXPECT_LE(layout.rect.height(), layout.maxHeight);
        for (const MenuText::Line& line : layout.lines) EXPECT_TRUE(std::isfinite(line.baseline.x())) << c.width;
    }
}

TEST(MenuTextBlock, DrawsInkWithinItsRectangle) {
    QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const MenuText text(QStringLiteral("놓으면 취소"), 11, QFont::Medium, 2);
    const MenuText::Layout placed = text.draw(painter, {20, 10}, 160, Qt::black);
    // Painting has to end before the pixels are read.
    painter.end();
    int inked = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                ++inked;
                // The pixel's centre is tested, hence the 0.5. One pixel at the sides and two
                // above and below are allowed for glyphs that reach slightly past their box.
                if (!placed.rect.adjusted(-1, -2, 1, 2).contains(QPointF(x + 0.5, y + 0.5))) ++outside;
            }
    // Without this an image left blank would pass, as it has no ink outside either.
    EXPECT_GT(inked, 20);
    EXPECT_EQ(outside, 0);
}

// Lines and blocks are measured once and kept between frames; a new desktop font must still
// reach them.
TEST(MenuTextBlock, KeptMeasuresFollowTheDesktopFont) {
    // The application font is shared by the whole process, so each pass puts it back. The checks
    // in between are EXPECTs, which carry on after a failure, so the restore is still reached.
    const QFont original = QGuiApplication::font();
    const QString label = QStringLiteral("메타데이터 지우기 PNG");
    for (const char* family : {"DejaVu Serif", "DejaVu Sans Mono"}) {
        SCOPED_TRACE(family);
        // Measuring before the change makes sure there is a kept value that could wrongly be
        // handed out afterwards.
        const double before = menuLine(label, 13, QFont::DemiBold).advance;
        const double blockBefore = MenuText(label, 13, QFont::DemiBold, 2).measure(400).width();
        QFont changed = original;
        changed.setFamily(QString::fromLatin1(family));
        QGuiApplication::setFont(changed);
        const MenuLine line = menuLine(label, 13, QFont::DemiBold);
        // Compared with a fresh measurement in the new font. The check after it shows that the two
        // fonts differ for this label, without which equality would prove little.
        EXPECT_EQ(line.advance, QFontMetricsF(menuFont(13, QFont::DemiBold)).horizontalAdvance(label));
        EXPECT_NE(line.advance, before);
        const MenuText block(label, 13, QFont::DemiBold, 2);
        EXPECT_EQ(block.measure(400), block.measure(400));
        EXPECT_NE(block.measure(400).width(), blockBefore);
        QGuiApplication::setFont(original);
        // Going back to the first font must bring back the first measure, not the one kept for the
        // changed font.
        EXPECT_EQ(menuLine(label, 13, QFont::DemiBold).advance, before);
    }
}

TEST(MenuFixedDigits, EveryDigitTakesTheWidestCell) {
    const QFont font = menuFont(15, QFont::DemiBold);
    // In a proportional font "1" is often narrower than "8", yet both texts must be equally wide,
    // so that a running percentage does not shift. One more digit then adds exactly one cell.
    EXPECT_NEAR(fixedDigitsWidth(QStringLiteral("11%"), font), fixedDigitsWidth(QStringLiteral("88%"), font), 1e-9);
    EXPECT_NEAR(fixedDigitsWidth(QStringLiteral("100%"), font) - fixedDigitsWidth(QStringLiteral("10%"), font),
                fixedDigitsWidth(QStringLiteral("0"), font), 1e-9);
    // A "1" sits in the middle of its cell: its ink starts later than at its own advance.
    auto firstInk = [&](const QString& text) {
        QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawFixedDigits(painter, {10, 30}, text, font, Qt::black);
        painter.end();
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(x, y)) > 64) return x;
        return -1;
    };
    const QFontMetricsF metrics(font);
    // Half the room a "1" leaves in its cell: with a cell of 9 and an advance of 6 the digit moves
    // right by 1.5.
    const double gap = (fixedDigitsWidth(QStringLiteral("0"), font) - metrics.horizontalAdvance(QLatin1Char('1'))) / 2;
    QImage plain(120, 40, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, which ends the painting before the pixels are
        // read.
        QPainter painter(&plain);
        painter.setFont(font);
        painter.drawText(QPointF(10, 30), QStringLiteral("1"));
    }
    int plainInk = -1;
    // The break leaves the inner loop alone, so the outer condition has to stop the scan once a
    // column is found.
    for (int x = 0; x < plain.width() && plainInk < 0; ++x)
        for (int y = 0; y < plain.height(); ++y)
            if (qAlpha(plain.pixel(x, y)) > 64) {
                plainInk = x;
                break;
            }
    // Both ink positions are whole pixels while the gap is a fraction, hence a tolerance of about
    // one pixel.
    EXPECT_NEAR(firstInk(QStringLiteral("1")) - plainInk, gap, 1.01);
}

// Run in this process at the screen's dpi, and by the test below in programs of their own
// at 96 and 120; KEST_EXPECT_DPI says what that program's screen must have.
TEST(MenuFontEm, ThirteenPointsIsAThirteenPixelEm) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Without this check a child program whose screen settings were ignored would pass at some
    // other dpi and prove nothing.
    if (const char* expected = std::getenv("KEST_EXPECT_DPI")) {
        ASSERT_EQ(screen->logicalDotsPerInchY(), std::atof(expected));
    }
    const MenuText text(QStringLiteral("HHH"), 13, QFont::Normal);
    QFont reference = text.font();
    // A size in pixels does not depend on the dpi, so this copy of the font is the measure for the
    // 13 asked of the menu font.
    reference.setPixelSize(13);
    EXPECT_NEAR(QFontMetricsF(text.font()).height(), QFontMetricsF(reference).height(), 0.5);
    const int drawn = inkHeightOf(text.font()), wanted = inkHeightOf(reference);
    // Two blank pictures would agree as well, so the reference must show real ink first.
    EXPECT_GT(wanted, 6);
    EXPECT_LE(std::abs(drawn - wanted), 1) << "drawn " << drawn << " px against " << wanted;
}

TEST(MenuFontEm, HoldsAtDpi96And120) {
    KestTest::TempFolder folder;
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        // The screen's base dpi matches, so Qt keeps a pixel ratio of 1 and reports the dpi as it is.
        const std::string size = std::to_string(dpi);
        // For 120 the file says logicalDpi 120 and logicalBaseDpi 120, a ratio of 1. Each dpi gets
        // a file of its own.
        const fs::path config = folder.write("screen-" + size + ".json",
                                             R"({"screens":[{"name":"menu","x":0,"y":0,"width":800,"height":600,)"
                                             R"("logicalDpi":)" +
                                                 size + R"(,"logicalBaseDpi":)" + size + R"(,"dpr":1}]})");
        KestCore::ProcessRequest request;
        // The link points at the running test program, which is started again because the screen
        // is set up when the application starts. The filter picks the other test of this suite, so
        // the child does not start children in turn.
        request.program = fs::read_symlink("/proc/self/exe");
        request.arguments = {"--gtest_filter=MenuFontEm.ThirteenPointsIsAThirteenPixelEm"};
        request.environment = {{"KEST_QPA_PLATFORM", "offscreen:configfile=" + config.string()},
                               {"KEST_EXPECT_DPI", size}};
        request.standardOutput = KestCore::ProcessStream::captured();
        request.standardError = KestCore::ProcessStream::captured();
        request.timeout = std::chrono::seconds(60);
        const KestCore::ProcessResult result = KestCore::runProcess(request);
        EXPECT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
        // Success alone is not enough: GoogleTest also exits with 0 when a filter matches no test.
        // This line shows that the one test ran and was not skipped.
        EXPECT_NE(result.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << result.standardOutput;
    }
}

TEST(MenuSymbolImages, CachedByEveryPartOfTheKey) {
    if (SymbolIcons::fontFamily().isEmpty())
        GTEST_SKIP() << "the icon font is missing (fonts-material-design-icons-iconfont)";
    const auto first = MenuSymbols::image("xmark", 15, Qt::white, QFont::DemiBold);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(15, 15));
    // Counted after the first request, so asking for the same key again must leave the number as
    // it is.
    const std::size_t held = MenuSymbols::cached();
    EXPECT_EQ(*MenuSymbols::image("xmark", 15, Qt::white, QFont::DemiBold), *first);
    EXPECT_EQ(MenuSymbols::cached(), held);
    MenuSymbols::image("xmark", 15, Qt::white, QFont::Bold);
    MenuSymbols::image("xmark", 15.5, Qt::white, QFont::DemiBold);
    MenuSymbols::image("xmark", 15, QColor(255, 255, 255, 254), QFont::DemiBold);
    const auto doubled = MenuSymbols::image("xmark", 15, Qt::white, QFont::DemiBold, 2);
    // The four requests above differ from the first in one part each: weight, size, colour (alpha
    // 254 against 255) and scale. If the key left one of them out, the count would fall short and
    // a wrong picture would be reused.
    EXPECT_EQ(MenuSymbols::cached(), held + 4);
    ASSERT_TRUE(doubled);
    // 15 at a scale of 2 gives 30 pixels a side.
    EXPECT_EQ(doubled->size(), QSize(30, 30));
    // Tinted: every inked pixel is the colour asked for.
    const auto red = MenuSymbols::image("checkmark", 20, QColor(255, 0, 0), QFont::Bold);
    ASSERT_TRUE(red);
    int inked = 0;
    for (int y = 0; y < red->height(); ++y)
        for (int x = 0; x < red->width(); ++x) {
            const QRgb p = red->pixel(x, y);
            // Pixels the glyph covers only in part are left out; the fully opaque ones must carry
            // the exact colour.
            if (qAlpha(p) == 255) {
                ++inked;
                EXPECT_EQ(qRed(p), 255);
                EXPECT_EQ(qGreen(p), 0);
            }
        }
    EXPECT_GT(inked, 10);
    // A name the table lacks gives nothing and leaves nothing behind.
    const std::size_t before = MenuSymbols::cached();
    EXPECT_FALSE(MenuSymbols::image("no.such.symbol", 15, Qt::white, QFont::Normal));
    EXPECT_EQ(MenuSymbols::cached(), before);
}

TEST(MenuSymbolImages, CacheNeverPassesItsBound) {
    if (SymbolIcons::fontFamily().isEmpty())
        GTEST_SKIP() << "the icon font is missing (fonts-material-design-icons-iconfont)";
    std::size_t most = 0;
    for (int i = 0; i < 1300; ++i) {
        // The sizes run from 4.00 to 16.99 in steps of 0.01, so all 1300 requests have different
        // keys.
        ASSERT_TRUE(MenuSymbols::image("plus", 4 + i / 100.0, Qt::white, QFont::Normal));
        most = std::max(most, MenuSymbols::cached());
    }
    // The highest count seen is exactly one above cacheLimit. Equality also fails when the loop
    // adds too few pictures to reach the limit, so raising cacheLimit may call for more rounds.
    EXPECT_EQ(most, MenuSymbols::cacheLimit + 1);
}

TEST(MenuSymbolNames, EveryNameOfTheMenusHasAGlyphInTheFont) {
    const QString family = SymbolIcons::fontFamily();
    if (family.isEmpty()) GTEST_SKIP() << "the icon font is missing (fonts-material-design-icons-iconfont)";
    // Names listed by hand, added to those the sample menus carry on both faces.
    std::set<std::string> names = {"xmark",
                                   "checkmark",
                                   "exclamationmark",
                                   "exclamationmark.circle",
                                   "computermouse",
                                   "plus",
                                   "magnifyingglass",
                                   "square.stack.3d.up.fill",
                                   "point.3.connected.trianglepath.dotted"};
    for (const auto& sample : KestCore::MenuKit::MenuSamples::all()) {
        collectSymbols(sample.faces.front, names);
        collectSymbols(sample.faces.back, names);
    }
    // Nine names are listed above, so passing 30 takes at least 22 more from the samples. It
    // guards against a sample walk that finds nothing.
    EXPECT_GT(names.size(), 30u);
    QFont font(family);
    font.setPixelSize(24);
    // A raw font is one physical font, so another font cannot stand in for a missing glyph as it
    // could in ordinary text drawing.
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    for (const std::string& name : names) {
        const std::optional<char32_t> codepoint = IconTable::codepoint(name);
        // Stops at the first name the table lacks, because the codepoint is dereferenced next.
        ASSERT_TRUE(codepoint) << name << " is not in the icon table";
        EXPECT_TRUE(raw.supportsCharacter(uint(*codepoint))) << name;
        EXPECT_TRUE(MenuSymbols::image(name, 24, Qt::white, QFont::Normal)) << name;
    }
}
