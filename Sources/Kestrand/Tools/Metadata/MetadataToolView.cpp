/*
 * Shows a file's metadata for editing and turns user actions into calls on one MetadataEditor.
 * refresh() reads that editor's state and brings the header, list or fallback panel, inspector,
 * footer and add sheet in line with it; widget callbacks change the editor instead of each other.
 * loadCurrent() hands the context's current file to the editor, appear() gives the context the
 * editor and the unsaved check, and save() or clean() start the writing. The constructor must have
 * built the widgets before refresh() can run, and a refresh started inside another is dropped.
 */
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/Tools/Metadata/MetadataFieldList.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString tq(const char* key) { return q(t(std::string("tool.metadata.") + key)); }

// A glyph name missing from the table stops the build here instead of leaving an empty icon at run
// time.
static_assert(IconTable::glyph("magnifyingglass") && IconTable::glyph("plus") && IconTable::glyph("location.slash") &&
              IconTable::glyph("trash") && IconTable::glyph("arrow.uturn.backward") &&
              IconTable::glyph("arrow.uturn.forward") && IconTable::glyph("doc.badge.gearshape") &&
              IconTable::glyph("exclamationmark.triangle") && IconTable::glyph("shippingbox") &&
              IconTable::glyph("location.fill"));

// The groups a user may add to, in the list's order.
constexpr K::MetadataGroup addable[] = {K::MetadataGroup::exif, K::MetadataGroup::gps, K::MetadataGroup::tiff,
                                        K::MetadataGroup::iptc};
const char* groupKey(K::MetadataGroup group) {
    // Indexed by the group's number, so the order has to match the enum, as in the field list's
    // own table.
    static constexpr const char* keys[] = {"tool.metadata.group.exif", "tool.metadata.group.gps",
                                           "tool.metadata.group.tiff", "tool.metadata.group.iptc",
                                           "tool.metadata.group.xmp",  "tool.metadata.group.other"};
    return keys[std::size_t(group)];
}

QLabel* sized(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

void secondaryInk(QLabel& label) {
    QPalette ink = label.palette();
    ink.setColor(QPalette::WindowText, toolSecondaryInk(label));
    label.setPalette(ink);
}

// The first field found of `ids`, by id, over the whole document.
std::string summaryValue(const K::MetadataDocument& doc, std::initializer_list<const char*> ids) {
    // The ids are the outer loop, so their order decides and not the document's: with TIFF.Model
    // before TIFF.Make, the make is shown only when there is no model. A field found with an empty
    // value is returned as it is.
    for (const char* id : ids)
        for (const K::MetadataField& field : doc.fields)
            if (field.id() == id) return field.value;
    return "—";
}

bool hasGPS(const K::MetadataDocument& doc) {
    return std::any_of(doc.fields.begin(), doc.fields.end(),
                       [](const K::MetadataField& f) { return f.group == K::MetadataGroup::gps; });
}

// Spaces and tabs only: a name with a line break in it is not blank.
bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The search box: a glass and a plain field on a faint rounded tint.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent) {
        auto* row = hbox(this, 4, {8, 5, 8, 5});
        auto* glass = new QLabel(this);
        glass->setPixmap(SymbolIcons::draw(IconTable::glyph("magnifyingglass"), toolSecondaryInk(*this), 12,
                                           devicePixelRatioF()));
        field = new QLineEdit(this);
        field->setFrame(false);
        field->setFixedWidth(MetadataToolView::searchWidth);
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette clear = field->palette();
        // The field's own background must be clear, or it would cover the tint paintEvent draws.
        clear.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(clear);
        row->addWidget(glass);
        row->addWidget(field);
    }
    QLineEdit* field = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toolPrimary(*this, 0.06));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

