/*
 * Connects an image editor to the controls of the image edit tool: header buttons, inspector,
 * batch footer and letter keys. Controls never hold settings of their own; they copy the editor's
 * settings, alter the copy and set it back, or ask the editor to rotate. refresh() goes the other
 * way and writes the editor's state into every control. The size fields depend on the resize mode
 * and are rebuilt when the mode or its unit changes, together with the callbacks that update them.
 * Settings reach a store through the editor's callback and are flushed on window close, on
 * application quit and on destruction.
 */
#include "Kestrand/Tools/ImageEdit/ImageEditToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* note(const std::string& text, int pixelSize, qreal alpha, QWidget* parent) {
    return toolNote(text, pixelSize, true, parent, alpha);
}

// Cuts fractions instead of rounding, so 1079.9 gives "1079". Infinity and NaN give "0", since
// converting them to an integer is undefined.
std::string whole(double value) { return std::to_string(std::isfinite(value) ? (long long)(value) : 0); }

// The long edge as typed: the nearest whole number, halves away from zero, 1…30000.
int longEdgeOf(double typed) {
    // NaN would slip through the clamp below, and its conversion to int is undefined.
    if (!std::isfinite(typed)) return 1;
    // Rounding comes before the clamp: 1920.5 becomes 1921, while 0.4 rounds to 0 and is then
    // lifted to 1.
    return int(std::clamp(std::round(typed), 1.0, K::ImageEditMath::maxSide));
}

const char* unitLabel(K::LengthUnit unit) {
    switch (unit) {
    case K::LengthUnit::px: return "px";
    case K::LengthUnit::cm: return "cm";
    case K::LengthUnit::mm: return "mm";
    case K::LengthUnit::inch: return "in";
    }
    // Reached only by a value outside the enumeration.
    return "px";
}

// The position in this list is the segment index, so the order must match the texts given to
// modes_->setTexts.
constexpr K::ResizeMode modes[] = {K::ResizeMode::none, K::ResizeMode::percent, K::ResizeMode::longEdge,
                                   K::ResizeMode::width, K::ResizeMode::exact};
// Same rule as for the modes: the order must match the segment labels "px", "cm", "mm", "in" in
// rebuildModeFields().
constexpr K::LengthUnit units[] = {K::LengthUnit::px, K::LengthUnit::cm, K::LengthUnit::mm, K::LengthUnit::inch};

// A value that is not in the list yields 0, so the first segment is shown as chosen.
template <typename T, std::size_t N> int indexOf(const T (&list)[N], T value) {
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == value) return int(i);
    return 0;
}

// Keys that are letters count by the key too, so they work under a Korean input method.
constexpr std::uint16_t keyH = 0x04, keyG = 0x05, keyV = 0x09;

} // namespace

void ImageEditToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::imageEdit,
                               [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
                                   return new ImageEditToolView(context);
                               });
}

std::string ImageEditToolView::sizeLine(K::Size size, const K::ImageEditSettings& settings) {
    // Written as a negated comparison so that NaN also counts as no size. A 4000×3000 picture with
    // a target of 2000×1500 reads "4000×3000 → 2000×1500 px".
    if (!(size.width > 0)) return {};
    const K::Size target = K::ImageEditMath::target(size, settings);
    return whole(size.width) + "×" + whole(size.height) + " → " + whole(target.width) + "×" + whole(target.height) +
           " px";
}

// Returns true when the key was used. Control and super combinations are left alone, while shift
// is let through and lower-casing makes Shift+H act like H.
bool ImageEditToolView::handleKey(K::ImageEditor& editor, const K::ToolKey& key) {
    if (key.has(K::ToolKey::control) || key.has(K::ToolKey::super) || key.characters.empty()) return false;
    QString typed = q(key.characters).toLower();
    // The pointer to member picks which flag to flip, so one lambda serves all three switches.
    const auto toggle = [&editor](bool K::ImageEditSettings::*field) {
        K::ImageEditSettings s = editor.settings();
        s.*field = !(s.*field);
        editor.setSettings(std::move(s));
        return true;
    };
    // The comma operator rotates first and then returns true.
    if (typed == "[") return editor.rotate(-90), true;
    if (typed == "]") return editor.rotate(90), true;
    // ㅗ is what the H key types on the standard Korean layout; ㅍ and ㅎ below stand in the same way
    // for V and G.
    if (typed == "h" || typed == QStringLiteral("ㅗ") || key.keyCode == keyH) return toggle(&K::ImageEditSettings::flipH);
    if (typed == "v" || typed == QStringLiteral("ㅍ") || key.keyCode == keyV) return toggle(&K::ImageEditSettings::flipV);
    if (typed == "g" || typed == QStringLiteral("ㅎ") || key.keyCode == keyG)
        return toggle(&K::ImageEditSettings::grayscale);
    return false;
}

