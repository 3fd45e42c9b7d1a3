// test-label: pdfpageswindow
// The page editor window offscreen over real PDFs: the grid paints a card
// per page and its thumbnails, clicks select through the editor's rules,
// the header and status follow, the primary action saves every page in the
// new order as "a (2).pdf" and moves to the next file, and a save into a
// folder that is gone stays on the file with the red text.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"
#include "Kestrand/Tools/ToolViews.hpp"

#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/ToolViewProbes.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QToolTip>
#include <QLabel>
#include <QMouseEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QSlider>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using namespace KestTest;
using KestTest::ToolViews::fileLabel;

// The page widths of a PDF, in order: they tell which page went where.
std::vector<int> widths(const K::fs::path& pdf) {
    // Reads the boxes back from the file on disk, rounded to whole points because they are
    // floating point. `Pdfs` gives each page its own width, so {340, 300, 320} can only mean that
    // the third page now comes first.
    const auto preview = K::PdfModule::openPreview(pdf);
    std::vector<int> out;
    for (int i = 0; i < preview->pageCount(); ++i) out.push_back(int(std::lround(preview->pageBox(i)->width)));
    return out;
}

// `count` pages 300, 320, 340 … points wide joined into `name`, and b.pdf of the first two.
struct Pdfs {
    TempFolder folder;
    std::vector<K::fs::path> pages;
    K::fs::path a, b;
    explicit Pdfs(int count, const std::string& name = "a.pdf") {
        for (int i = 0; i < count; ++i)
            pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "", 300 + 20 * i));
        // `name` may carry a subfolder, as in "inner/a.pdf", which has to exist before the join
        // writes into it. b.pdf stays at the root, so a test can remove the subfolder and still
        // move on to b.pdf.
        K::fs::create_directories((folder / name).parent_path());
        a = Pdf::joined(folder, name, pages);
        // Takes the first two pages, so `count` must be at least 2.
        b = Pdf::joined(folder, "b.pdf", {pages[0], pages[1]});
    }
};

// Builds the context, editor and view for a list of files and keeps both sources of delay in the
// test's hands: workers go through `services.background`, and results wait in `queue` until
// `settle`. The callbacks capture `this`, so a Window must stay at the address where it was built.
struct Window {
    std::shared_ptr<K::ToolContext> context;
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    // The editor asks for these instead of reading the modifiers of the mouse event. `click` sets
    // them for one click and clears them again.
    K::PDFPagesEditor::Modifiers held;
    std::shared_ptr<K::PDFPagesEditor> editor;
    std::unique_ptr<PDFPagesToolView> view;

    // What the view's file picker answers. Set it before clicking the insert button.
    std::vector<K::fs::path> picked;
    // How the window ended, once it has.
    std::optional<K::ToolResult> result;
    bool holding = false;
    std::vector<std::function<void()>> parked;
    // `holding` drops first, so work that starts more work runs through instead of parking again.
    // The exchange empties `parked` before the loop, which therefore walks a list nobody else can
    // grow. The final settle delivers what the workers posted.
    void release() {
        holding = false;
        for (auto& work : std::exchange(parked, {})) work();
        settle();
    }