// The picture fitted into `box`, its corners rounded.
QPixmap roundedThumbnail(const QImage& image, QSize box, qreal ratio) {
    // The fit keeps the proportions: 4000×3000 in a box of 200×100 becomes 133×100. At a ratio of
    // 2 the pixmap then holds 266×200 real pixels, while the painter still works in 133×100. The
    // image must not be null.
    const QSize fitted = image.size().scaled(box, Qt::KeepAspectRatio);
    QPixmap out(fitted * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted)), 8, 8);
    painter.setClipPath(shape);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(fitted)), image);
    return out;
}

} // namespace

void MetadataToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::metadata, [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
        return new MetadataToolView(context);
    });
}

MetadataToolView::MetadataToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::MetadataEditor> editor,
                                   QWidget* parent)
    : ToolView(std::move(context), parent), editor_(editor ? std::move(editor) : K::MetadataEditor::make()) {
    // Header. The buttons take no focus, so Ctrl+Z reaches the window unless a field holds it.
    auto* searchBox = new SearchBox(this);
    search_ = searchBox->field;
    // textEdited fires only for the user's typing, so the text refresh() puts in is not sent back
    // as a query.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { editor_->setQuery(text.toStdString()); });
    headerItem(searchBox);
    headerSeparator();
    // The callbacks below keep this reference, and editor_ keeps the editor alive for them.
    K::MetadataEditor& e = *editor_;
    // Only sets a flag in the editor; refreshSheet() opens the sheet when it finds adding() true.
    add_ = headerButton("plus", "tool.metadata.add", std::nullopt, [&e] { e.setAdding(true); });
    removeLocation_ = headerButton("location.slash", "tool.metadata.removeLocation", std::nullopt,
                                   [&e] { e.edit([](K::MetadataDocument& doc) { doc.removeLocation(); }); });
    removeAll_ = headerButton("trash", "tool.metadata.removeAll", std::nullopt,
                              [&e] { e.edit([](K::MetadataDocument& doc) { doc.removeAll(); }); });
    headerSeparator();
    historyButtons({"tool.metadata.undo", "tool.metadata.redo",
                    [&e] { e.edit([](K::MetadataDocument& doc) { doc.undo(); }); },
                    [&e] { e.edit([](K::MetadataDocument& doc) { doc.redo(); }); },
                    [&e] { return !e.doc().history.past.empty(); }, [&e] { return !e.doc().history.future.empty(); }});

    // Main: the field list, or the panel for a file it cannot show.
    auto* main = new QWidget(this);
    stack_ = new QStackedLayout(main);
    list_ = new MetadataFieldList(
        {[&e](const std::string& id, const std::string& text, bool live) {
             // Both keystrokes and Return end up here. Return comes with live false and also
             // clears doc.typing, while a keystroke leaves it as doc.set() made it.
             e.edit([&](K::MetadataDocument& doc) {
                 doc.set(id, text, live);
                 if (!live) doc.typing.reset();
             });
         },
         [&e](const std::string& id) { e.edit([&](K::MetadataDocument& doc) { doc.remove(id); }); }},
        main);
    fallback_ = new QWidget(main);
    fallback_->setAutoFillBackground(true);
    QPalette stage = fallback_->palette();
    stage.setColor(QPalette::Window, toolStage());
    fallback_->setPalette(stage);
    new QVBoxLayout(fallback_);
    stack_->addWidget(list_);
    stack_->addWidget(fallback_);

    QWidget* inspector = makeInspector();

    changed_ = sized({}, 12, this);
    secondaryInk(*changed_);
    // Texts in the user's language are set together in a callback, so they can be set again
    // without building the widgets anew.
    say([this] {
        search_->setPlaceholderText(q(t("common.search")));
        search_->setAccessibleName(tq("searchName"));
        changed_->setText(tq("changed"));
    });
    // The footer's callback tests this pointer, so it does nothing once the view is gone.
    QPointer<MetadataToolView> self(this);
    batchFooter(std::nullopt, [self] {
        if (self) self->save();
    }, changed_);
    place(inspectorWidth, {{}, main, {inspector}, {}});
    // Comes last, because refresh() uses the widgets made above without testing them for null.
    follow(editor_);
}

