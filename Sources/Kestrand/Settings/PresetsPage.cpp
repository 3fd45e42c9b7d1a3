/*
 * Shows the library's presets in a filtered list and keeps at most one editor dialog open. Add,
 * edit, duplicate and a double-click only hand a preset to the library model as its editing
 * preset; the callback subscribed in the constructor then runs refresh and syncEditor, which
 * opens, keeps or closes the dialog to match. The selection is held as an id, so it outlives the
 * rows being rebuilt. Row i of the list is filtered_[i], and refresh replaces both together.
 */
#include "Kestrand/Settings/PresetsPage.hpp"

#include "Kestrand/Settings/PresetForm.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/PresetPageRules.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Kestrand {

using KestCore::L10n::t;
using KestCore::Preset;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

constexpr int idRole = Qt::UserRole;
constexpr int symbolRole = Qt::UserRole + 1;
constexpr int targetRole = Qt::UserRole + 2;

// A row: the preset's symbol and name, and at the far end its target in upper case.
class PresetRowDelegate final : public QStyledItemDelegate {
public:
    explicit PresetRowDelegate(QWidget* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The taller one wins: at zoom 1 a font 14 high gives max(26, 24) = 26, one 20 high gives
        // 30, so large fonts get room.
        const ThemeContext theme = themeOf(view_);
        // The list stretches a row over its width; the hint asks for no more than the gap.
        return QSize(1, std::max(qRound(26 * theme.uiZoom), option.fontMetrics.height() + 10));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override {
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        option.text.clear();
        option.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

        const ThemeContext theme = themeOf(view_);
        const bool chosen = option.state & QStyle::State_Selected;
        const QColor ink = option.palette.color(chosen ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = chosen ? ink : secondaryInk(theme);
        const QRect area = option.rect.adjusted(8, 0, -10, 0);
        const double symbol = 15 * theme.uiZoom;
        if (auto glyph = IconTable::codepoint(index.data(symbolRole).toString().toStdString())) {
            // QRect::center rounds down, so one is added: a row 26 high starting at 0 has its
            // centre at 12, and 13 is the true middle.
            const QRectF box(area.left(), area.center().y() + 1 - symbol / 2, symbol, symbol);
            // On a selected row the symbol takes the text's colour, as Themed makes the accent the
            // highlight colour too and the symbol would vanish into it.
            painter->drawImage(box, SymbolIcons::cachedImage(*glyph, chosen ? ink : theme.accent, symbol,
                                                             painter->device()->devicePixelRatioF()));
        }
        const QString target = index.data(targetRole).toString();
        const int targetWidth = target.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(target);
        const QRect targetBox(area.right() - targetWidth, area.top(), targetWidth, area.height());
        // The name gets what the symbol and target leave, with gaps of 8 and 12. For an area from
        // 8 to 289, a symbol of 15 and a target 40 wide, the target starts at 249 and the name
        // runs from 31 for 206, ending 12 before it. A very narrow row would give a negative
        // width, hence the floor of 0.
        const QRect nameBox(area.left() + qRound(symbol) + 8, area.top(),
                            std::max(0, targetBox.left() - 12 - area.left() - qRound(symbol) - 8), area.height());
        painter->save();
        painter->setFont(option.font);
        painter->setPen(ink);
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        nameBox.width()));
        painter->setPen(secondary);
        painter->drawText(targetBox, Qt::AlignRight | Qt::AlignVCenter, target);
        painter->restore();
    }

private:
    QWidget* view_;
};

} // namespace

// The filtered presets as list rows.
class PresetRows final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(const std::vector<Preset>& presets) {
        // The reset makes the view drop its selection and current row, so the caller has to
        // restore them, as refresh does.
        beginResetModel();
        rows_.clear();
        rows_.reserve(presets.size());
        for (const Preset& preset : presets)
            rows_.push_back({qtext(preset.id), qtext(preset.name), qtext(preset.icon),
                             preset.target ? qtext(KestCore::Unicode::uppercase(preset.target->raw)) : QString()});
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        const Row& row = rows_[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return row.name;
        case idRole: return row.id;
        case symbolRole: return row.symbol;
        case targetRole: return row.target;
        default: return {};
        }
    }

private:
    struct Row {
        QString id, name, symbol, target;
    };
    std::vector<Row> rows_;
};

