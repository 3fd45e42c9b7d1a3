/*
 * Edits one slice of the donut model, addressed by a target that holds a ring index and, for a
 * slice inside a group, a child position. The constructor only builds the widgets; the first show
 * fills them from the model through load(), which keeps a copy of the slice in draft_. Save merges
 * the fields over that copy, while the move and delete buttons act on the position alone. All four
 * go through finish(), which checks that the position still holds the same slice. Closing by any
 * button ends in done(), which clears the model's editing state.
 */
#include "Kestrand/Menu/Editor/SliceEditSheet.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace Kestrand {

using KestCore::LabelShow;
using KestCore::MenuKit::DonutEditorModel;
using KestCore::MenuKit::MenuSlice;

namespace {

// The picker's choices, in the order shown.
constexpr std::array<std::pair<const char*, LabelShow>, 4> showChoices{{
    {"자동", LabelShow::auto_},
    {"아이콘+글자", LabelShow::iconText},
    {"글자", LabelShow::text},
    {"아이콘", LabelShow::icon},
}};

// Plain text is forced because a QLabel otherwise guesses the format and could render markup in
// the string.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An absent value and a stored empty string look alike here, and stored() turns both into nullopt
// on save.
QString shown(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

// Empty means nothing stored; any other text is kept as typed, spaces and all.
std::optional<std::string> stored(const QLineEdit* field) {
    const QString text = field->text();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

} // namespace

SliceEditSheet::SliceEditSheet(DonutEditorModel& model, Target target, QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* column = vbox(this, 12, {18, 18, 18, 18});
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    name_ = new QLineEdit(this);
    shortName_ = new QLineEdit(this);
    caption_ = new QLineEdit(this);
    symbol_ = new QLineEdit(this);
    show_ = new QComboBox(this);
    // Items are added without data, so a row's index is its position in showChoices; draft() and
    // load() both depend on that.
    for (const auto& [title, value] : showChoices) show_->addItem(QString::fromUtf8(title));
    form->addRow(plainLabel("이름", this), name_);
    form->addRow(plainLabel("짧은 이름", this), shortName_);
    form->addRow(plainLabel("설명줄", this), caption_);
    form->addRow(plainLabel("아이콘 이름", this), symbol_);
    form->addRow(plainLabel("표시", this), show_);
    column->addLayout(form);

    note_ = plainLabel("", this);
    note_->setWordWrap(true);
    QFont small = note_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note_->setFont(small);
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->hide();
    column->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    earlier_ = new QPushButton("앞으로", this);
    later_ = new QPushButton("뒤로", this);
    delete_ = new QPushButton("삭제", this);
    cancel_ = new QPushButton("취소", this);
    save_ = new QPushButton("저장", this);
    // The destructive action reads in red.
    QPalette danger = delete_->palette();
    danger.setColor(QPalette::ButtonText, QColor(0xD7, 0x26, 0x26));
    delete_->setPalette(danger);
    // Buttons in a dialog are auto-default, so a focused one would take over Enter; turning that
    // off here leaves Enter in a field to save.
    for (QPushButton* button : {earlier_, later_, delete_, cancel_}) button->setAutoDefault(false);
    save_->setDefault(true);
    earlier_->hide();
    later_->hide();
    buttons->addWidget(earlier_);
    buttons->addWidget(later_);
    buttons->addStretch(1);
    buttons->addWidget(delete_);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // Moving and deleting discard whatever was typed, since only save calls draft().
    connect(earlier_, &QPushButton::clicked, this, [this] { finish([this] { model_.moveItem(target_.index, -1); }); });
    connect(later_, &QPushButton::clicked, this, [this] { finish([this] { model_.moveItem(target_.index, 1); }); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        finish([this] {
            if (target_.child)
                model_.removeChild(target_.index, *target_.child);
            else
                model_.remove(target_.index);
        });
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        const MenuSlice edited = draft();
        finish([this, edited] { model_.update(target_, edited); });
    });
}

// Starts from the loaded copy so that what the sheet has no field for, such as the id and
// children, survives the save. The label is stored even when empty, unlike the three optional
// texts.
MenuSlice SliceEditSheet::draft() const {
    MenuSlice slice = draft_;
    slice.label = name_->text().toStdString();
    slice.shortLabel = stored(shortName_);
    slice.caption = stored(caption_);
    slice.symbol = stored(symbol_);
    const int chosen = show_->currentIndex();
    // A combo box without a selection reports -1, and the loaded choice then stays.
    if (chosen >= 0 && chosen < static_cast<int>(showChoices.size())) slice.show = showChoices[chosen].second;
    return slice;
}

void SliceEditSheet::showEvent(QShowEvent* event) {
    // Loads once, so a sheet that is hidden and shown again keeps the user's unsaved text.
    if (!loaded_) load();
    QDialog::showEvent(event);
}

void SliceEditSheet::load() {
    loaded_ = true;
    if (std::optional<MenuSlice> found = model_.slice(target_)) draft_ = std::move(*found);
    name_->setText(QString::fromStdString(draft_.label));
    shortName_->setText(shown(draft_.shortLabel));
    caption_->setText(shown(draft_.caption));
    symbol_->setText(shown(draft_.symbol));
    for (std::size_t i = 0; i < showChoices.size(); ++i)
        if (showChoices[i].second == draft_.show) show_->setCurrentIndex(static_cast<int>(i));
    if (draft_.children) {
        note_->setText(QStringLiteral("하위 %1 / %2 · 팔레트 항목을 그룹 칸 가운데에 놓으면 들어가요")
                           .arg(draft_.children->size())
                           .arg(DonutEditorModel::maxChildren));
        note_->show();
    }
    // Only top-level slices can move, and the ends block one direction: with three slices, index 0
    // can only go later and index 2 only earlier.
    const int count = static_cast<int>(model_.currentSlices().size());
    const bool movable = !target_.child && target_.index >= 0 && target_.index < count;
    earlier_->setVisible(movable);
    later_->setVisible(movable);
    earlier_->setEnabled(movable && target_.index > 0);
    later_->setEnabled(movable && target_.index < count - 1);
}

void SliceEditSheet::finish(const std::function<void()>& work) {
    // The drafts may have been reloaded while the sheet was open: a position that now
    // holds another slice is left alone rather than overwritten, moved or deleted.
    const std::optional<MenuSlice> there = model_.slice(target_);
    // The sheet closes even when the work is skipped.
    if (there && there->id == draft_.id) work();
    accept();
}

// Accept, reject and Escape all pass through here. Editing is cleared before the base class hides
// the dialog and emits its finished signals, so their handlers already see it cleared.
void SliceEditSheet::done(int result) {
    model_.setEditing(std::nullopt);
    QDialog::done(result);
}

} // namespace Kestrand
