#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <thread>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

void setInk(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    if (p.color(QPalette::WindowText) == colour) return;
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

QueueDrawer::JobRow::JobRow(QueueDrawer& drawer, std::string id, QWidget* parent)
    : QWidget(parent), drawer_(drawer), id_(std::move(id)) {
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    title_ = new StudioControls::MiddleLabel(content);
    title_->setFont(StudioLook::font(12, QFont::DemiBold));
    titleRow->addWidget(title_, 1);
    remove_ = StudioControls::symbolButton("xmark", 9.5, StudioControls::Ink::tertiary, content);
    remove_->setAccessibleName(qs(SM::jobRemoveName));
    titleRow->addWidget(remove_);
    stack->addLayout(titleRow);

    recipe_ = new QLabel(content);
    recipe_->setFont(StudioLook::font(10, QFont::Normal));
    stack->addWidget(recipe_);

    progressBox_ = new QWidget(content);
    auto* progress = new QVBoxLayout(progressBox_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(5);
    bar_ = new QProgressBar(progressBox_);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    progress->addWidget(bar_);
    cancel_ = StudioControls::smallButton(qs(SM::jobCancel), progressBox_);
    progress->addWidget(cancel_, 0, Qt::AlignLeft);
    stack->addWidget(progressBox_);

    status_ = new QLabel(content);
    status_->setFont(StudioLook::font(10, QFont::Normal));
    status_->setWordWrap(true);
    stack->addWidget(status_);

    finish_ = StudioControls::smallButton(QString(), content);
    stack->addWidget(finish_, 0, Qt::AlignLeft);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new StudioCard(10, 10, content, this));

    KestCore::Desk& desk = drawer_.studio_.desk();
    connect(remove_, &QAbstractButton::clicked, this, [&desk, id = id_] { desk.removeJob(id); });
    connect(cancel_, &QAbstractButton::clicked, this, [&desk, id = id_] { desk.stopJob(id); });
    connect(finish_, &QAbstractButton::clicked, this, [this, &desk] {
        const auto& jobs = desk.jobs();
        const auto it = std::find_if(jobs.begin(), jobs.end(), [this](const KestCore::Job& job) { return job.id == id_; });
        if (it == jobs.end()) return;
        if (card_.reveal && it->output) {
            if (drawer_.reveal) drawer_.reveal(*it->output);
        } else if (card_.rerun) {
            // Copies first: submitting changes the list the job lives in.
            const KestCore::Job job = *it;
            desk.submit(job.inputs, job.recipe, job.options, job.steps);
        }
    });
    recolour();
}

void QueueDrawer::JobRow::apply(const SM::JobCard& card, double fraction) {
    const int value = int(std::clamp(fraction, 0.0, 1.0) * 1000 + 0.5);
    if (applied_ && card == card_ && value == progressValue_) return;
    const bool coloursChange = !applied_ || card.success != card_.success;
    if (!applied_ || card.title != card_.title) static_cast<StudioControls::MiddleLabel*>(title_)->setWhole(QString::fromStdString(card.title));
    if (!applied_ || card.recipeLine != card_.recipeLine) recipe_->setText(QString::fromStdString(card.recipeLine));
    if (!applied_ || card.status != card_.status) {
        status_->setText(QString::fromStdString(card.status));
        status_->setVisible(!card.status.empty());
    }
    progressBox_->setVisible(card.progress);
    if (value != progressValue_) bar_->setValue(value);
    finish_->setVisible(card.reveal || card.rerun);
    finish_->setText(qs(card.reveal ? SM::jobReveal : SM::jobRerun));
    remove_->setToolTip(qs(card.removeTip));
    card_ = card;
    progressValue_ = value;
    applied_ = true;
    if (coloursChange) recolour();
}

void QueueDrawer::JobRow::recolour() {
    const StudioPalette palette{studioDark(*this)};
    setInk(title_, studioColor(palette.ink()));
    setInk(recipe_, studioColor(palette.secondaryInk()));
    setInk(status_, studioColor(card_.success ? palette.success() : palette.secondaryInk()));
}

QueueDrawer::QueueDrawer(Studio& studio, QWidget* parent)
    : StudioVibrancyBackdrop(VisualMaterial::sidebar, parent), studio_(studio) {
    reveal = [](const std::filesystem::path& item) {
        // The file manager's bus may take seconds to answer.
        std::thread([item] { KestCore::DesktopOpen::reveal({item}); }).detach();
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 24, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = new QLabel(qs(SM::drawerTitle), this);
    title_->setFont(StudioLook::font(14, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    clear_ = new QPushButton(qs(SM::drawerClear), this);
    clear_->setFlat(true);
    clear_->setFont(StudioLook::font(11, QFont::Medium));
    clear_->setToolTip(qs(SM::drawerClearTip));
    clear_->setAccessibleName(qs(SM::drawerClearName));
    clear_->setCursor(Qt::PointingHandCursor);
    header->addWidget(clear_);
    close_ = StudioControls::symbolButton("xmark", 11, StudioControls::Ink::secondary, this);
    close_->setAccessibleName(qs(SM::drawerCloseName));
    header->addWidget(close_);
    column->addLayout(header);

    empty_ = new StudioEmptyState("tray", qs(SM::drawerEmptyTitle), qs(SM::drawerEmptySubtitle), studio_.accent(), this);
    column->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget(scroll_);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    list_->addStretch(1);
    scroll_->setWidget(holder);
    // setWidget fills the holder; the backdrop shows through instead.
    holder->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    column->addStretch(0);

    KestCore::Desk& desk = studio_.desk();
    connect(clear_, &QAbstractButton::clicked, this, [&desk] { desk.clearCompletedJobs(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { studio_.setShowQueue(false); });
    deskToken_ = desk.subscribe([this] { sync(); });
    recolour();
    sync();
}

QueueDrawer::~QueueDrawer() { studio_.desk().unsubscribe(deskToken_); }

std::vector<QueueDrawer::JobRow*> QueueDrawer::rows() const { return rowsShown_; }

void QueueDrawer::sync() {
    const auto& jobs = studio_.desk().jobs();
    const auto order = SM::drawerOrder(jobs);
    // The usual change is a report of a job already shown: same ids in the same order.
    bool same = order.size() == order_.size();
    for (std::size_t i = 0; same && i < order.size(); ++i) same = order[i]->id == order_[i];

    if (!same) {
        std::vector<std::string> ids;
        ids.reserve(order.size());
        for (const KestCore::Job* job : order) ids.push_back(job->id);
        std::map<std::string, JobRow*> kept;
        for (const auto& id : ids) {
            auto it = byID_.find(id);
            if (it != byID_.end()) {
                kept.emplace(id, it->second);
                byID_.erase(it);
            } else {
                kept.emplace(id, new JobRow(*this, id, list_->parentWidget()));
            }
        }
        for (auto& [id, row] : byID_) row->deleteLater();
        byID_ = std::move(kept);
        // Re-placed in the new order; the stretch stays last.
        rowsShown_.clear();
        for (const auto& id : ids) list_->removeWidget(byID_[id]);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            list_->insertWidget(int(i), byID_[ids[i]]);
            rowsShown_.push_back(byID_[ids[i]]);
        }
        order_ = std::move(ids);
    }
    for (std::size_t i = 0; i < order.size(); ++i) rowsShown_[i]->apply(SM::jobCard(*order[i]), order[i]->fraction);

    clear_->setVisible(SM::drawerClearShown(jobs));
    empty_->setVisible(jobs.empty());
    scroll_->setVisible(!jobs.empty());
}

void QueueDrawer::recolour() {
    const StudioPalette palette{studioDark(*this)};
    setInk(title_, studioColor(palette.ink()));
    QPalette p = clear_->palette();
    p.setColor(QPalette::ButtonText, studioColor(palette.secondaryInk()));
    clear_->setPalette(p);
    for (auto& [id, row] : byID_) row->recolour();
}

void QueueDrawer::changeEvent(QEvent* event) {
    StudioVibrancyBackdrop::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

} // namespace Kestrand
