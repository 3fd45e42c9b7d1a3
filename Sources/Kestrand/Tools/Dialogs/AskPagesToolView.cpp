/*
 * Lets the user choose pages of a document by typing a list, and how they split into files, with a
 * strip of thumbnails framed in the colour of the file each page goes to. The PageAsker holds the
 * text, mode, count, plan and thumbnails, while the widgets pass edits to it and are filled again
 * from it in refresh. The constructor builds all widgets before it follows the asker, and reading
 * starts later, in appear. Thumbnails come separately through onThumb, page by page, into cells
 * that are rebuilt when the page count changes. Confirming or cancelling ends by handing a result
 * to the context's finish.
 */
#include "Kestrand/Tools/Dialogs/AskPagesToolView.hpp"

#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

using KestCore::PageAsker;
using KestCore::PageSplitMode;
namespace L10n = KestCore::L10n;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The family stays the application's default; size is in points, so it scales with the screen's
// logical resolution.
QFont sized(double points, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel* heading() {
    auto* label = new QLabel;
    label->setFont(sized(12, QFont::DemiBold));
    return label;
}

constexpr char32_t warningIcon = IconTable::glyph("exclamationmark.triangle.fill");
constexpr char32_t failureIcon = IconTable::glyph("exclamationmark.circle.fill");
const QColor warningColour(255, 149, 0), failureColour(255, 59, 48);

// A symbol before a line of text, both in one colour; the row shows or hides as one.
QWidget* marked(QLabel* text, QLabel*& mark) {
    auto* row = new QWidget;
    auto* layout = hbox(row, 4);
    mark = new QLabel;
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// No glyph: no mark.
void setMark(QLabel& mark, char32_t glyph, const QColor& colour) {
    // Zero stands for no glyph. The label keeps its last pixmap but is hidden, so in a row made by
    // marked the text moves up to the left edge.
    if (!glyph) {
        mark.hide();
        return;
    }
    // Drawn at the label's pixel ratio, so that the symbol stays sharp on a high-density screen.
    mark.setPixmap(SymbolIcons::draw(glyph, colour, 13, mark.devicePixelRatioF()));
    mark.show();
}

// Works on a copy of the label's palette, so every other role keeps its colour; WindowText is the
// role a QLabel draws its text in.
void colourText(QLabel& label, const QColor& colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// The strip's rounded stage, behind the cells.
class StripStage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill colour is asked for at each paint instead of being stored, so a repaint is enough
    // to pick up a different one.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, toolStage());
    }
};

} // namespace

