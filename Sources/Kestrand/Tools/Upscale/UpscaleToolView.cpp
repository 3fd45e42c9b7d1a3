#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"
#include "Kestrand/ViewKit/WholeWords.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::L10n::t;
using KestCore::UpscaleModel;
using KestCore::UpscaleRunner;
using State = KestCore::UpscaleRunner::State;

namespace {

// Looks the key up at the time of the call. A widget keeps the string it was given, so the texts
// are set again from say() callbacks.
QString textOf(const char* key) { return QString::fromStdString(t(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Starts from the widget's own font and replaces size and weight. The size is in pixels. Code that
// measures a text and code that paints it must pass the same arguments here, or the measured
// height no longer fits.
QFont sizedFont(const QWidget& widget, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = widget.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor secondaryInk(const QWidget& widget) { return toolSecondaryInk(widget); }

const QColor green{52, 168, 83};
const QColor red{220, 53, 69};
const QColor orange{255, 149, 0};

// Fills through a path, so the painter's pen and brush stay as they were. A radius of half the
// height gives a capsule, which is how the badge is drawn.
void paintRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
}

} // namespace

// --- model row ----------------------------------------------------------------

class UpscaleToolView::ModelRow : public QPushButton {
public:
    // heightForWidth() and paintEvent() both work from these numbers and from glyphSide. A change
    // made in one of the two methods alone lets the text run outside the height the row was given.
    static constexpr int padding = 10, spacing = 10, radius = 9;

    ModelRow(UpscaleModel model, QWidget* parent) : QPushButton(parent), model_(std::move(model)), style_(*this, 0.98) {
        // Checkable so that isChecked() can carry the selection to paintEvent(); refresh() sets it
        // from the runner's model.
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sayModel();
    }
    // The model as the environment describes it now (its texts in a new language).
    void setModel(UpscaleModel model) {
        // A new name or detail can wrap into another number of lines, so the fixed height is
        // worked out again at the present width before the repaint.
        model_ = std::move(model);
        sayModel();
        setFixedHeight(heightForWidth(width()));
        update();
    }
    const UpscaleModel& model() const { return model_; }

    bool hasHeightForWidth() const override { return true; }
    // Must agree with the layout in paintEvent(). At a width of 240 the texts get 240 - 20 - 16 -
    // 10 = 194 pixels, and the name of a model that is not installed loses the badge's width from
    // that. The floor of 40 keeps the wrapping from a zero or negative width. The result is at
    // least 16 + 20 = 36, the glyph with its padding.
    int heightForWidth(int width) const override {
        // The badge shares the name's line; the detail under them takes the row's whole width.
        const int textWidth = std::max(40, width - 2 * padding - glyphSide - spacing);
        int h = nameHeight(std::max(40, textWidth - badgeWidth()));
        // The 1 is the gap between name and detail; paintEvent() adds the same pixel when it
        // places the detail.
        if (!model_.detail.empty()) h += 1 + detailRect(textWidth).height();
        return std::max(h, glyphSide) + 2 * padding;
    }
    // The row sits in a column of fixed width, so the hint is worked out for that width less its
    // two margins.
    QSize sizeHint() const override { return {settingsWidth - 2 * settingsMargin, heightForWidth(settingsWidth - 2 * settingsMargin)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(settingsWidth - 2 * settingsMargin)}; }
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // The height depends on the width, so it is fixed anew after a resize. This can cause one
        // more resize event, but at the same width the height comes out equal and the chain ends.
        setFixedHeight(heightForWidth(width()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        style_.apply(painter);
        const bool on = isChecked();
        // Half a pixel in on each side puts the one-pixel outline on whole pixels; on the bare
        // rectangle half of it would fall outside the widget and be cut.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        paintRounded(painter, box, radius, on ? withAlpha(toolAccent(), 0.1) : toolPrimary(*this, 0.04));
        if (on) {
            QPainterPath outline;
            outline.addRoundedRect(box, radius, radius);
            painter.setPen(QPen(withAlpha(toolAccent(), 0.6), 1));
            painter.drawPath(outline);
        }
        const int top = padding;
        const QColor glyphInk = on ? toolAccent() : secondaryInk(*this);
        if (const auto glyph = IconTable::codepoint(on ? "largecircle.fill.circle" : "circle")) {
            const QImage image = SymbolIcons::image(*glyph, glyphInk, glyphSide, devicePixelRatioF());
            // Centres the glyph on the row and not on the first text line: in a row 52 high the
            // content is 32, so the glyph starts at 10 + (32 - 16) / 2 = 18.
            const int contentHeight = height() - 2 * padding;
            painter.drawImage(QRectF(padding, top + (contentHeight - glyphSide) / 2.0, glyphSide, glyphSide), image);
        }
        const int textLeft = padding + glyphSide + spacing;
        // The same sum as in heightForWidth(): the left offset already holds one padding, the
        // glyph and the spacing, and the right padding comes off here.
        const int textWidth = std::max(40, width() - textLeft - padding);
        const int nameWidth = std::max(40, textWidth - badgeWidth());
        painter.setOpacity(model_.installed ? 1.0 : 0.75);
        const QFont nameFont = sizedFont(*this, 12, QFont::Medium);
        painter.setFont(nameFont);
        // Not installed: dimmed by the opacity alone, not greyed as well.
        const QPalette::ColorGroup group = model_.installed ? palette().currentColorGroup() : QPalette::Active;
        painter.setPen(palette().color(group, QPalette::WindowText));
        const int namesHeight = nameHeight(nameWidth);
        const int contentHeight = namesHeight + (model_.detail.empty() ? 0 : 1 + detailRect(textWidth).height());
        // Name and detail are centred as one block, so a short text beside the taller glyph still
        // sits in the middle.
        const int y0 = (height() - contentHeight) / 2;
        {
            const QFontMetrics metrics(nameFont);
            int y = y0;
            for (const QString& line : wrapped(qs(model_.name), nameFont, nameWidth, 2)) {
                painter.drawText(QRect(textLeft, y, nameWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                 line);
                y += metrics.lineSpacing();
            }
        }
        if (!model_.detail.empty()) {
            painter.setFont(sizedFont(*this, 11));
            painter.setPen(palette().color(group, QPalette::PlaceholderText));
            QRect detail = detailRect(textWidth);
            detail.moveTo(textLeft, y0 + namesHeight + 1);
            const QFontMetrics metrics(sizedFont(*this, 11));
            int y = detail.top();
            for (const QString& line : detailLines(textWidth)) {
                painter.drawText(QRect(detail.left(), y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                 line);
                y += metrics.lineSpacing();
            }
        }
        // Background and glyph were painted before the dimming and the badge comes after it, so
        // the two texts alone are faded.
        painter.setOpacity(1.0);
        if (!model_.installed) {
            const QFont badgeFont = sizedFont(*this, 10, QFont::DemiBold);
            const QFontMetrics metrics(badgeFont);
            const QString badge = textOf("tool.upscale.installNeeded");
            const int nameLine = QFontMetrics(nameFont).height();
            // badgeWidth() includes the gap to the name, which is added back here so that the
            // capsule ends at the right padding. In a row 240 wide with a badge text of 50,
            // badgeWidth() is 72, the left edge 240 - 10 - 72 + 10 = 168 and the right edge 168 +
            // 62 = 230. Vertically it is centred on the name's first line, even when the name
            // takes two.
            const QRectF capsule(width() - padding - badgeWidth() + spacing, y0 + (nameLine - metrics.height() - 4) / 2.0,
                                 metrics.horizontalAdvance(badge) + 12, metrics.height() + 4);
            paintRounded(painter, capsule, capsule.height() / 2, withAlpha(orange, 0.15));
            painter.setFont(badgeFont);
            painter.setPen(orange);
            painter.drawText(capsule, Qt::AlignCenter, badge);
        }
    }

private:
    static constexpr int glyphSide = 16;
    UpscaleModel model_;

    // The badge is merely painted, so a screen reader cannot find it; the suffix in the accessible
    // name says the same in words. The tooltip of a model that is not installed is its detail, the
    // install hint. The button's text is set too, although paintEvent() draws from model_.
    void sayModel() {
        setToolTip(qs(model_.installed ? model_.name : model_.detail));
        setAccessibleName(qs(model_.installed ? model_.name : model_.name + t("tool.upscale.installSuffix")));
        setText(qs(model_.name));
    }
    PressableButtonStyle style_;

    static QColor withAlpha(QColor colour, qreal alpha) {
        colour.setAlphaF(alpha);
        return colour;
    }
    // The width the name has to give up: the badge's text, 12 for the capsule's ends and the gap
    // before it. For an installed model it is 0 and the name gets the whole line.
    int badgeWidth() const {
        if (model_.installed) return 0;
        return QFontMetrics(sizedFont(*this, 10, QFont::DemiBold)).horizontalAdvance(textOf("tool.upscale.installNeeded")) +
               12 + spacing;
    }
    // `text` broken between words into at most `most` lines of `width`, the last cut when more is left.
    static QStringList wrapped(const QString& text, const QFont& font, int width, int most) {
        const QFontMetrics metrics(font);
        // The layout's positions count in this string, so the lines must be cut out of joined and
        // not out of text.
        const QString joined = wholeWords(text);
        QTextLayout layout(joined, font);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line has no text until its width is set, so this has to come before textStart()
            // and textLength() are read.
            line.setLineWidth(width);
            lines << joined.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (lines.size() > most) {
            // The last allowed line is made from everything that is left. With four lines and most
            // at 2, line one stays, and lines two to four are joined again and cut with an
            // ellipsis at the width.
            QStringList rest = lines.mid(most - 1);
            lines = lines.mid(0, most - 1);
            lines << metrics.elidedText(rest.join(u' '), Qt::ElideRight, width);
        }
        return lines;
    }
    // The name on one line, or on two where it does not fit (an English name beside the badge).
    int nameHeight(int width) const {
        const QFontMetrics metrics(sizedFont(*this, 12, QFont::Medium));
        const int count = static_cast<int>(wrapped(qs(model_.name), sizedFont(*this, 12, QFont::Medium), width, 2).size());
        // The first line counts its height and a further one the line spacing, the same step
        // paintEvent() takes. With a height of 14 and a spacing of 15, two lines need 29. The room
        // for one line is kept even when the wrapping gives none.
        return metrics.height() + (std::max(count, 1) - 1) * metrics.lineSpacing();
    }
    // One line when installed; up to six wrapped lines of the install hint when not.
    QStringList detailLines(int width) const {
        const QFont font = sizedFont(*this, 11);
        const QString detail = qs(model_.detail);
        if (model_.installed) return {QFontMetrics(font).elidedText(detail, Qt::ElideRight, width)};
        return wrapped(detail, font, width, 6);
    }
    // Only the size has meaning here; paintEvent() moves the rectangle into place. Callers ask for
    // it when the detail is not empty, so there is at least one line to count.
    QRect detailRect(int width) const {
        const QFontMetrics metrics(sizedFont(*this, 11));
        const int count = static_cast<int>(detailLines(width).size());
        return {0, 0, width, metrics.height() + (count - 1) * metrics.lineSpacing()};
    }
};

// --- file row -----------------------------------------------------------------

class UpscaleToolView::FileRow : public QWidget {
public:
    static constexpr int padding = 10, radius = 10;

    FileRow(fs::path file, QWidget* parent) : QWidget(parent), file_(std::move(file)) {
        auto* line = hbox(this, 12, {padding, padding, padding, padding});
        preview_ = new Preview(this);
        line->addWidget(preview_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        name_ = new ToolMiddleText(12, QFont::Medium, false, this);
        name_->setText(qs(file_.filename().string()));
        size_ = new QLabel(this);
        size_->setFont(sizedFont(*this, 11));
        QPalette muted = size_->palette();
        muted.setColor(QPalette::WindowText, secondaryInk(*this));
        size_->setPalette(muted);
        failure_ = new QLabel(this);
        failure_->setFont(sizedFont(*this, 11));
        failure_->setWordWrap(true);
        failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        failure_->setMaximumHeight(3 * failure_->fontMetrics().lineSpacing());
        QPalette alarming = failure_->palette();
        alarming.setColor(QPalette::WindowText, red);
        failure_->setPalette(alarming);
        texts->addWidget(name_);
        texts->addWidget(size_);
        texts->addWidget(failure_);
        line->addLayout(texts, 1);

        status_ = new QStackedWidget(this);
        status_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        empty_ = new QWidget(status_);
        bar_ = new QProgressBar(status_);
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        bar_->setFixedWidth(rowBarWidth);
        done_ = new QPushButton(status_);
        done_->setFont(sizedFont(*this, 12));
        done_->setFlat(true);
        done_->setFocusPolicy(Qt::NoFocus);
        if (const auto glyph = IconTable::codepoint("checkmark.circle.fill")) done_->setIcon(SymbolIcons::icon(*glyph, green));
        QPalette greenInk = done_->palette();
        greenInk.setColor(QPalette::ButtonText, green);
        done_->setPalette(greenInk);
        donePress_ = std::make_unique<PressableButtonStyle>(*done_, 0.96);
        failed_ = new QLabel(status_);
        failed_->setFont(sizedFont(*this, 12));
        failed_->setPalette(alarming);
        waiting_ = new QLabel(status_);
        cancelled_ = new QLabel(status_);
        sayTexts();
        for (QLabel* label : {waiting_, cancelled_}) {
            label->setFont(sizedFont(*this, 12));
            label->setPalette(muted);
        }
        for (QWidget* page : std::initializer_list<QWidget*>{empty_, bar_, done_, failed_, waiting_, cancelled_})
            status_->addWidget(page);
        line->addWidget(status_, 0, Qt::AlignVCenter);
        QObject::connect(done_, &QPushButton::clicked, this, [this] {
            if (!written_) return;
            KestCore::DesktopOpen::revealInBackground({*written_});
        });
        setAccessibleName(qs(file_.filename().string()));
    }

    const fs::path& file() const { return file_; }
    QPushButton* doneButton() const { return done_; }
    // Called by the constructor and again by the view's say() callback. The failed label is not
    // among these texts, as show() builds it with its sign, so a new language reaches it with the
    // next show().
    void sayTexts() {
        done_->setText(textOf("tool.upscale.status.done"));
        done_->setToolTip(textOf("tool.upscale.status.reveal"));
        waiting_->setText(textOf("tool.upscale.status.waiting"));
        cancelled_->setText(textOf("tool.upscale.status.cancelled"));
    }
    // Puts the current page into words. A bar at 425 gives "bar 0.425", a button or label gives
    // its own text and the blank page gives an empty string. The text of the failed page includes
    // the markup of its sign.
    QString statusText() const {
        QWidget* page = status_->currentWidget();
        if (page == bar_) return QStringLiteral("bar %1").arg(bar_->value() / 1000.0);
        if (page == done_) return done_->text();
        if (auto* label = qobject_cast<QLabel*>(page)) return label->text();
        return {};
    }

    // Brings the whole row in line with what the runner knows of its file. The name hides
    // QWidget::show() for calls made through a FileRow, so the three arguments are needed there.
    // No state means that the runner has no entry for this file.
    void show(const std::string& sizeText, const std::optional<State>& state, const KestCore::ToolImage& preview) {
        size_->setText(qs(sizeText));
        size_->setVisible(!sizeText.empty());
        preview_->set(preview);
        const bool failed = state && state->kind == State::Kind::failed;
        failure_->setText(failed ? qs(state->message) : QString());
        failure_->setVisible(failed);
        // Dropped first, so that a row which was done and now runs again does not keep the path of
        // the earlier output.
        written_.reset();
        if (!state) return status_->setCurrentWidget(empty_);
        switch (state->kind) {
        case State::Kind::running:
            // Clamped before scaling, so a fraction outside 0 to 1 cannot leave the bar's range;
            // 0.4256 becomes 426.
            bar_->setValue(static_cast<int>(std::lround(std::clamp(state->fraction, 0.0, 1.0) * 1000)));
            status_->setCurrentWidget(bar_);
            break;
        case State::Kind::done:
            written_ = state->output;
            status_->setCurrentWidget(done_);
            break;
        case State::Kind::failed:
            failed_->setText(glyphText("exclamationmark.triangle.fill") + textOf("tool.upscale.status.failed"));
            failed_->setToolTip(qs(state->message));
            status_->setCurrentWidget(failed_);
            break;
        case State::Kind::waiting: status_->setCurrentWidget(waiting_); break;
        case State::Kind::cancelled: status_->setCurrentWidget(cancelled_); break;
        }
        // Left alone, a stacked widget asks for the room of its largest page. Fixing it to the
        // current page's hint leaves the remaining width to the name and the messages.
        status_->setFixedSize(status_->currentWidget()->sizeHint());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRounded(painter, QRectF(rect()), radius, toolCard());
    }

private:
    class Preview : public QWidget {
    public:
        explicit Preview(QWidget* parent) : QWidget(parent) { setFixedSize(previewSide, previewSide); }
        void set(const KestCore::ToolImage& image) {
            // refresh() passes the picture again each time it runs; an equal one needs neither a
            // conversion nor a repaint.
            if (image == image_) return;
            image_ = image;
            shown_ = ToolImages::toQImage(image);
            update();
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(rect()), 7, 7);
            painter.setClipPath(clip);
            // Without a picture, not yet loaded or not to be had, a faint square with the same
            // rounded corners holds its place.
            if (shown_.isNull()) return painter.fillRect(rect(), toolPrimary(*this, 0.06));
            // Filling the square: the longer side is cut.
            const QSizeF size = shown_.size();
            // The larger of the two ratios fills the square. For a side of 40, a picture of 400 by
            // 200 gives max(0.1, 0.2) = 0.2 and is drawn at 80 by 40 from x = (40 - 80) / 2 = -20,
            // so 20 pixels are cut at either side by the clip.
            const double s = std::max(width() / size.width(), height() / size.height());
            const QSizeF drawn = size * s;
            painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
                              shown_);
        }

    private:
        // Kept beside the converted picture so that set() can tell whether a new one came.
        KestCore::ToolImage image_;
        QImage shown_;
    };

    // The warning sign before the label, in the icon font's glyph.
    QString glyphText(const char* symbol) const {
        if (const auto glyph = IconTable::codepoint(symbol)) {
            // Changes the label's format on the way, before the caller's setText() receives the
            // markup. When the icon table has no such glyph, the format stays and the label goes
            // without a sign.
            failed_->setTextFormat(Qt::RichText);
            return QStringLiteral("<span style=\"font-family:'%1'\">%2</span> ")
                .arg(SymbolIcons::fontFamily(), QString::fromUcs4(&*glyph, 1));
        }
        return {};
    }

    fs::path file_;
    // The output of a finished run, which the done button reveals; empty in the other states.
    std::optional<fs::path> written_;
    Preview* preview_;
    ToolMiddleText* name_;
    QLabel* size_;
    QLabel* failure_;
    QStackedWidget* status_;
    QWidget* empty_;
    QProgressBar* bar_;
    QPushButton* done_;
    // Made in the constructor's body, once the button exists. As a member it is destroyed before
    // the base class deletes the child widgets, so the button outlives its style.
    std::unique_ptr<PressableButtonStyle> donePress_;
    QLabel* failed_;
    QLabel* waiting_;
    QLabel* cancelled_;
};

// --- the view -------------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& UpscaleToolView::formats() {
    // The first string is the value the runner gets, the second either a text key or a label shown
    // as it stands. The order is the order in the combo box, and its handler and refresh() both go
    // by position, so the box must be filled from this list alone.
    static const std::vector<std::pair<std::string, std::string>> list{
        {"same", "tool.upscale.format.same"}, {"png", "PNG"}, {"jpg", "JPEG"}, {"heic", "HEIC"}, {"tiff", "TIFF"}};
    return list;
}

KestCore::ToolFileType UpscaleToolView::outputType(const std::string& format, const fs::path& source) {
    return KestCore::UpscaleNative::outputType(format, source);
}

UpscaleToolView::UpscaleToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent)
    : ToolView(std::move(context), parent), runner_(UpscaleRunner::make()) {
    followToolScheme(*this);
    ToolScaffold::Parts parts;

    auto* main = new QWidget(this);
    auto* row = hbox(main, 0);
    row->addWidget(makeSettings(), 0);
    auto* divider = new ToolDivider(Qt::Vertical, "upscaleDivider", main);
    row->addWidget(divider);
    row->addWidget(makeFileList(), 1);
    parts.main = main;
    parts.footer = makeFooter();
    place(0, std::move(parts));
    say([this] {
        const std::vector<UpscaleModel> now = models();
        for (QPushButton* button : modelRows_) {
            auto* row = static_cast<ModelRow*>(button);
            for (const UpscaleModel& model : now)
                if (model.id == row->model().id) row->setModel(model);
        }
        for (FileRow* file : rows_) file->sayTexts();
    });
    follow(runner_);
}

UpscaleToolView::~UpscaleToolView() = default;

void UpscaleToolView::registerKind() {
    ToolLauncher::registerView(KestCore::ToolWindowKind::upscale,
                               [](const std::shared_ptr<KestCore::ToolContext>& context) -> QWidget* {
                                   // The view is made without a parent, so whoever calls this
                                   // function has to take it over.
                                   return new UpscaleToolView(context);
                               });
}

// The built-in model comes first, followed by those of the environment. An entry of the
// environment with the built-in model's id is skipped, so that model is not listed twice.
std::vector<UpscaleModel> UpscaleToolView::models() const {
    std::vector<UpscaleModel> out{KestCore::UpscaleNative::model()};
    for (const UpscaleModel& model : context()->environment.upscaleModels)
        if (model.id != KestCore::UpscaleNative::modelID) out.push_back(model);
    return out;
}

// Returns a copy, since the list from models() is gone when the loop ends. It is empty when the
// runner's model is not in the list; then start() does nothing and the start button is disabled.
std::optional<UpscaleModel> UpscaleToolView::selected() const {
    for (const UpscaleModel& model : models())
        if (model.id == runner_->model()) return model;
    return std::nullopt;
}

// At scale 2 a picture of 800 by 600 gives "800×600 → 1600×1200 px". It is empty until readSizes()
// has delivered, and stays so for a file whose size could not be read; the row then hides the
// line. The scale is held in 64 bits, so the products are not worked out in a plain int.
std::string UpscaleToolView::sizeText(const fs::path& file) const {
    const auto at = sizes_.find(file);
    if (at == sizes_.end()) return {};
    const std::int64_t s = runner_->scale();
    const auto& size = at->second;
    return std::to_string(size.width) + "×" + std::to_string(size.height) + " → " + std::to_string(size.width * s) +
           "×" + std::to_string(size.height * s) + " px";
}

// The text for one file takes the scale alone, the other the count and then the scale; an empty
// list uses the second with a count of 0.
std::string UpscaleToolView::startTitle() const {
    const int n = static_cast<int>(context()->files.size());
    if (n == 1) return t("tool.upscale.start.one", runner_->scale());
    return t("tool.upscale.start.many", n, runner_->scale());
}

void UpscaleToolView::start() {
    // Checked here as well as by the button's state, because start() can also be called directly.
    if (runner_->running()) return;
    const auto model = selected();
    if (!model || !model->installed) return;
    // The runner keeps this callback during the run. Holding the context weakly means that a run
    // does not keep it alive; if it is gone, the written paths are not recorded.
    std::weak_ptr<KestCore::ToolContext> weak = context();
    runner_->start(context()->files, context()->environment, [weak](const std::vector<fs::path>& written) {
        if (auto context = weak.lock()) context->saved.insert(context->saved.end(), written.begin(), written.end());
    });
}

// Changes the model first and then makes the scale fit it. At scale 4, a model that offers 2 and 3
// moves the scale to 2, the first in its list; a scale it offers is kept. A model that lists no
// scales gets 2, which is among those rebuildScales() then shows.
void UpscaleToolView::chooseModel(const UpscaleModel& model) {
    if (!model.installed || runner_->running()) return;
    runner_->setModel(model.id);
    if (std::find(model.scales.begin(), model.scales.end(), runner_->scale()) == model.scales.end())
        runner_->setScale(model.scales.empty() ? 2 : model.scales.front());
}

QPushButton* UpscaleToolView::startButton() const { return start_; }

// Rows stand in the order of the context's files. An index past the last row gives an empty text
// here and a null pointer from rowDoneButton().
QString UpscaleToolView::rowStatus(std::size_t index) const {
    return index < rows_.size() ? rows_[index]->statusText() : QString();
}

QPushButton* UpscaleToolView::rowDoneButton(std::size_t index) const {
    return index < rows_.size() ? rows_[index]->doneButton() : nullptr;
}

QWidget* UpscaleToolView::makeSettings() {
    auto* settings = new QWidget(this);
    settings->setFixedWidth(settingsWidth);
    auto* column = vbox(settings, 18, {settingsMargin, settingsMargin, settingsMargin, settingsMargin});

    auto* modelBox = new QWidget(settings);
    modelColumn_ = vbox(modelBox, 6);
    for (const UpscaleModel& model : models()) {
        auto* rowButton = new ModelRow(model, modelBox);
        QObject::connect(rowButton, &QPushButton::clicked, this, [this, model] {
            chooseModel(model);
            refresh();
        });
        modelColumn_->addWidget(rowButton);
        modelRows_.push_back(rowButton);
    }
    auto* modelSection = new InspectorSection({}, std::nullopt, modelBox, settings);
    column->addWidget(modelSection);

    scaleHolder_ = new QWidget(settings);
    auto* scaleLine = new QVBoxLayout(scaleHolder_);
    scaleLine->setContentsMargins(0, 0, 0, 0);
    auto* scaleSection = new InspectorSection({}, std::nullopt, scaleHolder_, settings);
    column->addWidget(scaleSection);

    format_ = new QComboBox(settings);
    format_->setFocusPolicy(Qt::NoFocus);
    for (const auto& [value, key] : formats()) format_->addItem({}, qs(value));
    QObject::connect(format_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(formats().size())) runner_->setFormat(formats()[index].first);
    });
    auto* formatSection = new InspectorSection({}, std::nullopt, format_, settings);
    column->addWidget(formatSection);
    column->addStretch(1);
    say([=, this] {
        modelSection->setTitle(t("tool.upscale.section.model"));
        scaleSection->setTitle(t("tool.upscale.section.scale"));
        if (scales_) scales_->setAccessibleName(textOf("tool.upscale.section.scale"));
        format_->setAccessibleName(textOf("tool.upscale.formatLabel"));
        for (std::size_t i = 0; i < formats().size(); ++i) {
            const std::string& key = formats()[i].second;
            format_->setItemText(int(i), key.rfind("tool.", 0) == 0 ? textOf(key.c_str()) : qs(key));
        }
        formatSection->setTitle(t("tool.upscale.section.format"));
    });
    return settings;
}

// Called by refresh(), so it returns early while the offered scales stay the same and the control
// the user works with is kept. Without a selected model, or with one that lists no scales, it
// offers 2, 3 and 4.
void UpscaleToolView::rebuildScales() {
    const auto model = selected();
    std::vector<int> wanted = model && !model->scales.empty() ? model->scales : std::vector<int>{2, 3, 4};
    if (scales_ && wanted == shownScales_) return;
    // The old control is deleted when control is back in the event loop, not in the middle of a
    // call; scales_ points to its successor before this method ends.
    if (scales_) scales_->deleteLater();
    shownScales_ = wanted;
    QStringList options;
    for (int s : wanted) options << QStringLiteral("%1×").arg(s);
    scales_ = new ToolSegments(options, textOf("tool.upscale.section.scale"), scaleHolder_);
    // The callback gets a position and reads the scale from shownScales_ at that moment. The list
    // and the control are replaced together, so position and scale belong to each other.
    scales_->onChosen([this](int index) {
        if (index >= 0 && index < static_cast<int>(shownScales_.size())) runner_->setScale(shownScales_[index]);
    });
    scaleHolder_->layout()->addWidget(scales_);
}

QWidget* UpscaleToolView::makeFileList() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    say([scroll] { scroll->setAccessibleName(textOf("tool.upscale.files")); });
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(true);
    QPalette stage = list->palette();
    stage.setColor(QPalette::Window, toolStage());
    list->setPalette(stage);
    repaintOnSchemeChange(*list);
    auto* column = vbox(list, 8, {18, 18, 18, 18});
    for (const fs::path& file : context()->files) {
        auto* fileRow = new FileRow(file, list);
        rows_.push_back(fileRow);
        column->addWidget(fileRow);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

std::vector<QWidget*> UpscaleToolView::makeFooter() {
    close_ = footerButton("common.close", [this] {
        if (runner_->running() && runner_->token()) runner_->token()->cancel();
        context()->finish();
    });
    overall_ = new QProgressBar(this);
    overall_->setRange(0, 1000);
    overall_->setTextVisible(false);
    overall_->setFixedWidth(overallWidth);
    percent_ = new QLabel(this);
    percent_->setFont(sizedFont(*this, 12));
    QPalette muted = percent_->palette();
    muted.setColor(QPalette::WindowText, secondaryInk(*this));
    percent_->setPalette(muted);
    cancel_ = footerButton("common.cancel", [this] {
        if (runner_->token()) runner_->token()->cancel();
    });
    start_ = new ToolPrimaryButton({}, {"tool.upscale.start.many"}, this);
    // Its own shortcuts: a button's shortcut goes each time its title is set.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            if (start_->isVisible() && start_->isEnabled()) start();
        });
    }
    say([this] {
        // After its title, which takes a button's shortcut away.
        close_->setShortcut(QKeySequence(Qt::Key_Escape));
        overall_->setAccessibleName(textOf("tool.upscale.overall"));
        start_->setToolTip(textOf("tool.upscale.start.help"));
    });
    QObject::connect(start_, &QPushButton::clicked, this, [this] { start(); });
    return {close_, overall_, percent_, nullptr, cancel_, start_};
}

