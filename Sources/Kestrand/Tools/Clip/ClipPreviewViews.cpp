/*
 * Draws the clip editor's picture area and transport bar from the editor's state. Both subscribe
 * to the editor, update in refresh() when it reports a change, and unsubscribe when destroyed. The
 * picture area paints black with a poster or a sound display, and a child view with the player's
 * frames lies over it; that child repaints on the player's signal, not on the editor's. The bar
 * takes a snapshot of the editor's state in refresh(), and its painting reads the snapshot for
 * what it shows.
 */
#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"

#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipTime.hpp"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

namespace Kestrand {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Gives the largest rectangle of the picture's proportions centred in the area: 1920 × 1080 in an
// 800 × 800 area at the origin gives 800 × 450 with its top at 175. An empty picture has no
// proportions to keep and gives an empty rectangle.
QRectF fitted(QSizeF picture, const QRectF& area) {
    if (picture.isEmpty()) return {};
    const QSizeF size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

// Declared ahead for paintEvent(); the unnamed namespace at the end, which is the same one within
// a source file, defines it.
QImage toImage(const KestCore::VisualKit::PixelBuffer& buffer);

} // namespace

ClipVideoView::ClipVideoView(std::shared_ptr<MpvPreview> player, QWidget* parent)
    : QWidget(parent), player_(std::move(player)) {
    // This view covers the whole preview, so mouse events are let through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One repaint per picture mpv gives.
    connect(player_.get(), &MpvPreview::frameChanged, this, qOverload<>(&QWidget::update));
}

void ClipVideoView::resizeEvent(QResizeEvent*) {
    // The player is asked for device pixels, not Qt's logical ones: a 640 × 360 widget on a screen
    // with ratio 1.5 asks for 960 × 540.
    player_->setFrameSize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void ClipVideoView::paintEvent(QPaintEvent*) {
    const QImage& frame = player_->frame();
    // Painting nothing leaves the poster visible, which the parent has drawn underneath.
    if (frame.isNull()) return;
    QPainter painter(this);
    // mpv already fitted the picture over black at this size.
    painter.drawImage(rect(), frame);
    // black() is the opacity of the fade: 0.5 gives an alpha of 127. It must not pass 1, since
    // QColor takes an alpha of 255 at most.
    if (const double black = player_->black(); black > 0) painter.fillRect(rect(), QColor(0, 0, 0, int(black * 255)));
}

ClipPreviewView::ClipPreviewView(std::shared_ptr<KestCore::ClipEditor> editor, std::shared_ptr<MpvPreview> player,
                                 QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), spinner_(new ToolSpinner(32, this)) {
    setAccessibleName(q(KestCore::L10n::t("tool.clip.preview")));
    // Qt no longer clears the background before a paint, so paintEvent() has to fill the whole
    // widget itself, as its first step does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The spinner's secondary ink is dark in a light scheme, unseen on the black.
    QPalette light = spinner_->palette();
    light.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 150));
    spinner_->setPalette(light);
    // Made after the spinner, the video lies above it; refresh() hides the video while loading,
    // which keeps the spinner in view.
    if (player) video_ = new ClipVideoView(std::move(player), this);
    subscription_ = editor_->subscribe([self = QPointer<ClipPreviewView>(this)] {
        if (self) self->refresh();
    });
    // Sets the first state by hand instead of waiting for the editor's next change.
    refresh();
}

// The editor is shared and may live on, so the subscription has to be given back here.
ClipPreviewView::~ClipPreviewView() { editor_->unsubscribe(subscription_); }

void ClipPreviewView::resizeEvent(QResizeEvent*) {
    spinner_->move(width() / 2 - spinner_->width() / 2, height() / 2 - spinner_->height() / 2);
    // Also starts the video's own resizeEvent(), through which the player learns the new size.
    if (video_) video_->setGeometry(rect());
}

void ClipPreviewView::refresh() {
    const bool loading = editor_->loading();
    spinner_->setVisible(loading);
    // A file that failed to open shows none of the last file's picture.
    if (video_) video_->setVisible(!loading && editor_->showsEdit() && editor_->hasVideo());
    update();
}

void ClipPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (editor_->loading() || !editor_->showsEdit()) return;
    if (editor_->hasVideo()) {
        const auto& thumbs = editor_->thumbs();
        // The poster is an index into `thumbs` and may be missing; a thumbnail it names may also
        // have no image yet. In both cases the area stays black.
        if (const auto poster = KestCore::clipPoster(thumbs, editor_->edit(), editor_->playhead());
            poster && thumbs[*poster].image) {
            const QImage image = toImage(*thumbs[*poster].image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(fitted(image.size(), rect()), image);
        }
        // Leaves even without a poster, so a clip with video doesn't fall through to the sound
        // display.
        return;
    }
    // Sound only: the symbol over the time, as one centred column 10 apart.
    const QImage symbol = SymbolIcons::cachedImage(IconTable::glyph("waveform"), toolAccent(), 54, devicePixelRatioF());
    QFont font = this->font();
    font.setPixelSize(28);
    font.setWeight(QFont::DemiBold);
    const QString time = q(KestCore::ClipTime::format(editor_->playhead()));
    const QFontMetricsF metrics(font);
    // Symbol, gap and one line of text. In a widget 300 high with text 36 high the column is 100
    // and starts at 100; the text line then begins 64 lower, past the symbol and the gap.
    const double total = 54 + 10 + metrics.height();
    const double top = height() / 2.0 - total / 2;
    painter.drawImage(QRectF(width() / 2.0 - 27, top, 54, 54), symbol);
    const double textWidth = fixedDigitsWidth(time, font);
    drawFixedDigits(painter, QPointF(width() / 2.0 - textWidth / 2, top + 64 + metrics.ascent()), time, font,
                    Qt::white);
}

