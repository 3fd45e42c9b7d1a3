/*
 * Lays out an editor card above the list of saved chains and keeps them in step with two sources:
 * model_ for the chain being built and desk_ for the saved ones. Picking, removing, editing,
 * resetting and saving change the model first and then call refresh(), which redraws the widgets
 * from it; typing a name goes to the model without a redraw. Using a saved chain bypasses the
 * model and hands the chain to the desk. A desk subscription, held until the destructor ends it,
 * redraws the list when the saved chains differ from those last drawn.
 */
#include "Kestrand/Studio/WorkflowEditor.hpp"

#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/QuickMenu.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Kestrand {

namespace C = StudioControls;
using KestCore::WorkflowEditorModel;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }


// The step's number in a filled accent circle.
class NumberBadge : public QWidget {
public:
    NumberBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The accent is read at each paint rather than stored, so a repaint is enough to pick up a
        // new palette.
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawEllipse(QRectF(rect()));
        QFont font = StudioLook::font(10, QFont::Bold);
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};


} // namespace

WorkflowEditor::WorkflowEditor(KestCore::Desk& desk, QWidget* parent) : QScrollArea(parent), desk_(desk) {
    plainScrolling(*this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = vbox(content, 14, {2, 2, 2, 2});

    auto* editor = new QWidget;
    auto* editorColumn = vbox(editor, 12);
    name_ = C::nameField("워크플로 이름", editor);
    editorColumn->addWidget(name_);
    steps_ = new QWidget(editor);
    stepsLayout_ = vbox(steps_, 6);
    editorColumn->addWidget(steps_);

    auto* buttons = new QHBoxLayout;
    // Made without a title, like the save button below: the refresh() that ends the constructor
    // fills both in from the model.
    stepButton_ = C::smallButton({}, editor);
    stepMenu_ = new QMenu(stepButton_);
    stepButton_->setMenu(stepMenu_);
    buttons->addWidget(stepButton_);
    buttons->addStretch(1);
    newChain_ = C::smallButton("새 워크플로", editor);
    buttons->addWidget(newChain_);
    save_ = C::prominentButton({}, editor);
    buttons->addWidget(save_);
    editorColumn->addLayout(buttons);
    column->addWidget(new StudioCard(14, 14, editor));

    chainsHeading_ = C::heading("저장된 워크플로", content);
    column->addWidget(chainsHeading_);
    chains_ = new QWidget(content);
    chainsLayout_ = vbox(chains_, 8);
    column->addWidget(chains_);
    column->addStretch(1);
    // setWidget() turns the content's automatic background fill on, undoing the setting made
    // above, so it has to be switched off again after this call.
    setWidget(content);
    // The scroll area fills what it holds with the window colour; the studio's backdrop shows instead.
    content->setAutoFillBackground(false);

    // Typing updates just the model's name and the save button. A full refresh() here would
    // rebuild the step rows and the chain list on every keystroke.
    QObject::connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setName(text.toStdString());
        save_->setEnabled(model_.canSave());
    });
    QObject::connect(newChain_, &QPushButton::clicked, this, [this] {
        model_.reset();
        refresh();
    });
    QObject::connect(save_, &QPushButton::clicked, this, [this] {
        // The desk tells its subscribers, which redraws the list; the editor starts afresh.
        if (model_.save(desk_)) refresh();
    });
    // A desk notification need not concern the chains. Comparing with the list last drawn leaves
    // the rows and their buttons alone when the saved chains are the same.
    deskToken_ = desk_.subscribe([this] {
        if (chainsShown_ != WorkflowEditorModel::savedChains(desk_.profiles())) rebuildChains();
    });
    // Comes last because it writes to the widgets made above. It also fills chainsShown_, which
    // the desk callback compares against.
    refresh();
}

// The desk's callback captures this, so it must be gone before the editor is.
WorkflowEditor::~WorkflowEditor() { desk_.unsubscribe(deskToken_); }

// The step menu's actions end up here too. The check matters for direct callers, whom a disabled
// button does not hold back.
void WorkflowEditor::append(const KestCore::Recipe& recipe) {
    if (!model_.menuEnabled()) return;
    model_.append(recipe);
    refresh();
}

void WorkflowEditor::refresh() {
    const QString name = q(model_.name());
    // Setting the text moves the cursor to the end and drops the undo history, so it is skipped
    // while the field already shows the model's name. When the text does change, the textChanged
    // handler writes the same name back to the model, which settles at once.
    if (name_->text() != name) name_->setText(name);
    rebuildSteps();
    rebuildMenu();
    newChain_->setVisible(model_.offersNewChain());
    save_->setText(q(model_.saveTitle()));
    save_->setEnabled(model_.canSave());
    rebuildChains();
}