    // Showing the view and settling once loads the first file, so a test can look at the pages as
    // soon as the constructor returns.
    explicit Window(std::vector<K::fs::path> files) {
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        context = std::make_shared<K::ToolContext>(K::ToolWindowKind::pdfPages, std::move(files));
        context->completion = [this](const K::ToolResult& done) { result = done; };
        K::PDFPagesEditor::Services services;
        services.modifiers = [this] { return held; };
        // Workers run at once, or wait in `parked` while `holding`.
        services.background = [this](std::function<void()> work) {
            // `holding` is read when the work is handed over, so it has to be set before the
            // action that starts the worker.
            if (holding) parked.push_back(std::move(work));
            else work();
        };
        editor = K::PDFPagesEditor::make(services, queue);
        view = std::make_unique<PDFPagesToolView>(context, editor, [this] { return picked; });
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1000, 700);
        view->show();
        settle();
    }
    // The queue runs first because its tasks change the view, and the Qt events that follow carry
    // the resulting layout and repaints. This is a single round: a task queued while Qt events are
    // processed waits for the next call.
    void settle() {
        queue->runPending();
        QApplication::processEvents();
    }
    // Sends press and release straight to the viewport at the card's centre. With `command` the
    // click goes through `held`, while the mouse events themselves say no modifier.
    void click(int card, bool command = false) {
        held = {false, command};
        QWidget* port = view->grid()->viewport();
        const QPointF at = view->grid()->cardRect(card).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(port, &press);
        QApplication::sendEvent(port, &release);
        held = {};
        settle();
    }
    // A drop of `data` on the middle of a card: entered, moved, dropped; the action answered.
    Qt::DropAction drop(int card, QMimeData& data) {
        QWidget* port = view->grid()->viewport();
        const QPoint at = view->grid()->cardRect(card).center().toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        // Read between the move and the drop, because the editor has no drop position left once
        // the drop is handled.
        dropShown = editor->dropIndex();
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &dropped);
        settle();
        // The answer is the move event's action, the one offered while hovering, not that of the
        // final drop.
        return move.dropAction();
    }
    std::optional<int> dropShown;
    std::string status() const { return view->status()->text().toStdString(); }
    // The header button whose tooltip is `text`.
    QAbstractButton* button(const std::string& text) const {
        // Matches the start of the tooltip, since some go on with a hint: "다른 PDF 페이지 넣기" also
        // finds the one ending in "(파일 관리자에서 끌어와도 돼요)". The result is null when nothing matches,
        // so callers must know that the button exists.
        for (auto* found : view->findChildren<QAbstractButton*>())
            if (found->toolTip().toStdString().rfind(text, 0) == 0) return found;
        return nullptr;
    }
};

} // namespace

