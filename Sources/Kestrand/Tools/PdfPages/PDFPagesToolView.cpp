/*
 * Joins a PDF page editor to its window: the header buttons, size slider, page grid and footer
 * send their actions to the editor, and refresh copies the editor's state back into them. The
 * constructor builds the controls and follows the editor last; appear then gives the context the
 * editor, the unsaved-changes test and the key routes, and loadCurrent passes it the context's
 * current file. The view and its context share one editor, which holds the pages, selection,
 * history and busy state.
 */
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSlider>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

std::vector<K::fs::path> PDFPagesToolView::pickFromPanel() {
    std::vector<K::fs::path> files;
    for (const QString& name : FilePicker::chooseToRead(nullptr, QString::fromStdString(t("tool.pdfPages.pick")),
                                                         QStringLiteral("PDF (*.pdf *.PDF)"), true))
        files.emplace_back(name.toStdString());
    return files;
}

std::shared_ptr<K::PDFPagesEditor> PDFPagesToolView::standardEditor() {
    K::PDFPagesEditor::Services services;
    services.modifiers = [] {
        // This asks for the keys held right now; keyboardModifiers would give them as of the last
        // event Qt received.
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        return K::PDFPagesEditor::Modifiers{held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier)};
    };
    services.pickPDFs = pickFromPanel;
    // Read once, when the editor is made. With no primary screen the ratio keeps its default from
    // Services.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) services.pixelRatio = screen->devicePixelRatio();
    return K::PDFPagesEditor::make(std::move(services));
}

void PDFPagesToolView::registerKind() {
    // The editor is made inside the factory, so each window has its own pages, selection and
    // history.
    ToolLauncher::registerView(K::ToolWindowKind::pdfPages,
                               [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
                                   return new PDFPagesToolView(context, standardEditor());
                               });
}

PDFPagesToolView::PDFPagesToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::PDFPagesEditor> editor,
                                   Picker pickPDFs, QWidget* parent)
    : ToolView(std::move(context), parent), editor_(std::move(editor)), pickPDFs_(std::move(pickPDFs)) {
    // The editor must not be null. The lambdas below hold this plain reference, which stays valid
    // while the view keeps editor_.
    K::PDFPagesEditor& e = *editor_;

    const auto chosen = [&e] { return !e.selection().empty(); };
    rotateLeft_ = headerButton("rotate.left", "tool.imageEdit.rotateLeft", "[", [&e] { e.rotateSelection(-90); }, chosen);
    rotateRight_ =
        headerButton("rotate.right", "tool.imageEdit.rotateRight", "]", [&e] { e.rotateSelection(90); }, chosen);
    delete_ = headerButton("trash", "tool.pdfPages.delete", "Backspace", [&e] { e.delete_(); }, chosen);
    headerSeparator();
    // Turns null when the view is deleted, so the handlers that capture it then do nothing.
    QPointer<PDFPagesToolView> view(this);
    extract_ = headerButton("square.and.arrow.up.on.square", "tool.pdfPages.extract", std::nullopt, [view] {
        if (!view) return;
        if (const auto made = view->editor_->extract()) view->context()->saved.push_back(*made);
    }, chosen);
    // Needs a loaded source but no selection, unlike the other page buttons, because
    // insertionIndex supplies the place.
    insert_ = headerButton("doc.badge.plus", "tool.pdfPages.insert", std::nullopt, [view] {
        if (!view) return;
        // The editor's own picker, so a test's stands in for the panel.
        const auto files = view->pickPDFs_();
        // The index is asked for after the picker returns, so it fits the pages as they are then.
        // A cancelled picker leaves the editor untouched.
        if (!files.empty()) view->editor_->insertFiles(files, view->editor_->insertionIndex());
    }, [&e] { return e.model().source.has_value(); });
    replace_ = headerButton("arrow.left.arrow.right.square", "tool.pdfPages.replace", std::nullopt,
                            [&e] { e.replaceSelection(); }, chosen);
    headerSeparator();
    historyButtons({"tool.hide.undo", "tool.hide.redo", [&e] { e.undo(); }, [&e] { e.redo(); },
                    [&e] { return !e.model().history.past.empty(); },
                    [&e] { return !e.model().history.future.empty(); }});
    inertWhile([&e] { return e.busy(); });
    size_ = new QSlider(Qt::Horizontal, this);
    // Set before the value: a new QSlider ends at 99 and would cut a size of 160 down to that.
    size_->setRange(minimumThumb, maximumThumb);
    size_->setFixedWidth(90);
    size_->setFocusPolicy(Qt::NoFocus);
    say([this] {
        size_->setToolTip(QString::fromStdString(t("tool.pdfPages.thumbSize")));
        size_->setAccessibleName(size_->toolTip());
    });
    // Set before the connect, so the starting position is not sent back to the editor as a change.
    size_->setValue(int(e.thumbSize()));
    connect(size_, &QSlider::valueChanged, this, [&e](int value) { e.setThumbSize(value); });
    headerItem(size_);

    grid_ = new PageGridView(editor_, this);

    status_ = new QLabel(this);
    QFont small = status_->font();
    small.setPixelSize(12);
    status_->setFont(small);

    batchFooter(std::nullopt, [view] {
        if (view) view->save();
    }, status_);
    place(0, {{}, grid_, {}, {}});
    // Comes last because refresh uses the slider, status label, footer and grid without null
    // checks.
    follow(editor_);
}