MetadataToolView::~MetadataToolView() {
    // The sheet's parent is the window and not this view, so it does not go with the view's own
    // children.
    if (sheet_) delete sheet_.data();
}

QWidget* MetadataToolView::makeInspector() {
    auto* box = new QWidget(this);
    thumbnail_ = new QLabel(box);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->hide();

    std::vector<std::pair<QLabel*, const char*>> titles;
    // Makes one summary line, stores its value label in the member passed by reference and adds
    // the title to titles. The icon is made only when a place for it is given, as for the
    // location.
    const auto row = [box, &titles](const char* title, QLabel*& value, QLabel** icon) {
        auto* line = new QWidget(box);
        auto* layout = hbox(line, 4);
        auto* label = sized({}, 12, line);
        titles.emplace_back(label, title);
        secondaryInk(*label);
        layout->addWidget(label);
        layout->addStretch(1);
        if (icon) {
            *icon = new QLabel(line);
            layout->addWidget(*icon);
        }
        value = sized({}, 12, line);
        // Metadata is text from the file, so anything in it that looks like markup is shown as
        // written.
        value->setTextFormat(Qt::PlainText);
        layout->addWidget(value);
        return line;
    };
    auto* summary = new InspectorSection(
        {}, std::nullopt,
        toolColumn({row("camera", camera_, nullptr), row("taken", taken_, nullptr),
                    row("location", location_, &locationIcon_)},
                   6, box),
        box);

    saveMode_ = new ToolSegments({tq("asCopy"), tq("inPlace")}, q(t("tool.save")), box);
    // Segment 0 is a copy, 1 is in place; refresh() uses the same numbers the other way round.
    saveMode_->onChosen([this](int index) { editor_->setInPlace(index == 1); });
    saveHint_ = sized({}, 11, box);
    saveHint_->setWordWrap(true);
    secondaryInk(*saveHint_);
    auto* saving = new InspectorSection({}, std::nullopt, toolColumn({saveMode_, saveHint_}, 6, box), box);
    // Captures by copy, because titles and the local pointers end with this method. The rows above
    // must be made first, or titles would be copied empty.
    say([=, this] {
        summary->setTitle(t("tool.metadata.summary"));
        for (const auto& [label, title] : titles) label->setText(tq(title));
        saveMode_->setTexts({tq("asCopy"), tq("inPlace")}, q(t("tool.save")));
        saving->setTitle(t("tool.metadata.saveMode"));
    });

    readOnly_ = notice(ToolNotice::Kind::warning, [this]() -> std::optional<std::string> {
        if (editor_->readable() && !editor_->writable()) return t("tool.metadata.readOnly");
        return std::nullopt;
    });
    error_ = new QWidget(box);
    new QVBoxLayout(error_);
    error_->layout()->setContentsMargins(0, 0, 0, 0);

    auto* column = toolColumn({thumbnail_, summary, saving, readOnly_, error_}, ToolScaffold::inspectorSpacing, box);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column);
    return box;
}

// At the first show only: a restore from minimised keeps the edits.
void MetadataToolView::appear() {
    context()->editor = editor_;
    // The two callbacks hold the editor weakly, so they do not keep it alive; when it is gone
    // there are no unsaved changes and no key is used.
    std::weak_ptr<K::MetadataEditor> weak = editor_;
    context()->hasUnsavedChanges = [weak] {
        const auto editor = weak.lock();
        // Compares the fields themselves and not the history, so an edit that was undone, or typed
        // back by hand, leaves nothing to save.
        return editor && editor->doc().fields != editor->doc().original;
    };
    routeKeys([weak](const K::ToolKey& key) {
        const auto editor = weak.lock();
        if (!editor || !key.has(K::ToolKey::control)) return false;
        std::string c = key.characters;
        // With Shift held the character can arrive as "Z", and both cases must match. The cast is
        // needed because tolower() is undefined for negative char values.
        if (c.size() == 1) c[0] = char(std::tolower(static_cast<unsigned char>(c[0])));
        // False passes the key on. Ctrl+Z undoes, Ctrl+Shift+Z redoes; both count as used even if
        // there is nothing to undo or redo.
        if (c != "z") return false;
        const bool redo = key.has(K::ToolKey::shift);
        editor->edit([redo](K::MetadataDocument& doc) { redo ? doc.redo() : doc.undo(); });
        return true;
    });
}

