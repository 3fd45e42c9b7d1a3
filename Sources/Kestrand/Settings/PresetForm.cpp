#include "Kestrand/Settings/PresetForm.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/PresetPageRules.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

using KestCore::L10n::t;
using KestCore::Preset;
using KestCore::PresetKind;
using KestCore::ToolKind;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The kind box is filled in this order and its index is read back through this array, so a
// reordering here moves both together.
constexpr PresetKind kinds[] = {PresetKind::convert, PresetKind::group, PresetKind::tool, PresetKind::copyToFolder};

// Gives the position of the first match, or -1 when the value is not in the array.
template <class Value, std::size_t N> int indexOf(const Value (&values)[N], Value value) {
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

// setText moves the cursor to the end and clears the undo history. sync runs after each keystroke,
// so without the comparison typing in the middle of a name would throw the cursor to its end.
void setTextKeepingCursor(QLineEdit* field, const std::string& text) {
    const QString value = qtext(text);
    if (field->text() != value) field->setText(value);
}

// For display only: the format's raw id in the draft keeps its own case.
QString upper(const std::string& text) { return qtext(KestCore::Unicode::uppercase(text)); }

} // namespace

// draft_ is copied from the member initial_, not from the parameter, which has been moved from by
// then. This relies on initial_ being declared before draft_ in the class.
PresetForm::PresetForm(KestCore::LibraryModel& library, Preset initial, std::optional<Preset> original,
                       std::function<void()> saved, FolderField::Chooser chooseFolder, QWidget* parent)
    : QDialog(parent), library_(library), initial_(std::move(initial)), original_(std::move(original)),
      saved_(std::move(saved)), chooseFolder_(std::move(chooseFolder)), draft_(initial_) {
    // A dialog is a window of its own: without this it would not take the page's theme.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(formWidth);
    build();
    sync();
    themeChanged();
}

// Remembers the field under its Row, so that sync can hide the whole form line, label included, by
// asking the layout for the row that holds the field.
void PresetForm::addRow(Row row, const std::string& label, QWidget* field) {
    form_->addRow(qtext(label), field);
    rows_.emplace_back(row, field);
}

// Without a label the field spans both columns of the form.
void PresetForm::addRow(Row row, QWidget* field) {
    form_->addRow(field);
    rows_.emplace_back(row, field);
}

