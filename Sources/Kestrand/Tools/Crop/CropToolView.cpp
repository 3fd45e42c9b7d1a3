/*
 * Builds the crop window's controls once, in the constructor, and binds them to one shared
 * CropModel that holds the crop's state. Buttons, chips and fields change the model and set no
 * other widget themselves; refresh() then reads the model back and sets texts, visibility and
 * enabled states from it. loadCurrent() puts the context's current file into the model, and
 * refresh() loads that file again when the PDF page changes. save() either hands a normalised
 * rectangle to the context's crop sink and advances, or gives the model a job that writes the file
 * through the Saver.
 */
#include "Kestrand/Tools/Crop/CropToolView.hpp"

#include "Kestrand/Tools/Crop/CropStage.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

#include <charconv>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// "%.3g" without the interface locale's decimal comma.
std::string threeDigits(double value) {
    // Three significant digits, so 16/9 gives "1.78" and 1 gives "1". Even with sign and exponent
    // such a number stays far below 32 characters, which is why only the end pointer is used.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 3).ptr;
    return std::string(text, end);
}

// Cuts the fraction off instead of rounding: 12.9 gives "12". NaN and infinity give "0", as
// converting them to an integer is undefined.
std::string whole(double value) { return std::to_string(std::isfinite(value) ? (long long)(value) : 0); }

bool inChips(const K::CropAspect& aspect) {
    const auto& chips = K::cropChips();
    return std::find(chips.begin(), chips.end(), aspect) != chips.end();
}

} // namespace

CropToolView::Saver CropToolView::Saver::standard() {
    // The two writers take different units: the image one gets the rectangle and corners as the
    // model holds them, the PDF one gets fractions of the page. save() picks between them.
    return {[](const K::fs::path& source, K::Rect rect, std::optional<std::vector<K::Point>> quad) {
                return K::CropRenderer::save(source, rect, quad);
            },
            [](const K::fs::path& source, K::Rect normalized, std::optional<int> page) {
                return K::CropRenderer::savePDF(source, normalized, page);
            }};
}

void CropToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::crop, [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
        return new CropToolView(context, K::CropModel::make());
    });
}

std::optional<K::Rect> CropToolView::normalized(const K::CropModel& model) {
    const double W = model.size().width, H = model.size().height;
    // Written as a negated "greater than" so that a NaN size is refused too, along with zero and
    // negative ones.
    if (!(W > 0 && H > 0 && std::isfinite(W) && std::isfinite(H))) return std::nullopt;
    const K::Rect& r = model.rect();
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    // Position first, then the extent cut to what is left beside it. For a width of 400, a crop at
    // 300 that is 200 wide gives x = 0.75 and w = min(0.5, 0.25) = 0.25, so x + w stays within 1.
    // A crop starting at the far edge is left with no width and yields no result.
    const double x = unit(r.minX() / W), y = unit(r.minY() / H);
    const double w = std::min(unit(r.width() / W), 1 - x), h = std::min(unit(r.height() / H), 1 - y);
    if (!(w > 0 && h > 0)) return std::nullopt;
    return K::Rect(x, y, w, h);
}