// One page of the strip: its picture, its number and the file it goes to.
class PageCell : public QWidget {
public:
    // Page numbers count from 1. The fixed height is the tile, a gap of 2 and 14 for the number
    // below it; paintEvent uses the same gap of 2, so change both together.
    PageCell(int page, QWidget* parent) : QWidget(parent), page_(page) {
        setFixedSize(AskPagesToolView::cellMinimumWidth, AskPagesToolView::tileSize.height() + 2 + 14);
    }
    // No group means the page is not among the chosen ones. The frame colour then goes unused,
    // since paintEvent takes the hairline colour instead, so an invalid QColor may be passed.
    void set(std::optional<int> group, const QColor& frame, const QString& name) {
        group_ = group;
        frame_ = frame;
        setAccessibleName(name);
        update();
    }
    void setThumb(QImage image) {
        thumb_ = std::move(image);
        update();
    }
    bool selected() const { return group_.has_value(); }
    std::optional<int> group() const { return group_; }
    const QColor& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSize tile = AskPagesToolView::tileSize;
        const QRectF box((width() - tile.width()) / 2.0, 0, tile.width(), tile.height());
        // Pages left out are dimmed, but just their tile and picture: opacity goes back to full
        // before the border and the number are drawn.
        painter.setOpacity(selected() ? 1.0 : 0.35);
        painter.fillRect(box, Qt::white);
        if (!thumb_.isNull()) {
            // The picture is fitted whole and centred, keeping its proportions. In a box of 60 by
            // 80, for example, an image of 200 by 100 is drawn 60 by 30, with the white tile
            // showing above and below.
            const QSizeF fitted = QSizeF(thumb_.size()).scaled(box.size(), Qt::KeepAspectRatio);
            const QRectF at(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(at, thumb_);
        } else {
            // Until a thumbnail arrives the tile gets a faint tint, so that it reads as a
            // placeholder and not as a blank white page.
            painter.fillRect(box, toolPrimary(*this, 0.06));
        }
        painter.setOpacity(1.0);
        // An inset border: drawn half its width inside the tile.
        const double line = selected() ? 2 : 0.5;
        QPainterPath path;
        path.addRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 3, 3);
        painter.setPen(QPen(selected() ? frame_ : toolHairline(*this), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);

        QFont number = sized(10, selected() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(number);
        painter.setPen(selected() ? toolPrimary(*this) : toolSecondaryInk(*this));
        painter.drawText(QRectF(0, tile.height() + 2, width(), height() - tile.height() - 2),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(page_));
    }

private:
    int page_;
    std::optional<int> group_;
    QColor frame_;
    QImage thumb_;
};

// One colour per output file, in order. The caller wraps around with a remainder, so the seventh
// file has the first colour again.
std::array<QColor, 6> AskPagesToolView::palette() {
    return {toolAccent(),        QColor(255, 149, 0), QColor(48, 176, 199),
            QColor(255, 45, 85), QColor(52, 199, 89), QColor(0, 122, 255)};
}

void AskPagesToolView::registerKind() {
    ToolLauncher::registerView(KestCore::ToolWindowKind::askPages,
                               [](const std::shared_ptr<KestCore::ToolContext>& context) -> QWidget* {
                                   return new AskPagesToolView(context);
                               });
}

// The asker is made in the initialiser list because the widgets built below capture this and read
// it, the mode chips for one. The make functions must run before the object names are set, as they
// create the widgets being named, and follow comes last, when everything refresh touches exists.
AskPagesToolView::AskPagesToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent)
    : ToolView(std::move(context), parent), asker_(PageAsker::make(std::make_shared<QtMainQueue>(this))) {
    // Header: the file's name and what the reading found.
    const auto current = this->context()->current();
    // Without a current file the name is empty. The detail stays empty here too, and refresh fills
    // it from the asker.
    fileLabel()->set(current ? current->filename().string() : std::string(), {}, {});
    ToolScaffold::Parts parts;
    parts.main = makeMain();
    parts.footer = makeFooter();
    place(inspectorWidth, std::move(parts));
    bindKeys();
    watchAsker();
    field_->setObjectName(QStringLiteral("pages"));
    fileLabel()->setObjectName(QStringLiteral("fileLabel"));
    chips_->setObjectName(QStringLiteral("modes"));
    loadError_->setObjectName(QStringLiteral("loadError"));
    status_->setObjectName(QStringLiteral("status"));
    footerLine_->setObjectName(QStringLiteral("footer"));
    confirm_->setObjectName(QStringLiteral("confirm"));
    stepper_->setObjectName(QStringLiteral("stepper"));
    follow(asker_);
}

QWidget* AskPagesToolView::makeMain() {
    auto* main = new QWidget;
    // The strip is the one part with a stretch, so it takes the spare height while the two
    // sections above keep theirs.
    auto* column = vbox(main, 16, {20, 20, 20, 20});
    column->addLayout(makePageSection());
    column->addLayout(makeSplitSection());
    column->addWidget(makeStrip(), 1);
    return main;
}

// The typed pages, with what the reading found and what the list means.
QVBoxLayout* AskPagesToolView::makePageSection() {
    auto* pageSection = new QVBoxLayout;
    pageSection->setSpacing(6);
    QLabel* title = heading();
    pageSection->addWidget(title);
    field_ = new QLineEdit;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(14);
    field_->setFont(mono);
    // Texts are set inside say rather than once at creation, so that they can be set again in
    // another language. The title is a local pointer and is captured by value, since the lambda
    // outlives this function.
    say([this, title] {
        title->setText(q(L10n::t("tool.askPages.heading.pages")));
        field_->setPlaceholderText(q(L10n::t("tool.askPages.placeholder")));
        field_->setAccessibleName(q(L10n::t("tool.askPages.field")));
    });
    pageSection->addWidget(field_);
    loadError_ = new QLabel;
    loadError_->setFont(sized(11));
    loadError_->setWordWrap(true);
    colourText(*loadError_, warningColour);
    // This mark never changes after it is drawn, so a local pointer will do. The status mark is
    // kept as a member because refresh shows and hides it.
    QLabel* warningMark = nullptr;
    loadErrorRow_ = marked(loadError_, warningMark);
    setMark(*warningMark, warningIcon, warningColour);
    pageSection->addWidget(loadErrorRow_);
    status_ = new QLabel;
    status_->setFont(sized(11));
    statusRow_ = marked(status_, statusMark_);
    pageSection->addWidget(statusRow_);
    return pageSection;
}