void UpscaleToolView::appear() {
    context()->editor = runner_;
    std::weak_ptr<UpscaleRunner> weak = runner_;
    // The hook holds the runner weakly, so it does not keep it alive, and it does nothing when the
    // runner is gone or has no token.
    context()->onWindowClose = [weak] {
        if (auto runner = weak.lock(); runner && runner->token()) runner->token()->cancel();
    };
    if (context()->initial && context()->initial->upscale) {
        const KestCore::UpscaleOptions& options = *context()->initial->upscale;
        // The scale is taken over as given, even when no segment offers it. The model is set only
        // if it is listed and installed, otherwise the runner keeps its own. Unlike chooseModel(),
        // this does not fit the scale to the model.
        runner_->setScale(options.scale);
        if (options.model)
            for (const UpscaleModel& model : models())
                if (model.id == *options.model && model.installed) runner_->setModel(model.id);
    }
    runner_->loadPreviews(context()->files);
    readSizes();
}

void UpscaleToolView::readSizes() {
    // Headers are read away from the interface: a slow disk must not stall it.
    QPointer<UpscaleToolView> self(this);
    auto queue = KestCore::MainQueue::main();
    // Without a main queue the result could not be brought back, so nothing is read and the rows
    // go without their size line.
    if (!queue) return;
    // A copy, so that the thread does not touch the context's list while the interface may be
    // using it.
    const std::vector<fs::path> files = context()->files;
    // A thread that cannot be started is no reason to fail: the sizes are only shown, and the
    // upscaling does not depend on them.
    try {
        KestCore::startThread([self, queue, files] {
            // Filled on the thread and handed over whole, so sizes_ itself is touched on the main
            // thread alone. A file whose size cannot be read gets no entry.
            std::map<fs::path, KestCore::PixelSize> sizes;
            for (const fs::path& file : files)
                if (const auto size = KestCore::ToolImageIO::pixelSize(file)) sizes[file] = *size;
            queue->post([self, sizes] {
                if (!self) return;
                self->sizes_ = sizes;
                self->refresh();
            });
        });
    } catch (const std::exception&) {
    }
}

