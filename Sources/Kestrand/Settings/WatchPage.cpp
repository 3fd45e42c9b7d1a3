/*
 * Builds the page that lists watched folders and edits the selected one, with the library model as
 * the source of truth. A rebuild copies the model's rules into row buttons and gives the selected
 * rule to a fresh editor, which works on its own copy. Each edit travels from a field into that
 * copy, through the write callback to the page, and from there as a whole new list into the model.
 * The page also listens to the model, so a flag held during the editor's own writes keeps the
 * editor from being replaced while the user types. Old rows and editors are deleted later, from
 * the event loop, because the call that replaces them may have started inside them.
 */
#include "Kestrand/Settings/WatchPage.hpp"

#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/SystemKit/Settings/LibraryPageRules.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

namespace Kestrand {

namespace {

QString words(std::string_view key) { return QString::fromStdString(KestCore::L10n::t(key)); }

void drawSymbol(QPainter& painter, std::string_view symbol, const QColor& tint, double size, QPointF topLeft,
                qreal scale) {
    // A symbol the icon table does not know draws nothing; the callers keep its space, so the text
    // beside it does not move.
    if (auto glyph = IconTable::codepoint(symbol))
        painter.drawImage(topLeft, SymbolIcons::cachedImage(*glyph, tint, size, scale));
}

// A titled row of a card: the title, a gap, the control at the end.
QWidget* titledRow(std::string_view key, QWidget* control) {
    // Made without a parent; the caller puts it into a card. The title takes the spare width
    // through its stretch of 1, which pushes the control to the end.
    auto* row = new QWidget;
    auto* layout = hbox(row, 16);
    layout->addWidget(new QLabel(words(key)), 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QLineEdit* field(const std::string& value, const QString& placeholder, std::string_view titleKey) {
    auto* edit = new QLineEdit(QString::fromStdString(value));
    edit->setPlaceholderText(placeholder);
    // Its full width where the card has room; narrower rather than pushing the card past the page.
    edit->setMaximumWidth(WatchRuleEditor::fieldWidth);
    // The field can shrink from 280 to 140 px before the row itself has to grow.
    edit->setMinimumWidth(WatchRuleEditor::fieldWidth / 2);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The visible title is a separate label that is not tied to the field, so a screen reader
    // needs the name set here.
    edit->setAccessibleName(words(titleKey));
    return edit;
}

} // namespace

// The row copies what it shows and has no way to update it: a changed rule, preset or selection
// gets a new row from the page. Name and caption are set here and serve both the painting and the
// accessibility texts.
WatchRuleRow::WatchRuleRow(const KestCore::WatchRule& rule, const KestCore::LibraryModel& library, bool selected,
                           QWidget* parent)
    : QAbstractButton(parent), id_(rule.id), paused_(!rule.enabled), selected_(selected),
      style_(std::make_unique<PressableRowStyle>(*this)) {
    const std::filesystem::path root = rule.root();
    // With an error code the lookup reports failure instead of throwing. A folder that cannot be
    // examined, for example behind a directory without access, then counts as missing.
    std::error_code error;
    missing_ = !std::filesystem::exists(root, error);
    const std::string last = root.filename().string();
    // A path like "/home/u/Scans" gives "Scans", but "/" or a path ending in a slash has an empty
    // last part, and the dash stands in for it.
    name_ = last.empty() ? QStringLiteral("—") : QString::fromStdString(last);
    // The order sets the priority: a missing folder hides the preset's name, and the "no preset"
    // text comes last, when the library finds no name for the id.
    if (missing_) caption_ = words("watch.missingFolder");
    else if (auto name = library.presetName(rule.presetID)) caption_ = QString::fromStdString(*name);
    else caption_ = words("watch.noPreset");
    setAccessibleName(name_);
    setAccessibleDescription(caption_);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

WatchRuleRow::~WatchRuleRow() = default;

QSize WatchRuleRow::sizeHint() const {
    // Must agree with the painting: the name, a gap of 2, the caption, and 8 px of padding above
    // and below. With text heights of 17 and 13 the row is 17 + 2 + 13 + 16 = 48 px high.
    const double zoom = themeOf(this).uiZoom;
    const int lines = QFontMetrics(font()).height() + 2 + QFontMetrics(menuFont(10 * zoom, QFont::Normal)).height();
    return {WatchPage::listWidth, lines + 16};
}

void WatchRuleRow::paintEvent(QPaintEvent*) {
    const ThemeContext theme = themeOf(this);
    const double zoom = theme.uiZoom;
    const qreal scale = devicePixelRatioF();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applied before the first drawing call, so what it sets on the painter holds for the
    // background, the symbols and the text alike.
    style_->apply(painter);

    QColor fill = palette().color(QPalette::Base);
    if (selected_) {
        fill = theme.accent;
        fill.setAlphaF(0.14);
    }
    // Slightly tighter than the theme's corners; the lower bound keeps a theme radius under 2 from
    // turning negative.
    const double radius = std::max(0.0, theme.cornerRadius - 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);

    const QRectF content = QRectF(rect()).adjusted(10, 8, -10, -8);
    const QColor secondary = secondaryInk(theme);
    const double symbol = 16 * zoom;
    if (missing_) drawSymbol(painter, "exclamationmark.triangle", systemOrange(), symbol,
                             {content.left(), content.center().y() - symbol / 2}, scale);
    else drawSymbol(painter, "folder.fill", theme.accent, symbol, {content.left(), content.center().y() - symbol / 2},
                    scale);

    const QFont caption = menuFont(10 * zoom, QFont::Normal);
    double right = content.right();
    if (paused_) {
        const double mark = 10 * zoom;
        drawSymbol(painter, "pause.fill", secondary, mark, {right - mark, content.center().y() - mark / 2}, scale);
        // The text gives way to the pause mark. In a row 230 wide at zoom 1 the content runs from
        // 10 to 220 and the text starts at 34; its width is 220 - 34 - 8 = 178, or 202 - 34 - 8 =
        // 160 with the mark.
        right -= mark + 8;
    }
    const double left = content.left() + symbol + 8;
    // A row squeezed narrower than its symbols gets a text width of zero, not a negative one.
    const double width = std::max(0.0, right - left - 8);
    const QFontMetrics nameMetrics(font()), captionMetrics(caption);
    const double top = content.center().y() - (nameMetrics.height() + 2 + captionMetrics.height()) / 2.0;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Shortened in the middle, so both the start and the end of a long folder name stay readable;
    // the caption loses its end instead.
    painter.drawText(QRectF(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(name_, Qt::ElideMiddle, int(width)));
    painter.setFont(caption);
    painter.setPen(secondary);
    painter.drawText(QRectF(left, top + nameMetrics.height() + 2, width, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(caption_, Qt::ElideRight, int(width)));
}

// Fields get their starting values from the rule before their handlers are connected, so building
// the editor writes nothing. The editor does not follow the model afterwards; the page replaces it
// when the stored rule differs.
WatchRuleEditor::WatchRuleEditor(KestCore::WatchRule rule, std::vector<KestCore::Preset> presets,
                                 const SettingsSlots& slots, FolderField::Chooser chooser, Write write, QWidget* parent)
    : QWidget(parent), rule_(std::move(rule)), presets_(std::move(presets)), write_(std::move(write)) {
    auto* stack = new QVBoxLayout(this);
    // Room before the page's scroll bar, so the cards' right edges and corners show.
    stack->setContentsMargins(0, 0, cardGapBeforeBar, 0);
    stack->setSpacing(16);

    auto* general = new SettingsCard(std::nullopt, std::nullopt);
    enabled_ = new SwitchRow(KestCore::L10n::t("watch.enabled"), rule_.enabled);
    // The handlers share one pattern: update the editor's copy first, then report, because the
    // report sends the whole rule as it stands.
    enabled_->onToggled([this](bool on) {
        rule_.enabled = on;
        changed();
    });
    general->addRow(enabled_);
    folder_ = new FolderField(rule_.folder, std::move(chooser));
    folder_->onChanged([this](const std::string& path) {
        rule_.folder = path;
        changed();
    });
    general->addRow(titledRow("watch.folder", folder_));

    // "No preset" stands for a value that names none of the offered presets, so the picker shows it.
    const bool offered = std::any_of(presets_.begin(), presets_.end(),
                                     [&](const KestCore::Preset& preset) { return preset.id == rule_.presetID; });
    preset_ = new PickerRow(KestCore::L10n::t("watch.preset"), {}, -1);
    QComboBox* picker = preset_->picker();
    if (!offered) {
        picker->addItem(words("watch.noPreset"));
        // Tags and picker entries must be added in step, since the index of one is used for the
        // other. With presets A and B and a rule naming X, the entries are "no preset", A, B and
        // the tags X, A, B. The first entry keeps the rule's own id, so showing it loses nothing.
        presetTags_.push_back(rule_.presetID);
    }
    for (const KestCore::Preset& preset : presets_) {
        picker->addItem(QString::fromStdString(preset.name));
        presetTags_.push_back(preset.id);
    }
    const auto current = std::find(presetTags_.begin(), presetTags_.end(), rule_.presetID);
    picker->setCurrentIndex(current == presetTags_.end() ? -1 : int(current - presetTags_.begin()));
    preset_->onChosen([this](int index) {
        // A picker without a choice reports -1, and choosing the current entry again is no change;
        // neither may cause a write.
        if (index < 0 || index >= int(presetTags_.size()) || presetTags_[index] == rule_.presetID) return;
        rule_.presetID = presetTags_[index];
        changed();
    });
    general->addRow(preset_);
    subfolders_ = new SwitchRow(KestCore::L10n::t("watch.subfolders"), rule_.includeSubfolders);
    subfolders_->onToggled([this](bool on) {
        rule_.includeSubfolders = on;
        changed();
    });
    general->addRow(subfolders_);
    stack->addWidget(general);

    auto* output = new SettingsCard(std::nullopt, KestCore::L10n::t("watch.output.note"));
    output_ = field(rule_.outputFolder, QStringLiteral("converted"), "watch.output");
    // This signal comes from the user's typing and not from text set by code, so filling the field
    // never writes the rule.
    QObject::connect(output_, &QLineEdit::textEdited, this, [this](const QString& value) {
        rule_.outputFolder = value.toStdString();
        changed();
    });
    output->addRow(titledRow("watch.output", output_));
    include_ = field(KestCore::includeText(rule_.include), words("watch.include.placeholder"), "watch.include");
    QObject::connect(include_, &QLineEdit::textEdited, this, [this](const QString& value) {
        // Parsed at each keystroke, but the result is not put back into the field, so a half-typed
        // list stays as the user wrote it.
        rule_.include = KestCore::parseInclude(value.toStdString());
        changed();
    });
    output->addRow(titledRow("watch.include", include_));
    output->addRow(new QLabel(words("watch.after")));
    auto* choices = new QWidget;
    auto* choiceStack = new QVBoxLayout(choices);
    choiceStack->setContentsMargins(0, 0, 0, 0);
    keep_ = new QRadioButton(words("watch.after.keep"));
    move_ = new QRadioButton(words("watch.after.move"));
    auto* group = new QButtonGroup(choices);
    group->addButton(keep_);
    group->addButton(move_);
    (rule_.after == KestCore::WatchAfter::keep ? keep_ : move_)->setChecked(true);
    for (auto [button, value] : {std::pair{keep_, KestCore::WatchAfter::keep},
                                 std::pair{move_, KestCore::WatchAfter::moveToOriginals}}) {
        button->setAccessibleDescription(words("watch.after"));
        choiceStack->addWidget(button);
        QObject::connect(button, &QRadioButton::clicked, this, [this, value = value] {
            // A radio button also reports a click when it is already checked, so the same choice
            // is stopped here.
            if (rule_.after == value) return;
            rule_.after = value;
            changed();
        });
    }
    output->addRow(choices);
    stack->addWidget(output);

    auto* rename = new SettingsCard(KestCore::L10n::t("watch.rename"), std::nullopt);
    if (slots.renamePlan) {
        rename->addRow(slots.renamePlan(rule_, rename));
    } else {
        // Made only when no rename view is supplied; otherwise the pointer stays null, and code
        // that uses it has to check.
        pattern_ = field(rule_.pattern, QStringLiteral("{name}"), "watch.pattern");
        QObject::connect(pattern_, &QLineEdit::textEdited, this, [this](const QString& value) {
            rule_.pattern = value.toStdString();
            changed();
        });
        rename->addRow(titledRow("watch.pattern", pattern_));
    }
    stack->addWidget(rename);
    stack->addStretch(1);
    // Comes last because it reaches into the fields, the radio buttons and the preset picker,
    // which must all exist by then.
    followPalette();
}

void WatchRuleEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) followPalette();
}

void WatchRuleEditor::followPalette() {
    const QColor page = palette().color(QPalette::Window);
    for (QWidget* inset : std::initializer_list<QWidget*>{output_, include_, pattern_, keep_, move_}) {
        // The pattern field is null when the rename slot fills its card.
        if (!inset) continue;
        // Starts from the widget's own palette so that just the base colour changes. Setting it
        // sends the palette event to that child and not to the editor, so this does not call
        // itself again.
        QPalette colours = inset->palette();
        colours.setColor(QPalette::Base, page);
        inset->setPalette(colours);
    }
    // The presets' symbols in the text colour of the scheme.
    const QColor ink = palette().color(QPalette::WindowText);
    QComboBox* picker = preset_->picker();
    // Skips the "no preset" entry when there is one: 3 entries for 2 presets start at 1, 2 entries
    // for 2 presets start at 0.
    const int first = picker->count() - int(presets_.size());
    for (std::size_t i = 0; i < presets_.size(); ++i)
        if (auto glyph = IconTable::codepoint(presets_[i].icon))
            picker->setItemIcon(first + int(i), SymbolIcons::icon(*glyph, ink));
}

void WatchRuleEditor::changed() {
    // An editor made without a write callback still edits its own copy.
    if (write_) write_(rule_);
}

WatchPage::WatchPage(KestCore::LibraryModel& library, SettingsSlots slots, FolderField::Chooser chooser,
                     QWidget* parent)
    : QWidget(parent), library_(library), slots_(std::move(slots)), chooser_(std::move(chooser)) {
    auto* page = hbox(this, 16, {22, 22, 22, 22});

    auto* list = new QWidget;
    list->setFixedWidth(listWidth);
    auto* column = vbox(list, 8);
    empty_ = new QLabel(words("watch.empty"));
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(empty_);
    rowStack_ = new QVBoxLayout;
    rowStack_->setSpacing(8);
    column->addLayout(rowStack_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    add_ = new QPushButton(words("watch.add"));
    remove_ = new QPushButton;
    remove_->setAccessibleName(words("common.remove"));
    remove_->setToolTip(words("common.remove"));
    const QColor ink = palette().color(QPalette::ButtonText);
    if (auto glyph = IconTable::codepoint("plus")) add_->setIcon(SymbolIcons::icon(*glyph, ink));
    if (auto glyph = IconTable::codepoint("minus")) remove_->setIcon(SymbolIcons::icon(*glyph, ink));
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    page->addWidget(list, 0, Qt::AlignTop);
    page->setAlignment(list, Qt::AlignTop);

    right_ = new QVBoxLayout;
    right_->setContentsMargins(0, 0, 0, 0);
    page->addLayout(right_, 1);

    connect(add_, &QPushButton::clicked, this, [this] { addRule(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
    // Subscribed once the widgets exist, because the callback may rebuild rows and editor at once.
    // The token is kept for the destructor.
    subscription_ = library_.subscribe([this] { modelChanged(); });
    refresh();
}

// The subscribed closure holds a bare pointer to the page, so it must be gone before the page is.
WatchPage::~WatchPage() { library_.unsubscribe(subscription_); }

void WatchPage::modelChanged() {
    // While the editor writes, the page redraws once the write is over.
    if (writing_) return;
    // News that leaves rules and presets equal to what is shown is dropped; a rebuild would
    // replace the editor and take the focus and cursor from the field in use.
    if (library_.watchRules() == shownRules_ && library_.presets() == shownPresets_) return;
    refresh();
}

void WatchPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A selection survives hiding and showing the page. Without one, the first rule is chosen when
    // the page appears.
    if (!selection_.empty()) return;
    const auto& rules = library_.watchRules();
    if (!rules.empty()) select(rules.front().id);
}

// The id is not checked here: an empty one clears the selection, and one that matches no rule
// leaves the editor side blank.
void WatchPage::select(const std::string& id) {
    selection_ = id;
    refresh();
}

void WatchPage::refresh() {
    rebuildRows();
    rebuildEditor();
}

void WatchPage::rebuildRows() {
    // Both copies are renewed with the rows, since the model's later news is compared with them.
    // The loop below also reads the copy, not the model's list.
    shownRules_ = library_.watchRules();
    shownPresets_ = library_.presets();
    for (auto* row : rows_) {
        rowStack_->removeWidget(row);
        // Deletion waits for the event loop, so without hiding, the old row would stay visible
        // among the new ones until then.
        row->hide();
        row->deleteLater(); // a row may be the one whose click got us here
    }
    rows_.clear();
    for (const KestCore::WatchRule& rule : shownRules_) {
        auto* row = new WatchRuleRow(rule, library_, rule.id == selection_);
        // The id is captured by value because the rule it came from may be replaced or removed
        // before the click.
        connect(row, &QAbstractButton::clicked, this, [this, id = rule.id] { select(id); });
        rowStack_->addWidget(row);
        rows_.push_back(row);
    }
    empty_->setVisible(shownRules_.empty());
    remove_->setVisible(!selection_.empty());
}

void WatchPage::rebuildEditor() {
    if (scroll_) {
        right_->removeWidget(scroll_);
        scroll_->hide();
        scroll_->deleteLater(); // the editor may be inside its own change
    }
    scroll_ = nullptr;
    // The scroll area owns the editor and takes it along when deleted. Both pointers are cleared
    // now, so nobody gets an editor that is about to go. What the layout still holds, such as the
    // stretch of the blank state, is then removed, and items taken out of a layout must be deleted
    // by hand.
    editor_ = nullptr;
    while (QLayoutItem* item = right_->takeAt(0)) delete item;

    const auto& rules = library_.watchRules();
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const KestCore::WatchRule& r) { return !selection_.empty() && r.id == selection_; });
    // Nothing selected, or the selected rule is gone from the model: the side holds only a stretch
    // and there is no editor.
    if (rule == rules.end()) {
        right_->addStretch(1);
        return;
    }
    // Only conversion presets are offered, so a rule naming a preset of another kind gets the
    // editor's "no preset" entry.
    std::vector<KestCore::Preset> convert;
    for (const KestCore::Preset& preset : library_.presets())
        if (preset.kind == KestCore::PresetKind::convert) convert.push_back(preset);
    // The editor receives copies of the rule and the presets, so it does not depend on the model's
    // lists, which its own writes replace.
    editor_ = new WatchRuleEditor(*rule, std::move(convert), slots_, chooser_,
                                  [this](const KestCore::WatchRule& edited) { editorWrote(edited); });
    scroll_ = new QScrollArea;
    scrollingPage(*scroll_);
    scroll_->setWidget(editor_);
    right_->addWidget(scroll_);
}

void WatchPage::writeRules(const std::function<void(std::vector<KestCore::WatchRule>&)>& change) {
    // A failed write reloads the model from the store and is the settings window's to show.
    std::vector<KestCore::WatchRule> rules = library_.watchRules();
    // The change works on a copy and the model receives the complete list in one call. Callers
    // must read the model again afterwards, as the write may not have gone through.
    change(rules);
    library_.setWatchRules(std::move(rules));
}

void WatchPage::editorWrote(const KestCore::WatchRule& rule) {
    // Raised around the write so that a notification arriving during it does not rebuild the
    // editor that is still handling a keystroke. The result is examined below instead.
    writing_ = true;
    writeRules([&](std::vector<KestCore::WatchRule>& rules) {
        auto found =
            std::find_if(rules.begin(), rules.end(), [&](const KestCore::WatchRule& r) { return r.id == rule.id; });
        // A rule removed in the meantime is not added again; the list goes back as it was, and the
        // refresh below closes the editor.
        if (found != rules.end()) *found = rule;
    });
    writing_ = false;
    // Looked up afresh, because after a failed write the model may hold other rules than those
    // just sent. The edited rule lives in the editor, and it stays valid through a refresh here
    // since that editor is deleted later.
    const auto& rules = library_.watchRules();
    const auto stored =
        std::find_if(rules.begin(), rules.end(), [&](const KestCore::WatchRule& r) { return r.id == rule.id; });
    // Written: the editor keeps its fields (and the focus), only the list shows the change.
    // Not written: the model holds the stored rules again, and so does the editor.
    if (stored != rules.end() && *stored == rule) rebuildRows();
    else refresh();
}

void WatchPage::addRule() {
    // Without a chooser there is no way to ask for a folder. A cancelled choice or an empty path
    // below likewise adds nothing.
    if (!chooser_) return;
    const std::optional<std::filesystem::path> chosen = chooser_(this, KestCore::AppSettings::expand("~"));
    if (!chosen || chosen->empty()) return;
    const KestCore::WatchRule rule = KestCore::newWatchRule(chosen->string(), library_.presets());
    writeRules([&](std::vector<KestCore::WatchRule>& rules) { rules.push_back(rule); });
    const auto& rules = library_.watchRules();
    // Selected only if the model really holds the new rule; after a failed write the former
    // selection stays.
    if (std::any_of(rules.begin(), rules.end(), [&](const KestCore::WatchRule& r) { return r.id == rule.id; }))
        select(rule.id);
}

void WatchPage::removeSelected() {
    if (selection_.empty()) return;
    const std::string id = selection_;
    writeRules([&](std::vector<KestCore::WatchRule>& rules) {
        std::erase_if(rules, [&](const KestCore::WatchRule& rule) { return rule.id == id; });
    });
    const auto& rules = library_.watchRules();
    // The selection moves to the first remaining rule, not to a neighbour: removing B from A, B, C
    // selects A. With none left the empty id clears the editor and hides the remove button.
    select(rules.empty() ? std::string() : rules.front().id);
}

} // namespace Kestrand
