/*
 * Asks how strongly to compress the files, with one card and slider per kind of file, and answers
 * with preset options or a cancellation. The CompressionAsker holds the values and the estimates;
 * the cards write slider moves into it, and refresh() reads all of it back into them. The
 * constructor sets the asker up first, because the cards are built from the kinds it finds, then
 * places the parts, binds the keys and begins to follow it. Estimates can arrive after the window
 * is laid out, so labels and badges reserve their height in advance. The window is left through
 * confirm() or cancel(), which both finish the context.
 */
#include "Kestrand/Tools/Dialogs/AskCompressionToolView.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/ByteCountText.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

using KestCore::CompressionKind;
using KestCore::L10n::t;

namespace {

constexpr std::uint16_t returnCode = KestCore::KeyCode::returnKey, enterCode = KestCore::KeyCode::enter,
                        escapeCode = KestCore::KeyCode::escape;

QString q(const std::string& text) { return QString::fromStdString(text); }

// A fixed colour worked out at the time of the call; it doesn't follow later changes of the
// scheme. Labels that must do so are made by fadedLabel(), which changeEvent() repaints.
QColor faded(const QWidget& widget, double alpha) { return toolPrimary(widget, alpha); }

QColor green() { return QColor(52, 199, 89); }
QColor orange() { return QColor(255, 149, 0); }

// One line of the font in the tallest of the scripts the texts come in: sizes and estimates
// arrive later, in Hangul or kana, and must not make a laid-out card taller.
int scriptLine(const QFont& font) {
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, 1000, 100), Qt::TextSingleLine, QStringLiteral("Ag 약 約 あ"))
        .height();
}

// The size is in pixels. An invalid colour, the default, leaves the label on its inherited
// palette, so it follows the scheme by itself. The minimum height is taken after the font is
// final, since it is measured from it.
QLabel* label(const QString& text, int points, QColor colour = {}, bool semibold = false) {
    auto* made = new QLabel(text);
    QFont font = made->font();
    font.setPixelSize(points);
    if (semibold) font.setWeight(QFont::DemiBold);
    made->setFont(font);
    made->setMinimumHeight(scriptLine(font));
    if (colour.isValid()) {
        QPalette palette = made->palette();
        palette.setColor(QPalette::WindowText, colour);
        made->setPalette(palette);
    }
    return made;
}

// The change badge: text in its colour over a capsule of it.
constexpr int badgePadding = 2;
QString badgeStyle(const QColor& colour) {
    QColor fill = colour;
    // Replaces the colour's alpha instead of scaling it, so a faded text colour gets the same 15
    // percent fill as a full one.
    fill.setAlphaF(0.15);
    // The colours are written with their alpha: green (52, 199, 89) gives "#ff34c759" for the text
    // and "#2634c759" for the fill, as 0.15 of 255 is 38, or hex 26.
    return QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: %3px 6px; }")
        .arg(colour.name(QColor::HexArgb), fill.name(QColor::HexArgb))
        .arg(badgePadding);
}

// The stage behind the cards.
class Stage : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), toolStage()); }
};

class CardFrame : public QFrame {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of 0.5 is centred on the path and reaches 0.25 beyond it; the inset keeps the
        // whole hairline inside the widget, where it isn't clipped.
        const QRectF inside = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath shape;
        shape.addRoundedRect(inside, 12, 12);
        painter.fillPath(shape, toolCard());
        painter.setPen(QPen(toolHairline(*this), 0.5));
        painter.drawPath(shape);
    }
};

// How much of the input the estimate keeps, as a filled capsule.
class RatioBar : public QWidget {
public:
    RatioBar() { setFixedHeight(5); }
    void setRatio(double ratio) {
        // An estimate above the input gives a ratio over 1, such as 120 / 100 = 1.2, and shows as
        // a full bar; the badge is what tells that the file grows.
        ratio_ = std::clamp(ratio, 0.0, 1.0);
        update();
    }
    double ratio() const { return ratio_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(*this, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
        painter.setBrush(toolAccent());
        // At a ratio of 0.25 a bar 200 wide is filled for 50, over the pale track drawn first.
        painter.drawRoundedRect(QRectF(0, 0, width() * ratio_, height()), 2.5, 2.5);
    }

private:
    double ratio_ = 0;
};

} // namespace

