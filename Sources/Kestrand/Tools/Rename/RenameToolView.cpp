/*
 * Builds the rename window around one shared editor: pattern and rules on the left, preview rows
 * beside them, recipes and numbering in the inspector. Controls change the editor's plan, mostly
 * through editPlan(), which copies the plan, alters the copy and stores it only if it differs.
 * refresh() goes the other way and shows the editor's plan, rows, messages and undo state in the
 * widgets. It must not set off edits of its own, so it blocks or avoids the signals that would
 * lead back to the plan. Renaming and undoing hand the editor and the mover to the RenameWindow
 * functions.
 */
#include "Kestrand/Tools/Rename/RenameToolView.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/Tools/Rename/RenamePreviewList.hpp"
#include "Kestrand/Tools/Rename/RenameRuleRow.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Rename/RenameWindow.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

namespace K = KestCore;
namespace W = KestCore::RenameWindow;

namespace {

const QColor orange(255, 149, 0);

QString q(const std::string& text) { return QString::fromStdString(text); }
template <class... Args> QString t(std::string_view key, Args&&... args) {
    return q(K::L10n::t(key, std::forward<Args>(args)...));
}

QLabel* label(const QString& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    QFont font = made->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    made->setFont(font);
    if (secondary) {
        QPalette muted = made->palette();
        muted.setColor(QPalette::WindowText, toolSecondaryInk(*made));
        made->setPalette(muted);
    }
    return made;
}

// Changes the text colour alone and keeps the rest of the label's palette, so it can be called
// again on each refresh.
void ink(QLabel& line, const QColor& colour) {
    QPalette palette = line.palette();
    palette.setColor(QPalette::WindowText, colour);
    line.setPalette(palette);
}

// The dashed box that stands for an empty rule list.
class EmptyRules : public QWidget {
public:
    explicit EmptyRules(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        text = label({}, 12, QFont::Normal, true, this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        setMinimumHeight(60);
    }
    QLabel* text = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(toolHairline(*this), 1);
        // Dash lengths count in pen widths; at width 1 that is 4 drawn and 3 left open.
        pen.setDashPattern({4, 3});
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Chips in as many columns of at least `minimum` as the width allows.
class FlowTokens : public QWidget {
public:
    static constexpr int minimum = 92, gap = 6;
    FlowTokens(std::vector<QAbstractButton*> chips, QWidget* parent) : QWidget(parent), chips_(std::move(chips)) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(gap);
        // A starting layout, so the chips have a place and a size hint before the first resize
        // picks the real column count.
        place(3);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Columns share one width, so the widest chip decides for all. Adding one gap to the width
        // makes up for the last column having none after it: at width 300 with chips of 92, (300 +
        // 6) / (92 + 6) gives 3 columns, and at 200 it gives 2. A width too small for one chip
        // still gets one column, which also keeps place() from dividing by zero.
        int widest = minimum;
        for (auto* chip : chips_) widest = std::max(widest, chip->minimumWidth());
        place(std::max(1, (width() + gap) / (widest + gap)));
    }

private:
    void place(int columns) {
        // Stops the work when nothing changes. The updateGeometry() below can lead to another
        // resize, and this check ends that round as soon as the count settles.
        if (columns == columns_) return;
        columns_ = columns;
        for (auto* chip : chips_) grid_->removeWidget(chip);
        // A grid keeps its columns after their widgets are taken out. Going from 3 columns to 2
        // without this reset would leave the third one stretching and holding empty space.
        for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
        // Fills row by row: with 3 columns, chip 4 lands in row 1, column 1.
        for (std::size_t i = 0; i < chips_.size(); ++i)
            grid_->addWidget(chips_[i], int(i) / columns, int(i) % columns);
        for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
        updateGeometry(); // more rows need more height from the column above
    }
    std::vector<QAbstractButton*> chips_;
    QGridLayout* grid_;
    int columns_ = 0;
};

// A token's chip; its label is said by sayToken().
PressableButton* tokenChip(const K::RenamePlan::Token& token, QWidget* parent) {
    auto* chip = new PressableButton(0.96, {}, parent);
    // Copied out of the token because the paint lambda outlives this call. The name is instead
    // read from the chip at each paint, so a new text set by sayToken() shows without rebuilding
    // the chip.
    const QString code = q(std::string(token.token));
    chip->setLabel([chip, code](QPainter& painter, const QRectF& frame) {
        const QString name = chip->text();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = toolAccent();
        fill.setAlphaF(0.10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        QFont first = chip->font();
        first.setPixelSize(11);
        first.setWeight(QFont::Medium);
        QFont second = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        second.setPixelSize(10);
        const qreal a = QFontMetricsF(first).horizontalAdvance(name), b = QFontMetricsF(second).horizontalAdvance(code);
        // Centres name, gap of 4 and code as one block. With a name 40 wide and a code 30 wide the
        // block is 74, so it starts 37 left of the middle.
        qreal x = frame.center().x() - (a + 4 + b) / 2;
        painter.setFont(first);
        painter.setPen(toolAccent());
        // The extra 1 in the width leaves room for rounding, so the last letter is not clipped.
        painter.drawText(QRectF(x, frame.top(), a + 1, frame.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        QColor faint = toolAccent();
        faint.setAlphaF(0.65);
        painter.setFont(second);
        painter.setPen(faint);
        painter.drawText(QRectF(x + a + 4, frame.top(), b + 1, frame.height()), Qt::AlignVCenter | Qt::AlignLeft, code);
    });
    chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return chip;
}

void sayToken(PressableButton& chip, const K::RenamePlan::Token& token) {
    const QString name = q(token.label), code = q(std::string(token.token));
    chip.setText(name);
    // Never narrower than its label and token, whatever the language.
    QFont first = chip.font();
    first.setPixelSize(11);
    first.setWeight(QFont::Medium);
    QFont second = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    second.setPixelSize(10);
    // Must use the same fonts, sizes and gap of 4 as the painting in tokenChip(), or the chip
    // would be measured for other text than it draws. The 16 is padding: a name of 60 and a code
    // of 50 give 130, while 30 and 30 give 80 and are raised to the shared minimum of 92.
    const int natural = int(std::ceil(QFontMetricsF(first).horizontalAdvance(name) + 4 +
                                      QFontMetricsF(second).horizontalAdvance(code))) + 16;
    chip.setMinimumSize(std::max(FlowTokens::minimum, natural), 24);
    chip.setToolTip(t("tool.rename.tokenTip", std::string(token.token)));
    chip.setAccessibleName(t("tool.rename.tokenLabel", token.label));
}

// A recipe's button; its title and detail are said by sayRecipe().
PressableButton* recipeButton(QWidget* parent) {
    auto* button = new PressableButton(0.98, {}, parent);
    button->setLabel([button](QPainter& painter, const QRectF& frame) {
        // A button has one text, so the second line travels as a dynamic property, which
        // sayRecipe() must set under this same name.
        const QString title = button->text(), detail = button->property("detail").toString();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toolPrimary(*button, 0.05));
        painter.drawRoundedRect(frame, 8, 8);
        QFont first = button->font(), second = button->font();
        first.setPixelSize(12);
        first.setWeight(QFont::Medium);
        second.setPixelSize(11);
        const QRectF inner = frame.adjusted(8, 8, -8, -8);
        painter.setFont(first);
        painter.setPen(toolPrimary(*button));
        painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(first).elidedText(title, Qt::ElideRight, int(inner.width())));
        painter.setFont(second);
        painter.setPen(toolSecondaryInk(*button));
        painter.drawText(QRectF(inner.left(), inner.top() + 17, inner.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(second).elidedText(detail, Qt::ElideRight, int(inner.width())));
    });
    // Room for both lines as painted above: 8 of padding, 15 for the title, 2 between, 14 for the
    // detail and 8 of padding make 47.
    button->setMinimumHeight(47);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

void sayRecipe(PressableButton& button, const K::RenameRecipe& recipe) {
    button.setAccessibleName(t("tool.rename.recipeLabel", recipe.title));
    button.setText(q(recipe.title));
    button.setProperty("detail", q(recipe.detail));
    // Setting a dynamic property does not repaint a widget, so a change in the detail alone would
    // otherwise stay unseen.
    button.update();
}

} // namespace

void RenameToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::rename, [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
        return new RenameToolView(context);
    });
}

RenameToolView::RenameToolView(std::shared_ptr<K::ToolContext> context, K::RenameMover mover, QWidget* parent)
    : ToolView(std::move(context), parent), editor_(std::make_shared<K::RenameEditor>()), mover_(std::move(mover)) {
    // Read through this->context(), since the parameter of the same name has already been moved
    // into the base class.
    const std::size_t count = this->context()->files.size();
    const bool hasFiles = count > 0;
    // Several lambdas below capture this reference instead of the shared pointer. It stays good as
    // long as editor_ keeps holding the same object, so editor_ must not be pointed at another
    // editor after construction.
    K::RenameEditor& editor = *editor_;

    // Header.
    reset_ = headerButton("arrow.counterclockwise", "tool.rename.reset", std::nullopt,
                          [&editor] { editor.setPlan(K::RenamePlan()); });

    // Pattern.
    auto* editorArea = new QWidget;
    auto* column = vbox(editorArea, 16, {18, 18, 18, 18});
    pattern_ = new QLineEdit(editorArea);
    pattern_->setPlaceholderText(QStringLiteral("{name}"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    pattern_->setFont(mono);
    // textEdited leaves out setText(), so refresh() can write the pattern into the field without
    // starting another edit.
    connect(pattern_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editPlan([&](K::RenamePlan& plan) { plan.pattern = text.toStdString(); }); });
    for (const auto& token : K::RenamePlan::tokens()) {
        auto* chip = tokenChip(token, editorArea);
        // The code is copied into the lambda, and a click adds it at the end of the pattern
        // wherever the cursor stands: "{name}" followed by a chip keeps "{name}" in front. The
        // field itself is brought up to date by refresh().
        connect(chip, &QAbstractButton::clicked, this, [this, code = std::string(token.token)] {
            editPlan([&](K::RenamePlan& plan) { plan.pattern += code; });
        });
        chips_.push_back(chip);
    }
    auto* patternTitle = label({}, 12, QFont::DemiBold, false, editorArea);
    // FlowTokens gets its own copy of the pointers, and its grid makes the chips its children.
    // chips_ keeps the token order, which the labelling code relies on.
    auto* patternSection = toolColumn({patternTitle, pattern_, new FlowTokens(chips_, editorArea)}, 8, editorArea);

    // Rules.
    auto* rulesHead = new QWidget(editorArea);
    auto* headRow = hbox(rulesHead, 6);
    auto* rulesTitle = label({}, 12, QFont::DemiBold, false, rulesHead);
    auto* rulesHint = label({}, 11, QFont::Normal, true, rulesHead);
    headRow->addWidget(rulesTitle);
    headRow->addWidget(rulesHint);
    headRow->addStretch(1);
    addRule_ = new QToolButton(rulesHead);
    addRule_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addRule_->setAutoRaise(true);
    addRule_->setPopupMode(QToolButton::InstantPopup);
    if (const auto plus = IconTable::codepoint("plus")) addRule_->setIcon(SymbolIcons::icon(*plus, toolAccent()));
    auto* menu = new QMenu(addRule_);
    for (const auto& info : K::renameRuleKinds) {
        QAction* action = menu->addAction(q(K::title(info.kind)));
        if (const auto glyph = IconTable::codepoint(info.symbol))
            action->setIcon(SymbolIcons::icon(*glyph, toolPrimary(*this)));
        connect(action, &QAction::triggered, this, [&editor, kind = info.kind] { editor.addRule(kind); });
    }
    addRule_->setMenu(menu);
    headRow->addWidget(addRule_);
    auto* emptyRules = new EmptyRules(editorArea);
    // The box is held twice: the member lets refresh() show or hide it, and the typed local lets
    // the text lambda reach its label.
    emptyBox_ = emptyRules;
    auto* ruleHolder = new QWidget(editorArea);
    ruleColumn_ = vbox(ruleHolder, 8);
    auto* rulesSection = toolColumn({rulesHead, emptyBox_, ruleHolder}, 8, editorArea);
    column->addWidget(patternSection);
    column->addWidget(rulesSection);
    column->addStretch(1);
    auto* editorScroll = new QScrollArea;
    editorScroll->setWidget(editorArea);
    editorScroll->setWidgetResizable(true);
    editorScroll->setFrameShape(QFrame::NoFrame);
    // A bar that came and went could change the width left for the chips and so their column
    // count, which changes the height again; keeping it there avoids that swing.
    editorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editorScroll->setMinimumWidth(330);
    editorScroll->setMaximumWidth(460);

    // Preview.
    auto* previewArea = new QWidget;
    previewArea->setAutoFillBackground(true);
    QPalette stage = previewArea->palette();
    stage.setColor(QPalette::Window, toolStage());
    previewArea->setPalette(stage);
    repaintOnSchemeChange(*previewArea);
    auto* previewColumn = vbox(previewArea, 0);
    auto* previewHead = new QWidget(previewArea);
    auto* previewRow = hbox(previewHead, 8, {16, 10, 16, 10});
    auto* previewTitle = label({}, 12, QFont::DemiBold, false, previewHead);
    previewRow->addWidget(previewTitle);
    previewRow->addStretch(1);
    changed_ = label({}, 11, QFont::Normal, true, previewHead);
    conflicts_ = label({}, 11, QFont::Normal, false, previewHead);
    ink(*conflicts_, orange);
    auto* warning = new QLabel(previewHead);
    if (const auto glyph = IconTable::codepoint("exclamationmark.triangle.fill"))
        warning->setPixmap(SymbolIcons::draw(*glyph, orange, 11, devicePixelRatioF()));
    // Wraps the warning sign and the count in one widget so both can be hidden together. The cast
    // below relies on toolColumn() giving that widget a QVBoxLayout.
    auto* conflictBox = toolColumn({}, 0, previewHead);
    auto* conflictRow = hbox(nullptr, 3);
    conflictRow->addWidget(warning);
    conflictRow->addWidget(conflicts_);
    static_cast<QVBoxLayout*>(conflictBox->layout())->addLayout(conflictRow);
    // The label carries its box as a property, which refresh() reads back under the same name to
    // show or hide the pair.
    conflicts_->setProperty("box", QVariant::fromValue<QObject*>(conflictBox));
    previewRow->addWidget(changed_);
    previewRow->addWidget(conflictBox);
    auto* divider = new QWidget(previewArea);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, toolHairline(*this));
    divider->setPalette(line);
    list_ = new RenamePreviewList(previewArea);
    previewColumn->addWidget(previewHead);
    previewColumn->addWidget(divider);
    previewColumn->addWidget(list_, 1);
    previewArea->setMinimumWidth(280);

    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(editorScroll);
    split->addWidget(previewArea);
    split->setChildrenCollapsible(false);
    // When the window grows, the extra width goes to the preview; the editor side keeps its size
    // within its limits of 330 and 460.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({380, 400});

    // Inspector.
    std::vector<QWidget*> recipeItems;
    for (auto& recipe : K::RenamePlan::recipes()) {
        auto* button = recipeButton(this);
        // Each button owns a copy of its recipe's plan. A click replaces the whole plan, not just
        // the parts the recipe is about, and goes to setPlan() even if the plan is the same.
        connect(button, &QAbstractButton::clicked, this, [&editor, plan = recipe.plan] { editor.setPlan(plan); });
        recipes_.push_back(button);
        recipeItems.push_back(button);
    }
    auto* recipeSection = new InspectorSection({}, std::nullopt, toolColumn(recipeItems, 6, this), this);
    const auto spin = [this](int low, int high) {
        auto* box = new QSpinBox(this);
        box->setRange(low, high);
        QFont font = box->font();
        font.setPixelSize(12);
        box->setFont(font);
        return box;
    };
    start_ = spin(0, 9999);
    digits_ = spin(1, 6);
    // Unlike textEdited, valueChanged also fires when code sets the value, which is why refresh()
    // blocks both boxes while it fills them.
    connect(start_, &QSpinBox::valueChanged, this,
            [this](int value) { editPlan([&](K::RenamePlan& plan) { plan.indexStart = value; }); });
    connect(digits_, &QSpinBox::valueChanged, this,
            [this](int value) { editPlan([&](K::RenamePlan& plan) { plan.indexPadding = value; }); });
    // Keeps no state of its own to look after here: it reads the plan through the first function
    // and writes through the second, and refresh() has it read again.
    lowercase_ = new ToolToggle({},
                                {[&editor] { return editor.plan().lowercaseExtension; },
                                 [this](const bool& on) {
                                     editPlan([&](K::RenamePlan& plan) { plan.lowercaseExtension = on; });
                                 }},
                                this);
    auto* numbering = new InspectorSection({}, std::nullopt, toolColumn({start_, digits_, lowercase_}, 8, this), this);

    // Footer.
    close_ = footerButton("tool.rename.close", [this] { closeWindow(); });
    message_ = label({}, 12, QFont::Normal, true, this);
    message_->setVisible(false);
    undo_ = footerButton("tool.rename.undo", [this] { undoRename(); });
    std::vector<QWidget*> footer{close_, message_, nullptr, undo_};
    // Exactly one of the two is made, settled by the file count at construction. Code further on
    // therefore tests rename_ and needFiles_ before using them.
    if (hasFiles) {
        rename_ = new ToolPrimaryButton(t("tool.rename.rename"), {"tool.rename.renameCount", "tool.rename.rename"}, this);
        connect(rename_, &QPushButton::clicked, this, [this] { renameNow(); });
        footer.push_back(rename_);
    } else {
        needFiles_ = label({}, 12, QFont::Normal, true, this);
        footer.push_back(needFiles_);
    }

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { closeWindow(); });
    // Return and the keypad's Enter are separate keys in Qt, so each needs its own shortcut. Both
    // work from anywhere in the window, but only while the rename button exists and is enabled.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (rename_ && rename_->isEnabled()) renameNow();
        });
    }

    // The labels above were made empty and get their words here. The local pointers and the count
    // are captured by value, because the lambda may run after the constructor has returned.
    say([=, this] {
        fileLabel()->set(W::headerName(count), {}, W::headerDetail(count));
        const auto& tokens = K::RenamePlan::tokens();
        // Chips and tokens are matched by position alone, as the chips were made in token order;
        // the double bound keeps either list from being read past its end. Recipes work the same
        // way below.
        for (std::size_t i = 0; i < chips_.size() && i < tokens.size(); ++i)
            sayToken(static_cast<PressableButton&>(*chips_[i]), tokens[i]);
        const auto& recipes = K::RenamePlan::recipes();
        for (std::size_t i = 0; i < recipes_.size() && i < recipes.size(); ++i)
            sayRecipe(static_cast<PressableButton&>(*recipes_[i]), recipes[i]);
        pattern_->setAccessibleName(t("tool.rename.pattern"));
        patternTitle->setText(t("tool.rename.pattern"));
        rulesTitle->setText(t("tool.rename.rules"));
        rulesHint->setText(t("tool.rename.rulesHint"));
        addRule_->setText(t("tool.rename.addRule"));
        addRule_->setAccessibleName(t("tool.rename.addRule"));
        // Has to follow setText(): the size is fixed, so it would otherwise still fit the former
        // words.
        addRule_->setFixedSize(addRule_->sizeHint());
        emptyRules->text->setText(t("tool.rename.noRules"));
        previewTitle->setText(t("tool.rename.preview"));
        recipeSection->setTitle(K::L10n::t("tool.rename.recipes"));
        for (const auto& [box, key] : {std::pair{start_, "tool.rename.start"}, std::pair{digits_, "tool.rename.digits"}}) {
            // The text is made with an empty value because the spin box puts its own number after
            // the prefix. The accessible name drops the space that this leaves at the end.
            box->setPrefix(t(key, std::string()));
            box->setAccessibleName(t(key, std::string()).trimmed());
        }
        lowercase_->setTitle(K::L10n::t("tool.rename.lowercaseExtension"));
        numbering->setTitle(K::L10n::t("tool.rename.numbering"));
        undo_->setToolTip(t("tool.rename.undoTip"));
        if (rename_) rename_->setToolTip(t("tool.rename.renameTip"));
        if (needFiles_) needFiles_->setText(t("tool.rename.needFiles"));
    });
    place(inspectorWidth, {{}, split, {recipeSection, numbering}, footer});
    followToolScheme(*this);
    // Comes last because refresh() uses most of the widgets above without a null check, so they
    // must all exist before the editor can report a change.
    follow(editor_);
}