ImageEditToolView::ImageEditToolView(std::shared_ptr<K::ToolContext> context,
                                     std::shared_ptr<K::ImageEditSettingsStore> store, QWidget* parent)
    : ToolView(std::move(context), parent), store_(std::move(store)) {
    // A store passed in is used as it is; otherwise one is made on the default path, with a Qt
    // timer as its scheduler.
    if (!store_) {
        store_ = std::make_shared<K::ImageEditSettingsStore>(
            K::UserDefaults::defaultPath(), [](K::Seconds delay, std::function<void()> work) {
                // The delay is turned into milliseconds and rounded up, so 0.0004 s waits 1 ms and
                // not 0. The timer is bound to qApp and not to this view, so pending work can
                // still run after the view is gone.
                QTimer::singleShot(int(std::ceil(delay.count() * 1000)), qApp, std::move(work));
            });
    }
    // The editor is shared with the context and may outlive the view. A weak pointer keeps its
    // callback from holding the store alive; once the store is gone, changes are simply not put
    // anywhere.
    std::weak_ptr<K::ImageEditSettingsStore> weakStore = store_;
    editor_ = K::ImageEditor::make(K::ImageEditSettings::load(), [weakStore](const K::ImageEditSettings& s) {
        if (auto held = weakStore.lock()) held->put(s);
    });
    this->context()->editor = editor_;
    // Many lambdas below capture e by reference. That holds after the constructor returns because
    // it refers to the editor itself, but editor_ must not be pointed at another editor while the
    // controls are in use.
    K::ImageEditor& e = *editor_;

    // Header.
    headerButton("rotate.left", "tool.imageEdit.rotateLeft", "[", [&e] { e.rotate(-90); });
    headerButton("rotate.right", "tool.imageEdit.rotateRight", "]", [&e] { e.rotate(90); });
    // The order of pushing into toggles_ (flipH, flipV, grayscale) is the order refresh() relies
    // on when it sets them by index.
    toggles_.push_back(headerButton("arrow.left.and.right.righttriangle.left.righttriangle.right",
                                    "tool.imageEdit.flipH", "H",
                                    [this] { change([](auto& s) { s.flipH = !s.flipH; }); }));
    toggles_.push_back(headerButton("arrow.up.and.down.righttriangle.up.righttriangle.down", "tool.imageEdit.flipV",
                                    "V", [this] { change([](auto& s) { s.flipV = !s.flipV; }); }));
    toggles_.push_back(headerButton("circle.lefthalf.filled", "tool.imageEdit.grayscale", "G",
                                    [this] { change([](auto& s) { s.grayscale = !s.grayscale; }); }));
    headerSeparator();
    // Sets default-constructed settings, so format, quality and size go back as well, not just the
    // turn and mirrors.
    headerButton("arrow.counterclockwise", "tool.imageEdit.reset", std::nullopt, [&e] { e.setSettings({}); });

    canvas_ = new ToolPreviewCanvas(this);

    // Format.
    format_ = new QComboBox(this);
    for (const auto& f : K::ImageEditRenderer::formats()) {
        // Items start without text; the say block below fills in the labels. formatValues_ grows
        // in step, so a combo index finds its value there.
        format_->addItem({});
        formatValues_.push_back(f.value);
    }
    // activated is emitted only for a choice by the user, so the setCurrentIndex call in refresh()
    // does not come back here as an edit.
    connect(format_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= int(formatValues_.size())) return;
        change([value = formatValues_[std::size_t(index)]](auto& s) { s.format = value; });
    });
    // Getter and setter both go to the editor. The setter drops fractions, so 84.7 is stored as
    // 84.
    quality_ = new ToolSlider(
        {},
        {[&e] { return double(e.settings().quality); },
         [this](const double& v) { change([v](auto& s) { s.quality = int(std::trunc(v)); }); }},
        {10, 100}, 1, [](double v) { return whole(v); }, nullptr, this);
    // Without a focus policy a click leaves the keyboard focus where it was, so the letter keys
    // keep reaching the tool. The other sliders, toggles and buttons here do the same.
    quality_->slider()->setFocusPolicy(Qt::NoFocus);
    lossless_ = note({}, 11, 1, this);
    auto* formatSection = new InspectorSection({}, std::nullopt, toolColumn({format_, quality_, lossless_}, 8, this), this);

    // Size.
    modes_ = new ToolSegments(QStringList(int(std::size(modes)), QString()), {}, this);
    modes_->onChosen([this](int index) { change([index](auto& s) { s.resize = modes[index]; }); });
    // Stays empty here; rebuildModeFields() fills it for the current resize mode.
    modeFields_ = new QWidget(this);
    auto* fieldsLayout = vbox(modeFields_, 8);
    resultRow_ = new QWidget(this);
    auto* resultLayout = new QHBoxLayout(resultRow_);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    auto* resultTitle = note({}, 12, 1, resultRow_);
    resultTitle->setWordWrap(false);
    result_ = new ToolDigitsText({}, 12, QFont::DemiBold, std::nullopt, resultRow_);
    result_->setObjectName(QStringLiteral("result"));
    resultLayout->addWidget(resultTitle);
    resultLayout->addStretch(1);
    resultLayout->addWidget(result_);
    auto* sizeSection = new InspectorSection({}, std::nullopt, toolColumn({modes_, modeFields_, resultRow_}, 8, this), this);

    // Turn, mirrors, colour.
    auto* turnRow = new QWidget(this);
    auto* turnLayout = hbox(turnRow, 6);
    // label is kept as a bare pointer for later use in the say block, so it has to be a string
    // literal or something that lives as long.
    const auto small = [&](const char* label, int degrees) {
        auto* b = new QPushButton(turnRow);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        toolSecondary(*b);
        connect(b, &QPushButton::clicked, this, [this, degrees] { editor_->rotate(degrees); });
        turnLayout->addWidget(b);
        say([b, label] { b->setText(q(t(label))); });
    };
    small("tool.imageEdit.left", -90);
    small("tool.imageEdit.right", 90);
    turnLayout->addStretch(1);
    degrees_ = new ToolDigitsText({}, 12, QFont::Normal, std::nullopt, turnRow);
    degrees_->setObjectName(QStringLiteral("degrees"));
    turnLayout->addWidget(degrees_);
    // field is captured by value and tells getter and setter which flag this row edits. Each row
    // also joins switches_, through which refresh() updates it.
    const auto toggleRow = [&](const char* title, bool K::ImageEditSettings::*field) {
        auto* made = new ToolToggle({},
                                    {[&e, field] { return e.settings().*field; },
                                     [this, field](const bool& on) { change([field, on](auto& s) { s.*field = on; }); }},
                                    this);
        made->toggle()->setFocusPolicy(Qt::NoFocus);
        say([made, title] { made->setTitle(t(title)); });
        switches_.push_back(made);
        return made;
    };
    auto* turnSection = new InspectorSection(
        {}, std::nullopt,
        toolColumn({turnRow, toggleRow("tool.imageEdit.flipH", &K::ImageEditSettings::flipH),
                    toggleRow("tool.imageEdit.flipV", &K::ImageEditSettings::flipV),
                    toggleRow("tool.imageEdit.grayscale", &K::ImageEditSettings::grayscale)},
                   8, this),
        this);

    // The notices get functions instead of texts, so each evaluation reads the editor's current
    // size, settings or error.
    auto* warningLine = notice(ToolNotice::Kind::warning, [this] {
        return K::ImageEditMath::sizeWarning(editor_->size(), editor_->settings());
    });
    auto* errorLine = notice(ToolNotice::Kind::error, [this] { return editor_->error(); });
    auto* remember = note({}, 11, 0.6, this);

    // Footer.
    auto* leading = new QWidget;
    auto* leadingLayout = hbox(leading, 10);
    progress_ = note({}, 12, 1, leading);
    progress_->setWordWrap(false);
    progress_->setObjectName(QStringLiteral("progress"));
    applyRest_ = new QPushButton(leading);
    applyRest_->setAutoDefault(false);
    applyRest_->setFocusPolicy(Qt::NoFocus);
    applyRest_->setObjectName(QStringLiteral("applyRest"));
    toolSecondary(*applyRest_);
    leadingLayout->addWidget(progress_);
    leadingLayout->addWidget(applyRest_);
    QPointer<ImageEditToolView> self(this);
    connect(applyRest_, &QPushButton::clicked, this, [self] {
        if (self) self->save(true);
    });

    // Captures the widget pointers by value, since this lambda may run after the constructor's
    // locals are gone.
    say([=, this] {
        format_->setAccessibleName(q(t("tool.imageEdit.format")));
        const auto formats = K::ImageEditRenderer::formats();
        // Bounded by both lists, so a difference in length cannot address a missing item.
        for (std::size_t i = 0; i < formats.size() && int(i) < format_->count(); ++i)
            format_->setItemText(int(i), q(formats[i].label));
        quality_->setTitle(t("tool.imageEdit.quality"));
        lossless_->setText(q(t("tool.imageEdit.lossless")));
        formatSection->setTitle(t("tool.imageEdit.format"));
        // The texts follow the order of the modes array, because the chosen index is looked up
        // there.
        modes_->setTexts({q(t("tool.imageEdit.mode.none")), q(t("tool.imageEdit.mode.percent")),
                          q(t("tool.imageEdit.mode.longEdge")), q(t("tool.imageEdit.mode.width")),
                          q(t("tool.imageEdit.mode.exact"))},
                         q(t("tool.imageEdit.resize")));
        // The mode fields come and go, so their label setters are read from the list at each run
        // and not captured here.
        for (const auto& sayIt : fieldSayings_) sayIt();
        resultTitle->setText(q(t("tool.imageEdit.result")));
        sizeSection->setTitle(t("tool.imageEdit.size"));
        turnSection->setTitle(t("tool.imageEdit.turn"));
        remember->setText(q(t("tool.imageEdit.remember")));
        applyRest_->setToolTip(q(t("tool.imageEdit.applyRestHelp")));
    });

    batchFooter(std::nullopt, [this] { save(false); }, leading);
    place(inspectorWidth,
          {{}, canvas_, {formatSection, sizeSection, turnSection, warningLine, errorLine, remember}, {}});

    std::weak_ptr<K::ImageEditSettingsStore> flushing = store_;
    // The earlier callback is moved into the new one and runs first, so settings it still changes
    // are included in the flush. The store is held weakly, so the context does not prolong its
    // life.
    this->context()->onWindowClose = [flushing, before = std::move(this->context()->onWindowClose)] {
        if (before) before();
        if (auto held = flushing.lock()) held->flush();
    };
    // Quitting may end the application without this window having been closed, so the flush is
    // hooked up here too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [flushing] {
        if (auto held = flushing.lock()) held->flush();
    });
    // Comes last because refresh() touches nearly every control made above.
    follow(editor_);
}

