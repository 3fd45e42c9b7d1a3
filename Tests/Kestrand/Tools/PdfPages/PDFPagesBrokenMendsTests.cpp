// test-label: user-mends
// The page editor over a PDF that does not open: nothing can be added to a document that is not there.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace K = KestCore;
using namespace Kestrand;

} // namespace

// Three files go through the same steps in turn: a good PDF, one cut short and a locked one. The
// good file is the control. It shows that the tooltip search finds the right button and that the
// button is enabled once pages can be added, so a disabled one in the other two cases comes from
// the file. The control stops there, and the other two go on to the drop.
TEST(PDFPagesBrokenMends, ABrokenOrLockedPDFOffersNoAddingOfPages) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    // The main queue is process-wide, so it is installed just once, whichever test runs first.
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::TempFolder folder;
    const K::fs::path good = KestTest::Pdf::page(folder, "good.pdf");
    const K::fs::path broken = folder / "broken.pdf";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the editor reads it.
    std::ofstream(broken) << "%PDF-1.7\nthe rest is gone";
    const K::fs::path locked = KestTest::Pdf::locked(folder, "locked.pdf", good);
    struct Case {
        K::fs::path file;
        bool adds;
    };
    const Case cases[] = {{good, true}, {broken, false}, {locked, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::pdfPages, std::vector<K::fs::path>{c.file});
        auto queue = std::make_shared<K::ManualMainQueue>();
        K::PDFPagesEditor::Services services;
        // Background work runs inline on the caller, so the main queue is all that is left to
        // pump.
        services.background = [](std::function<void()> work) { work(); };
        auto editor = K::PDFPagesEditor::make(services, queue);
        PDFPagesToolView view(context, editor, [&] { return std::vector<K::fs::path>{good}; });
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1000, 700);
        view.show();
        queue->runPending();
        QApplication::processEvents();
        QAbstractButton* add = nullptr;
        for (auto* button : view.findChildren<QAbstractButton*>())
            if (button->toolTip().startsWith(QString::fromStdString(K::L10n::t("tool.pdfPages.insert")))) add = button;
        ASSERT_TRUE(add);
        EXPECT_EQ(add->isEnabled(), c.adds);
        if (c.adds) continue;
        // Read after loading has settled, so the drop below is compared with the text the failed
        // open left.
        const QString said = view.status()->text();
        // A PDF dropped on the empty grid is refused the same way, and the message stays.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(good.string()))});
        QWidget* port = view.grid()->viewport();
        const QPoint at = port->rect().center();
        // The enter event goes first, as in a real drag. Both events keep only a pointer to
        // `data`, which has to outlive them.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &dropped);
        queue->runPending();
        QApplication::processEvents();
        EXPECT_TRUE(editor->model().pages.empty());
        EXPECT_EQ(view.status()->text(), said);
        EXPECT_FALSE(add->isEnabled());
    }
}