TEST(PDFPagesToolView, ClicksSelectCardsAndThePrimaryActionSavesACopyInTheNewOrder) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    Pdfs pdfs(5);
    const TempFolder& folder = pdfs.folder;
    const K::fs::path &a = pdfs.a, &b = pdfs.b;
    Window w({a, b});

    ASSERT_EQ(w.editor->model().pages.size(), 5u);
    ToolFileLabel* label = fileLabel(*w.view);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->name().toStdString(), "a.pdf");
    EXPECT_EQ(label->counter().toStdString(), "1 / 2");
    EXPECT_EQ(label->detail().toStdString(), "5쪽");
    EXPECT_EQ(w.status(), "Ctrl·Shift 클릭으로 여러 쪽 선택, 끌어서 순서 바꾸기");
    EXPECT_EQ(w.view->footer()->primaryButton()->text().toStdString(), "저장하고 다음");
    EXPECT_EQ(w.editor->thumbs().size(), 5u) << "every page drawn";

    // The cards paint their thumbnails: the page's red box stands across the top of card 1
    // (it spans the middle of the 300-point page), and at its right once the page is turned right.
    const auto redCentre = [&w](int card) {
        // Averages the positions of the strongly red pixels inside the card and gives the result
        // relative to the card's centre: a negative y is above it, a positive x to its right. With
        // no red pixel the answer is empty, which also avoids dividing by zero.
        const QImage shot = w.view->grid()->viewport()->grab().toImage();
        const QRectF frame = w.view->grid()->cardRect(card);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = int(frame.top()); y < int(frame.bottom()); ++y)
            for (int x = int(frame.left()); x < int(frame.right()); ++x) {
                // Card rectangles are in logical pixels and the grab is in device pixels, hence
                // the scaling: at a ratio of 2, point (10, 20) is read at (20, 40).
                const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) sx += x, sy += y, ++n;
            }
        return n ? std::optional<QPointF>(QPointF(sx / n - frame.center().x(), sy / n - frame.center().y()))
                 : std::nullopt;
    };
    const auto upright = redCentre(0);
    ASSERT_TRUE(upright) << "no thumbnail painted in the first card";
    {
        // The page's shadow is soft: under the page it fades over a few pixels, darkest nearest.
        const QImage shot = w.view->grid()->viewport()->grab().toImage();
        const QRectF frame = w.view->grid()->cardRect(0);
        // Starts on the white paper at the card's centre and walks down to the first pixel that is
        // not white, which is the page's lower edge.
        const int x = int(frame.center().x());
        int y = int(frame.center().y());
        while (y < frame.bottom() && shot.pixelColor(x, y) == QColor(Qt::white)) ++y;
        // The corner pixel gives the plain background. Each entry of `shade` is how much darker
        // than that the picture is, one to five pixels below the edge.
        const int stage = shot.pixelColor(2, 2).lightness();
        std::vector<int> shade;
        for (int k = 1; k <= 5; ++k) shade.push_back(stage - shot.pixelColor(x, y + k).lightness());
        EXPECT_GT(shade[0], 4) << "no shadow under the page";
        EXPECT_GT(shade[2], 0) << "a hard band, not a blur";
        EXPECT_GT(shade[0], shade[3]);
        // Sorted when read backwards means that it never rises when read forwards: 9, 7, 4, 2, 0
        // passes, equal neighbours pass too, and 4, 7 fails.
        EXPECT_TRUE(std::is_sorted(shade.rbegin(), shade.rend())) << "the shade fades away from the page";
    }
    EXPECT_NEAR(upright->x(), 0, 2);
    EXPECT_LT(upright->y(), -20);
    // The rotation works on the selection, so the card has to be selected first.
    w.click(0);
    w.editor->rotateSelection(90);
    w.settle();
    const auto turned = redCentre(0);
    ASSERT_TRUE(turned);
    // From the top middle to the right, halfway down.
    EXPECT_GT(turned->x(), upright->x() + 20);
    // The box began more than 20 pixels above the centre, so a drop of over 20 brings it towards
    // half height.
    EXPECT_GT(turned->y(), upright->y() + 20);
    // Takes the turn back, so the save below differs from the source in page order alone.
    w.editor->undo();
    w.settle();

    // A plain click replaces the selection, dropping card 0, and the second click with the command
    // modifier adds to it.
    w.click(2);
    w.click(4, true);
    EXPECT_EQ(w.editor->model().indices(w.editor->selection()), (std::vector<int>{2, 4}));
    EXPECT_EQ(w.status(), "2쪽 선택");

    // Move the selection to the front, as a drop on card 1 would, then save.
    w.editor->moveSelection(0);
    w.settle();
    EXPECT_TRUE(w.context->hasUnsavedChanges());
    // Workers run inline here, so one settle covers both the write and the loading of the next
    // file.
    w.view->footer()->primaryButton()->click();
    w.settle();
    const K::fs::path copy = folder / "a (2).pdf";
    ASSERT_TRUE(K::fs::exists(copy));
    // Cards 2 and 4 (340 and 380 wide) lead in their old relative order, followed by the rest as
    // they stood: 300, 320, 360.
    EXPECT_EQ(widths(copy), (std::vector<int>{340, 380, 300, 320, 360}));
    EXPECT_EQ(widths(a), (std::vector<int>{300, 320, 340, 360, 380})) << "the source is untouched";
    EXPECT_EQ(w.context->saved, (std::vector<K::fs::path>{copy}));

    // On to b.pdf, the last file: a fresh load with an empty selection.
    EXPECT_EQ(w.context->index(), 1);
    EXPECT_EQ(w.editor->model().pages.size(), 2u);
    EXPECT_TRUE(w.editor->selection().empty());
    EXPECT_EQ(label->detail().toStdString(), "2쪽");
    // The label changes from "저장하고 다음" because no file is left to move on to.
    EXPECT_EQ(w.view->footer()->primaryButton()->text().toStdString(), "사본으로 저장");
}