// store_ is never null here, as the constructor makes one when none is passed.
ImageEditToolView::~ImageEditToolView() { store_->flush(); }

// The edit works on a copy, so the editor receives one complete set of settings even when several
// fields change together.
void ImageEditToolView::change(const std::function<void(K::ImageEditSettings&)>& edit) {
    K::ImageEditSettings s = editor_->settings();
    edit(s);
    editor_->setSettings(std::move(s));
}

void ImageEditToolView::appear() {
    if (context()->initial && context()->initial->image) {
        const K::ImageOptions& o = *context()->initial->image;
        // Options given at launch start from fresh settings, so remembered ones do not mix in.
        // Missing values get fixed fallbacks: options with only percent 25 still yield quality 85
        // and a long edge of 1920.
        K::ImageEditSettings s;
        s.format = "same";
        s.quality = o.quality.value_or(85);
        s.resize = o.resize;
        s.percent = o.percent.value_or(50);
        s.longEdge = o.longEdge.value_or(1920);
        s.width = o.width.value_or(1200);
        s.height = o.height.value_or(800);
        s.unit = o.unit;
        s.dpi = o.dpi.value_or(72);
        s.keepAspect = true;
        s.rotate = o.rotate;
        s.flipH = o.flipH;
        s.flipV = o.flipV;
        s.grayscale = o.grayscale;
        editor_->setSettings(std::move(s));
    }
    // The key handler does not keep the editor alive. Once the editor is gone it returns false,
    // and the key goes on as unused.
    std::weak_ptr<K::ImageEditor> weak = editor_;
    routeKeys([weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        return held && handleKey(*held, key);
    });
}

