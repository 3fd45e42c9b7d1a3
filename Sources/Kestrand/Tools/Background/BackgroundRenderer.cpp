/*
 * Draws a picture onto a backdrop canvas with optional shadow and rounded corners, and writes the
 * result beside the source. The saving path loads the picture and any backdrop file, passes both
 * to the same drawing function that the editor's preview service uses, then encodes what comes
 * back. Drawing reports failure as a null image, while saving turns that null into an error with a
 * message. No mutable state is shared between calls.
 */
#include "Kestrand/Tools/Background/BackgroundRenderer.hpp"

#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/MemoryBudget.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand::BackgroundRenderer {

namespace fs = std::filesystem;
using KestCore::BackgroundStyle;
using KestCore::ToolImage;

namespace {

// Clamps each channel, so a stored 1.2 draws as 1.0 instead of making an invalid colour. The
// result is opaque.
QColor colour(const KestCore::BackgroundFill::RGBA& c) {
    return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                            float(std::clamp(c.b, 0.0, 1.0)));
}

// The shadow's softness from a mask drawn at most this many pixels across:
// a blur of a few percent of the picture needs no more detail.
constexpr double maskPixels = 512;

// Strength runs from 0 to 1 and sizes scale with the longer side. For a side of 1000 at strength
// 0.5, blur is 25, sigma 12.5, the tint's alpha 0.34 and the downward shift 6 pixels.
void drawShadow(QPainter& painter, const QPainterPath& outline, const QRectF& rect, double strength) {
    const double m = std::max(rect.width(), rect.height());
    const double blur = 0.05 * m * strength;
    const double sigma = std::max(blur / 2, 0.5);
    // Three sigmas hold nearly all of a Gaussian's spread, so the blur fades out before the mask's
    // edge. With sigma 12.5 the margin is 39.5, an area 1079 across and a mask scale of about
    // 0.47.
    const double margin = 3 * sigma + 2;
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin);
    const double k = std::min(1.0, maskPixels / std::max(area.width(), area.height()));
    QColor tint(Qt::black);
    tint.setAlphaF(float(std::clamp(0.18 + 0.32 * strength, 0.0, 1.0)));
    const QImage shadow = PaneDrawing::castShadow(outline, area, k, sigma, tint);
    // Without a mask the picture is still framed, just with no shadow.
    if (shadow.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area.translated(0, 0.012 * m * strength), shadow);
    painter.restore();
}

} // namespace