CropToolView::CropToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::CropModel> model, Saver saver,
                           QWidget* parent)
    : ToolView(std::move(context), parent), model_(std::move(model)), saver_(std::move(saver)) {
    // A sink takes one rectangle per file and has no place for four corners, so perspective is
    // ruled out in the model, in the header button and in the straighten toggle alike.
    const bool sink = bool(this->context()->cropSink);
    model_->perspectiveAllowed = !sink;
    this->context()->editor = model_;

    // Header.
    K::CropModel& m = *model_;
    const auto button = [&](const char* symbol, const char* label, const char* hint, std::function<void()> act,
                            std::function<bool()> enabled = {}) {
        // The order of these calls is the index order in buttons_, which refresh() matches with
        // its array of on/off states.
        buttons_.push_back(headerButton(symbol, label, std::string(hint), std::move(act), std::move(enabled)));
    };
    button("grid", "tool.crop.grid", "G", [&m] { m.setGrid(!m.grid()); });
    button("perspective", "tool.crop.perspective", "P", [&m] { m.setPerspective(!m.perspective()); },
           [this, &m] { return !m.isPDF() && !this->context()->cropSink; });
    headerSeparator();
    button("circle.dashed", "tool.crop.dial", "A", [&m] { m.openDial(); });
    button("rectangle.portrait.rotate", "tool.crop.swap", "X", [&m] { m.swapOrientation(); },
           [&m] { return !m.perspective(); });
    button("arrow.counterclockwise", "tool.crop.reset", "R", [&m] { m.reset(); });
    inertWhile([&m] { return m.saving(); });

    stage_ = new CropStage(model_, this);

    // Ratio.
    std::vector<std::pair<K::CropAspect, std::string>> chipItems;
    // Chips start without titles; the say() callback below fills them by walking cropChips()
    // again, so both walks must give the same order.
    for (const auto& aspect : K::cropChips()) chipItems.emplace_back(aspect, std::string());
    chips_ = makeToolChips<K::CropAspect>(
        std::move(chipItems), {[&m] { return m.aspect(); }, [&m](const K::CropAspect& a) { m.choose(a); }}, 3, this);
    customRow_ = new QWidget(this);
    auto* custom = hbox(customRow_, 6);
    const auto field = [&] {
        auto* edit = new QLineEdit(customRow_);
        edit->setFixedWidth(64);
        return edit;
    };
    customW_ = field();
    customH_ = field();
    auto* colon = toolNote(":", 11, true, customRow_);
    auto* apply = new QPushButton(customRow_);
    // An auto-default button in a dialog would be pressed by Return, which here belongs to saving.
    apply->setAutoDefault(false);
    apply->setObjectName(QStringLiteral("applyCustom"));
    custom->addWidget(customW_);
    custom->addWidget(colon);
    custom->addWidget(customH_);
    custom->addWidget(apply);
    custom->addStretch(1);
    const auto typed = [this] {
        const QLocale locale;
        bool okW = false, okH = false;
        const double w = locale.toDouble(customW_->text(), &okW), h = locale.toDouble(customH_->text(), &okH);
        // A field that doesn't parse keeps the model's value: "16" beside an empty height sets 16
        // and leaves the height alone. The numbers only become the crop's ratio when the apply
        // button chooses the custom aspect.
        model_->setCustom(okW ? w : model_->customW(), okH ? h : model_->customH());
    };
    // textEdited fires for the user's typing but not for setText(), so the values refresh() writes
    // into the fields don't come back as edits.
    connect(customW_, &QLineEdit::textEdited, this, typed);
    connect(customH_, &QLineEdit::textEdited, this, typed);
    connect(apply, &QPushButton::clicked, this, [&m] { m.choose(K::CropAspect::custom()); });
    currentLine_ = toolNote({}, 11, true, this);
    ratioSection_ = new InspectorSection({}, std::nullopt, toolColumn({chips_, customRow_, currentLine_}, 8, this), this);

    // Output size.
    readout_ = new ToolDigitsText({}, 20, QFont::DemiBold, std::nullopt, this);
    position_ = toolNote({}, 11, true, this);
    auto* output = new InspectorSection({}, std::nullopt, toolColumn({readout_, position_}, 4, this), this);

    // PDF page, or the perspective switch.
    pageLabel_ = new QLabel(this);
    QFont twelve = pageLabel_->font();
    twelve.setPixelSize(12);
    pageLabel_->setFont(twelve);
    auto* stepper = new QWidget(this);
    auto* steps = hbox(stepper, 4);
    steps->addWidget(pageLabel_, 1);
    auto* previous = new ToolIconButton({"chevron.left", {}, std::nullopt, false, true},
                                        [&m] { m.setPage(m.page() - 1); }, stepper);
    auto* next = new ToolIconButton({"chevron.right", {}, std::nullopt, false, true},
                                    [&m] { m.setPage(m.page() + 1); }, stepper);
    previous->setObjectName(QStringLiteral("pagePrevious"));
    next->setObjectName(QStringLiteral("pageNext"));
    steps->addWidget(previous);
    steps->addWidget(next);
    scope_ = new ToolSegments({QString(), QString()}, {}, this);
    // Segment 0 means all pages and 1 the page on show; refresh() maps the same way back.
    scope_->onChosen([&m](int index) { m.setAllPages(index == 0); });
    auto* pdfNote = toolNote({}, 11, true, this);
    auto* pdfSection = new InspectorSection({}, std::nullopt, toolColumn({stepper, scope_, pdfNote}, 8, this), this);
    pdfSection_ = pdfSection;
    straighten_ = new ToolToggle({}, {[&m] { return m.perspective(); }, [&m](const bool& on) { m.setPerspective(on); }},
                                 this);
    cornerNote_ = toolNote({}, 11, true, this);
    auto* perspectiveSection = new InspectorSection({}, std::nullopt, toolColumn({straighten_, cornerNote_}, 8, this), this);
    perspectiveSection_ = perspectiveSection;

    auto* errorLine = notice(ToolNotice::Kind::error, [this] { return model_->error(); });

    struct Hint {
        std::vector<std::string> keys;
        const char* text;
    };
    const Hint hintRows[] = {{{"A"}, "tool.crop.hint.dial"},    {{"X"}, "tool.crop.swap"},
                             {{"←", "→"}, "tool.crop.hint.move"}, {{"R"}, "tool.crop.reset"},
                             {{"⏎"}, "tool.crop.hint.save"},     {{"esc"}, "tool.crop.hint.close"}};
    std::vector<QWidget*> hintItems;
    std::vector<std::pair<KeyHintRow*, const char*>> hints;
    for (const Hint& hint : hintRows) {
        auto* row = new KeyHintRow(hint.keys, {}, this);
        hints.emplace_back(row, hint.text);
        hintItems.push_back(row);
    }
    auto* shortcuts = new InspectorSection({}, std::nullopt, toolColumn(hintItems, 5, this), this);

    // The captures are copies, because apply, output, hints and the other pointers are locals of
    // this constructor.
    say([=, this] {
        const auto q = [](const char* key) { return QString::fromStdString(t(key)); };
        std::vector<std::string> titles;
        for (const auto& aspect : K::cropChips()) titles.push_back(aspect.label());
        chips_->setTitles(titles);
        customW_->setPlaceholderText(q("tool.crop.width"));
        customW_->setAccessibleName(q("tool.crop.widthLabel"));
        customH_->setPlaceholderText(q("tool.crop.height"));
        customH_->setAccessibleName(q("tool.crop.heightLabel"));
        apply->setText(q("tool.crop.apply"));
        ratioSection_->setTitle(t("tool.crop.ratio"));
        output->setTitle(t("tool.crop.output"));
        previous->setLabel(t("tool.crop.pagePrevious"), std::nullopt);
        next->setLabel(t("tool.crop.pageNext"), std::nullopt);
        scope_->setTexts({q("tool.crop.allPages"), q("tool.crop.thisPage")}, q("tool.crop.scope"));
        pdfNote->setText(q("tool.crop.pdfNote"));
        pdfSection->setTitle(t("tool.crop.pdfPage"));
        straighten_->setTitle(t("tool.crop.straighten"));
        cornerNote_->setText(q("tool.crop.cornerNote"));
        perspectiveSection->setTitle(t("tool.crop.perspective"));
        for (const auto& [row, text] : hints) row->textLabel()->setText(q(text));
        shortcuts->setTitle(t("tool.crop.shortcuts"));
    });

    // The footer's callback holds a guarded pointer that turns null with the view, so a late press
    // does nothing.
    QPointer<CropToolView> self(this);
    batchFooter(primaryTitle(), [self] {
        if (self) self->save();
    });
    place(inspectorWidth,
          {{}, stage_, {ratioSection_, output, pdfSection_, perspectiveSection_, errorLine, shortcuts}, {}});

    // The save uses the values it took; nothing typed now may look applied.
    routeKeysTo(model_, true);
    // Comes last: refresh() uses the widgets made above without testing them for null.
    follow(model_);
}