// Draws the rows anew from the model instead of patching them, since the badge, the arrow and the
// remove button of a row depend on its position.
void WorkflowEditor::rebuildSteps() {
    C::clear(stepsLayout_);
    const QColor accent = palette().color(QPalette::Highlight);
    if (model_.nodes().empty()) {
        stepsLayout_->addWidget(new StudioEmptyState("point.3.connected.trianglepath.dotted", "연결된 단계가 없어요",
                                                     "첫 작업을 고른 뒤 이어서 실행할 작업을 차례대로 추가해 보세요.",
                                                     accent, steps_));
        return;
    }
    const bool dark = studioDark(*this);
    for (std::size_t i = 0; i < model_.nodes().size(); ++i) {
        const KestCore::Recipe& recipe = model_.nodes()[i];
        // An arrow goes before each step but the first, so three steps get two arrows.
        if (i > 0) {
            auto* arrow = new C::SymbolTile("arrow.down", 10, {14, 14}, 0, 0, steps_);
            arrow->setTint(studioColor(StudioPalette{dark}.secondaryInk()));
            auto* line = new QHBoxLayout;
            line->setContentsMargins(18, 0, 0, 0);
            line->addWidget(arrow);
            line->addStretch(1);
            auto* holder = new QWidget(steps_);
            holder->setLayout(line);
            stepsLayout_->addWidget(holder);
        }
        auto* row = new C::FaintRow(10, steps_);
        auto* layout = hbox(row, 10, {9, 9, 9, 9});
        // Badges count from 1, while the button's object name and the index given to the model
        // count from 0: the row with badge 2 holds "remove-1".
        layout->addWidget(new NumberBadge(static_cast<int>(i + 1), row));
        auto* icon = new C::SymbolTile(KestCore::QuickMenu::symbol(KestCore::DropAction{recipe, std::nullopt}), 13,
                                       {28, 28}, 7, dark ? 0.18 : 0.10, row);
        icon->setTint(accent);
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(C::text(q(recipe.name), 13, QFont::DemiBold, false, row));
        texts->addWidget(C::text(q(WorkflowEditorModel::stepDetail(recipe)), 9, QFont::Normal, true, row));
        layout->addLayout(texts);
        layout->addStretch(1);
        auto* remove = C::smallButton("제거", row);
        remove->setObjectName(QString("remove-%1").arg(i));
        // The index is fixed when the row is built and goes stale once a step is removed. With
        // steps 0, 1 and 2, removing 1 turns the old 2 into 1; the refresh() that follows gives
        // each row its new index.
        QObject::connect(remove, &QPushButton::clicked, this, [this, i] {
            model_.remove(i);
            refresh();
        });
        layout->addWidget(remove);
        stepsLayout_->addWidget(row);
    }
}

void WorkflowEditor::rebuildMenu() {
    stepMenu_->clear();
    stepButton_->setText(q(model_.menuTitle()));
    stepButton_->setEnabled(model_.menuEnabled());
    // The menu has already been emptied, so a disabled button keeps no entries from an earlier
    // state.
    if (!model_.menuEnabled()) return;
    for (const WorkflowEditorModel::Group& group : model_.menu()) {
        QMenu* sub = stepMenu_->addMenu(q(group.name));
        for (const KestCore::Recipe* recipe : group.recipes) {
            // The groups hold pointers to recipes, while the action fires long after this loop.
            // Its handler therefore carries a copy, which also stays intact while append() changes
            // the model.
            const KestCore::Recipe chosen = *recipe;
            QObject::connect(sub->addAction(q(recipe->name)), &QAction::triggered, this,
                             [this, chosen] { append(chosen); });
        }
    }
}

void WorkflowEditor::rebuildChains() {
    C::clear(chainsLayout_);
    // Records what is about to be drawn; the desk callback measures later changes against it.
    chainsShown_ = WorkflowEditorModel::savedChains(desk_.profiles());
    chainsHeading_->setVisible(!chainsShown_.empty());
    chains_->setVisible(!chainsShown_.empty());
    for (std::size_t i = 0; i < chainsShown_.size(); ++i) {
        const KestCore::Profile& chain = chainsShown_[i];
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addLayout(C::chainTexts(chain, QFont::DemiBold, content));
        row->addStretch(1);
        auto* edit = C::smallButton("편집", content);
        auto* use = C::smallButton("사용", content);
        edit->setObjectName(QString("chain-%1-편집").arg(i));
        use->setObjectName(QString("chain-%1-사용").arg(i));
        row->addWidget(edit);
        row->addWidget(use);
        // chain refers into chainsShown_, which the next rebuildChains() replaces. Both handlers
        // capture it by value, so each keeps a chain of its own.
        QObject::connect(edit, &QPushButton::clicked, this, [this, chain] {
            model_.edit(chain);
            refresh();
        });
        // Leaves the editor's unfinished chain as it is: the saved chain goes to the desk, and
        // then the desk's section changes to the convert one.
        QObject::connect(use, &QPushButton::clicked, this, [this, chain] {
            desk_.apply(chain);
            desk_.setSection(std::string(KestCore::DeskSections::convert));
        });
        chainsLayout_->addWidget(new StudioCard(12, 11, content, chains_));
    }
}

// Finds the button by the object name set in rebuildChains(), so the title must be the exact "편집"
// or "사용" used there. The row counts from 0, and a row that does not exist gives null.
QPushButton* WorkflowEditor::chainButton(std::size_t row, const QString& title) const {
    return chains_->findChild<QPushButton*>(QString("chain-%1-%2").arg(row).arg(title));
}

// Works through the names set in rebuildSteps(): step 0 is "remove-0", and a step past the end
// gives null.
QPushButton* WorkflowEditor::removeButton(std::size_t step) const {
    return steps_->findChild<QPushButton*>(QString("remove-%1").arg(step));
}

void WorkflowEditor::showEvent(QShowEvent* event) {
    // A fresh editor each time the studio shows the section; a window coming back keeps it.
    if (!event->spontaneous()) {
        model_.reset();
        refresh();
    }
    QScrollArea::showEvent(event);
}

void WorkflowEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        C::recolour(this);
        // The step rows took their accent and their light or dark tints when they were built, so
        // they are built again under the new palette. The model is not touched, and the steps
        // being edited stay.
        rebuildSteps();
    }
    QScrollArea::changeEvent(event);
}

} // namespace Kestrand
