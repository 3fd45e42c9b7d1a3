// test-label: one-look
// The annotate window at its smallest size, in each language, with a mark selected and an error
// shown: "clear all" stays in view under the scrolling inspector, and the key hints break
// between words. Pictures under build/test-artefacts/one-look/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/ToolViewProbes.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace K = KestCore;
using namespace Kestrand;
using namespace KestTest::ToolViews;

TEST(AnnotateLook, ClearAllStaysInViewAtTheSmallestSize) {
    // The queue is shared by the whole process, so it is installed only if nothing has done so
    // yet.
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path a = folder / "a.png";
    QImage picture(800, 500, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(a.string())));
    AnnotateToolView::registerKind();
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        K::L10n::setLanguage(language);
        ToolWindowController* window =
            ToolLauncher::open(K::ToolWindowKind::annotate, {a}, std::nullopt, std::nullopt, [](const K::ToolResult&) {});
        ASSERT_TRUE(window);
        // Lets Qt lay the window out and treat it as visible without putting it on the screen; the
        // visibility check and the grab below rely on that.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        AnnotateToolView* view = nullptr;
        // A dynamic_cast over plain widgets finds the view whether or not its class has a
        // meta-object of its own.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<AnnotateToolView*>(child)) view = found;
        ASSERT_TRUE(view);
        // The picture arrives through the event loop, and the drags need it in place.
        ASSERT_TRUE(KestTest::pumpUntil([view] { return bool(view->editor()->display()); }));
        dragOn(*view->stage(), {0.1, 0.3}, {0.7, 0.6});
        view->editor()->setMode(K::AnnotateMode::select);
        // A drag of no length is a click. (0.4, 0.45) is the midpoint of the drag above, from
        // (0.1, 0.3) to (0.7, 0.6), so it lands on the mark just made and selects it.
        dragOn(*view->stage(), {0.4, 0.45}, {0.4, 0.45});
        view->editor()->setError(K::L10n::t("tool.error.saveFailed"));
        // Shrunk only after the selection and the error are there, so the layout has to fit both.
        // The events are then processed before any position is read.
        window->resize(window->minimumSize());
        QApplication::processEvents();
        QAbstractButton* clear = view->clearButton();
        ASSERT_TRUE(clear->isVisibleTo(window));
        // Both rectangles are mapped to the window, since the button and the inspector may have
        // different parents.
        const QRect shown(clear->mapTo(window, QPoint(0, 0)), clear->size());
        auto* inspector = window->findChild<QScrollArea*>(QStringLiteral("toolInspector"));
        ASSERT_TRUE(inspector);
        const QRect column(inspector->mapTo(window, QPoint(0, 0)), inspector->size());
        EXPECT_TRUE(window->rect().contains(shown)) << "inside the window";
        EXPECT_GE(shown.top(), column.bottom()) << "under the scrolling column, not in it";
        window->grab().save(QString::fromStdString(
            KestTest::artefact("one-look", std::string("annotate-smallest-") + language + ".png").string()));
        // The mark is an unsaved change; answering no keeps it from holding up close().
        window->context->hasUnsavedChanges = [] { return false; };
        window->close();
        QApplication::processEvents();
    }
    // The language is global, so it is set back for whatever runs next in this process.
    K::L10n::setLanguage("ko");
}