// How the pages are split, and the stepper of the modes that count.
QVBoxLayout* AskPagesToolView::makeSplitSection() {
    auto* splitSection = new QVBoxLayout;
    splitSection->setSpacing(6);
    QLabel* title = heading();
    splitSection->addWidget(title);
    std::vector<std::pair<PageSplitMode, std::string>> modes;
    for (PageSplitMode mode : KestCore::allCases<PageSplitMode>())
        modes.emplace_back(mode, KestCore::PageSplitModes::title(mode));
    // The chips hold no mode of their own: the first function reads it from the asker and the
    // second writes it back, so the asker stays the one source.
    chips_ = makeToolChips<PageSplitMode>(
        std::move(modes),
        {[this] { return asker_->mode(); }, [this](const PageSplitMode& mode) { asker_->setMode(mode); }}, 4);
    splitSection->addWidget(chips_);
    say([this, title] {
        title->setText(q(L10n::t("tool.askPages.heading.split")));
        // The titles are collected in the same allCases order as the chips were made in, as
        // setTitles gets no modes to match them with.
        std::vector<std::string> titles;
        for (PageSplitMode mode : KestCore::allCases<PageSplitMode>())
            titles.push_back(KestCore::PageSplitModes::title(mode));
        chips_->setTitles(titles);
    });
    stepperRow_ = new QWidget;
    auto* stepperLayout = new QHBoxLayout(stepperRow_);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLabel_ = new QLabel;
    stepperLabel_->setFont(sized(12));
    stepper_ = new QSpinBox;
    // A placeholder range until the page count is known; refresh widens it to run from 1 to that
    // count.
    stepper_->setRange(1, 1);
    stepperLayout->addWidget(stepperLabel_);
    stepperLayout->addWidget(stepper_);
    stepperLayout->addStretch(1);
    splitSection->addWidget(stepperRow_);
    return splitSection;
}

// The pages' thumbnails, coloured by the file each goes to.
QScrollArea* AskPagesToolView::makeStrip() {
    strip_ = new QScrollArea;
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setWidgetResizable(true);
    // No sideways scrolling is needed, because layoutCells picks as many columns as fit the
    // viewport's width.
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background of its own, which would otherwise show as square corners
    // around the rounded stage.
    strip_->viewport()->setAutoFillBackground(false);
    stripGrid_ = new StripStage;
    grid_ = new QGridLayout(stripGrid_);
    // The side margins and the horizontal spacing are counted again in layoutCells, as 24 and 6.
    // Changing them here alone would make its column count wrong.
    grid_->setContentsMargins(12, 12, 12, 12);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(8);
    grid_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    strip_->setWidget(stripGrid_);
    return strip_;
}

std::vector<QWidget*> AskPagesToolView::makeFooter() {
    auto* cancelButton = footerButton("common.cancel", [this] { cancel(); });
    footerLine_ = new QLabel;
    footerLine_->setFont(sized(12));
    colourText(*footerLine_, toolSecondaryInk(*this));
    confirm_ = footerAnswer("common.ok", "tool.askPages.confirmHelp", [this] { confirm(); });
    cancelButton->setObjectName(QStringLiteral("cancel"));
    return {cancelButton, footerLine_, nullptr, confirm_};
}

