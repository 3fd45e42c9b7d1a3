#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

std::vector<K::fs::path> PDFPagesToolView::pickFromPanel() {
    std::vector<K::fs::path> files;
    for (const QString& name : QFileDialog::getOpenFileNames(nullptr, QStringLiteral("가져올 PDF를 고르세요"), {},
                                                              QStringLiteral("PDF (*.pdf *.PDF)")))
        files.emplace_back(name.toStdString());
    return files;
}

std::shared_ptr<K::PDFPagesEditor> PDFPagesToolView::standardEditor() {
    K::PDFPagesEditor::Services services;
    services.modifiers = [] {
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        return K::PDFPagesEditor::Modifiers{held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier)};
    };
    services.pickPDFs = pickFromPanel;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) services.pixelRatio = screen->devicePixelRatio();
    return K::PDFPagesEditor::make(std::move(services));
}

void PDFPagesToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::pdfPages,
                               [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
                                   return new PDFPagesToolView(context, standardEditor());
                               });
}

PDFPagesToolView::PDFPagesToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::PDFPagesEditor> editor,
                                   Picker pickPDFs, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), editor_(std::move(editor)), pickPDFs_(std::move(pickPDFs)) {
    K::PDFPagesEditor& e = *editor_;

    // The buttons take no focus, so the keys reach the editor through the context.
    std::vector<QWidget*> header;
    fileLabel_ = new ToolFileLabel({}, {}, {}, this);
    header.push_back(fileLabel_);
    header.push_back(nullptr);
    const auto button = [&](std::string symbol, std::string label, std::optional<std::string> hint,
                            std::function<void()> act) {
        auto* made = new ToolIconButton({std::move(symbol), std::move(label), std::move(hint), false, true},
                                        std::move(act), this);
        made->setFocusPolicy(Qt::NoFocus);
        header.push_back(made);
        return made;
    };
    rotateLeft_ = button("rotate.left", t("tool.imageEdit.rotateLeft"), "[", [&e] { e.rotateSelection(-90); });
    rotateRight_ = button("rotate.right", t("tool.imageEdit.rotateRight"), "]", [&e] { e.rotateSelection(90); });
    delete_ = button("trash", t("tool.pdfPages.delete"), "Backspace", [&e] { e.delete_(); });
    header.push_back(new ToolBarSeparator(this));
    QPointer<PDFPagesToolView> view(this);
    extract_ = button("square.and.arrow.up.on.square", t("tool.pdfPages.extract"), std::nullopt, [view] {
        if (!view) return;
        if (const auto made = view->editor_->extract()) view->context_->saved.push_back(*made);
    });
    insert_ = button("doc.badge.plus", t("tool.pdfPages.insert"), std::nullopt, [view] {
        if (!view) return;
        // The editor's own picker, so a test's stands in for the panel.
        const auto files = view->pickPDFs_();
        if (!files.empty()) view->editor_->insertFiles(files, view->editor_->insertionIndex());
    });
    replace_ = button("arrow.left.arrow.right.square", t("tool.pdfPages.replace"), std::nullopt,
                      [&e] { e.replaceSelection(); });
    header.push_back(new ToolBarSeparator(this));
    undo_ = button("arrow.uturn.backward", t("tool.hide.undo"), "Ctrl+Z", [&e] { e.undo(); });
    redo_ = button("arrow.uturn.forward", t("tool.hide.redo"), "Ctrl+Shift+Z", [&e] { e.redo(); });
    size_ = new QSlider(Qt::Horizontal, this);
    size_->setRange(minimumThumb, maximumThumb);
    size_->setFixedWidth(90);
    size_->setFocusPolicy(Qt::NoFocus);
    size_->setToolTip(QString::fromStdString(t("tool.pdfPages.thumbSize")));
    size_->setAccessibleName(size_->toolTip());
    size_->setValue(int(e.thumbSize()));
    connect(size_, &QSlider::valueChanged, this, [&e](int value) { e.setThumbSize(value); });
    header.push_back(size_);

    grid_ = new PageGridView(editor_, this);

    status_ = new QLabel(this);
    QFont small = status_->font();
    small.setPixelSize(12);
    status_->setFont(small);

    QPointer<PDFPagesToolView> self(this);
    context_->onIndexChange = [self, before = std::move(context_->onIndexChange)] {
        if (before) before();
        if (self) self->loadCurrent();
    };
    footer_ = new ToolBatchFooter(context_, std::nullopt, [self] {
        if (self) self->save();
    }, status_, this);

    auto* scaffold = new ToolScaffold(0, {header, grid_, {}, footer_->items()}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    token_ = editor_->subscribe([this] { refresh(); });
    refresh();
}

PDFPagesToolView::~PDFPagesToolView() { editor_->unsubscribe(token_); }

void PDFPagesToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show: a window restored from the task bar keeps its edits.
    if (shown_) return;
    shown_ = true;
    context_->editor = editor_;
    std::weak_ptr<K::PDFPagesEditor> weak = editor_;
    context_->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        return held && !held->model().history.past.empty();
    };
    context_->keyHandler = [weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        if (!held) return false;
        // The save took the pages as they were; nothing changed now may look saved.
        if (held->busy()) return !key.isWindowKey();
        return held->handleKey(key);
    };
    loadCurrent();
}

void PDFPagesToolView::loadCurrent() {
    if (const auto current = context_->current()) editor_->load(*current);
    refresh();
}

void PDFPagesToolView::refresh() {
    const K::PDFPagesEditor& e = *editor_;
    const auto current = context_->current();
    const int pages = int(e.model().pages.size());
    fileLabel_->set(current ? current->filename().string() : std::string(), context_->counter(),
                    t("tool.pdfPages.pages", pages));
    const bool chosen = !e.selection().empty(), idle = !e.busy();
    rotateLeft_->setEnabled(chosen && idle);
    rotateRight_->setEnabled(chosen && idle);
    delete_->setEnabled(chosen && idle);
    extract_->setEnabled(chosen && idle);
    insert_->setEnabled(idle && e.model().source.has_value());
    replace_->setEnabled(chosen && idle);
    if (size_->value() != int(e.thumbSize())) size_->setValue(int(e.thumbSize()));
    size_->setEnabled(idle);
    undo_->setEnabled(!e.model().history.past.empty() && idle);
    redo_->setEnabled(!e.model().history.future.empty() && idle);

    std::string line;
    if (e.error()) line = *e.error();
    else if (e.message()) line = *e.message();
    else if (!chosen) line = t("tool.pdfPages.hint");
    else line = t("tool.pdfPages.selectedCount", int(e.selection().size()));
    status_->setText(QString::fromStdString(line));
    QPalette ink = status_->palette();
    ink.setColor(QPalette::WindowText, e.error() ? QColor(Qt::red) : toolSecondaryInk(*status_));
    status_->setPalette(ink);

    const bool last = context_->files.size() < 2 || context_->index() + 1 >= int(context_->files.size());
    footer_->setPrimaryTitle(last ? std::optional<std::string>(t("tool.pdfPages.saveCopy")) : std::nullopt);
    footer_->setPrimaryEnabled(pages > 0);
    footer_->setBusy(e.busy());
    grid_->refresh();
}

void PDFPagesToolView::save() {
    if (editor_->busy() || !context_->current()) return;
    editor_->saveCopy([self = QPointer<PDFPagesToolView>(this)](std::optional<K::fs::path> written) {
        if (!self || !written) return;
        self->context_->saved.push_back(*written);
        self->context_->advance();
    });
}

} // namespace Kestrand