PresetsPage::Parts PresetsPage::Parts::standard() {
    Parts parts;
    // exec blocks in a nested event loop until an answer is given. Cancel is the escape button, so
    // Escape and closing the box leave the preset in place, and as the default button it takes
    // Enter unless Remove has the focus.
    parts.confirmRemove = [](QWidget* parent, const Preset& preset) {
        const QString title = qtext(t("preset.removeTitle", preset.name));
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
        QPushButton* remove = box.addButton(qtext(t("common.remove")), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(qtext(t("common.cancel")), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == remove;
    };
    return parts;
}

PresetsPage::PresetsPage(KestCore::LibraryModel& library, Parts parts, QWidget* parent)
    : QWidget(parent), library_(library), parts_(std::move(parts)) {
    auto* stack = vbox(this, 10, {18, 18, 18, 18});

    controls_.search = new QLineEdit(this);
    controls_.search->setPlaceholderText(qtext(t("preset.search")));
    connect(controls_.search, &QLineEdit::textChanged, this, [this] { refresh(); });
    stack->addWidget(controls_.search);

    controls_.list = new QListView(this);
    controls_.list->setSelectionMode(QAbstractItemView::SingleSelection);
    controls_.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    controls_.list->setUniformItemSizes(true);
    controls_.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    controls_.list->setItemDelegate(new PresetRowDelegate(controls_.list));
    rows_ = new PresetRows(controls_.list);
    controls_.list->setModel(rows_);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(controls_.list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (restoring_) return;
        const QModelIndexList chosen = controls_.list->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) selection_.reset();
        else selection_ = chosen.front().data(idRole).toString().toStdString();
        syncButtons();
    });
    connect(controls_.list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && std::size_t(index.row()) < filtered_.size())
            library_.setEditingPreset(filtered_[std::size_t(index.row())]);
    });
    stack->addWidget(controls_.list, 1);

    auto* buttons = new QHBoxLayout;
    controls_.add = new QPushButton(qtext(t("common.add")), this);
    connect(controls_.add, &QPushButton::clicked, this, [this] { add(); });
    buttons->addWidget(controls_.add);
    controls_.edit = new QPushButton(qtext(t("preset.edit")), this);
    connect(controls_.edit, &QPushButton::clicked, this, [this] { edit(); });
    buttons->addWidget(controls_.edit);
    controls_.duplicate = new QPushButton(qtext(t("preset.duplicate")), this);
    connect(controls_.duplicate, &QPushButton::clicked, this, [this] { duplicate(); });
    buttons->addWidget(controls_.duplicate);
    buttons->addStretch(1);
    controls_.remove = new QPushButton(qtext(t("common.remove")), this);
    connect(controls_.remove, &QPushButton::clicked, this, [this] { askRemove(); });
    buttons->addWidget(controls_.remove);
    stack->addLayout(buttons);

    controls_.error = new QLabel(this);
    controls_.error->setWordWrap(true);
    controls_.error->hide();
    stack->addWidget(controls_.error);

    // Both need the controls above. An editing preset already set in the model is left to
    // showEvent, as the page is not on screen yet.
    themeChanged();
    refresh();
    token_ = library_.subscribe([this] {
        refresh();
        syncEditor();
    });
}

PresetsPage::~PresetsPage() {
    // Comes first, so that the model can't call into a page half destroyed.
    library_.unsubscribe(token_);
    // The editor is a child: it goes with the page, without telling the model.
    if (form_) QObject::disconnect(form_, nullptr, this, nullptr);
}

// Looks the id up among the shown presets only. If a search hides the selected one, this returns
// nothing and the buttons are disabled, yet selection_ keeps the id and clearing the search brings
// the selection back.
std::optional<Preset> PresetsPage::selected() const {
    if (!selection_) return std::nullopt;
    for (const Preset& preset : filtered_)
        if (preset.id == *selection_) return preset;
    return std::nullopt;
}

void PresetsPage::select(std::optional<std::string> id) {
    selection_ = std::move(id);
    refresh();
}

void PresetsPage::refresh() {
    filtered_ = KestCore::filteredPresets(library_.presets(), library_.disabledFamilies(),
                                          controls_.search->text().toStdString());
    // Without this flag the selection handler would take the changes made here for the user's own,
    // and could forget an id that the search merely hides.
    restoring_ = true;
    rows_->setRows(filtered_);
    if (selection_) {
        for (std::size_t i = 0; i < filtered_.size(); ++i) {
            if (filtered_[i].id != *selection_) continue;
            const QModelIndex index = rows_->index(int(i));
            controls_.list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            // The current row is where the arrow keys go on from; NoUpdate leaves the selection
            // just made alone.
            controls_.list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            break;
        }
    }
    restoring_ = false;
    controls_.error->setVisible(error_.has_value());
    controls_.error->setText(qtext(error_.value_or(std::string())));
    syncButtons();
}