void ImageEditToolView::loadCurrent() { editor_->load(context()->current()); }

// Builds a labelled number field that reads through get and writes through set. It also enters
// callbacks into fieldSayings_ and fieldRefreshers_, so both lists must already be cleared of the
// previous mode when it is called. The caller adds the returned row to a layout.
QWidget* ImageEditToolView::numberRow(const char* titleKey, std::function<double()> get,
                                      std::function<void(double)> set, std::optional<std::string> suffix,
                                      int decimals, int width) {
    auto* row = new QWidget(modeFields_);
    auto* layout = hbox(row, 6);
    auto* label = new QLabel(row);
    QFont twelve = label->font();
    twelve.setPixelSize(12);
    label->setFont(twelve);
    auto* field = new QLineEdit(row);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto sayIt = [label, field, titleKey] {
        label->setText(q(t(titleKey)));
        field->setAccessibleName(label->text());
    };
    // Called at once, because rows are also rebuilt outside the say block and would otherwise
    // appear without a label.
    sayIt();
    fieldSayings_.push_back(sayIt);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(field);
    if (suffix) {
        auto* after = note(*suffix, 11, 1, row);
        after->setWordWrap(false);
        after->setFixedWidth(22);
        layout->addWidget(after);
    }
    const auto shown = [get, decimals] {
        const QLocale locale;
        QString text = locale.toString(get(), 'f', decimals);
        // 0 to `decimals` fraction digits: no trailing zeros.
        if (decimals > 0) {
            // With two decimals, 12.50 becomes "12.5" and 12.00 becomes "12". Zeros are cut only
            // while the decimal point is present, so 100.00 stops at "100" and does not shrink to
            // "1".
            const QString point = locale.decimalPoint();
            while (text.endsWith('0') && text.contains(point)) text.chop(1);
            if (text.endsWith(point)) text.chop(point.size());
        }
        return text;
    };
    field->setText(shown());
    // textEdited reports typing only, not setText, so writing a refreshed value does not trigger
    // another edit.
    connect(field, &QLineEdit::textEdited, this, [set, field] {
        bool ok = false;
        const double value = QLocale().toDouble(field->text(), &ok);
        // Text that is no number, such as an emptied field, leaves the setting as it was.
        if (ok) set(value);
    });
    // On leaving the field or pressing Enter, the text is replaced by the stored value: 0.4 typed
    // as a long edge was raised to 1 and now shows so.
    connect(field, &QLineEdit::editingFinished, this, [field, shown] { field->setText(shown()); });
    // A field being typed in is left alone; otherwise "1." on the way to "1.5" would be rewritten
    // to "1" under the cursor.
    fieldRefreshers_.push_back([field, shown] {
        if (!field->hasFocus()) field->setText(shown());
    });
    return row;
}