TEST(PDFPagesToolView, ASaveThatCannotBeWrittenStaysOnTheFileWithTheRedText) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    TempFolder folder;
    const K::fs::path gone = folder / "gone";
    K::fs::create_directories(gone);
    // The source page is made in the outer folder and just the joined PDF goes into `gone`, the
    // folder that is about to vanish.
    const K::fs::path a = Pdf::joined(folder, "gone/a.pdf", {Pdf::page(folder, "p.pdf")});
    Window w({a});
    ASSERT_EQ(w.editor->model().pages.size(), 1u);
    // The opened bytes are held; only the folder to write into is missing.
    K::fs::remove_all(gone);
    w.view->footer()->primaryButton()->click();
    w.settle();
    EXPECT_EQ(w.status(), "PDF를 저장하지 못했어요. 이 폴더에 쓸 권한이 있는지 확인하세요.");
    EXPECT_EQ(w.view->status()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(w.context->saved.empty());
    // An empty result means that the window has not ended. On a one-file window a successful save
    // would have ended it.
    EXPECT_FALSE(w.result);
}

TEST(PDFPagesToolView, ASaveHeldOnItsWorkerLeavesTheWindowInertAndAFailedOneKeepsTheEdits) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    // a.pdf sits in a subfolder of its own, so removing that folder makes its save fail without
    // touching b.pdf.
    Pdfs pdfs(3, "inner/a.pdf");
    const TempFolder& folder = pdfs.folder;
    const K::fs::path &a = pdfs.a, &b = pdfs.b;
    const K::fs::path inner = folder / "inner";
    Window w({a, b});
    ASSERT_EQ(w.editor->model().pages.size(), 3u);
    w.click(2);
    w.editor->moveSelection(0);
    w.settle();
    // Lists where each page stood in the source: {2, 0, 1} means the third page was moved to the
    // front.
    const auto order = [&w] {
        std::vector<int> at;
        for (const auto& entry : w.editor->model().pages) at.push_back(entry.sourceIndex);
        return at;
    };
    ASSERT_EQ(order(), (std::vector<int>{2, 0, 1}));

    const auto inert = [&w](const char* when) {
        // Call this with exactly one save parked. It first checks the controls, then tries keys, a
        // click, a drop and a second save, and the callers compare the page order afterwards.
        EXPECT_TRUE(w.editor->busy()) << when;
        EXPECT_TRUE(w.view->footer()->spinner()->isVisibleTo(w.view.get())) << when;
        EXPECT_FALSE(w.view->footer()->primaryButton()->isEnabled()) << when;
        EXPECT_FALSE(w.view->sizeSlider()->isEnabled()) << when;
        for (auto* b : w.view->findChildren<ToolIconButton*>()) EXPECT_FALSE(b->isEnabled()) << when << " " << b->toolTip().toStdString();
        // Keys, clicks and drops change nothing; the window's own keys pass.
        EXPECT_TRUE(w.context->keyHandler({0, 0, "]"})) << "swallowed";
        EXPECT_TRUE(w.context->keyHandler({K::KeyCode::deleteBackward, 0, ""}));
        EXPECT_FALSE(w.context->keyHandler({K::KeyCode::escape, 0, "\x1b"})) << "the window's own";
        w.click(1, true);
        QMimeData cards;
        cards.setText(QStringLiteral("kestrand-page:x"));
        w.drop(2, cards);
        EXPECT_EQ(w.editor->dropIndex(), std::nullopt);
        // Called directly, since the disabled button would not pass a click on. A second write
        // would show as a second parked item.
        w.view->save();
        EXPECT_EQ(w.parked.size(), 1u) << "one write at a time";
    };

    // Held, then failing: the folder goes away before the worker writes.
    w.holding = true;
    w.view->footer()->primaryButton()->click();
    w.settle();
    inert("held");
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(w.editor->model().indices(w.editor->selection()), (std::vector<int>{0}));
    // The one step is the move made before the save. A key, click or drop that had got through
    // while the save was held could have added another.
    EXPECT_EQ(w.editor->model().history.past.size(), 1u);
    // The write happens on release, so removing the folder now makes it fail on the worker, after
    // the save was accepted.
    K::fs::remove_all(inner);
    w.release();
    EXPECT_FALSE(w.editor->busy());
    EXPECT_FALSE(w.view->footer()->spinner()->isVisibleTo(w.view.get()));
    EXPECT_EQ(w.status(), "PDF를 저장하지 못했어요. 이 폴더에 쓸 권한이 있는지 확인하세요.");
    EXPECT_EQ(w.view->status()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(w.context->index(), 0);
    EXPECT_TRUE(w.context->saved.empty());
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1})) << "the edits stay";
    EXPECT_TRUE(w.view->footer()->primaryButton()->isEnabled());
    EXPECT_TRUE(w.button("삭제")->isEnabled());
    EXPECT_TRUE(w.context->hasUnsavedChanges());

    // The folder back: held again, then written, and the window moves on.
    K::fs::create_directories(inner);
    w.holding = true;
    // Tries again with no new edit: the order kept from the failed save is what gets written.
    w.view->save();
    w.settle();
    inert("held again");
    EXPECT_FALSE(K::fs::exists(inner / "a (2).pdf")) << "written on the worker only";
    w.release();
    ASSERT_TRUE(K::fs::exists(inner / "a (2).pdf"));
    // The order {2, 0, 1} over widths 300, 320, 340 gives 340, 300, 320.
    EXPECT_EQ(widths(inner / "a (2).pdf"), (std::vector<int>{340, 300, 320}));
    EXPECT_EQ(w.context->saved, (std::vector<K::fs::path>{inner / "a (2).pdf"}));
    EXPECT_EQ(w.context->index(), 1);
    EXPECT_FALSE(w.editor->busy());
}

