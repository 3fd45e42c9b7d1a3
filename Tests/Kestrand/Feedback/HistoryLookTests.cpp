// test-label: one-look
// The history page's looks on the offscreen platform: a white PDF page keeps a visible edge on
// a white row, and the page in the settings window's scroll view scrolls with one bar.
// Pictures under build/test-artefacts/one-look/.
#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QListView>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Kestrand;
using namespace KestCore;

TEST(HistoryLook, AWhitePdfPageHasAFrameOnAWhiteRow) {
    KestTest::TempFolder temp;
    const QString pdf = QString::fromStdString((temp / "blank.pdf").string());
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.drawText(QRectF(0, 0, writer.width(), writer.height()), Qt::AlignCenter, QStringLiteral("x"));
    }
    QWidget row;
    row.setAutoFillBackground(true);
    QPalette white = row.palette();
    white.setColor(QPalette::Window, Qt::white);
    row.setPalette(white);
    auto* layout = new QVBoxLayout(&row);
    auto* thumb = new FileThumbnail(pdf, 44, &row);
    layout->addWidget(thumb);
    row.show();
    FileThumbnails::shared().image(pdf);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !FileThumbnails::shared().waiting(pdf); }));
    ASSERT_FALSE(FileThumbnails::shared().image(pdf).isNull()) << "the page was drawn";
    const QImage picture = thumb->grab().toImage();
    picture.save(QString::fromStdString(KestTest::artefact("one-look", "history-pdf-thumbnail.png").string()));
    // Along the middle line, left of the page's centre: the page is white, so only a frame is darker.
    const int y = picture.height() / 2;
    int darkest = 255;
    for (int x = 0; x < picture.width() / 3; ++x) darkest = std::min(darkest, qGray(picture.pixel(x, y)));
    EXPECT_LT(darkest, 236) << "a white page on a white row needs its edge drawn";
}

TEST(HistoryLook, TheSettingsPageScrollsWithOneBar) {
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 30; ++i) {
        HistoryEntry e;
        e.id = makeUUID();
        e.date = ReferenceDate::now();
        e.title = "JPG → PNG";
        e.outcome = JobState::completed;
        e.inputs = {"/in/" + std::to_string(i) + ".jpg"};
        entries.push_back(e);
    }
    HistoryModel model;
    model.setEntries(entries);
    // As the settings window hosts it: a scrolling page, the view inside a 22-point margin.
    QScrollArea page;
    scrollingPage(page, true);
    auto* padded = new QWidget(&page);
    auto* pad = new QVBoxLayout(padded);
    pad->setContentsMargins(22, 22, 22, 22);
    auto* view = new HistoryView(model, false, padded);
    pad->addWidget(view);
    page.setWidget(padded);
    page.resize(640, 480);
    page.show();
    KestTest::pumpUntil([&] { return view->list()->indexAt(QPoint(20, 20)).isValid(); });
    int bars = 0;
    for (const QScrollBar* bar : page.findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisibleTo(&page) && bar->maximum() > 0) ++bars;
    for (const QScrollBar* bar : page.findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisibleTo(&page)) EXPECT_EQ(bar, page.verticalScrollBar());
    EXPECT_EQ(bars, 1);
    EXPECT_GT(page.verticalScrollBar()->maximum(), 0) << "the page scrolls, not the list inside it";
    page.grab().save(QString::fromStdString(KestTest::artefact("one-look", "history-page-scrolling.png").string()));
}