// Turns the percentage saved into a text and a tone. Changes of one percent either way count as
// the same size: 1 and -1 give "same", 2 gives "smaller" and -5 gives "larger" with the sign
// dropped, so the text says 5. An input of zero or less has no meaningful percentage and is
// answered before one is computed.
CompressionBadge compressionBadge(std::int64_t input, std::int64_t estimate) {
    if (input <= 0) return {t("compress.badge.same"), CompressionBadge::Tone::same};
    const std::int64_t p = KestCore::compressionPercent(input, estimate);
    if (p >= 2) return {t("compress.badge.smaller", static_cast<long long>(p)), CompressionBadge::Tone::smaller};
    if (p <= -2) return {t("compress.badge.larger", static_cast<long long>(-p)), CompressionBadge::Tone::larger};
    return {t("compress.badge.same"), CompressionBadge::Tone::same};
}

// The parts of one card that refresh() changes later. The pointers don't own: the widgets belong
// to the Qt tree once they are laid out. makeCard() sets the kind, frame and bar, makeCardScale()
// the slider, and makeCardEstimate() the rest.
struct AskCompressionToolView::Card {
    CompressionKind kind;
    CardFrame* frame = nullptr;
    ToolSlider* slider = nullptr;
    QLabel* original = nullptr;
    QLabel* estimate = nullptr;
    QLabel* unavailable = nullptr;
    QProgressBar* busy = nullptr;
    QLabel* badge = nullptr;
    RatioBar* bar = nullptr;
};

AskCompressionToolView::AskCompressionToolView(std::shared_ptr<KestCore::ToolContext> context,
                                               KestCore::CompressionServices services, QWidget* parent)
    : ToolView(std::move(context), parent) {
    setObjectName(QStringLiteral("askCompression"));
    // Must be filled in before the services are moved into the asker on the next line. A caller's
    // own queue is kept.
    if (!services.main) services.main = std::make_shared<QtMainQueue>(this);
    asker_ = KestCore::CompressionAsker::create(std::move(services));
    this->context()->editor = asker_;
    // Before makeScroll(), which takes its cards, or the notice in their place, from the kinds
    // found here.
    asker_->setUp(this->context()->files, this->context()->initial);

    makeTitle();
    ToolScaffold::Parts parts;
    parts.main = makeScroll();
    // Creates confirm_, which the key handler and refresh() use without a null test; both are
    // connected further down.
    parts.footer = makeFooter();
    place(280, std::move(parts));
    bindKeys();
    follow(asker_);
}

// The header: the one file's name, or how many there are.
void AskCompressionToolView::makeTitle() {
    fileLabel()->setObjectName(QStringLiteral("header"));
    say([this] {
        const auto& files = context()->files;
        // One file is called by its name without the folder; for two or more the header gives the
        // number.
        const std::string name = files.size() == 1 ? files.front().filename().string()
                                                   : t("compress.files", static_cast<long long>(files.size()));
        fileLabel()->set(name, {}, t("compress.question"));
    });
}