TEST(PDFPagesToolView, CardsReadAsButtonsByNumberAndSelectionAndTheOriginBadgeTellsItsFile) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    Pdfs pdfs(3);
    const K::fs::path &a = pdfs.a, &b = pdfs.b;
    Window w({a});
    ASSERT_EQ(w.editor->model().pages.size(), 3u);
    PageGridView& grid = *w.view->grid();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "페이지 목록");
    ASSERT_EQ(list->childCount(), 3);
    // This pointer is kept through the moves below, to show that an element belongs to a page and
    // not to a position.
    QAccessibleInterface* third = list->child(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->role(), QAccessible::Button);
    EXPECT_EQ(third->childCount(), 0) << "one element";
    EXPECT_EQ(third->parent(), list);
    EXPECT_EQ(third->text(QAccessible::Name).toStdString(), "3쪽");
    EXPECT_FALSE(third->state().selected);
    w.click(2);
    EXPECT_EQ(third->text(QAccessible::Name).toStdString(), "3쪽, 선택됨");
    EXPECT_TRUE(third->state().selected);
    EXPECT_EQ(list->indexOfChild(third), 2);
    // Accessibility works in whole screen pixels while `cardRect` is fractional and relative to
    // the viewport, so the rectangle is mapped and then widened to integers before comparing.
    const QRectF shown(grid.viewport()->mapToGlobal(grid.cardRect(2).topLeft()), grid.cardRect(2).size());
    EXPECT_EQ(third->rect(), shown.toAlignedRect());
    EXPECT_EQ(list->childAt(third->rect().center().x(), third->rect().center().y()), third);

    // A press is a click: the first card alone.
    QAccessibleInterface* first = list->child(0);
    ASSERT_TRUE(first->actionInterface());
    // Goes through the accessibility interface rather than mouse events, and has to end in the
    // same selection as a plain click.
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    w.settle();
    EXPECT_EQ(w.editor->model().indices(w.editor->selection()), (std::vector<int>{0}));
    EXPECT_EQ(first->text(QAccessible::Name).toStdString(), "1쪽, 선택됨");
    EXPECT_EQ(third->text(QAccessible::Name).toStdString(), "3쪽");

    // The element follows its page: moved to the front it reads 1쪽.
    w.click(2);
    w.editor->moveSelection(0);
    w.settle();
    EXPECT_EQ(third->text(QAccessible::Name).toStdString(), "1쪽, 선택됨");
    EXPECT_EQ(list->indexOfChild(third), 0);
    EXPECT_EQ(list->child(0), third);

    // b.pdf's two pages at the end: their badge tells where they came from, nothing else does.
    w.click(2);
    // The last of three cards is selected, so the two inserted pages land behind it as cards 3 and
    // 4.
    w.picked = {b};
    w.button("다른 PDF 페이지 넣기")->click();
    w.settle();
    ASSERT_EQ(list->childCount(), 5);
    EXPECT_FALSE(grid.originBadgeRect(0));
    const auto badge = grid.originBadgeRect(3);
    ASSERT_TRUE(badge);
    EXPECT_TRUE(grid.cardRect(3).contains(*badge));
    EXPECT_EQ(grid.toolTipAt(badge->center()).toStdString(), "b.pdf에서 가져옴");
    EXPECT_EQ(grid.toolTipAt(grid.cardRect(3).center()), QString()) << "the picture has no tooltip";
    EXPECT_EQ(grid.toolTipAt(grid.cardRect(0).center()), QString());
    // Steps left from the badge's centre by its width plus 4, which is clear of the badge and on
    // the number beside it.
    EXPECT_EQ(grid.toolTipAt(badge->center() - QPointF(badge->width() + 4, 0)), QString()) << "the number has none";
    // As the window system asks.
    const QPoint at = badge->center().toPoint();
    // The checks above call `toolTipAt` directly. This event goes through the viewport, so it also
    // covers the path from Qt to that function.
    QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "b.pdf에서 가져옴");
    // The tooltip is shared by the whole application, so it is hidden before the test goes on.
    QToolTip::hideText();

    // A card whose page is deleted is no longer there to read.
    w.click(0);
    // Fetched before the delete, because afterwards `child(0)` would answer with another page's
    // element.
    QAccessibleInterface* moved = list->child(0);
    ASSERT_TRUE(w.context->keyHandler({K::KeyCode::deleteBackward, 0, ""}));
    w.settle();
    EXPECT_FALSE(moved->isValid());
    // Three own pages and two inserted ones make five, less the deleted one.
    EXPECT_EQ(list->childCount(), 4);

    K::L10n::setLanguage("en");
    w.click(1);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name).toStdString(), "Page 2, selected");
    K::L10n::setLanguage("ja");
    // Nothing is clicked or settled after this switch of language, so the name has to be built
    // when it is asked for.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name).toStdString(), "1 ページ");
    // The language is process-wide, so it is put back for the tests that follow.
    K::L10n::setLanguage("ko");
}