// Sets the widgets from the runner and the context without changing either, so it can run as often
// as needed: after a click, when the sizes arrive or when the runner's state moves on.
void UpscaleToolView::refresh() {
    const std::size_t n = context()->files.size();
    // front() is reached with exactly one file, so an empty list takes the other branch and shows
    // a count of 0.
    fileLabel()->set(n == 1 ? context()->files.front().filename().string() : t("tool.upscale.photos", static_cast<int>(n)),
                     {}, {});
    const bool running = runner_->running();
    for (QPushButton* button : modelRows_) {
        auto* row = static_cast<ModelRow*>(button);
        row->setChecked(row->model().id == runner_->model());
        // The choice is locked during a run, and a model that is not installed cannot be clicked
        // at all.
        row->setEnabled(row->model().installed && !running);
    }
    // Has to come before the lookup below: it creates scales_ on the first call and brings
    // shownScales_ in line with the selected model.
    rebuildScales();
    // A scale no segment offers (a preset's 8) lights none.
    const auto at = std::find(shownScales_.begin(), shownScales_.end(), runner_->scale());
    if (at != shownScales_.end()) {
        scales_->setCurrent(static_cast<int>(at - shownScales_.begin()));
    } else if (QAbstractButton* lit = scales_->segment(scales_->current())) {
        // An exclusive group does not let its checked button be unchecked, so the exclusiveness is
        // lifted for this one step and then restored. Without it the segment chosen before would
        // stay lit beside a scale it does not stand for.
        QButtonGroup* group = lit->group();
        if (group) group->setExclusive(false);
        lit->setChecked(false);
        if (group) group->setExclusive(true);
    }
    scales_->setEnabled(!running);
    // A format that is not in the list leaves the box at its present entry.
    for (std::size_t i = 0; i < formats().size(); ++i)
        if (formats()[i].first == runner_->format()) format_->setCurrentIndex(static_cast<int>(i));
    format_->setEnabled(!running);

    // Both maps are searched by path. A file with no entry is passed on as no state or no picture,
    // which the row shows as a blank status and a plain square.
    const auto& states = runner_->states();
    const auto& previews = runner_->previews();
    for (FileRow* row : rows_) {
        const auto state = states.find(row->file());
        const auto preview = previews.find(row->file());
        row->show(sizeText(row->file()), state == states.end() ? std::nullopt : std::optional<State>(state->second),
                  preview == previews.end() ? nullptr : preview->second);
    }

    const double overall = runner_->overall();
    // Progress above zero keeps the bar and the percentage in view after a run has ended, not just
    // while it lasts.
    const bool showOverall = running || overall > 0;
    overall_->setVisible(showOverall);
    percent_->setVisible(showOverall);
    overall_->setValue(static_cast<int>(std::lround(std::clamp(overall, 0.0, 1.0) * 1000)));
    // Rounded down, so 0.999 shows 99% and not a full hundred too early. The small addition makes
    // up for binary fractions: 0.29 * 100 comes out just under 29 and would otherwise show 28%.
    percent_->setText(QStringLiteral("%1%").arg(static_cast<int>(std::floor(overall * 100 + 1e-9))));
    // Cancel and start take turns, so one of them shows at a time; a hidden start button also
    // turns off the Return shortcut.
    cancel_->setVisible(running);
    start_->setVisible(!running);
    start_->setText(qs(startTitle()));
    const auto model = selected();
    // Every file done as chosen: the rows say 완료 and the bar is full, and the same run again
    // would only write the same pictures once more. Another choice offers it again.
    start_->setEnabled(model && model->installed && !runner_->doneAsChosen(context()->files));
}

} // namespace Kestrand