RenameToolView::~RenameToolView() = default;

// Once only: a later show must not put back the names a rename replaced.
void RenameToolView::appear() {
    // The editor needs the files before it recovers anything or has its plan set. A message is put
    // up only if the recovery yields one, so an uneventful start leaves the line as it is.
    context()->editor = editor_;
    editor_->files = context()->files;
    const auto recovered = editor_->recover();
    if (const auto message = W::recoveredMessage(recovered)) editor_->setMessage(*message);
    // Hands the editor the plan it already has. This calls setPlan() directly because editPlan()
    // would drop a plan that has not changed.
    editor_->setPlan(editor_->plan());
}

void RenameToolView::editPlan(const std::function<void(K::RenamePlan&)>& change) {
    // Works on a copy so that the comparison below has the old plan to look at. An edit that ends
    // where it began, such as picking the same number again, never reaches setPlan().
    K::RenamePlan plan = editor_->plan();
    change(plan);
    if (plan != editor_->plan()) editor_->setPlan(std::move(plan));
}

void RenameToolView::rebuildRules() {
    std::vector<std::string> ids;
    for (const auto& rule : editor_->plan().rules) ids.push_back(rule.id);
    // Compares ids and their order, not the rules' contents. Typing in a rule keeps its row, and
    // with it the focus and cursor, while adding, removing or moving one, say from a, b to b, a,
    // rebuilds them all.
    if (ids == ruleIds_) return;
    ruleIds_ = ids;
    for (auto* row : rows_) {
        ruleColumn_->removeWidget(row);
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // beside its replacement.
        row->hide();
        row->deleteLater(); // its own button may be what removed the rule
    }
    rows_.clear();
    // The rows' getters hold the editor weakly, so a row does not keep it alive and can still be
    // read once the editor is gone.
    std::weak_ptr<K::RenameEditor> weak = editor_;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string id = ids[i];
        // Finds the rule by id on each read, since its index shifts as others move or go. The rule
        // is returned by copy, so a row never holds a reference into a plan that may be replaced.
        ToolBinding<K::RenameRule> binding{[weak, id] {
                                               if (const auto held = weak.lock())
                                                   for (const auto& rule : held->plan().rules)
                                                       if (rule.id == id) return rule;
                                               // With the rule or the editor gone, a row still
                                               // waiting to be deleted gets a default rule rather
                                               // than a dangling one.
                                               return K::RenameRule{};
                                           },
                                           [this, id](const K::RenameRule& changed) {
                                               // If no rule has this id any more, the copy stays
                                               // equal to the plan and editPlan() drops it, so a
                                               // late edit cannot bring a removed rule back.
                                               editPlan([&](K::RenamePlan& plan) {
                                                   for (auto& rule : plan.rules)
                                                       if (rule.id == id) rule = changed;
                                               });
                                           }};
        // The ends are fixed when the row is made: of three rules, row 0 cannot go up and row 2
        // cannot go down, and a lone rule can do neither. A move changes the id order, so the
        // rebuild gives fresh values.
        auto* row = new RenameRuleRow(
            std::move(binding), i == 0, i + 1 == ids.size(), [this, id](int offset) { editor_->move(id, offset); },
            [this, id] {
                editPlan([&](K::RenamePlan& plan) {
                    std::erase_if(plan.rules, [&](const K::RenameRule& rule) { return rule.id == id; });
                });
            },
            ruleColumn_->parentWidget());
        ruleColumn_->addWidget(row);
        rows_.push_back(row);
    }
}