TEST(PDFPagesToolView, PicturesInEveryLanguage) {
    KEST_REQUIRE_PDF_TOOLS();
    Pdfs pdfs(6, "report.pdf");
    const K::fs::path &a = pdfs.a, &b = pdfs.b;
    for (const char* language : {"ko", "en", "ja"}) {
        // Set before the window is built, so texts fixed at construction come out in this language
        // too.
        K::L10n::setLanguage(language);
        Window w({a, b});
        w.view->resize(1040, 740);
        // Turned, inserted, selected: every badge and the selection show.
        w.click(1);
        w.editor->rotateSelection(90);
        w.picked = {b};
        w.button(K::L10n::t("tool.pdfPages.insert"))->click();
        w.settle();
        // The insert left its two pages selected, and this click adds card 0, which makes the
        // three expected below.
        w.click(0, true);
        EXPECT_EQ(w.editor->selection().size(), 3u);
        EXPECT_EQ(w.status(), K::L10n::t("tool.pdfPages.inserted", 2)) << "the insert's message stands";
        // `save` returns false when the picture cannot be written, so a missing artefact fails the
        // test.
        EXPECT_TRUE(w.view->grab().save(
            QString::fromStdString(artefact("pdfpageswindow", std::string("window-") + language + ".png").string())));
    }
    K::L10n::setLanguage("ko");
}