void PresetForm::build() {
    auto* stack = vbox(this, 14, {22, 22, 22, 22});
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const std::string title = original_ ? t("preset.edit") : t("preset.create");
    setWindowTitle(qtext(title));
    controls_.title = new QLabel(qtext(title), this);
    stack->addWidget(controls_.title);

    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stack->addLayout(form_);

    controls_.name = new QLineEdit(this);
    connect(controls_.name, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([&](Preset& p) { p.name = text.toStdString(); }); });
    addRow(Row::name, t("preset.name"), controls_.name);

    controls_.shortName = new QLineEdit(this);
    connect(controls_.shortName, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([&](Preset& p) { p.shortName = text.toStdString(); }); });
    addRow(Row::shortName, t("preset.shortName"), controls_.shortName);

    controls_.kind = new QComboBox(this);
    for (PresetKind kind : kinds) controls_.kind->addItem(qtext(t("preset.kind." + std::string(KestCore::rawValue(kind)))));
    // Every choice starts the preset afresh, the same kind again included.
    connect(controls_.kind, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(std::size(kinds))) return;
        change([&](Preset& p) { p = KestCore::applyKind(p, kinds[index]); });
    });
    addRow(Row::kind, t("preset.kind"), controls_.kind);

    members_ = new QWidget(this);
    auto* memberStack = vbox(members_, 6);
    memberList_ = new QVBoxLayout;
    memberList_->setSpacing(6);
    memberStack->addLayout(memberList_);
    controls_.addMember = new QPushButton(qtext(t("common.add")), members_);
    controls_.addMember->setAutoDefault(false);
    controls_.memberMenu = new QMenu(controls_.addMember);
    controls_.addMember->setMenu(controls_.memberMenu);
    memberStack->addWidget(controls_.addMember, 0, Qt::AlignLeft);
    addRow(Row::members, members_);

    controls_.tool = new QComboBox(this);
    for (const auto& [tool, raw] : KestCore::RawEnum<ToolKind>::cases) {
        (void)tool;
        controls_.tool->addItem(qtext(t("preset.tool." + std::string(raw))));
    }
    connect(controls_.tool, &QComboBox::activated, this, [this](int index) {
        const auto& cases = KestCore::RawEnum<ToolKind>::cases;
        if (index < 0 || index >= int(cases.size())) return;
        change([&](Preset& p) { p = KestCore::applyTool(p, cases[std::size_t(index)].first); });
    });
    addRow(Row::tool, t("preset.kind.tool"), controls_.tool);

    controls_.target = new QComboBox(this);
    controls_.target->setMaxVisibleItems(16);
    connect(controls_.target, &QComboBox::activated, this, [this](int index) {
        change([&](Preset& p) {
            if (index <= 0) p.target.reset();
            else if (std::size_t(index) <= shownTargets_.size()) p.target = shownTargets_[std::size_t(index) - 1];
        });
    });
    addRow(Row::target, t("preset.target"), controls_.target);

    controls_.destination = new QComboBox(this);
    for (KestCore::DestinationChoice choice : KestCore::destinationChoices)
        controls_.destination->addItem(qtext(t(KestCore::destinationKey(choice))));
    connect(controls_.destination, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(std::size(KestCore::destinationChoices))) return;
        change([&](Preset& p) {
            p.output.location = KestCore::locationFor(KestCore::destinationChoices[index], p.output.location);
        });
    });
    addRow(Row::destination, t("general.defaultOutput"), controls_.destination);

    controls_.subfolder = new QLineEdit(this);
    connect(controls_.subfolder, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([&](Preset& p) { p.output.location.name = text.toStdString(); }); });
    addRow(Row::subfolder, t("preset.subfolder"), controls_.subfolder);

    controls_.folder = new FolderField(draft_.output.location.path, chooseFolder_, this);
    controls_.folder->onChanged(
        [this](const std::string& path) { change([&](Preset& p) { p.output.location.path = path; }); });
    addRow(Row::folder, std::string(), controls_.folder);

    auto* quality = new QWidget(this);
    auto* qualityLine = new QHBoxLayout(quality);
    qualityLine->setContentsMargins(0, 0, 0, 0);
    controls_.quality = new SwitchRow(t("preset.quality"), false, std::nullopt, quality);
    controls_.quality->onToggled([this](bool on) { change([&](Preset& p) { p = KestCore::setQuality(p, on); }); });
    qualityLine->addWidget(controls_.quality, 1);
    controls_.qualityValue = new QSpinBox(quality);
    controls_.qualityValue->setRange(1, 100);
    controls_.qualityValue->setSingleStep(1);
    controls_.qualityValue->setSuffix(QStringLiteral("%"));
    connect(controls_.qualityValue, &QSpinBox::valueChanged, this, [this](int value) {
        change([&](Preset& p) {
            if (p.options.image) p.options.image->quality = value;
        });
    });
    qualityLine->addWidget(controls_.qualityValue);
    addRow(Row::quality, quality);

    controls_.pattern = new QLineEdit(this);
    connect(controls_.pattern, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([&](Preset& p) { p.output.pattern = text.toStdString(); }); });
    addRow(Row::pattern, t("preset.pattern"), controls_.pattern);

    controls_.keepDates = new SwitchRow(t("preset.keepDates"), false, std::nullopt, this);
    controls_.keepDates->onToggled([this](bool on) { change([&](Preset& p) { p.output.keepDates = on; }); });
    addRow(Row::keepDates, controls_.keepDates);

    controls_.error = new QLabel(this);
    controls_.error->setWordWrap(true);
    stack->addWidget(controls_.error);

    auto* buttons = new QHBoxLayout;
    controls_.revert = new QPushButton(qtext(t("preset.revert")), this);
    controls_.revert->setAutoDefault(false);
    connect(controls_.revert, &QPushButton::clicked, this, [this] { revert(); });
    buttons->addWidget(controls_.revert);
    buttons->addStretch(1);
    controls_.cancel = new QPushButton(qtext(t("common.cancel")), this);
    controls_.cancel->setAutoDefault(false);
    connect(controls_.cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(controls_.cancel);
    controls_.save = new QPushButton(qtext(t("preset.save")), this);
    controls_.save->setDefault(true);
    connect(controls_.save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(controls_.save);
    stack->addLayout(buttons);
}

// The single way by which controls alter the draft. The edit works on a copy, so one that throws
// leaves draft_ as it was, and one that changes nothing ends here without a sync. Edits may
// replace the whole preset, as applyKind and applyTool do, so sync looks at every row afterwards.
void PresetForm::change(const std::function<void(Preset&)>& edit) {
    Preset next = draft_;
    edit(next);
    if (next == draft_) return;
    draft_ = std::move(next);
    sync();
}

void PresetForm::save() {
    // The Save button is disabled by the same test in sync, but save is public and can be called
    // without the button. A name of spaces alone counts as empty.
    if (KestCore::Unicode::trimWhitespace(draft_.name).empty()) return;
    try {
        library_.save(draft_, original_);
    } catch (const std::exception& failure) {
        // A failed save keeps the dialog open with the draft untouched and shows the reason, so
        // the user can correct it and try again.
        error_ = failure.what();
        sync();
        return;
    }
    if (saved_) saved_();
    accept();
}

// Goes back to the preset the form was opened with, which may differ from the library's copy in
// original_, and drops the message of a failed save.
void PresetForm::revert() {
    draft_ = initial_;
    error_.reset();
    sync();
}

bool PresetForm::rowShown(Row row) const {
    // isVisibleTo asks whether the field would show if the dialog did, so the answer also holds
    // before the dialog is opened. A row that was not added gives false.
    for (const auto& [at, field] : rows_)
        if (at == row) return field->isVisibleTo(this);
    return false;
}

std::vector<std::pair<QLabel*, QPushButton*>> PresetForm::memberRows() const { return memberRows_; }

void PresetForm::syncMembers() {
    // Member rows are rebuilt only when the list of ids differs from the one last shown. Otherwise
    // each keystroke in the name field would replace every row and its button.
    if (draft_.children != shownMembers_) {
        for (auto& [label, button] : memberRows_) {
            // The row's own Remove button may be telling right now: it goes on the next turn.
            label->parentWidget()->hide();
            label->parentWidget()->deleteLater();
        }
        memberRows_.clear();
        for (const std::string& id : draft_.children) {
            auto* row = new QWidget(members_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            // An id the library has no name for is shown as it is, so such a member can still be
            // seen and removed.
            auto* name = new QLabel(qtext(library_.presetName(id).value_or(id)), row);
            name->setTextInteractionFlags(Qt::NoTextInteraction);
            line->addWidget(name, 1);
            auto* remove = new QPushButton(qtext(t("common.remove")), row);
            remove->setAutoDefault(false);
            connect(remove, &QPushButton::clicked, this,
                    [this, id] { change([&](Preset& p) { p = KestCore::removeMember(p, id); }); });
            line->addWidget(remove);
            memberList_->addWidget(row);
            row->show(); // now, not on the next turn: the height is fitted below
            memberRows_.emplace_back(name, remove);
        }
        shownMembers_ = draft_.children;
    }
    // Refilled on every sync, not just when members change, because the choices are worked out
    // from the library's presets and the whole draft.
    controls_.memberMenu->clear();
    for (const Preset& choice : KestCore::memberChoices(library_.presets(), draft_)) {
        QAction* action = controls_.memberMenu->addAction(qtext(choice.name));
        connect(action, &QAction::triggered, this,
                [this, id = choice.id] { change([&](Preset& p) { p.children.push_back(id); }); });
    }
    controls_.addMember->setEnabled(KestCore::canAddMember(draft_));
}

void PresetForm::syncTargets() {
    std::vector<KestCore::FormatID> choices = KestCore::targetChoices(draft_);
    // A target the registry does not know is still the preset's: show it rather than a wrong one.
    if (draft_.target && std::find(choices.begin(), choices.end(), *draft_.target) == choices.end())
        choices.push_back(*draft_.target);
    // The count test is for the first run: with no choices both lists are empty and equal, and the
    // "keep format" item would otherwise not be added.
    if (choices != shownTargets_ || controls_.target->count() == 0) {
        const QSignalBlocker quiet(controls_.target);
        controls_.target->clear();
        controls_.target->addItem(qtext(t("preset.keepFormat")));
        for (const KestCore::FormatID& id : choices) controls_.target->addItem(upper(id.raw));
        shownTargets_ = std::move(choices);
    }
    // No target selects item 0. Otherwise the place in the list is moved up by one: the second
    // format is at offset 1 and becomes item 2. The search succeeds, since a missing target was
    // appended above.
    int index = 0;
    if (draft_.target)
        index = int(std::find(shownTargets_.begin(), shownTargets_.end(), *draft_.target) - shownTargets_.begin()) + 1;
    const QSignalBlocker quiet(controls_.target);
    controls_.target->setCurrentIndex(index);
}

// Brings the whole dialog in line with the draft and is cheap to repeat, as unchanged text, member
// rows and target lists are left in place. Visibility comes first and the height last, because the
// height depends on which rows are shown.
void PresetForm::sync() {
    const bool convert = draft_.kind == PresetKind::convert;
    const auto& location = draft_.output.location;
    const KestCore::DestinationChoice choice = KestCore::destinationChoice(location);
    const auto show = [&](Row row, bool shown) {
        for (const auto& [at, field] : rows_)
            if (at == row) form_->setRowVisible(field, shown);
    };
    // Depends on the presets the form was opened with, not on the draft, so choosing another kind
    // does not make the selector itself disappear.
    show(Row::kind, KestCore::showsKindSelector(original_, initial_));
    show(Row::members, draft_.kind == PresetKind::group);
    show(Row::tool, draft_.kind == PresetKind::tool);
    show(Row::target, KestCore::editableFormat(draft_));
    show(Row::destination, convert);
    show(Row::subfolder, convert && choice == KestCore::DestinationChoice::subfolder);
    show(Row::folder, convert && choice == KestCore::DestinationChoice::fixed);
    show(Row::quality, KestCore::showsQuality(draft_));
    show(Row::pattern, convert);
    show(Row::keepDates, convert);

    setTextKeepingCursor(controls_.name, draft_.name);
    setTextKeepingCursor(controls_.shortName, draft_.shortName);
    {
        const QSignalBlocker quiet(controls_.kind);
        controls_.kind->setCurrentIndex(std::max(0, indexOf(kinds, draft_.kind)));
    }
    // Members are brought up to date only while their row is shown. Nothing is missed, because the
    // change that makes the draft a group runs sync again.
    if (draft_.kind == PresetKind::group) syncMembers();
    {
        const QSignalBlocker quiet(controls_.tool);
        const auto& cases = KestCore::RawEnum<ToolKind>::cases;
        // Stays at -1 when the draft's tool matches no case, which leaves the box without a
        // selection instead of naming a wrong tool.
        int index = -1;
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (draft_.tool == cases[i].first) index = int(i);
        controls_.tool->setCurrentIndex(index);
    }
    // The same test that shows the target row, so a hidden box may hold an old list until the row
    // appears again.
    if (KestCore::editableFormat(draft_)) syncTargets();
    {
        const QSignalBlocker quiet(controls_.destination);
        controls_.destination->setCurrentIndex(int(choice));
    }
    setTextKeepingCursor(controls_.subfolder, location.name);
    if (controls_.folder->path() != location.path) controls_.folder->setPath(location.path);
    controls_.quality->setOn(KestCore::qualityOn(draft_));
    controls_.qualityValue->setVisible(KestCore::qualityOn(draft_));
    // qualityOn has to imply that the image options and their quality exist, as both are
    // dereferenced here. The spin box clamps to 1–100, and the blocker keeps a clamped number out
    // of the draft: a stored 0 would show as 1% and stay 0 until the user edits it.
    if (KestCore::qualityOn(draft_)) {
        const QSignalBlocker quiet(controls_.qualityValue);
        controls_.qualityValue->setValue(*draft_.options.image->quality);
    }
    setTextKeepingCursor(controls_.pattern, draft_.output.pattern);
    controls_.keepDates->setOn(draft_.output.keepDates);

    controls_.error->setVisible(error_.has_value());
    controls_.error->setText(qtext(error_.value_or(std::string())));
    // Compared by value, so typing a change and then undoing it by hand disables the button again.
    controls_.revert->setEnabled(draft_ != initial_);
    controls_.save->setEnabled(!KestCore::Unicode::trimWhitespace(draft_.name).empty());

    fitHeight();
}

// Fixes the dialog's height to what its visible rows need. activate applies pending layout changes
// first, so the hints are not those of the rows shown before. The error label wraps, so its height
// depends on the width; in that case the height is asked for at formWidth.
void PresetForm::fitHeight() {
    layout()->activate();
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(formWidth)
                                                 : layout()->totalSizeHint().height());
}

bool PresetForm::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // Rows shown or made later (a new member row appears on the next turn) ask for a new layout.
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return handled;
}

void PresetForm::themeChanged() {
    const ThemeContext theme = themeOf(this);
    controls_.title->setFont(menuFont(17 * theme.uiZoom, QFont::Bold));
    setTextColour(*controls_.error, errorInk(theme));
}

} // namespace Kestrand
