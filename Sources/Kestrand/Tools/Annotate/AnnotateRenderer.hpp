#pragma once
// Draws annotations and burns them into a copy of their picture. Uses only QtGui, so it
// may run on any thread with a painter of its own.
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateDocument.hpp"

#include <QFont>
#include <QRectF>

#include <filesystem>

class QPainter;

namespace Kestrand {

// Sizes of texts in the one annotation font, on screen and in the copy alike.
class AnnotateTextMeasurer final : public KestCore::MenuKit::MenuTextMeasuring {
public:
    double width(std::string_view text, double size) const override;
    double lineHeight(double size) const override;
};

namespace AnnotateRenderer {

// The annotation font (bold) at a size of 100 pixels; paths made with it are scaled.
const QFont& font();

// Where an item may paint in picture space, its shadow and halo included; empty for an
// item that draws nothing.
QRectF reach(const KestCore::AnnotateItem& item, double unit);

// In the picture's pixel space, y down; the painter's state is as it was afterwards.
void draw(const KestCore::AnnotateDocument::Items& items, QPainter& painter, double unit);

// The annotated copy beside `source`, never replacing a file: the picture at full size,
// upright, with the items drawn at its unit, in the source's type where it can be
// written (else PNG), lossy types at 0.93, with the source's metadata. Returns where it
// went; fails with KestCore::ToolError and writes nothing then.
std::filesystem::path export_(const std::filesystem::path& source, const KestCore::AnnotateDocument::Items& items);

} // namespace AnnotateRenderer

} // namespace Kestrand