PDFPagesToolView::~PDFPagesToolView() = default;

// At the first show only: a window restored from the task bar keeps its edits.
void PDFPagesToolView::appear() {
    context()->editor = editor_;
    // The callbacks hold the editor weakly and so do not keep it alive. Once it is gone they
    // report no unsaved changes, no handled key and no running work.
    std::weak_ptr<K::PDFPagesEditor> weak = editor_;
    context()->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        // Judged by the undo past, not by comparing pages: two edits that cancel out still count
        // if each left an entry.
        return held && !held->model().history.past.empty();
    };
    // While a save runs it has the pages as they were; nothing changed now may look saved.
    routeKeys(
        [weak](const K::ToolKey& key) {
            const auto held = weak.lock();
            return held && held->handleKey(key);
        },
        [weak] {
            const auto held = weak.lock();
            return held && held->busy();
        });
}

void PDFPagesToolView::loadCurrent() {
    // With no current file the editor keeps what it has.
    if (const auto current = context()->current()) editor_->load(*current);
}

void PDFPagesToolView::refresh() {
    const K::PDFPagesEditor& e = *editor_;
    const int pages = int(e.model().pages.size());
    showFile(t("tool.pdfPages.pages", pages));
    const bool chosen = !e.selection().empty(), idle = !e.busy();
    // Follows size changes made outside the slider. A differing value makes setValue emit
    // valueChanged, which calls setThumbSize with the whole number; equal values skip that round
    // trip.
    if (size_->value() != int(e.thumbSize())) size_->setValue(int(e.thumbSize()));
    size_->setEnabled(idle);

    std::string line;
    // An error hides a message, and either hides the selection text: with three pages chosen and a
    // message set, the message shows, not the count.
    if (e.error()) line = *e.error();
    else if (e.message()) line = *e.message();
    else if (!chosen) line = t("tool.pdfPages.hint");
    else line = t("tool.pdfPages.selectedCount", int(e.selection().size()));
    status_->setText(QString::fromStdString(line));
    QPalette ink = status_->palette();
    ink.setColor(QPalette::WindowText, e.error() ? QColor(Qt::red) : toolSecondaryInk(*status_));
    status_->setPalette(ink);

    const auto& files = context()->files;
    // True for the final file, or when there is at most one. Of three files, index 2 gives 3 >= 3
    // and the save-copy title; index 0 gives 1 >= 3, so no title is passed.
    const bool last = files.size() < 2 || context()->index() + 1 >= int(files.size());
    footer()->setPrimaryTitle(last ? std::optional<std::string>(t("tool.pdfPages.saveCopy")) : std::nullopt);
    footer()->setPrimaryEnabled(pages > 0);
    footer()->setBusy(e.busy());
    grid_->refresh();
}

void PDFPagesToolView::save() {
    // A call during running work is dropped, so a second copy cannot start over the first.
    if (editor_->busy() || !context()->current()) return;
    editor_->saveCopy({}, context());
}

} // namespace Kestrand