// Return and Enter confirm when the answer is whole, Escape cancels; the field and the stepper
// tell the asker.
void AskPagesToolView::bindKeys() {
    // Qt treats the main Return key and the keypad's Enter as two different keys, so each needs
    // its own shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The button's state serves as the test here; refresh enables it when the asker has at
            // least one page.
            if (confirm_->isEnabled()) confirm();
        });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AskPagesToolView::cancel);
    // textEdited fires for the user's typing but not for setText, so the text refresh writes into
    // the field does not come back to the asker as an edit.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { asker_->setText(text.toStdString()); });
    // valueChanged, by contrast, also fires when code sets the value, which is why refresh blocks
    // the stepper's signals.
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int value) { asker_->setN(value); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (confirm_->isEnabled()) confirm();
    });
}

void AskPagesToolView::watchAsker() {
    // This callback holds a bare pointer to the view, so the destructor has to clear it.
    asker_->onThumb = [this](int page) { showThumb(page); };
    // A closed window ends the drawing of pages nobody will see.
    std::weak_ptr<PageAsker> weak = asker_;
    // The handler already in place is copied before it is replaced and is called after the asker
    // stops, so whoever set it still hears of the close. The weak pointer keeps the context from
    // prolonging the asker's life.
    auto previous = context()->onWindowClose;
    context()->onWindowClose = [weak, previous] {
        if (auto asker = weak.lock()) asker->stop();
        if (previous) previous();
    };
}

AskPagesToolView::~AskPagesToolView() {
    // The asker is shared and may outlive the view. Work is stopped first, then the callback that
    // points at this view is dropped, so that no late thumbnail reaches a destroyed object.
    asker_->stop();
    asker_->onThumb = nullptr;
}

// Handing over the context waits until the view is shown, by which time the constructor has
// finished and the view follows the asker.
void AskPagesToolView::appear() { asker_->showIn(*context()); }

void AskPagesToolView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Runs at each step of a resize, yet costs little: layoutCells returns at once unless the
    // number of columns changes.
    layoutCells();
}

// Copies the asker's whole state into the widgets and can run at any time, as often as needed.
// Nothing here may count as user input, or the asker would be changed by its own display.
void AskPagesToolView::refresh() {
    fileLabel()->set(fileLabel()->name().toStdString(), {}, asker_->headerDetail());
    // Written when the text differs, and not otherwise: setText moves the cursor to the end and
    // clears the undo history, which would disturb someone typing in the middle of the list.
    if (field_->text().toStdString() != asker_->text()) field_->setText(q(asker_->text()));
    loadErrorRow_->setVisible(asker_->loadError().has_value());
    loadError_->setText(q(asker_->loadError().value_or("")));
    const PageAsker::Status status = asker_->status();
    const bool failed = status.kind == PageAsker::Status::Kind::error;
    statusRow_->setVisible(status.kind != PageAsker::Status::Kind::none);
    status_->setText(q(status.text));
    colourText(*status_, failed ? failureColour : toolSecondaryInk(*this));
    setMark(*statusMark_, failed ? failureIcon : 0, failureColour);

    chips_->refresh();
    const bool counted = asker_->mode() == PageSplitMode::everyN || asker_->mode() == PageSplitMode::nParts;
    stepperRow_->setVisible(counted);
    {
        // Both calls below can emit valueChanged. With a value of 5, a range cut to 1 to 3 would
        // clamp it to 3 and send that to the asker before its own n is read on the next line.
        const QSignalBlocker quiet(stepper_);
        stepper_->setRange(1, std::max(asker_->pageCount(), 1));
        stepper_->setValue(asker_->n());
    }
    stepperLabel_->setText(q(L10n::t(asker_->mode() == PageSplitMode::nParts ? "tool.askPages.stepper.nParts"
                                                                             : "tool.askPages.stepper.everyN",
                                     asker_->n())));

    // The expected count has the same minimum of 1 as in rebuildCells. Comparing with the bare
    // page count would rebuild the cells at every refresh while there are no pages; the single
    // cell made then stays hidden with the stage.
    if (static_cast<int>(cells_.size()) != std::max(asker_->pageCount(), 1)) rebuildCells();
    stripGrid_->setVisible(asker_->pageCount() > 0);
    const auto plan = asker_->plan();
    const auto colours = palette();
    // One pass over the plan, so that a long document stays linear per keystroke.
    std::vector<int> groups(cells_.size(), -1);
    // Turns the plan, a list of pages per file, into a file index per page. With four pages, the
    // plan {1, 2}, {4} gives 0, 0, -1, 1, where -1 marks a page that goes nowhere. Page numbers
    // outside the strip are skipped, and a page named in several files keeps the last one.
    for (std::size_t g = 0; g < plan.size(); ++g)
        for (int page : plan[g])
            if (page >= 1 && page <= static_cast<int>(groups.size())) groups[std::size_t(page) - 1] = int(g);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const int page = static_cast<int>(i) + 1;
        const std::optional<int> group = groups[i] < 0 ? std::nullopt : std::optional<int>(groups[i]);
        cells_[i]->set(group, group ? colours[std::size_t(*group) % colours.size()] : QColor(),
                       q(asker_->cellName(page, group)));
    }
    footerLine_->setText(q(asker_->footer()));
    confirm_->setEnabled(!asker_->pages().empty());
}

