#include "Kestrand/Studio/PresetsSection.hpp"

#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/PresetsModel.hpp"
#include "KestCore/Desk/WorkflowEditorModel.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace Kestrand {

namespace C = StudioControls;
using KestCore::Profile;
namespace PM = KestCore::PresetsModel;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }


// The least width of a starter card and the gap between cards, in pixels. columns() works out from
// these two how many cards fit side by side.
constexpr int starterMinimum = 200;
constexpr int gridSpacing = 10;

} // namespace

PresetsSection::PresetsSection(Studio& studio, QWidget* parent) : QScrollArea(parent), studio_(studio) {
    plainScrolling(*this);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    auto* column = vbox(content, 14, {1, 1, 1, 1});
    column->addWidget(C::heading("바로 쓰는 프리셋", content));
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(gridSpacing);
    grid_->setVerticalSpacing(gridSpacing);
    column->addLayout(grid_);

    auto* card = new QWidget;
    auto* cardColumn = vbox(card, 10);
    auto* first = new QHBoxLayout;
    saveTitle_ = C::heading({}, card);
    first->addWidget(saveTitle_);
    first->addStretch(1);
    import_ = C::smallButton("가져오기…", card);
    export_ = C::smallButton("내보내기…", card);
    first->addWidget(import_);
    first->addWidget(export_);
    cardColumn->addLayout(first);
    auto* second = new QHBoxLayout;
    name_ = C::nameField("새 프리셋 이름", card);
    save_ = C::prominentButton("저장", card);
    second->addWidget(name_, 1);
    second->addWidget(save_);
    cardColumn->addLayout(second);
    column->addWidget(new StudioCard(12, 13, card, content));

    column->addWidget(C::heading("저장된 프리셋", content));
    saved_ = new QWidget(content);
    savedLayout_ = vbox(saved_, 6);
    column->addWidget(saved_);
    column->addStretch(1);
    setWidget(content);
    // The scroll area fills what it holds with the window colour; the studio's backdrop shows instead.
    content->setAutoFillBackground(false);

    KestCore::Desk& desk = studio_.desk();
    name_->setText(q(studio_.profileName));
    QObject::connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        studio_.profileName = text.toStdString();
        save_->setEnabled(!text.isEmpty());
    });
    QObject::connect(save_, &QPushButton::clicked, this, [this] {
        // A blank name saves nothing, and the field empties all the same.
        studio_.desk().saveProfile(studio_.profileName);
        name_->clear();
    });
    // The chooser answers later; the section may be gone by then.
    QObject::connect(import_, &QPushButton::clicked, this, [this] {
        studio_.openJSON([self = QPointer(this)](std::optional<std::filesystem::path> file) {
            if (!self || !file) return;
            try {
                PM::importInto(self->studio_.desk(), *file);
            } catch (const KestCore::UserError& error) {
                self->studio_.setInfo(error.what());
            }
        });
    });
    QObject::connect(export_, &QPushButton::clicked, this, [this] {
        studio_.saveJSON(PM::exportName, [self = QPointer(this)](std::optional<std::filesystem::path> file) {
            if (!self || !file) return;
            try {
                PM::exportTo(*file, self->studio_.desk().profiles());
            } catch (const KestCore::UserError& error) {
                self->studio_.setInfo(error.what());
            }
        });
    });
    deskToken_ = desk.subscribe([this] { refresh(); });
    refresh();
}

PresetsSection::~PresetsSection() { studio_.desk().unsubscribe(deskToken_); }

// n cards need n * 200 + (n - 1) * 10 pixels, so adding one gap to the width lets a plain division
// count them. The 2 taken off is the content's left and right margin of 1 each. A viewport of 622
// gives (620 + 10) / 210 = 3 columns, and 621 gives 2. The result is at least 1, which
// rebuildStarters() relies on when it divides by it.
int PresetsSection::columns() const {
    const int width = viewport()->width() - 2;
    return std::max(1, (width + gridSpacing) / (starterMinimum + gridSpacing));
}

// Runs on each desk notice, so the title and button states are set every time while the cards wait
// for a real change. The empty-layout test covers the first run: with no presets saved, the shown
// copy already equals the desk's list although nothing has been drawn yet.
void PresetsSection::refresh() {
    const KestCore::Desk& desk = studio_.desk();
    saveTitle_->setText(q("현재 작업 저장 · " + desk.recipe().name));
    save_->setEnabled(!name_->text().isEmpty());
    export_->setEnabled(!desk.profiles().empty());
    // Job progress changes the desk too; the cards are remade only when the list changed.
    if (savedShown_ != desk.profiles() || savedLayout_->isEmpty()) {
        // Starters are remade along with the saved rows because their buttons show whether each
        // one is already in the list.
        rebuildStarters();
        rebuildSaved();
    }
}