// The cards, one per kind of file, in a scroll area; the save toggle under them.
QScrollArea* AskCompressionToolView::makeScroll() {
    auto* stage = new Stage;
    auto* column = vbox(stage, 12, {16, 16, 16, 16});
    // With nothing to compress the window still opens and says so. The loop below then adds no
    // card, refresh() disables the confirm button and confirm() itself returns at once.
    if (asker_->kinds().empty()) {
        auto* notice = new ToolNotice(ToolNotice::Kind::warning, t("compress.nothing"));
        notice->setObjectName(QStringLiteral("notice"));
        column->addWidget(notice);
    }
    for (CompressionKind kind : asker_->kinds()) {
        cards_.push_back(makeCard(kind));
        column->addWidget(cards_.back()->frame);
    }
    // Offered only where the environment can store a preset. refresh() therefore tests save_
    // before using it, and confirm() tests the callback again.
    if (context()->environment.savePreset) {
        save_ = new ToolToggle(
            {}, {[this] { return asker_->savePreset(); }, [this](const bool& on) { asker_->setSavePreset(on); }});
        save_->setObjectName(QStringLiteral("savePreset"));
        column->addWidget(save_);
        auto* help = fadedLabel({}, 10, 0.55);
        help->setWordWrap(true);
        column->addWidget(help);
        say([this, help] {
            save_->setTitle(t("compress.savePreset"));
            save_->setToolTip(q(t("compress.savePresetHelp")));
            help->setText(q(t("compress.savePresetHelp")));
        });
    }
    // Takes up the spare height, so the cards keep their own and stay at the top.
    column->addStretch(1);

    auto* scroll = scroll_ = new QScrollArea;
    // The stage takes the viewport's width and its texts wrap to it, which is why no horizontal
    // scroll bar is needed. fitHeight() measures the same stage through scroll_.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(stage);
    return scroll;
}

// Builds a card from top to bottom. The helper calls also fill in the Card's pointers, so
// makeCardEstimate() has to run before the loop that sets the badge's size policy.
std::unique_ptr<AskCompressionToolView::Card> AskCompressionToolView::makeCard(CompressionKind kind) {
    auto card = std::make_unique<Card>();
    card->kind = kind;
    card->frame = new CardFrame;
    card->frame->setObjectName(QStringLiteral("card.") + q(std::string(KestCore::rawValue(kind))));
    auto* rows = vbox(card->frame, 8, {12, 12, 12, 12});
    rows->addLayout(makeCardTitle(kind));
    rows->addLayout(makeCardScale(*card));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: ") + toolHairline(*this).name(QColor::HexArgb) +
                           QStringLiteral("; border: none;"));
    rows->addWidget(divider);
    rows->addLayout(makeCardEstimate(*card));
    card->bar = new RatioBar;
    card->bar->setObjectName(QStringLiteral("bar"));
    // Estimates arrive after the window is laid out: their room is kept from the start,
    // so that the cards neither jump nor outgrow the window then.
    for (QWidget* later : std::initializer_list<QWidget*>{card->badge, card->bar}) {
        QSizePolicy kept = later->sizePolicy();
        kept.setRetainSizeWhenHidden(true);
        later->setSizePolicy(kept);
    }
    rows->addWidget(card->bar);
    const bool pdf = kind == CompressionKind::pdf;
    // Video and audio share the media caption, just as they share one value.
    const char* caption = kind == CompressionKind::image ? "compress.caption.image"
                          : pdf                          ? "compress.caption.pdf"
                                                         : "compress.caption.media";
    auto* captionLabel = saidLabel([caption] { return q(t(caption)); }, 10, 0.5);
    captionLabel->setWordWrap(true);
    rows->addWidget(captionLabel);
    const auto& kinds = asker_->kinds();
    // Without a video card there is nothing to share with, so the note appears on the audio card
    // only when both kinds are present.
    if (kind == CompressionKind::audio && std::ranges::find(kinds, CompressionKind::video) != kinds.end()) {
        auto* note = saidLabel([] { return q(t("compress.sharedValue")); }, 10, 0.5);
        note->setObjectName(QStringLiteral("sharedNote"));
        rows->addWidget(note);
    }
    return card;
}

// The kind's symbol, title and file count.
QHBoxLayout* AskCompressionToolView::makeCardTitle(CompressionKind kind) {
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("symbol"));
    // A symbol without a glyph leaves the label empty. Drawing at the device pixel ratio keeps the
    // icon sharp on dense screens.
    if (const auto glyph = IconTable::codepoint(KestCore::compressionSymbol(kind)))
        symbol->setPixmap(SymbolIcons::draw(*glyph, toolPrimary(*this), 15, devicePixelRatioF()));
    titleRow->addWidget(symbol);
    auto* cardTitle = label({}, 13, {}, true);
    cardTitle->setObjectName(QStringLiteral("title"));
    say([cardTitle, kind] { cardTitle->setText(q(KestCore::compressionTitle(kind))); });
    titleRow->addWidget(cardTitle);
    titleRow->addStretch(1);
    // Counted once, when the card is built; the callback only words the number again.
    const auto files = static_cast<long long>(asker_->files(kind).size());
    auto* count = saidLabel([files] { return q(t("compress.count", files)); }, 11, 0.55);
    count->setObjectName(QStringLiteral("count"));
    titleRow->addWidget(count);
    return titleRow;
}

