#include "Kestrand/Tools/Crop/CropToolView.hpp"

#include "Kestrand/Tools/Crop/CropStage.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"

#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <variant>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* note(const std::string& text, QWidget* parent) {
    auto* line = new QLabel(q(text), parent);
    QFont small = line->font();
    small.setPixelSize(11);
    line->setFont(small);
    line->setWordWrap(true);
    QPalette muted = line->palette();
    muted.setColor(QPalette::WindowText, toolSecondaryInk(*line));
    line->setPalette(muted);
    return line;
}

// "%.3g" without the interface locale's decimal comma.
std::string threeDigits(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 3).ptr;
    return std::string(text, end);
}

std::string whole(double value) { return std::to_string(std::isfinite(value) ? (long long)(value) : 0); }

bool inChips(const K::CropAspect& aspect) {
    const auto& chips = K::cropChips();
    return std::find(chips.begin(), chips.end(), aspect) != chips.end();
}

} // namespace

CropToolView::Saver CropToolView::Saver::standard() {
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
    if (!(W > 0 && H > 0 && std::isfinite(W) && std::isfinite(H))) return std::nullopt;
    const K::Rect& r = model.rect();
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    const double x = unit(r.minX() / W), y = unit(r.minY() / H);
    const double w = std::min(unit(r.width() / W), 1 - x), h = std::min(unit(r.height() / H), 1 - y);
    if (!(w > 0 && h > 0)) return std::nullopt;
    return K::Rect(x, y, w, h);
}