ToolImage render(const ToolImage& picture, const BackgroundStyle& style, const ToolImage& backdrop) {
    const QImage source = ToolImages::toQImage(picture);
    if (source.isNull()) return nullptr;
    const double w = source.width(), h = source.height();
    const auto placed = KestCore::backgroundLayout({w, h}, style);
    // Fractions of a pixel are cut off here, so a layout width of 1200.9 gives 1200. The 64-bit
    // type keeps the products below from overflowing an int before the limit is checked.
    const std::int64_t width = std::max<std::int64_t>(1, std::int64_t(placed.canvas.width));
    const std::int64_t height = std::max<std::int64_t>(1, std::int64_t(placed.canvas.height));
    // A wide margin and shape make the canvas several times the picture.
    if (!KestCore::ImageLayer::withinPixelLimit(width, height)) return nullptr;
    try {
        static const KestCore::CancelToken never;
        // Four bytes per pixel are reserved before the buffer is allocated. The token is one that
        // nothing here cancels.
        const auto reserved = KestCore::MemoryBudget::process().acquire(width * height * 4, never);
        auto canvas = std::make_shared<KestCore::VisualKit::PixelBuffer>();
        canvas->width = int(width);
        canvas->height = int(height);
        // Zeroed to transparent, with rows of exactly width * 4 bytes as the image below expects.
        // That image borrows this memory, so the vector must not be resized while painting goes
        // on.
        canvas->data.assign(std::size_t(width) * std::size_t(height) * 4, 0);
        // Painted straight into the result's own pixels.
        QImage bitmap(canvas->data.data(), int(width), int(height), int(width) * 4,
                      QImage::Format_RGBA8888_Premultiplied);
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(0, 0, double(width), double(height));
        if (const auto* g = style.fill.asGradient()) {
            const auto& preset = BackgroundStyle::gradient(g->index);
            QLinearGradient gradient(whole.topLeft(), whole.bottomRight());
            gradient.setColorAt(0, colour(preset.a));
            gradient.setColorAt(1, colour(preset.b));
            painter.fillRect(whole, gradient);
        } else if (const auto* s = style.fill.asSolid()) {
            painter.fillRect(whole, colour(s->colour));
        } else if (const QImage back = ToolImages::toQImage(backdrop); !back.isNull()) {
            // Covering the canvas, the overflow cut off.
            const double scale = std::max(whole.width() / back.width(), whole.height() / back.height());
            // Example: a 4000 × 2000 backdrop on a 1000 × 1000 canvas gets scale 0.5, is drawn
            // 2000 × 1000 and starts at x = -500, losing 500 pixels on either side.
            const QSizeF size(back.width() * scale, back.height() * scale);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF((whole.width() - size.width()) / 2, (whole.height() - size.height()) / 2), size),
                              back);
        } else {
            painter.fillRect(whole, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        }
        // The layout gives only the position; the picture keeps its own pixel size and is not
        // resampled.
        const QRectF rect(placed.rect.origin.x, placed.rect.origin.y, w, h);
        // The radius is a fraction of the shorter side: 0.25 on a 4000 × 3000 picture gives 750
        // pixels.
        const double r = std::min(w, h) * style.radius;
        QPainterPath outline;
        outline.addRoundedRect(rect, r, r);
        if (style.shadow > 0) {
            drawShadow(painter, outline, rect, style.shadow);
            // The plate hides the shadow behind transparent parts of the picture. With no shadow
            // there is no plate, and the backdrop shows through them.
            painter.fillPath(outline, Qt::white);
        }
        // Through a brush, so the rounded edge is antialiased like any path.
        QBrush brush(source);
        // A texture brush starts at the canvas origin and repeats, so without this shift the
        // picture would appear wrapped around inside its outline.
        brush.setTransform(QTransform::fromTranslate(rect.x(), rect.y()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.drawPath(outline);
        painter.end();
        return canvas;
    } catch (const std::exception&) {
        return nullptr;
    }
}

fs::path export_(const fs::path& source, const BackgroundStyle& style) {
    using KestCore::L10n::t;
    // Checked first, so an unwritable folder fails before any decoding is done.
    KestCore::ToolImageIO::requireWritable(source.parent_path());
    ToolImage picture = KestCore::ToolImageIO::load(source);
    if (!picture || picture->width < 1 || picture->height < 1) throw KestCore::ToolError(t("tool.error.unreadable"));
    ToolImage backdrop;
    if (const auto* chosen = style.fill.asPicture()) {
        backdrop = KestCore::ToolImageIO::load(chosen->file, backdropPixels);
        if (!backdrop) throw KestCore::ToolError(t("tool.background.error.backdropSave", chosen->file.filename().string()));
    }
    ToolImage framed = render(picture, style, backdrop);
    // Both inputs are let go before encoding, so that their pixels need not stay in memory beside
    // the framed copy.
    picture.reset();
    backdrop.reset();
    if (!framed) throw KestCore::ToolError(t("tool.error.notMade"));

    const auto type = KestCore::ToolImageIO::sourceType(source);
    // A source whose type isn't recognised counts as not JPEG and is saved as PNG.
    const bool jpeg = type && type->identifier == "public.jpeg";
    const KestCore::ToolFileType output = jpeg ? *type : KestCore::ToolImageIO::png();
    // A JPEG under another name is named as one.
    const std::string ext = jpeg ? KestCore::ToolImageIO::outputExtension(source, output) : std::string("png");
    const fs::path to = KestCore::ToolOutput::next(source, ext);
    // Empty properties: nothing of the source (capture data, places, profile) goes along.
    return KestCore::ToolImageIO::write(framed, to, output, jpeg ? std::optional<double>(lossyQuality) : std::nullopt);
}

} // namespace Kestrand::BackgroundRenderer