// The slider, with its two ends named right under it.
QVBoxLayout* AskCompressionToolView::makeCardScale(Card& card) {
    const CompressionKind kind = card.kind;
    const bool pdf = kind == CompressionKind::pdf;
    // Video and audio read and write the one shared value.
    const auto get = [this, kind] {
        return kind == CompressionKind::image ? asker_->image()
               : kind == CompressionKind::pdf ? asker_->pdf()
                                              : asker_->video();
    };
    // Moving the audio slider sets the video value. refresh() goes through all the cards, so the
    // other slider of the pair follows.
    const auto set = [this, kind](const double& value) {
        if (kind == CompressionKind::image) asker_->setImage(value);
        else if (kind == CompressionKind::pdf) asker_->setPdf(value);
        else asker_->setVideo(value);
    };
    // Cuts to a whole number: 40.0 reads "40" for a PDF and "40%" for the other kinds.
    const auto format = [pdf](double value) {
        const std::string whole = std::to_string(static_cast<long long>(value));
        return pdf ? whole : whole + "%";
    };
    // PDF values start at 0, the others at 10; both end at 100.
    card.slider = new ToolSlider({}, {get, set}, {pdf ? 0.0 : 10.0, 100.0}, 1.0, format);
    // The scale means opposite things: for a PDF a higher value is stronger compression, for the
    // other kinds it is better quality and a larger file. The captions at the ends below are
    // swapped to match, so title, ends and value must be changed together.
    say([slider = card.slider, pdf] { slider->setTitle(t(pdf ? "compress.strength" : "compress.quality")); });
    card.slider->setObjectName(QStringLiteral("slider"));
    // The ends name the slider's two sides: they sit right under it.
    auto* scale = new QVBoxLayout;
    scale->setSpacing(2);
    scale->addWidget(card.slider);
    auto* ends = new QHBoxLayout;
    ends->setSpacing(6);
    ends->addWidget(saidLabel([pdf] { return q(t(pdf ? "compress.light" : "compress.smallFile")); }, 10, 0.5));
    ends->addStretch(1);
    ends->addWidget(saidLabel([pdf] { return q(t(pdf ? "compress.strong" : "compress.goodQuality")); }, 10, 0.5));
    scale->addLayout(ends);
    return scale;
}

// Before and after, the wait while estimating, and the change as a badge.
QHBoxLayout* AskCompressionToolView::makeCardEstimate(Card& card) {
    auto* estimateRow = new QHBoxLayout;
    card.original = fadedLabel({}, 12, 0.55);
    card.original->setObjectName(QStringLiteral("original"));
    estimateRow->addWidget(card.original);
    auto* arrow = new QLabel;
    arrow->setPixmap(
        SymbolIcons::draw(IconTable::glyph("arrow.right"), faded(*this, 0.3), 11, devicePixelRatioF()));
    estimateRow->addWidget(arrow);
    card.estimate = label({}, 12, {}, true);
    card.estimate->setObjectName(QStringLiteral("estimate"));
    estimateRow->addWidget(card.estimate);
    card.unavailable = saidLabel([] { return q(t("compress.unavailable")); }, 12, 0.55);
    card.unavailable->setObjectName(QStringLiteral("unavailable"));
    estimateRow->addWidget(card.unavailable);
    card.busy = new QProgressBar;
    card.busy->setObjectName(QStringLiteral("busy"));
    // An empty range makes Qt show a moving bar without a value, as the estimate's progress isn't
    // known.
    card.busy->setRange(0, 0);
    card.busy->setTextVisible(false);
    card.busy->setFixedSize(40, 6);
    estimateRow->addWidget(card.busy);
    estimateRow->addStretch(1);
    card.badge = label({}, 11, {}, true);
    card.badge->setObjectName(QStringLiteral("badge"));
    card.badge->setStyleSheet(badgeStyle(faded(*this, 0.55)));
    // The style sheet's padding comes on top of the text: a line of 14 needs 14 + 2 * 2 = 18. This
    // replaces the height label() had set for the bare line.
    card.badge->setMinimumHeight(scriptLine(card.badge->font()) + 2 * badgePadding);
    estimateRow->addWidget(card.badge);
    return estimateRow;
}