CropToolView::CropToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::CropModel> model, Saver saver,
                           QWidget* parent)
    : QWidget(parent), context_(std::move(context)), model_(std::move(model)), saver_(std::move(saver)) {
    const bool sink = bool(context_->cropSink);
    model_->perspectiveAllowed = !sink;
    context_->editor = model_;

    // Header.
    std::vector<QWidget*> header;
    fileLabel_ = new ToolFileLabel({}, {}, {}, this);
    header.push_back(fileLabel_);
    header.push_back(nullptr);
    const auto button = [&](const char* symbol, const char* label, const char* hint, std::function<void()> act) {
        auto* made = new ToolIconButton({symbol, t(label), hint, false, true}, std::move(act), this);
        buttons_.push_back(made);
        header.push_back(made);
    };
    K::CropModel& m = *model_;
    button("grid", "tool.crop.grid", "G", [&m] { m.setGrid(!m.grid()); });
    button("perspective", "tool.crop.perspective", "P", [&m] { m.setPerspective(!m.perspective()); });
    header.push_back(new ToolBarSeparator(this));
    button("circle.dashed", "tool.crop.dial", "A", [&m] { m.openDial(); });
    button("rectangle.portrait.rotate", "tool.crop.swap", "X", [&m] { m.swapOrientation(); });
    button("arrow.counterclockwise", "tool.crop.reset", "R", [&m] { m.reset(); });

    stage_ = new CropStage(model_, this);

    // Ratio.
    std::vector<std::pair<K::CropAspect, std::string>> chipItems;
    for (const auto& aspect : K::cropChips()) chipItems.emplace_back(aspect, aspect.label());
    chips_ = makeToolChips<K::CropAspect>(
        std::move(chipItems), {[&m] { return m.aspect(); }, [&m](const K::CropAspect& a) { m.choose(a); }}, 3, this);
    customRow_ = new QWidget(this);
    auto* custom = new QHBoxLayout(customRow_);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(6);
    const auto field = [&](const char* placeholder, const char* label) {
        auto* edit = new QLineEdit(customRow_);
        edit->setPlaceholderText(q(t(placeholder)));
        edit->setAccessibleName(q(t(label)));
        edit->setFixedWidth(64);
        return edit;
    };
    customW_ = field("tool.crop.width", "tool.crop.widthLabel");
    customH_ = field("tool.crop.height", "tool.crop.heightLabel");
    auto* colon = note(":", customRow_);
    auto* apply = new QPushButton(q(t("tool.crop.apply")), customRow_);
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
        model_->setCustom(okW ? w : model_->customW(), okH ? h : model_->customH());
    };
    connect(customW_, &QLineEdit::textEdited, this, typed);
    connect(customH_, &QLineEdit::textEdited, this, typed);
    connect(apply, &QPushButton::clicked, this, [&m] { m.choose(K::CropAspect::custom()); });
    currentLine_ = note({}, this);
    ratioSection_ = new InspectorSection(t("tool.crop.ratio"), std::nullopt,
                                         toolColumn({chips_, customRow_, currentLine_}, 8, this), this);

    // Output size.
    readout_ = new ToolDigitsText({}, 20, QFont::DemiBold, std::nullopt, this);
    position_ = note({}, this);
    auto* output = new InspectorSection(t("tool.crop.output"), std::nullopt, toolColumn({readout_, position_}, 4, this), this);

    // PDF page, or the perspective switch.
    pageLabel_ = new QLabel(this);
    QFont twelve = pageLabel_->font();
    twelve.setPixelSize(12);
    pageLabel_->setFont(twelve);
    auto* stepper = new QWidget(this);
    auto* steps = new QHBoxLayout(stepper);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(4);
    steps->addWidget(pageLabel_, 1);
    auto* previous = new ToolIconButton({"chevron.left", t("tool.crop.pagePrevious"), std::nullopt, false, true},
                                        [&m] { m.setPage(m.page() - 1); }, stepper);
    auto* next = new ToolIconButton({"chevron.right", t("tool.crop.pageNext"), std::nullopt, false, true},
                                    [&m] { m.setPage(m.page() + 1); }, stepper);
    previous->setObjectName(QStringLiteral("pagePrevious"));
    next->setObjectName(QStringLiteral("pageNext"));
    steps->addWidget(previous);
    steps->addWidget(next);
    scope_ = new ToolSegments({q(t("tool.crop.allPages")), q(t("tool.crop.thisPage"))}, q(t("tool.crop.scope")), this);
    scope_->onChosen([&m](int index) { m.setAllPages(index == 0); });
    pdfSection_ = new InspectorSection(t("tool.crop.pdfPage"), std::nullopt,
                                       toolColumn({stepper, scope_, note(t("tool.crop.pdfNote"), this)}, 8, this), this);
    straighten_ = new ToolToggle(t("tool.crop.straighten"),
                                 {[&m] { return m.perspective(); }, [&m](const bool& on) { m.setPerspective(on); }},
                                 this);
    cornerNote_ = note(t("tool.crop.cornerNote"), this);
    perspectiveSection_ = new InspectorSection(t("tool.crop.perspective"), std::nullopt,
                                               toolColumn({straighten_, cornerNote_}, 8, this), this);

    noticeHolder_ = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(noticeHolder_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);

    auto* hints = toolColumn({new KeyHintRow({"A"}, t("tool.crop.hint.dial"), this),
                          new KeyHintRow({"X"}, t("tool.crop.swap"), this),
                          new KeyHintRow({"←", "→"}, t("tool.crop.hint.move"), this),
                          new KeyHintRow({"R"}, t("tool.crop.reset"), this),
                          new KeyHintRow({"⏎"}, t("tool.crop.hint.save"), this),
                          new KeyHintRow({"esc"}, t("tool.crop.hint.close"), this)},
                         5, this);
    auto* shortcuts = new InspectorSection(t("tool.crop.shortcuts"), std::nullopt, hints, this);

    // The footer follows the file changes after the view has reloaded.
    QPointer<CropToolView> self(this);
    context_->onIndexChange = [self, before = std::move(context_->onIndexChange)] {
        if (before) before();
        if (self) self->loadCurrent(false);
    };
    footer_ = new ToolBatchFooter(context_, primaryTitle(), [self] {
        if (self) self->save();
    }, nullptr, this);

    auto* scaffold = new ToolScaffold(inspectorWidth,
                                      {header,
                                       stage_,
                                       {ratioSection_, output, pdfSection_, perspectiveSection_, noticeHolder_, shortcuts},
                                       footer_->items()},
                                      this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    std::weak_ptr<K::CropModel> weak = model_;
    context_->keyHandler = [weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        if (!held) return false;
        if (held->saving())
            // The save uses the values it took; nothing typed now may look applied.
            return !key.isWindowKey();
        return held->handleKey(key);
    };
    token_ = model_->subscribe([this] { refresh(); });
    refresh();
}

CropToolView::~CropToolView() { model_->unsubscribe(token_); }

std::optional<std::string> CropToolView::primaryTitle() const {
    if (!context_->cropSink) return std::nullopt;
    const bool more = context_->index() + 1 < int(context_->files.size());
    return t(more ? "tool.crop.applyAndNext" : "tool.crop.apply");
}

void CropToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    loadCurrent(false);
}

void CropToolView::loadCurrent(bool keepPage) {
    if (!keepPage) loadedPage_ = 0;
    footer_->setPrimaryTitle(primaryTitle());
    if (const auto current = context_->current()) model_->load(*current, keepPage);
    refresh();
}

void CropToolView::refresh() {
    K::CropModel& m = *model_;
    if (shown_ && m.page() != loadedPage_ && context_->current()) {
        loadedPage_ = m.page();
        m.load(*context_->current(), true); // tells again
        return;
    }
    const bool sink = bool(context_->cropSink);
    const bool saving = m.saving();
    const auto current = context_->current();
    fileLabel_->set(current ? current->filename().string() : std::string(), context_->counter(),
                    m.display() ? m.readout() : std::string());
    const bool states[] = {m.grid(), m.perspective(), false, false, false};
    const bool enabled[] = {true, !m.isPDF() && !sink, true, !m.perspective(), true};
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setOn(states[i]);
        buttons_[i]->setEnabled(enabled[i] && !saving);
    }
    stage_->setInert(saving);

    ratioSection_->setVisible(!m.perspective());
    const auto ratio = m.ratio();
    ratioSection_->setTrailing(ratio ? std::optional(threeDigits(*ratio)) : std::nullopt);
    chips_->refresh();
    const bool isCustom = m.aspect().kind == K::CropAspect::Kind::custom;
    customRow_->setVisible(isCustom);
    const QLocale locale;
    if (!customW_->hasFocus()) customW_->setText(locale.toString(m.customW(), 'g', 6));
    if (!customH_->hasFocus()) customH_->setText(locale.toString(m.customH(), 'g', 6));
    const bool foreign = m.aspect().kind == K::CropAspect::Kind::ratio && !inChips(m.aspect());
    currentLine_->setVisible(foreign);
    if (foreign) currentLine_->setText(q(t("tool.crop.current", m.aspect().label())));

    readout_->setText(q(m.readout()));
    position_->setVisible(!m.perspective());
    position_->setText(q(t("tool.crop.position", whole(m.rect().minX()), whole(m.rect().minY()),
                           whole(m.size().width), whole(m.size().height))));

    pdfSection_->setVisible(m.isPDF());
    perspectiveSection_->setVisible(!m.isPDF());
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

    ToolNotice::showIn(*noticeHolder_, ToolNotice::Kind::error, m.error(), noticeShown_);

    const bool image = m.display() && normalized(m).has_value();
    footer_->setPrimaryEnabled(image);
    footer_->setBusy(saving);
}

void CropToolView::save() {
    K::CropModel& m = *model_;
    const auto current = context_->current();
    if (m.saving() || !current || !m.display()) return;
    const auto n = normalized(m);
    if (!n) return;
    if (context_->cropSink) {
        context_->cropSink(*current, *n);
        context_->advance();
        return;
    }
    m.setError(std::nullopt);
    m.setSaving(true);
    const K::Rect rect = m.rect();
    const auto quad = m.perspective() ? std::optional(m.quad()) : std::nullopt;
    const auto page = m.allPages() ? std::nullopt : std::optional(m.page());
    const bool pdf = m.isPDF();
    const K::fs::path source = *current;
    QPointer<CropToolView> self(this);
    auto queue = K::MainQueue::main();
    auto finish = [self](std::variant<K::fs::path, std::string> result) {
        if (!self) return;
        K::CropModel& model = *self->model_;
        model.setSaving(false);
        if (const auto* failure = std::get_if<std::string>(&result)) {
            model.setError(*failure);
            return;
        }
        self->context_->saved.push_back(std::get<K::fs::path>(result));
        self->context_->advance();
    };
    auto work = [saver = saver_, source, rect, quad, page, pdf, n = *n, queue, finish] {
        std::variant<K::fs::path, std::string> result;
        try {
            result = pdf ? saver.pdf(source, n, page) : saver.image(source, rect, quad);
        } catch (const std::exception& failure) {
            result = std::string(failure.what());
        } catch (...) {
            result = K::L10n::t("tool.error.unreadable");
        }
        queue->post([finish, result = std::move(result)] { finish(result); });
    };
    try {
        K::startThread(std::move(work), K::engineStackBytes);
    } catch (const std::exception& failure) {
        finish(std::string(failure.what()));
    }
}

} // namespace Kestrand