TEST(PDFPagesToolView, TheWindowEndsWithEveryPDFItWroteElseCancelled) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    Pdfs pdfs(3);
    const K::fs::path& folder = pdfs.folder.path();
    // Gives the files of a saved result, and nothing both for a window still open and for a
    // cancelled one. The cancelled case below therefore checks the result itself.
    const auto files = [](const std::optional<K::ToolResult>& result) {
        const auto* saved = result ? std::get_if<K::ToolResults::Saved>(&*result) : nullptr;
        return saved ? std::optional<std::vector<K::fs::path>>(saved->files) : std::nullopt;
    };
    {
        // An extract, then the save of the only file: both, in the order written.
        Window w({pdfs.a});
        w.click(0);
        w.button("선택한 페이지를 새 PDF로 추출")->click();
        w.view->save();
        w.settle();
        // This was the only file, so saving it ends the window and the result is there without
        // closing.
        EXPECT_EQ(files(w.result), (std::vector<K::fs::path>{folder / "a 발췌.pdf", folder / "a (2).pdf"}));
    }
    {
        // Closed after an extract alone: the extract is the window's result.
        Window w({pdfs.a});
        w.click(1);
        w.button("선택한 페이지를 새 PDF로 추출")->click();
        // No settle comes between the click and the close: the extract has to count although the
        // test has not pumped the queue.
        w.context->closed();
        // The folder is shared with the block above, whose "a 발췌.pdf" is still there, so this
        // extract gets the next free name.
        EXPECT_EQ(files(w.result), (std::vector<K::fs::path>{folder / "a 발췌 (2).pdf"}));
    }
    {
        // Closed having written nothing: cancelled.
        Window w({pdfs.a});
        w.click(1);
        w.context->closed();
        ASSERT_TRUE(w.result);
        EXPECT_TRUE(std::holds_alternative<K::ToolResults::Cancelled>(*w.result));
    }
}

TEST(PDFPagesToolView, TheLauncherBuildsThePageEditorWindowForItsKind) {
    // The launcher has to know the view for this kind before it is asked for its content. The file
    // does not exist, and just the type of the widget is checked.
    registerToolViews();
    auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::pdfPages, std::vector<K::fs::path>{"/nowhere/a.pdf"});
    std::unique_ptr<QWidget> made(ToolLauncher::content(context));
    EXPECT_TRUE(dynamic_cast<PDFPagesToolView*>(made.get()));
}