std::vector<QWidget*> AskCompressionToolView::makeFooter() {
    auto* cancelButton = footerButton("common.cancel", [this] { cancel(); });
    cancelButton->setObjectName(QStringLiteral("cancel"));
    confirm_ = footerAnswer("compress.confirm", "compress.confirmHelp", [this] { confirm(); });
    confirm_->setObjectName(QStringLiteral("confirm"));
    return {cancelButton, nullptr, confirm_};
}

// Escape cancels; Return and Enter confirm when the answer may go.
void AskCompressionToolView::bindKeys() {
    routeKeys([this](const KestCore::ToolKey& key) {
        // Any modifier leaves the key unhandled, so combinations such as Shift with Return neither
        // confirm nor cancel.
        if (key.modifiers != 0) return false;
        if (key.keyCode == escapeCode) {
            cancel();
            return true;
        }
        if (key.keyCode == returnCode || key.keyCode == enterCode) {
            // Return is taken as handled even while the answer can't go, so it doesn't reach
            // anything else in the window.
            if (confirm_->isEnabled()) confirm();
            return true;
        }
        return false;
    });
}

// The context is shared and may outlive the view, while the key handler captures the view's bare
// pointer; it has to go with the view.
AskCompressionToolView::~AskCompressionToolView() { context()->keyHandler = nullptr; }

// A faded label whose text comes from a function instead of a fixed string, so it can be worded
// again each time the say() callback runs.
QLabel* AskCompressionToolView::saidLabel(std::function<QString()> text, int points, double alpha) {
    QLabel* made = fadedLabel({}, points, alpha);
    say([made, text = std::move(text)] { made->setText(text()); });
    return made;
}

QLabel* AskCompressionToolView::fadedLabel(const QString& text, int points, double alpha) {
    QLabel* made = label(text, points, faded(*this, alpha));
    // Remembers the alpha with the label: changeEvent() has to apply it to the new text colour, as
    // fading the label's present colour again would make it paler with every change.
    faded_.emplace_back(made, alpha);
    return made;
}

void AskCompressionToolView::changeEvent(QEvent* event) {
    // The shades are of the text colour, which the scheme may have changed after they were made.
    if (event->type() == QEvent::PaletteChange)
        for (const auto& [shown, alpha] : faded_)
            if (shown) {
                QPalette palette = shown->palette();
                palette.setColor(QPalette::WindowText, faded(*this, alpha));
                shown->setPalette(palette);
            }
    QWidget::changeEvent(event);
}

// Grows the window, never shrinks it, until the cards fit or the screen's usable height is
// reached. With 700 of content in a viewport of 500, 200 are missing: a window of 600 asks for
// 800, but a screen area of 780 less 30 of title bar and frame allows 750.
void AskCompressionToolView::fitHeight() {
    QWidget* stage = scroll_->widget();
    QWidget* frame = window();
    if (!stage || !frame || !frame->isWindow()) return;
    // Measured as laid out in the window now, not as first built.
    if (frame->layout()) frame->layout()->activate();
    // As wide as it is with a scroll bar: text wrapped for the wider room could need one after all.
    QScrollBar* bar = scroll_->verticalScrollBar();
    // If the bar is hidden its width is taken off here; if it shows, the viewport is already
    // narrower. A viewport of 280 and a bar of 14 give 266 to measure with.
    const int room = scroll_->viewport()->width() - (bar->isVisible() ? 0 : bar->sizeHint().width());
    // Wrapped text makes the height depend on the width; a stage without such text is asked for
    // its plain size hint.
    const int content = stage->hasHeightForWidth() ? stage->heightForWidth(room) : stage->sizeHint().height();
    const int missing = content - scroll_->viewport()->height();
    if (missing <= 0) return;
    QScreen* screen = frame->screen();
    if (!screen) return;
    // Taller by what the cards need, as far as the screen allows; the rest scrolls.
    const QRect area = screen->availableGeometry();
    // The title bar and borders, which resize() doesn't count but the screen has to hold.
    const int decoration = std::max(0, frame->frameGeometry().height() - frame->height());
    const int height = std::min(frame->height() + missing, area.height() - decoration);
    if (height <= frame->height()) return;
    frame->resize(frame->width(), height);
    // How far the frame would reach below the area; the 1 is there because QRect::bottom() is the
    // last row inside. With y = 100, height 750, decoration 30 and a bottom of 779 that is 100, so
    // the window moves up to 0, though never above the area's top.
    const int overflow = frame->y() + height + decoration - area.bottom() - 1;
    if (overflow > 0) frame->move(frame->x(), std::max(area.top(), frame->y() - overflow));
}