void PresetsSection::rebuildStarters() {
    // Drawn anew, with fresh ids, each time the list may have changed.
    starters_ = PM::starters();
    C::clear(grid_);
    starterButtons_.clear();
    gridColumns_ = columns();
    const auto& profiles = studio_.desk().profiles();
    for (std::size_t i = 0; i < starters_.size(); ++i) {
        const Profile& starter = starters_[i];
        auto* content = new QWidget;
        auto* stack = vbox(content, 6);
        stack->addWidget(C::text(q(starter.name), 13.5, QFont::DemiBold, false, content));
        QLabel* chain = C::text(q(KestCore::WorkflowEditorModel::summary(starter)), 10, QFont::Normal, true, content);
        chain->setWordWrap(true);
        chain->setMaximumHeight(chain->fontMetrics().lineSpacing() * 2 + 2);
        stack->addWidget(chain);
        stack->addSpacing(2);
        stack->addStretch(1);
        const bool saved = PM::alreadySaved(starter, profiles);
        auto* add = C::smallButton(saved ? "추가됨" : "내 프리셋에 추가", content);
        add->setEnabled(!saved && starter.resolved());
        QObject::connect(add, &QPushButton::clicked, this, [this, starter] {
            auto list = studio_.desk().profiles();
            list.push_back(starter);
            studio_.desk().setProfiles(std::move(list));
        });
        stack->addWidget(add, 0, Qt::AlignLeft);
        starterButtons_.push_back(add);
        auto* card = new StudioCard(11, 12, content);
        card->setMinimumWidth(starterMinimum);
        const int index = static_cast<int>(i);
        grid_->addWidget(card, index / gridColumns_, index % gridColumns_);
    }
}

void PresetsSection::rebuildSaved() {
    C::clear(savedLayout_);
    const KestCore::Desk& desk = studio_.desk();
    savedShown_ = desk.profiles();
    if (savedShown_.empty()) {
        savedLayout_->addWidget(new StudioEmptyState("slider.horizontal.3", "저장된 프리셋이 없어요",
                                                     "위 추천 프리셋을 추가하거나 자주 쓰는 옵션 조합을 저장해 보세요.",
                                                     studio_.accent(), saved_));
        return;
    }
    for (std::size_t i = 0; i < savedShown_.size(); ++i) {
        const Profile& preset = savedShown_[i];
        auto* content = new QWidget;
        auto* row = hbox(content, 10);
        auto* icon = new C::SymbolTile("slider.horizontal.3", 13, {20, 20}, 0, 0, content);
        icon->setTint(studio_.accent());
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addLayout(C::chainTexts(preset, QFont::Medium, content));
        row->addStretch(1);
        auto* apply = C::smallButton("적용", content);
        auto* remove = C::smallButton("삭제", content);
        apply->setObjectName(QString("preset-%1-적용").arg(i));
        remove->setObjectName(QString("preset-%1-삭제").arg(i));
        row->addWidget(apply);
        row->addWidget(remove);
        QObject::connect(apply, &QPushButton::clicked, this, [this, preset] {
            studio_.desk().apply(preset);
            studio_.desk().setSection(std::string(KestCore::DeskSections::convert));
        });
        QObject::connect(remove, &QPushButton::clicked, this, [this, id = preset.id] {
            auto list = studio_.desk().profiles();
            std::erase_if(list, [&](const Profile& p) { return p.id == id; });
            studio_.desk().setProfiles(std::move(list));
        });
        savedLayout_->addWidget(new StudioCard(11, 11, content, saved_));
    }
}

// Returns null when there is no such row or the title is neither of the two button labels, as with
// any row number while the list is empty.
QPushButton* PresetsSection::rowButton(std::size_t row, const QString& title) const {
    return saved_->findChild<QPushButton*>(QString("preset-%1-%2").arg(row).arg(title));
}

// The base class handles the resize first, then the column count is compared. Cards stretch within
// their columns at most widths and are remade only when a column is gained or lost.
void PresetsSection::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (columns() != gridColumns_) rebuildStarters();
}

void PresetsSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) C::recolour(this);
    QScrollArea::changeEvent(event);
}

} // namespace Kestrand