ClipTransport::ClipTransport(std::shared_ptr<KestCore::ClipEditor> editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)) {
    setFixedHeight(34);
    // The closure reads state_, which is null until refresh() runs at the end of this constructor.
    // Painting comes later, from the event loop, so it finds a state.
    play_ = new PressableButton(
        0.96,
        [this](QPainter& painter, const QRectF& area) {
            const auto glyph = IconTable::codepoint(state_->symbol);
            // An unknown symbol name leaves the button blank.
            if (!glyph) return;
            const QImage image =
                SymbolIcons::cachedImage(*glyph, palette().color(QPalette::ButtonText), 16, devicePixelRatioF());
            painter.drawImage(QRectF(area.center().x() - 8, area.center().y() - 8, 16, 16), image);
        },
        this);
    play_->setFixedSize(18, 34);
    play_->move(14, 0);
    connect(play_, &QAbstractButton::clicked, this, [this] { editor_->togglePlay(); });
    subscription_ = editor_->subscribe([self = QPointer<ClipTransport>(this)] {
        if (self) self->refresh();
    });
    refresh();
}

ClipTransport::~ClipTransport() { editor_->unsubscribe(subscription_); }

// The reference lasts until the next refresh(), which replaces the object; callers should not keep
// it.
const KestCore::ClipTransportState& ClipTransport::state() const { return *state_; }

void ClipTransport::refresh() {
    state_ = std::make_unique<KestCore::ClipTransportState>(
        KestCore::ClipTransportState::of(editor_->playing(), editor_->playhead(), editor_->edit(), editor_->zoom()));
    // The edit kept past a file that failed to open is not that file's.
    if (!editor_->showsEdit()) {
        // Just the texts that describe the edit are cleared; the button, the magnet and the zoom
        // stay as computed.
        state_->readout.clear();
        state_->pieces.clear();
    }
    play_->setToolTip(q(state_->tooltip));
    play_->setAccessibleName(q(state_->accessibleName));
    play_->update();
    update();
}

void ClipTransport::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toolPanel(*this));
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = toolSecondaryInk(*this);
    const double middle = height() / 2.0;
    QFont twelve = font();
    twelve.setPixelSize(12);
    twelve.setStyleHint(QFont::Monospace);
    twelve.setFamily(QStringLiteral("monospace"));
    // Centres the text from ascent to descent on the middle line: with an ascent of 11 and a
    // descent of 3 the baseline lies 4 below it.
    const double baseline12 = middle + QFontMetricsF(twelve).ascent() / 2 - QFontMetricsF(twelve).descent() / 2;
    painter.setFont(twelve);
    painter.setPen(secondary);
    // Starts 10 past the play button, which begins at 14 and is 18 wide.
    painter.drawText(QPointF(14 + 18 + 10, baseline12), q(state_->readout));

    // From the right edge: zoom, magnet, pieces, 10 apart.
    QFont eleven = font();
    eleven.setPixelSize(11);
    const QFontMetricsF m11(eleven);
    const double baseline11 = middle + m11.ascent() / 2 - m11.descent() / 2;
    // `right` is the left edge of what was drawn last. An item first subtracts its own width and
    // then draws there: in a bar 400 wide, a zoom text 30 wide starts at 356, and the gap moves
    // the edge to 346.
    double right = width() - 14;
    const QString zoom = q(state_->zoom);
    const double zoomWidth = fixedDigitsWidth(zoom, eleven);
    right -= zoomWidth;
    drawFixedDigits(painter, QPointF(right, baseline11), zoom, eleven, secondary);
    right -= 10;
    const QColor magnetInk = state_->magnet ? toolAccent() : secondary;
    const QString magnet = q(state_->magnetText);
    right -= m11.horizontalAdvance(magnet);
    painter.setFont(eleven);
    painter.setPen(magnetInk);
    painter.drawText(QPointF(right, baseline11), magnet);
    // Room for the 12 wide symbol and a gap of 4 between it and the magnet text.
    right -= 4 + 12;
    painter.drawImage(QRectF(right, middle - 6, 12, 12),
                      SymbolIcons::cachedImage(IconTable::glyph("arrow.left.and.line.vertical.and.arrow.right"),
                                               magnetInk, 12, devicePixelRatioF()));
    right -= 10;
    const QString pieces = q(state_->pieces);
    right -= m11.horizontalAdvance(pieces);
    // Sets the pen back, as the magnet text may have left the accent colour in it.
    painter.setPen(secondary);
    painter.drawText(QPointF(right, baseline11), pieces);
}

namespace {

// Read where it lies; the editor holds the thumbnails while a paint runs.
QImage toImage(const KestCore::VisualKit::PixelBuffer& buffer) {
    // Copies no pixels, so the image must not outlive the buffer. Rows follow each other without
    // padding: a width of 160 means 640 bytes a row.
    return QImage(buffer.data.data(), buffer.width, buffer.height, buffer.width * 4,
                  QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

} // namespace Kestrand