// Shows the asker's present state. In each card exactly one of three is visible: the estimate, the
// note that none can be had, or the busy bar while it is awaited.
void AskCompressionToolView::refresh() {
    using KestCore::byteCountText;
    confirm_->setEnabled(!asker_->kinds().empty());
    if (save_) save_->refresh();
    for (const auto& card : cards_) {
        const CompressionKind kind = card->kind;
        card->slider->refresh();

        const std::int64_t input = asker_->original(kind);
        card->original->setText(q(byteCountText(input)));
        const auto estimate = asker_->estimate(kind);
        const bool unavailable = !estimate && asker_->estimateUnavailable(kind);
        card->estimate->setVisible(estimate.has_value());
        card->badge->setVisible(estimate.has_value());
        card->unavailable->setVisible(unavailable);
        card->busy->setVisible(!estimate && !unavailable);
        // An input of zero bytes can have an estimate but no ratio, so the bar stays hidden and
        // the division below is skipped.
        card->bar->setVisible(estimate && input >= 1);
        // The badge and bar keep their last text and fill while hidden; they are set again before
        // an estimate is next shown.
        if (!estimate) continue;
        card->estimate->setText(q(t("compress.about", byteCountText(*estimate))));
        const CompressionBadge badge = compressionBadge(input, *estimate);
        const QColor colour = badge.tone == CompressionBadge::Tone::smaller  ? green()
                              : badge.tone == CompressionBadge::Tone::larger ? orange()
                                                                             : faded(*this, 0.55);
        card->badge->setText(q(badge.text));
        card->badge->setStyleSheet(badgeStyle(colour));
        // The share that remains, not the share saved: 30 of 120 bytes fills a quarter of the bar.
        if (input >= 1) card->bar->setRatio(static_cast<double>(*estimate) / static_cast<double>(input));
    }
}

void AskCompressionToolView::confirm() {
    if (asker_->kinds().empty()) return;
    // The asker starts from the context's initial options. The same result is used twice, so the
    // stored preset and the run get identical values.
    const KestCore::PresetOptions options = asker_->options(context()->initial);
    // Both are needed: the user's wish, and an environment that can carry it out. An empty
    // std::function would throw when called.
    if (asker_->savePreset() && context()->environment.savePreset) {
        // A failed save is the kernel's to report; the run goes on regardless.
        try {
            context()->environment.savePreset(KestCore::ToolWindowKind::askCompression, options);
        } catch (const std::exception&) {}
    }
    context()->finish(KestCore::ToolResults::Options{options});
}

void AskCompressionToolView::cancel() { context()->finish(KestCore::ToolResults::Cancelled{}); }

void registerAskCompressionToolView() {
    ToolLauncher::registerView(KestCore::ToolWindowKind::askCompression,
                               [](const std::shared_ptr<KestCore::ToolContext>& context) -> QWidget* {
                                   // The context is shared with the launcher's caller; the
                                   // services are left at their default, so the constructor
                                   // supplies the main queue if they bring none.
                                   return new AskCompressionToolView(context);
                               });
}

} // namespace Kestrand
