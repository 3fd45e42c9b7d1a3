// test-label: user-mends
// The sheet print window's first preview fills its pane: the pages view was handed the
// document while its page of the stack was hidden and small, and is fitted again once shown
// and on every later resize.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/PdfPagesView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/SheetPrint/SheetPrintToolView.hpp"

#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/PdfTrees.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;
using KestTest::pumpUntil;

template <class T> T* childOf(QObject* root) {
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

// The width the first page is drawn at; 0 before it is.
int firstPageWidth(const PdfPagesView& pages) {
    const auto labels = pages.widget()->findChildren<QLabel*>();
    return labels.isEmpty() ? 0 : labels.front()->width();
}

int fittedWidth(const PdfPagesView& pages) {
    return pages.width() - 2 * PdfPagesView::sideMargin - pages.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

} // namespace

TEST(SheetPrintFitMends, TheFirstPreviewIsAsWideAsItsPane) {
    KEST_REQUIRE_PROGRAM("qpdf");
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    K::L10n::setLanguage("ko");
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    SheetPrintToolView::registerKind();
    const fs::path book = folder.path() / "Book.xlsx";
    K::DocSheetIO::writeXLSX({K::DocSheet::fromStrings("Data", {{"a", "1"}}, true)}, book);
    K::ToolEnvironment environment;
    // The office suite's stand-in: one page made by qpdf, in a folder of the sheet-print cache.
    environment.sheetRenderer = [](const K::SheetPrintJob&) {
        const fs::path out = K::Paths::cacheFolder() / K::sheetPrintFolder / K::makeUUID();
        fs::create_directories(out);
        std::ofstream(out / "raw.pdf", std::ios::binary) << KestTest::PdfTrees::flat(1);
        KestTest::runShell("qpdf " + KestTest::quoted(out / "raw.pdf") + " " + KestTest::quoted(out / "Book.pdf"));
        fs::remove(out / "raw.pdf");
        return out / "Book.pdf";
    };
    ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::sheetPrint, {book}, std::nullopt, environment,
                                                      [](const K::ToolResult&) {});
    ASSERT_TRUE(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(1120, 760);
    window->show();
    auto* view = childOf<SheetPrintToolView>(window);
    ASSERT_TRUE(view);
    PdfPagesView& pages = *view->pages();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return view->editor()->preview() && !view->editor()->rendering() && firstPageWidth(pages) > 0 &&
                   std::abs(firstPageWidth(pages) - fittedWidth(pages)) <= 1;
        },
        std::chrono::seconds(20)))
        << "the first page is " << firstPageWidth(pages) << " px wide in a pane of " << pages.width();
    window->grab().save(QString::fromStdString(KestTest::artefact("user-mends", "sheet-print-first.png").string()));

    // A wider window widens the page, and the zoom stays a share of the fit.
    window->resize(1400, 800);
    EXPECT_TRUE(
        pumpUntil([&] { return std::abs(firstPageWidth(pages) - fittedWidth(pages)) <= 1; }, std::chrono::seconds(20)))
        << firstPageWidth(pages) << " px in " << pages.width();
    pages.setZoom(2);
    EXPECT_TRUE(pumpUntil([&] { return std::abs(firstPageWidth(pages) - 2 * fittedWidth(pages)) <= 2; },
                          std::chrono::seconds(20)));
    window->close();
    QApplication::processEvents();
}