// Replaces the size fields only when the mode or a relevant unit has changed. Called from every
// refresh(), it must otherwise leave the widgets alone, or the field being typed in would be lost.
void ImageEditToolView::rebuildModeFields() {
    const K::ImageEditSettings& s = editor_->settings();
    const bool printUnits = s.resize == K::ResizeMode::width || s.resize == K::ResizeMode::exact;
    // The unit counts only for width and exact. In the other modes it is empty, so a different
    // unit there causes no rebuild.
    const std::optional<K::LengthUnit> unit = printUnits ? std::optional(s.unit) : std::nullopt;
    if (builtMode_ == s.resize && builtUnit_ == unit) return;
    builtMode_ = s.resize;
    builtUnit_ = unit;
    // The callbacks hold bare pointers to the old widgets, so both lists are emptied before those
    // are deleted.
    fieldRefreshers_.clear();
    fieldSayings_.clear();
    // Deletion is deferred because a rebuild can start inside a signal of one of these widgets,
    // for example when a unit segment is chosen.
    for (QWidget* old : modeFields_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    // The old rows exist until the event loop deletes them; hiding them keeps them from showing
    // beside the new ones.
    for (QWidget* old : modeFields_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) old->hide();
    auto* layout = modeFields_->layout();
    K::ImageEditor& e = *editor_;
    switch (s.resize) {
    case K::ResizeMode::none: break;
    case K::ResizeMode::percent: {
        auto* slider = new ToolSlider(
            {},
            {[&e] { return e.settings().percent; },
             [this](const double& v) { change([v](auto& s) { s.percent = v; }); }},
            {5, 400}, 1, [](double v) { return whole(v) + "%"; }, nullptr, modeFields_);
        slider->slider()->setFocusPolicy(Qt::NoFocus);
        const auto sayIt = [slider] { slider->setTitle(t("tool.imageEdit.scale")); };
        sayIt();
        fieldSayings_.push_back(sayIt);
        layout->addWidget(slider);
        fieldRefreshers_.push_back([slider] { slider->refresh(); });
        break;
    }
    case K::ResizeMode::longEdge:
        layout->addWidget(numberRow(
            "tool.imageEdit.longEdge", [&e] { return double(e.settings().longEdge); },
            [this](double v) { change([v](auto& s) { s.longEdge = longEdgeOf(v); }); }, "px", 0, 90));
        break;
    case K::ResizeMode::width:
    case K::ResizeMode::exact: {
        // The unit label is fixed when the row is made, which is why a change of unit has to
        // rebuild it.
        layout->addWidget(numberRow(
            "tool.imageEdit.width", [&e] { return e.settings().width; },
            [this](double v) { change([v](auto& s) { s.width = v; }); }, unitLabel(s.unit), 2, 90));
        // Width alone fixes one side, so the height field and the aspect switch exist only in
        // exact mode.
        if (s.resize == K::ResizeMode::exact) {
            layout->addWidget(numberRow(
                "tool.imageEdit.height", [&e] { return e.settings().height; },
                [this](double v) { change([v](auto& s) { s.height = v; }); }, unitLabel(s.unit), 2, 90));
            auto* keep = new ToolToggle({},
                                        {[&e] { return e.settings().keepAspect; },
                                         [this](const bool& on) { change([on](auto& s) { s.keepAspect = on; }); }},
                                        modeFields_);
            keep->toggle()->setFocusPolicy(Qt::NoFocus);
            const auto sayIt = [keep] { keep->setTitle(t("tool.imageEdit.keepAspect")); };
            sayIt();
            fieldSayings_.push_back(sayIt);
            layout->addWidget(keep);
            fieldRefreshers_.push_back([keep] { keep->refresh(); });
        }
        auto* unitRow = new QWidget(modeFields_);
        auto* unitLayout = hbox(unitRow, 6);
        auto* segments = new ToolSegments({"px", "cm", "mm", "in"}, {}, unitRow);
        segments->setFixedWidth(150);
        const auto sayUnit = [segments] { segments->setAccessibleName(q(t("tool.imageEdit.unit"))); };
        sayUnit();
        fieldSayings_.push_back(sayUnit);
        // Selected before the callback is attached, so showing the current unit cannot count as a
        // choice.
        segments->setCurrent(indexOf(units, s.unit));
        segments->onChosen([this](int index) { change([index](auto& s) { s.unit = units[index]; }); });
        unitLayout->addWidget(segments);
        // A pixel size needs no resolution; cm, mm and inch need one to become pixels.
        if (s.unit != K::LengthUnit::px) {
            auto* dpi = new QLineEdit(unitRow);
            dpi->setObjectName(QStringLiteral("dpi"));
            dpi->setFixedWidth(54);
            dpi->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            const auto sayDpi = [dpi] {
                dpi->setAccessibleName(q(t("tool.imageEdit.dpi")));
                dpi->setPlaceholderText(q(t("tool.imageEdit.dpi")));
            };
            sayDpi();
            fieldSayings_.push_back(sayDpi);
            dpi->setText(QLocale().toString(s.dpi));
            connect(dpi, &QLineEdit::textEdited, this, [this, dpi] {
                bool ok = false;
                const int value = QLocale().toInt(dpi->text(), &ok);
                if (ok) change([value](auto& s) { s.dpi = value; });
            });
            // Follows the same rule as the number rows: no rewriting while the field has the
            // focus.
            fieldRefreshers_.push_back([this, dpi] {
                if (!dpi->hasFocus()) dpi->setText(QLocale().toString(editor_->settings().dpi));
            });
            unitLayout->addWidget(dpi);
            auto* after = note("dpi", 11, 1, unitRow);
            after->setWordWrap(false);
            unitLayout->addWidget(after);
        }
        unitLayout->addStretch(1);
        layout->addWidget(unitRow);
        break;
    }
    }
    // A hidden widget takes no room in a box layout, so the none mode leaves no gap in the column.
    modeFields_->setVisible(s.resize != K::ResizeMode::none);
}

void ImageEditToolView::refresh() {
    K::ImageEditor& e = *editor_;
    const K::ImageEditSettings& s = e.settings();
    showFile(sizeLine(e.size(), s));
    // The order must match the one in which the constructor filled toggles_.
    const bool on[] = {s.flipH, s.flipV, s.grayscale};
    for (std::size_t i = 0; i < toggles_.size(); ++i) toggles_[i]->setOn(on[i]);

    // Until a preview exists the proxy is shown instead, so the canvas has a picture as soon as
    // one is loaded.
    canvas_->show(e.preview() ? e.preview() : e.proxy(), e.error());

    const auto at = std::find(formatValues_.begin(), formatValues_.end(), s.format);
    // A format that is not in the list shows the first entry; the setting itself is not changed.
    format_->setCurrentIndex(at == formatValues_.end() ? 0 : int(at - formatValues_.begin()));
    const bool lossy = e.isLossy();
    quality_->setVisible(lossy);
    quality_->refresh();
    lossless_->setVisible(!lossy);

    modes_->setCurrent(indexOf(modes, s.resize));
    // Must come before the loop below, since it may swap the field callbacks for those of new
    // widgets.
    rebuildModeFields();
    for (const auto& again : fieldRefreshers_) again();
    const bool sized = e.size().width > 0;
    // Before a picture is loaded the width is 0 and there is no result to compute, so the row is
    // hidden.
    resultRow_->setVisible(sized);
    if (sized) {
        const K::Size target = K::ImageEditMath::target(e.size(), s);
        result_->setText(q(whole(target.width) + " × " + whole(target.height) + " px"));
    }
    degrees_->setText(q(std::to_string(s.rotate) + "°"));
    for (ToolToggle* toggle : switches_) toggle->refresh();

    progress_->setText(e.progress() ? q(*e.progress()) : QString());
    progress_->setVisible(e.progress().has_value());
    const int files = int(context()->files.size()), index = context()->index();
    // True while at least one file follows the current one. With 5 files at index 1 the button
    // text gets 5 − 1 = 4, which counts the current file too; at index 4 the button is hidden.
    const bool rest = files > 1 && index + 1 < files;
    applyRest_->setVisible(rest);
    if (rest) applyRest_->setText(q(t("tool.imageEdit.applyRest", files - index)));
    applyRest_->setEnabled(!e.busy());
    // Saving needs a loaded picture, and the proxy stands for that.
    footer()->setPrimaryEnabled(e.proxy() != nullptr);
    footer()->setBusy(e.busy());
}

// The primary button passes false for the current file alone; applyRest_ passes true.
void ImageEditToolView::save(bool all) { editor_->save(context(), all, saveRoad()); }

} // namespace Kestrand