CropToolView::~CropToolView() = default;

std::optional<std::string> CropToolView::primaryTitle() const {
    if (!context()->cropSink) return std::nullopt;
    // With three files, index 0 and 1 offer "apply and next" and index 2, where 3 < 3 fails, plain
    // "apply".
    const bool more = context()->index() + 1 < int(context()->files.size());
    return t(more ? "tool.crop.applyAndNext" : "tool.crop.apply");
}

void CropToolView::loadCurrent() {
    // Page 0 counts as loaded for a new file, so refresh() asks for another load only once the
    // model's page differs from it. The title is worked out anew because it depends on the file's
    // index.
    loadedPage_ = 0;
    footer()->setPrimaryTitle(primaryTitle());
    if (const auto current = context()->current()) model_->load(*current, false);
}

void CropToolView::refresh() {
    K::CropModel& m = *model_;
    if (shown() && m.page() != loadedPage_ && context()->current()) {
        // Noted before the load: the load notifies again, and that second pass must find the pages
        // equal, or it would load without end. The rest of the update is left to that pass.
        loadedPage_ = m.page();
        m.load(*context()->current(), true); // tells again
        return;
    }
    const bool sink = bool(context()->cropSink);
    const bool saving = m.saving();
    showFile(m.display() ? m.readout() : std::string());
    // One entry per header button, in the order they were made. The last three are plain actions
    // and never show as on; a further button needs an entry here, since the loop runs over
    // buttons_.
    const bool states[] = {m.grid(), m.perspective(), false, false, false};
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setOn(states[i]);
    stage_->setInert(saving);

    ratioSection_->setVisible(!m.perspective());
    const auto ratio = m.ratio();
    ratioSection_->setTrailing(ratio ? std::optional(threeDigits(*ratio)) : std::nullopt);
    chips_->refresh();
    const bool isCustom = m.aspect().kind == K::CropAspect::Kind::custom;
    customRow_->setVisible(isCustom);
    const QLocale locale;
    // A field being typed in is left alone, otherwise a half-entered number would be rewritten
    // under the cursor. The text uses the default locale, the same one that parses it in the
    // constructor.
    if (!customW_->hasFocus()) customW_->setText(locale.toString(m.customW(), 'g', 6));
    if (!customH_->hasFocus()) customH_->setText(locale.toString(m.customH(), 'g', 6));
    // A fixed ratio that no chip stands for would leave the grid without a matching choice, so it
    // is named in a line of its own.
    const bool foreign = m.aspect().kind == K::CropAspect::Kind::ratio && !inChips(m.aspect());
    currentLine_->setVisible(foreign);
    if (foreign) currentLine_->setText(q(t("tool.crop.current", m.aspect().label())));

    readout_->setText(q(m.readout()));
    position_->setVisible(!m.perspective());
    position_->setText(q(t("tool.crop.position", whole(m.rect().minX()), whole(m.rect().minY()),
                           whole(m.size().width), whole(m.size().height))));

    pdfSection_->setVisible(m.isPDF());
    perspectiveSection_->setVisible(!m.isPDF());
    // Pages count from 0 in the model and from 1 on screen. Of three pages, page 2 reads as 3 and
    // ends the stepping forward, as 2 + 1 < 3 fails.
    pageLabel_->setText(q(t("tool.crop.preview", std::to_string(m.page() + 1), std::to_string(m.pageCount()))));
    if (auto* previous = findChild<ToolIconButton*>(QStringLiteral("pagePrevious")))
        previous->setEnabled(m.page() > 0 && !saving);
    if (auto* next = findChild<ToolIconButton*>(QStringLiteral("pageNext")))
        next->setEnabled(m.page() + 1 < m.pageCount() && !saving);
    scope_->setCurrent(m.allPages() ? 0 : 1);
    scope_->setEnabled(!saving);
    straighten_->refresh();
    straighten_->setEnabled(!sink && !saving);
    cornerNote_->setVisible(m.perspective());
    chips_->setEnabled(!saving);
    customRow_->setEnabled(!saving);

    // The same conditions save() tests, so the button isn't offered for a crop that save() would
    // silently drop.
    const bool image = m.display() && normalized(m).has_value();
    footer()->setPrimaryEnabled(image);
    footer()->setBusy(saving);
}

void CropToolView::save() {
    K::CropModel& m = *model_;
    const auto current = context()->current();
    // Checked here as well as through the button's state, since save() is public and can be called
    // without the footer.
    if (m.saving() || !current || !m.display()) return;
    const auto n = normalized(m);
    if (!n) return;
    if (context()->cropSink) {
        // The sink gets this file's region before advance() changes which file is current.
        context()->cropSink(*current, *n);
        context()->advance();
        return;
    }
    // Copies taken now: the job below must not read the model again, whose crop or page may have
    // changed by the time it runs.
    const K::Rect rect = m.rect();
    const auto quad = m.perspective() ? std::optional(m.quad()) : std::nullopt;
    // No page number stands for all pages.
    const auto page = m.allPages() ? std::nullopt : std::optional(m.page());
    m.saveCurrent(context(),
                  [saver = saver_, rect, quad, page, pdf = m.isPDF(), n = *n](const K::fs::path& source) {
                      return pdf ? saver.pdf(source, n, page) : saver.image(source, rect, quad);
                  },
                  saveRoad("tool.error.unreadable"));
}

} // namespace Kestrand