void RenameToolView::refresh() {
    const K::RenameEditor& editor = *editor_;
    const K::RenamePlan& plan = editor.plan();
    // Written only when it differs, because setText() puts the cursor at the end; without the
    // test, typing in the middle of the pattern would throw the cursor out on each letter.
    if (pattern_->text().toStdString() != plan.pattern) pattern_->setText(q(plan.pattern));
    {
        // Showing a plan must not edit it. The boxes clamp to their range, so a start of 10000
        // would become 9999 and, with signals on, be written back. The braces end the block as
        // soon as both are filled.
        const QSignalBlocker a(start_), b(digits_);
        start_->setValue(plan.indexStart);
        digits_->setValue(plan.indexPadding);
    }
    lowercase_->refresh();
    rebuildRules();
    emptyBox_->setVisible(plan.rules.empty());

    auto rows = editor.rows();
    // Counted before the rows are moved into the list, which leaves this vector without dependable
    // contents.
    const W::Counts counts = W::counts(rows);
    list_->setRows(std::move(rows));
    changed_->setText(t("tool.rename.changed", std::to_string(counts.changed)));
    conflicts_->setText(t("tool.rename.conflicts", std::to_string(counts.conflicts)));
    if (auto* box = qobject_cast<QWidget*>(conflicts_->property("box").value<QObject*>()))
        box->setVisible(counts.conflicts > 0);

    message_->setVisible(editor.message().has_value());
    message_->setText(q(editor.message().value_or(std::string())));
    // Orange marks a message that comes with failures. The colour is set on both paths, so a later
    // message without failures does not stay orange.
    ink(*message_, editor.failures().empty() ? toolSecondaryInk(*message_) : orange);
    QString tip;
    // One failure to a line with no break before the first; with none, the empty tip also clears
    // the one from an earlier run.
    for (const auto& failure : editor.failures()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + q(failure);
    message_->setToolTip(tip);
    undo_->setVisible(!editor.lastUndo().empty());
    if (rename_) {
        rename_->setText(q(W::renameTitle(counts)));
        // This state is the gate for every way in: the button, the Return and Enter shortcuts and
        // renameNow() all go by it.
        rename_->setEnabled(W::canRename(counts, plan));
    }
}

void RenameToolView::renameNow() {
    // Checked here as well as in the shortcuts, so that any caller is held to the same rule, and a
    // window opened without files has no button at all.
    if (!rename_ || !rename_->isEnabled()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs to its end before returning, so the window does not handle input meanwhile; the wait
    // cursor shows that. Override cursors stack, so each one set needs its own restore.
    W::renameNow(*editor_, mover_);
    QApplication::restoreOverrideCursor();
}

void RenameToolView::undoRename() {
    // Nothing to undo means no work and no flash of the wait cursor. The same mover is used as for
    // renaming, so a mover given to the constructor sees both directions.
    if (editor_->lastUndo().empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    W::undoRename(*editor_, mover_);
    QApplication::restoreOverrideCursor();
}

// The editor's state decides what is reported to the context. The close button and Escape both
// come through here, so they end the window with the same result.
void RenameToolView::closeWindow() { context()->finish(W::closing(*editor_)); }

} // namespace Kestrand