// Deleting a cell also takes it out of its parent and the grid, so no separate removal is needed.
// The column count is set to 0, which layoutCells never computes, to force the new cells to be
// placed even if the width is unchanged.
void AskPagesToolView::rebuildCells() {
    for (PageCell* cell : cells_) delete cell;
    cells_.clear();
    const int count = std::max(asker_->pageCount(), 1);
    for (int page = 1; page <= count; ++page) {
        auto* cell = new PageCell(page, stripGrid_);
        cell->setObjectName(QStringLiteral("page%1").arg(page));
        cells_.push_back(cell);
    }
    // New cells start without pictures, so those the asker already holds are put in again; onThumb
    // may not report them a second time.
    for (const auto& [page, thumb] : asker_->thumbs()) showThumb(page);
    columns_ = 0;
    layoutCells();
}

void AskPagesToolView::layoutCells() {
    // A resize can arrive before the strip has been made, or while there are no cells.
    if (!strip_ || cells_.empty()) return;
    const int room = strip_->viewport()->width() - 24;
    // A row of n cells needs n widths and n - 1 gaps of 6, so adding one gap to the room lets a
    // plain division count them. Were a cell 60 wide, a viewport of 420 would leave 396, and 402 /
    // 66 gives 6 columns, which take 390. A very narrow strip still gets one column.
    const int columns = std::max(1, (room + 6) / (cellMinimumWidth + 6));
    if (columns == columns_) return;
    columns_ = columns;
    // Every cell leaves the grid before the first is put back. Places then follow from the index
    // alone: with 6 columns, index 7, which is page 8, lands in row 1, column 1.
    for (std::size_t i = 0; i < cells_.size(); ++i) grid_->removeWidget(cells_[i]);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        grid_->addWidget(cells_[i], int(i) / columns, int(i) % columns, Qt::AlignCenter);
}

void AskPagesToolView::showThumb(int page) {
    // A picture may be reported for a page that has no cell yet. It is not lost, since
    // rebuildCells goes through the asker's stored thumbnails.
    if (page < 1 || page > static_cast<int>(cells_.size())) return;
    const auto& thumbs = asker_->thumbs();
    const auto found = thumbs.find(page);
    if (found == thumbs.end()) {
        cells_[std::size_t(page) - 1]->setThumb({});
        return;
    }
    const auto& t = found->second;
    // This image merely wraps the stored pixels, at four bytes each and with no padding between
    // rows. The copy handed to the cell owns its memory, so the cell can still paint after the
    // asker drops or replaces the thumbnail.
    QImage image(reinterpret_cast<const uchar*>(t.pixels.data()), t.width, t.height, t.width * 4, QImage::Format_RGB32);
    cells_[std::size_t(page) - 1]->setThumb(image.copy());
}

void AskPagesToolView::confirm() {
    // Checked here as well as on the button, so no caller can finish with an empty choice.
    if (asker_->pages().empty()) return;
    context()->finish(KestCore::ToolResults::Options{asker_->answer(context()->initial)});
}

void AskPagesToolView::cancel() { context()->finish(KestCore::ToolResults::Cancelled{}); }

} // namespace Kestrand