void MetadataToolView::loadCurrent() {
    if (const auto current = context()->current()) editor_->load(*current);
}

QDialog* MetadataToolView::addSheet() const { return sheet_.data(); }

QString MetadataToolView::fallbackTitle() const {
    return stack_->currentWidget() == fallback_ ? fallbackTitle_ : QString();
}

// Waits for the answer. True only for the save button: Escape and the close box count as cancel,
// while Return saves, since save is the default.
bool MetadataToolView::askInPlace(const std::string& name) {
    QMessageBox box(QMessageBox::Warning, window()->windowTitle(), tq("ask"), QMessageBox::NoButton, this);
    box.setInformativeText(q(t("tool.metadata.askDetail", name)));
    QPushButton* save = box.addButton(tq("saveInPlace"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(q(t("common.cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == save;
}

void MetadataToolView::save() {
    const auto current = context()->current();
    if (!current || editor_->busy()) return;
    // Read once, so the question and the path that is written to go by the same choice even though
    // the question lets events run.
    const bool inPlace = editor_->inPlace();
    if (inPlace && !askInPlace(current->filename().string())) return;
    // In place writes to the current path itself; otherwise ToolOutput::next() names the target.
    editor_->save(context(), inPlace ? *current : K::ToolOutput::next(*current, std::nullopt));
}

void MetadataToolView::clean(bool removeAll) {
    const auto current = context()->current();
    if (!current) return;
    // The copy is reported through a callback, so the context is held weakly: if it has gone by
    // then, the path is simply not recorded.
    std::weak_ptr<K::ToolContext> context = this->context();
    editor_->clean(*current, removeAll, [context](const K::fs::path& copy) {
        if (const auto held = context.lock()) held->saved.push_back(copy);
    });
}

void MetadataToolView::refreshFallback() {
    const K::MetadataEditor& e = *editor_;
    const K::MetadataFallback& fallback = e.fallback();
    using Kind = K::MetadataFallback::Kind;
    // Kind, message and language decide what is built. With kind 2, no message and the language
    // "en" the key is "2||en"; a refresh that only changes busy or the notice gives the same key,
    // keeps the buttons and goes on to the update at the end.
    const std::string key = std::to_string(int(fallback.kind)) + "|" + fallback.message + "|" + K::L10n::language();
    if (key != fallbackShown_) {
        fallbackShown_ = key;
        auto* column = static_cast<QVBoxLayout*>(fallback_->layout());
        while (QLayoutItem* item = column->takeAt(0)) {
            delete item->widget();
            delete item->layout();
            delete item;
        }
        // Null marks a panel without clean controls; the update at the end tests for it.
        cleanLocation_ = cleanAll_ = nullptr;
        std::string symbol = "doc.badge.gearshape", title = t("tool.metadata.unsupported.title"),
                    message = t("tool.metadata.unsupported.message");
        if (fallback.kind == Kind::unreadableImage) {
            symbol = "exclamationmark.triangle";
            title = t("tool.metadata.unreadable.title");
            message = t("tool.metadata.unreadable.message");
        } else if (fallback.kind == Kind::exifTool) {
            title = t("tool.metadata.clean.title");
            message = t("tool.metadata.clean.message");
        } else if (fallback.kind == Kind::needsExifTool) {
            symbol = "shippingbox";
            title = t("tool.metadata.install.title");
            message = t("tool.metadata.install.message");
        }
        fallbackTitle_ = q(title);
        auto* placeholder = new ToolPlaceholder(symbol, title, message, false, fallback_);
        // Two kinds have something under the placeholder. For them a stretch above and one below
        // centre the group; otherwise the placeholder takes the whole height.
        const bool panel = fallback.kind == Kind::exifTool || fallback.kind == Kind::needsExifTool;
        // Above the panel's controls the placeholder takes only its own height (at most 200).
        if (panel) {
            placeholder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
            placeholder->setMaximumHeight(200);
            column->addStretch(1);
        }
        column->addWidget(placeholder, panel ? 0 : 1);
        if (fallback.kind == Kind::exifTool) {
            column->setSpacing(12);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(12);
            cleanLocation_ = new QPushButton(tq("clean.location"), fallback_);
            cleanLocation_->setAutoDefault(false);
            toolSecondary(*cleanLocation_);
            cleanAll_ = new ToolPrimaryButton(tq("clean.all"), {"tool.metadata.clean.all"}, fallback_);
            cleanAll_->setAutoDefault(false);
            connect(cleanLocation_, &QPushButton::clicked, this, [this] { clean(false); });
            connect(cleanAll_, &QPushButton::clicked, this, [this] { clean(true); });
            buttons->addStretch(1);
            buttons->addWidget(cleanLocation_);
            buttons->addWidget(cleanAll_);
            buttons->addStretch(1);
            column->addLayout(buttons);
            auto* spinner = new ToolSpinner(16, fallback_);
            // The update below finds these widgets by object name, so the names have to be the
            // same in both places.
            spinner->setObjectName(QStringLiteral("cleanBusy"));
            column->addWidget(spinner, 0, Qt::AlignHCenter);
            auto* notice = new ToolCentredText({}, 12, panelTextWidth, fallback_);
            notice->setObjectName(QStringLiteral("cleanNotice"));
            secondaryInk(*notice);
            column->addWidget(notice, 0, Qt::AlignHCenter);
            auto* failure = new QWidget(fallback_);
            failure->setObjectName(QStringLiteral("cleanError"));
            failure->setMaximumWidth(panelTextWidth);
            new QVBoxLayout(failure);
            failure->layout()->setContentsMargins(0, 0, 0, 0);
            // Centred by stretches, not by an alignment: the column then asks the wrapped
            // notice's height at the notice's own width, not at its own.
            auto* failureRow = new QHBoxLayout;
            failureRow->addStretch(1);
            // Of 102 shares the notice gets 100, until its maximum width stops it and the
            // stretches share the rest.
            failureRow->addWidget(failure, 100);
            failureRow->addStretch(1);
            column->addLayout(failureRow);
        } else if (fallback.kind == Kind::needsExifTool) {
            column->setSpacing(8);
            auto* status = new ToolCentredText(q(fallback.message), 12, panelTextWidth, fallback_);
            status->setObjectName(QStringLiteral("installStatus"));
            status->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(status, 0, Qt::AlignHCenter);
        }
        if (panel) column->addStretch(1);
        // The error holder is new and empty, so what was last shown in it is forgotten; otherwise
        // showIn() could take an unchanged error as already shown.
        cleanErrorShown_.reset();
    }
    // cleanLocation_ and cleanAll_ are set together, so testing one is enough, and the named
    // widgets exist whenever it is set.
    if (cleanLocation_) {
        cleanLocation_->setEnabled(!e.busy());
        cleanAll_->setEnabled(!e.busy());
        fallback_->findChild<QWidget*>(QStringLiteral("cleanBusy"))->setVisible(e.busy());
        auto* notice = fallback_->findChild<QLabel*>(QStringLiteral("cleanNotice"));
        notice->setText(q(e.notice().value_or(std::string())));
        notice->setVisible(e.notice().has_value());
        ToolNotice::showIn(*fallback_->findChild<QWidget*>(QStringLiteral("cleanError")), ToolNotice::Kind::error,
                           e.error(), cleanErrorShown_);
    }
}

void MetadataToolView::refreshSheet() {
    K::MetadataEditor& e = *editor_;
    if (!e.adding()) {
        if (sheet_) {
            QDialog* sheet = sheet_;
            // sheet_ is cleared and the connection cut before hiding, so nothing the dialog does
            // from here on counts as a second cancel. The dialog may still be inside its own
            // signal, from Add or Cancel, so it is deleted later.
            sheet_ = nullptr;
            sheet->disconnect(this);
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    // An open sheet is not filled again, which would disturb the typing; only the Add button
    // follows the name.
    if (sheet_) {
        if (auto* addButton = sheet_->findChild<QPushButton*>(QStringLiteral("add")))
            addButton->setEnabled(!blank(e.newKey()));
        return;
    }
    auto* sheet = new QDialog(window());
    sheet_ = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(tq("add"));
    sheet->setFixedWidth(sheetWidth);
    auto* column = vbox(sheet, 12, {20, 20, 20, 20});
    auto* title = new QLabel(tq("add"), sheet);
    QFont headline = title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(sized(tq("group"), 12, sheet));
    auto* group = new QComboBox(sheet);
    group->setObjectName(QStringLiteral("group"));
    group->setAccessibleName(tq("group"));
    // Items are added in the order of addable, which lets the activated handler use the index to
    // look up the group.
    for (const K::MetadataGroup g : addable) {
        group->addItem(q(t(groupKey(g))));
        if (g == e.newGroup()) group->setCurrentIndex(group->count() - 1);
    }
    groupRow->addWidget(group, 1);
    column->addLayout(groupRow);
    // Starts with the editor's values, so a sheet that was cancelled comes back with what was
    // typed.
    auto* name = new QLineEdit(q(e.newKey()), sheet);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(tq("namePlaceholder"));
    name->setAccessibleName(tq("namePlaceholder"));
    auto* value = new QLineEdit(q(e.newValue()), sheet);
    value->setObjectName(QStringLiteral("value"));
    value->setPlaceholderText(tq("valuePlaceholder"));
    value->setAccessibleName(tq("valuePlaceholder"));
    column->addWidget(name);
    column->addWidget(value);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(q(t("common.cancel")), sheet);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Without this the button would become the default when focused, and Return would cancel
    // instead of add.
    cancel->setAutoDefault(false);
    toolSecondary(*cancel);
    auto* addButton = new ToolPrimaryButton(q(t("common.add")), {"common.add"}, sheet);
    addButton->setObjectName(QStringLiteral("add"));
    addButton->setDefault(true);
    addButton->setEnabled(!blank(e.newKey()));
    buttons->addWidget(cancel);
    buttons->addWidget(addButton);
    column->addLayout(buttons);

    connect(group, &QComboBox::activated, this, [this](int index) { editor_->setNewGroup(addable[index]); });
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { editor_->setNewKey(text.toStdString()); });
    connect(value, &QLineEdit::textEdited, this, [this](const QString& text) { editor_->setNewValue(text.toStdString()); });
    // Escape, the close box and "취소" all end here; the inputs stay as typed.
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(sheet, &QDialog::finished, this, [this] {
        if (editor_->adding()) editor_->setAdding(false);
    });
    connect(addButton, &QPushButton::clicked, this, [this] {
        K::MetadataEditor& ed = *editor_;
        if (blank(ed.newKey())) return;
        const K::MetadataGroup g = ed.newGroup();
        // Copied before the edit, and cleared in the editor only after it. The group is not reset,
        // so the next sheet starts with it.
        const std::string k = ed.newKey(), v = ed.newValue();
        ed.edit([&](K::MetadataDocument& doc) { doc.add(g, k, v); });
        ed.setNewKey({});
        ed.setNewValue({});
        ed.setAdding(false);
    });
    sheet->open();
}

void MetadataToolView::refresh() {
    // A call from inside a refresh is dropped and not made up for, so nothing called from here may
    // change the editor and count on a second pass.
    if (refreshing_) return;
    refreshing_ = true;
    K::MetadataEditor& e = *editor_;
    const K::MetadataDocument& doc = e.doc();
    const bool changed = doc.fields != doc.original;

    // Header.
    showFile(e.readable() ? t("tool.metadata.fieldCount", std::to_string(doc.fields.size())) : std::string());
    // Set only when different, because setText() would move the cursor while the user types.
    if (search_->text() != q(e.query())) search_->setText(q(e.query()));
    add_->setEnabled(e.writable());
    // Judged on the whole document and not on the search result, so a GPS field the query leaves
    // out still counts.
    removeLocation_->setEnabled(e.writable() && hasGPS(doc));
    removeAll_->setEnabled(e.writable() && !doc.fields.empty());

    // Main.
    if (e.readable()) {
        list_->present(doc, e.query(), e.writable());
        stack_->setCurrentWidget(list_);
    } else {
        refreshFallback();
        stack_->setCurrentWidget(fallback_);
    }

    // Inspector.
    const void* picture = e.thumbnail().get();
    // The address is enough to tell a new picture, and the scaling is done only then;
    // thumbnailShown_ is compared and not read through.
    if (picture != thumbnailShown_) {
        thumbnailShown_ = picture;
        const QImage image = ToolImages::toQImage(e.thumbnail());
        if (image.isNull()) {
            thumbnail_->clear();
        } else {
            // The room between the inspector's margins: a width of 300 and margins of 16 would
            // leave 268.
            const int width = int(inspectorWidth) - 2 * ToolScaffold::inspectorMargin;
            thumbnail_->setPixmap(roundedThumbnail(image, {width, thumbnailHeight}, devicePixelRatioF()));
        }
        thumbnail_->setVisible(!image.isNull());
    }
    camera_->setText(q(summaryValue(doc, {"TIFF.Model", "TIFF.Make"})));
    taken_->setText(q(summaryValue(doc, {"Exif.DateTimeOriginal", "TIFF.DateTime"})));
    const bool located = hasGPS(doc);
    location_->setText(tq(located ? "locationIncluded" : "locationNone"));
    const QColor tint = located ? QColor(255, 149, 0) : toolSecondaryInk(*location_);
    locationIcon_->setPixmap(SymbolIcons::draw(IconTable::codepoint(located ? "location.fill" : "location.slash").value_or(0),
                                               tint, 12, devicePixelRatioF()));
    {
        QPalette ink = location_->palette();
        ink.setColor(QPalette::WindowText, located ? toolPrimary(*location_) : toolSecondaryInk(*location_));
        location_->setPalette(ink);
    }
    saveMode_->setCurrent(e.inPlace() ? 1 : 0);
    saveHint_->setText(tq(e.inPlace() ? "inPlaceHint" : "copyHint"));
    // The fallback panel has its own place for errors, so here they are passed on only for a
    // readable file; otherwise nullopt says there is none to show.
    ToolNotice::showIn(*error_, ToolNotice::Kind::error, e.readable() ? e.error() : std::nullopt, errorShown_);

    // Footer.
    footer()->setPrimaryTitle(e.inPlace() ? std::optional<std::string>(t("tool.metadata.saveInPlace")) : std::nullopt);
    // Saving needs a difference from the original as well as a writable file, so undoing
    // everything turns the button off again.
    footer()->setPrimaryEnabled(e.readable() && e.writable() && changed);
    footer()->setBusy(e.busy());
    changed_->setVisible(changed);

    refreshSheet();
    refreshing_ = false;
}

} // namespace Kestrand