void PresetsPage::syncButtons() {
    const std::optional<Preset> chosen = selected();
    controls_.edit->setEnabled(chosen.has_value());
    controls_.duplicate->setEnabled(chosen.has_value());
    controls_.remove->setEnabled(chosen && !chosen->builtIn);
}

QRect PresetsPage::rowRect(int row) const {
    if (row < 0 || row >= rows_->rowCount()) return {};
    const QRect inView = controls_.list->visualRect(rows_->index(row));
    if (inView.isEmpty()) return {};
    return QRect(controls_.list->viewport()->mapTo(this, inView.topLeft()), inView.size());
}

void PresetsPage::add() { library_.setEditingPreset(KestCore::newPreset()); }

void PresetsPage::edit() {
    if (auto chosen = selected()) library_.setEditingPreset(*chosen);
}

void PresetsPage::duplicate() {
    if (auto chosen = selected()) library_.setEditingPreset(KestCore::duplicatePreset(*chosen));
}

void PresetsPage::askRemove() {
    // A copy, so it stays valid if the library changes while the question is open.
    const std::optional<Preset> deleting = selected();
    // The button is disabled in these cases, but the method is public and can be called without
    // it. An empty confirmRemove means no removal.
    if (!deleting || deleting->builtIn) return;
    if (parts_.confirmRemove && parts_.confirmRemove(this, *deleting)) remove(*deleting);
}

void PresetsPage::remove(const Preset& preset) {
    try {
        // A throw here skips both resets, so after a failure the preset stays selected and the
        // message is shown; the refresh below serves both outcomes.
        library_.remove(preset);
        selection_.reset();
        error_.reset();
    } catch (const std::exception& failure) {
        error_ = failure.what();
    }
    refresh();
}

void PresetsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opens an editor that was asked for while the page was hidden.
    syncEditor();
}

void PresetsPage::syncEditor() {
    const std::optional<Preset>& editing = library_.editingPreset();
    if (!editing) {
        if (form_) closeEditor();
        return;
    }
    // Every library notification lands here, so a form begun from the same preset is left alone;
    // reopening it would lose what the user has typed.
    if (form_ && form_->initial() == *editing) return;
    if (form_) closeEditor();
    // A window-modal editor needs its window on screen: a hidden page opens it when shown.
    if (isVisible()) openEditor(*editing);
}

void PresetsPage::openEditor(const Preset& preset) {
    // Stays empty when no stored preset has this id, which tells the form that the preset isn't in
    // the library yet.
    std::optional<Preset> original;
    for (const Preset& stored : library_.presets())
        if (stored.id == preset.id) {
            original = stored;
            break;
        }
    // The id is copied because the lambda outlives the reference it comes from. Clearing the
    // search keeps it from hiding the preset under its new name; the explicit refresh is for a
    // search that was already empty, where no textChanged comes.
    auto saved = [this, id = preset.id] {
        selection_ = id;
        controls_.search->clear();
        refresh();
    };
    form_ = new PresetForm(library_, preset, std::move(original), std::move(saved), parts_.chooseFolder, this);
    // form_ is emptied first, so that when the model reports the change syncEditor finds nothing
    // to close. deleteLater is used because the dialog is still emitting its own signal.
    connect(form_, &QDialog::finished, this, [this] {
        PresetForm* closed = form_;
        form_ = nullptr;
        if (closed) closed->deleteLater();
        library_.setEditingPreset(std::nullopt);
    });
    form_->open();
}

// Closes the dialog on the model's behalf; form_ must be set. The disconnect comes before hide so
// that no finished signal can clear the editing preset, which may already be the next one to open.
void PresetsPage::closeEditor() {
    PresetForm* form = form_;
    form_ = nullptr;
    QObject::disconnect(form, nullptr, this, nullptr);
    form->hide();
    form->deleteLater();
}

void PresetsPage::themeChanged() {
    setTextColour(*controls_.error, errorInk(themeOf(this)));
    // The delegate reads the theme as it paints, so a repaint is enough for the rows' colours.
    controls_.list->viewport()->update();
}

} // namespace Kestrand