TEST(PDFPagesToolView, TheHeaderButtonsFollowTheSelectionAndTheSliderSizesTheCards) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    Pdfs pdfs(3);
    const TempFolder& folder = pdfs.folder;
    const K::fs::path &a = pdfs.a, &b = pdfs.b;
    Window w({a});
    ASSERT_EQ(w.editor->model().pages.size(), 3u);

    const char* needSelection[] = {"왼쪽으로 회전", "오른쪽으로 회전", "삭제", "선택한 페이지를 새 PDF로 추출",
                                   "선택한 페이지를 다른 PDF로 바꾸기"};
    for (const char* name : needSelection) {
        // `button` returns null for an unknown tooltip, so this must hold before the next line
        // uses the pointer.
        ASSERT_TRUE(w.button(name)) << name;
        EXPECT_FALSE(w.button(name)->isEnabled()) << name;
    }
    ASSERT_TRUE(w.button("다른 PDF 페이지 넣기 (파일 관리자에서 끌어와도 돼요)"));
    EXPECT_TRUE(w.button("다른 PDF 페이지 넣기")->isEnabled());
    EXPECT_FALSE(w.button("실행 취소")->isEnabled());
    w.click(0);
    for (const char* name : needSelection) EXPECT_TRUE(w.button(name)->isEnabled()) << name;

    // Insert through the picker just after the selection: one undo step.
    w.picked = {b, folder / "p0.pdf.svg"};
    // The picker also answers with an .svg path that this test never creates. It adds no page:
    // three pages and b.pdf's two make five.
    w.button("다른 PDF 페이지 넣기")->click();
    w.settle();
    ASSERT_EQ(w.editor->model().pages.size(), 5u);
    // Card 0 was selected, so the new pages sit at 1 and 2 and take over the selection, which the
    // extract below then uses.
    EXPECT_EQ(w.editor->model().indices(w.editor->selection()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(w.button("실행 취소")->isEnabled());

    // Extract: the written PDF is one of the window's results.
    w.button("선택한 페이지를 새 PDF로 추출")->click();
    w.settle();
    // The extract is recorded at once, while the window is still open on a.pdf.
    EXPECT_EQ(w.context->saved, (std::vector<K::fs::path>{folder / "a 발췌.pdf"}));
    EXPECT_EQ(w.status(), "2쪽을 a 발췌.pdf(으)로 저장했어요.");

    // The slider's stops: at 240 a column is at least 256 wide and a box 240 × 268.8.
    QSlider* size = w.view->sizeSlider();
    EXPECT_EQ(size->accessibleName().toStdString(), "썸네일 크기");
    EXPECT_EQ(size->minimum(), 90);
    EXPECT_EQ(size->maximum(), 240);
    size->setValue(240);
    w.settle();
    EXPECT_DOUBLE_EQ(w.editor->thumbSize(), 240);
    const K::PageGridLayout grid = w.view->grid()->layout();
    // 256 is the 240 box plus 16, and the height below is 240 × 1.12 = 268.8.
    EXPECT_GE(grid.columnWidth(), 256);
    const K::Rect box = grid.boxFrame(0);
    EXPECT_DOUBLE_EQ(box.width(), 240);
    EXPECT_DOUBLE_EQ(box.height(), 268.8);
}

TEST(PDFPagesToolView, DropsOfFilesInsertTheirPDFsAndADropOfCardsMovesTheSelection) {
    KEST_REQUIRE_PDF_TOOLS();
    K::L10n::setLanguage("ko");
    Pdfs pdfs(5);
    const TempFolder& folder = pdfs.folder;
    const auto& pages = pdfs.pages;
    const K::fs::path &a = pdfs.a, &b = pdfs.b;
    const K::fs::path png = folder.write("c.png", "not read");
    Window w({a});
    ASSERT_EQ(w.editor->model().pages.size(), 5u);

    // Two PDFs and a PNG on card 4: the PDFs' three pages go in at position 3, the PNG is passed over.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(b.string())), QUrl::fromLocalFile(QString::fromStdString(png.string())),
                   QUrl::fromLocalFile(QString::fromStdString(pages[4].string()))});
    // The drag offers both copy and move. Files have to be answered with copy, and cards further
    // down with move.
    EXPECT_EQ(w.drop(3, files), Qt::CopyAction);
    EXPECT_EQ(w.dropShown, 3);
    EXPECT_EQ(w.editor->dropIndex(), std::nullopt);
    ASSERT_EQ(w.editor->model().pages.size(), 8u);
    // Two pages from b.pdf and one from the fifth single-page PDF fill positions 3 to 5, which
    // takes the count from five to eight.
    EXPECT_EQ(w.editor->model().indices(w.editor->selection()), (std::vector<int>{3, 4, 5}));
    // Both files go in as one undo step.
    EXPECT_EQ(w.editor->model().history.past.size(), 1u);

    // Cards dragged onto card 1: the selection moves to the front.
    QMimeData cards;
    // The text names a single card, yet the whole selection moves: three pages go from 3, 4, 5 to
    // 0, 1, 2.
    cards.setText(QStringLiteral("kestrand-page:") + QString::fromStdString(w.editor->model().pages[3].id).toUpper());
    EXPECT_EQ(w.drop(0, cards), Qt::MoveAction);
    EXPECT_EQ(w.editor->model().indices(w.editor->selection()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(w.editor->model().history.past.size(), 2u);

    // Any other text changes nothing.
    QMimeData other;
    other.setText(QStringLiteral("hello"));
    // The action returned is not looked at. What counts is that no undo step is added.
    w.drop(4, other);
    EXPECT_EQ(w.editor->model().history.past.size(), 2u);
}
