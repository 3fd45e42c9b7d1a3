/*
 * Paints a merge row by hand, from left to right: number, thumbnail, two lines of text and a drag
 * mark. Texts and the file's path come from the model's roles, while the thumbnail is looked up in
 * the shared editor under that path, so a repaint is enough to show one that has arrived. A
 * running x carries each part's left edge to the next, and the drag mark is placed from the right.
 * sizeHint() and paint() must agree on the margins and the thumbnail's size.
 */
#include "Kestrand/Tools/Dialogs/MergeRowDelegate.hpp"

#include "Kestrand/Tools/Dialogs/MergeOrderModel.hpp"
#include "Kestrand/Tools/Dialogs/MergeOrderToolView.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cctype>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::MergeOrderEditor;

MergeRowDelegate::MergeRowDelegate(std::shared_ptr<MergeOrderEditor> editor, QObject* parent)
    : QStyledItemDelegate(parent), editor_(std::move(editor)) {}

// The height is the 40 pixel thumbnail, the 3 pixel margin that paint() takes off above and below,
// and 4 to spare: 50 in all. It is the same for each row, which the list's uniform item sizes
// depend on.
QSize MergeRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, MergeOrderToolView::thumbSide + 2 * 3 + 4};
}

void MergeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    // The style draws just the row's background, including its selected and hover looks; the
    // content is painted below. Without a widget there is no style to ask and this step is left
    // out.
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary =
        selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::PlaceholderText);
    // A row 50 high leaves 44 here, so the thumbnail centred on `mid` has room above and below.
    QRect r = option.rect.adjusted(8, 3, -8, -3);
    int x = r.left();
    const int mid = r.center().y();

    QFont number = option.font;
    number.setPixelSize(12);
    number.setWeight(QFont::DemiBold);
    painter->setFont(number);
    painter->setPen(secondary);
    painter->drawText(QRect(x, r.top(), MergeOrderToolView::numberWidth, r.height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      QString::number(index.data(MergeOrderModel::indexRole).toInt()));
    x += MergeOrderToolView::numberWidth + MergeOrderToolView::rowSpacing;

    const int side = MergeOrderToolView::thumbSide;
    const QRectF box(x, mid - side / 2.0, side, side);
    QPainterPath clip;
    clip.addRoundedRect(box, MergeOrderToolView::thumbRadius, MergeOrderToolView::thumbRadius);
    // This inner save ends the rounded clip right after the thumbnail. If the clip stayed on, the
    // border would be cut and the texts would vanish.
    painter->save();
    painter->setClipPath(clip);
    QColor faint = palette.color(QPalette::Text);
    faint.setAlphaF(0.06);
    painter->fillRect(box, faint);
    // The role carries the path as a string; it is made a path again because the thumbnails are
    // keyed by path.
    const fs::path file = index.data(MergeOrderModel::fileRole).toString().toStdString();
    const auto thumb = editor_->thumbs.find(file);
    const QImage image = thumb != editor_->thumbs.end() ? ToolImages::toQImage(thumb->second) : QImage();
    if (!image.isNull()) {
        // Fill the box, the overflow cut off.
        const double scale = std::max(side / double(image.width()), side / double(image.height()));
        // An 80 by 60 image has ratios 0.5 and 0.67. The larger wins, giving about 53 by 40, and
        // the clip cuts nearly 7 pixels from each side.
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    } else if (!takesThumbnail(file)) {
        // Just for files that get no thumbnail, with 6 pixels of air around the icon. A picture,
        // movie or PDF whose thumbnail isn't there yet keeps the faint box, so no icon flashes up
        // first.
        const QIcon icon = icons_.icon(QFileInfo(QString::fromStdString(file.string())));
        icon.paint(painter, box.adjusted(6, 6, -6, -6).toRect());
    }
    painter->restore();
    QPen hairline(widget ? toolHairline(*widget) : QColor(0, 0, 0, 40), 0.5);
    painter->setPen(hairline);
    // The inset is half the pen's width, which keeps the whole stroke inside the box.
    painter->drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), MergeOrderToolView::thumbRadius,
                             MergeOrderToolView::thumbRadius);
    x += side + MergeOrderToolView::rowSpacing;

    const int handle = 16;
    // Keeps the text clear of the drag mark. In a row 300 wide starting at 0, r runs from 8 to
    // 291, the text starts at 94 and ends at 263, leaving 169 for both lines.
    const int textRight = r.right() - handle - MergeOrderToolView::rowSpacing;
    QFont name = option.font;
    name.setPixelSize(13);
    QFont small = option.font;
    small.setPixelSize(11);
    const QFontMetrics nameMetrics(name), smallMetrics(small);
    // Both lines and the 2 pixels between them are centred as one block, not each on its own.
    const int textHeight = nameMetrics.height() + 2 + smallMetrics.height();
    const int top = mid - textHeight / 2;
    painter->setFont(name);
    painter->setPen(primary);
    // Shortened in the middle, so the start of a long name and its extension both stay readable.
    const QString shown =
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textRight - x);
    painter->drawText(QRect(x, top, textRight - x, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->setFont(small);
    painter->setPen(secondary);
    painter->drawText(
        QRect(x, top + nameMetrics.height() + 2, textRight - x, smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(index.data(MergeOrderModel::detailRole).toString(), Qt::ElideRight, textRight - x));

    if (const auto glyph = IconTable::codepoint("line.3.horizontal")) {
        QColor tertiary = palette.color(QPalette::Text);
        tertiary.setAlphaF(0.3);
        // Rendered at the device's pixel ratio to stay sharp on dense screens. On a selected row
        // it takes the highlighted text colour, as the faint one could be lost there.
        const QImage mark = SymbolIcons::image(*glyph, selected ? primary : tertiary, handle,
                                               painter->device()->devicePixelRatioF());
        painter->drawImage(QRectF(r.right() - handle, mid - handle / 2.0, handle, handle), mark);
    }
    painter->restore();
}

// Tells whether a missing thumbnail is worth waiting for. Lowering the case makes ".PDF" match
// too. The cast to unsigned char is needed because tolower() is undefined for negative values,
// which bytes of non-English names can be.
bool MergeRowDelegate::takesThumbnail(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".pdf" || KestCore::toolIsMovie(file) || KestCore::toolIsImage(file);
}

} // namespace Kestrand
