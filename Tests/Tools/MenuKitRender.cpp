// menukit-render: paints cursor-menu geometry to a PNG through the Qt adapter, so that
// developers and tests can look at what the core builds. Not installed.
//
//   menukit-render wedge [--inner 54] [--outer 150] [--start 0] [--sweep 0.785] [--gap 3] [--corner 10] OUT.png
//   menukit-render ring [--count 8] [--open I] [--children 0] [--half] OUT.png
//   menukit-render regions [--layout Radial] [--count N] [--columns K] [--capacity C] [--rows R] [--page P] OUT.png
//   menukit-render tiles [--layout Dock] [--count N] [--open I] [--children 0] [--columns K] OUT.png
//   menukit-render labels [--layout Radial] [--count N] [--labels "A,B,…"] [--captions "a,b,…"] [--icons]
//                         [--label-scale 1] [--columns K] OUT.png
//   menukit-render spring [--response 0.32 --fraction 0.86 | --stiffness K --damping D] [--from 0] [--to 1]
//                         [--seconds 1.5] [--frame 0.008333] OUT.png
//
// Every sub-command also takes --scale S (pixels per point, default 2). A new sub-command
// is one function and one row of `commands` at the bottom.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include <QGuiApplication>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::MenuDrawing::toQPainterPath;

namespace {

// A refused command line: the message goes to standard error, the exit status is 2.
struct UsageError {
    std::string message;
};

// Splits the words after the sub-command into valued options, flags and the one output file. The
// constructor checks only the names; the text of a value is checked by number or whole when the
// sub-command asks for it, so a malformed value raises its UsageError there.
class Arguments {
public:
    Arguments(std::vector<std::string> words, std::set<std::string> valued, std::set<std::string> flags) {
        // The sets hold one sub-command's option names without dashes. They are taken by value, so
        // `scale` can be added here instead of in each row of `commands`.
        valued.insert("scale");
        bool optionsEnded = false;
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--" && !optionsEnded) {
                optionsEnded = true; // a file name may begin with dashes after this
            } else if (!optionsEnded && w.size() > 2 && w.starts_with("--")) {
                std::string key = w.substr(2);
                if (flags.count(key)) {
                    flags_.insert(key);
                } else if (valued.count(key)) {
                    // The next word is taken as the value whatever it looks like, so `--from -1`
                    // works. A repeated option keeps its last value.
                    if (i + 1 >= words.size()) throw UsageError{"--" + key + " needs a value"};
                    values_[key] = words[++i];
                } else {
                    throw UsageError{"unknown option " + w};
                }
            } else if (output_.empty()) {
                // A word with a single leading dash is a file name too. A second plain word is
                // refused rather than replacing the first.
                output_ = w;
            } else {
                throw UsageError{"one output file only, got also " + w};
            }
        }
        if (output_.empty()) throw UsageError{"no output file given"};
    }

    // Returns the fallback only when the option is absent; a value that is present but malformed
    // throws instead of falling back.
    double number(const std::string& key, double fallback) const {
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        const std::string& text = it->second;
        double value = 0;
        // from_chars ignores the locale, so the decimal sign is a point on every system. It stops
        // at the first character it can't use: "1.5x" leaves `end` before the x and is refused. It
        // also reads "inf" and "nan", hence the extra test for a finite value.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            throw UsageError{"--" + key + " takes a finite number, not \"" + text + "\""};
        return value;
    }

    // Unlike number, it returns nothing for an absent option, so that callers can tell "not given"
    // from a value, as --open and --page need. Negative numbers pass; limits are the caller's
    // business.
    std::optional<int> whole(const std::string& key) const {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        const std::string& text = it->second;
        int value = 0;
        // "3.5" stops at the point and is refused rather than cut to 3, and a number too large for
        // int is refused through `error`.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            throw UsageError{"--" + key + " takes a whole number, not \"" + text + "\""};
        return value;
    }

    std::string text(const std::string& key, const std::string& fallback) const {
        auto it = values_.find(key);
        return it == values_.end() ? fallback : it->second;
    }

    // Tells a given option from a defaulted one, which number and text can't show. The spring
    // sub-command uses it to refuse mixed parameters.
    bool has(const std::string& key) const { return values_.count(key) > 0; }
    bool flag(const std::string& key) const { return flags_.count(key) > 0; }
    const std::string& output() const { return output_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::string output_;
};

// A canvas over a box of menu space, y downward as in the menu.
class Canvas {
public:
    // The box grows by 12 units on each side, so that outlines and dots on its edge aren't cut
    // off. A box 300 wide becomes 324, which at scale 2 gives 648 pixels.
    Canvas(const Rect& box, double scale) : box_(box.inset(-12, -12)) {
        if (!(scale > 0 && scale <= 16)) throw UsageError{"--scale takes a number above 0 and up to 16"};
        double w = std::ceil(box_.width() * scale);
        // Both sides stay doubles until they are checked, because converting an out-of-range
        // double to int is undefined. The check is written as a negation so that a NaN side is
        // refused as well.
        double h = std::ceil(box_.height() * scale);
        // Keeps a mistyped radius from asking for gigabytes.
        if (!(w >= 1 && h >= 1 && w <= 8192 && h <= 8192))
            throw UsageError{"the picture would be " + std::to_string(w) + " × " + std::to_string(h) +
                             " pixels; at most 8192 a side"};
        image_ = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        image_.fill(QColor(250, 250, 252));
        painter_.begin(&image_);
        painter_.setRenderHint(QPainter::Antialiasing);
        // The transform given last acts first: a point is moved by minus the box's corner and then
        // scaled. With a left edge at -162 and scale 2, x = 0 lands on pixel 324. From here on
        // callers draw in menu units, and pen widths scale along.
        painter_.scale(scale, scale);
        painter_.translate(-box_.minX(), -box_.minY());
    }

    QPainter& painter() { return painter_; }

    // Sets pen and brush itself and leaves them set, as guide and dot do. Code that draws through
    // painter() must therefore choose its own pen and brush after such a call.
    void fill(const Path& path, QColor colour) {
        painter_.setPen(QPen(colour.darker(160), 1));
        painter_.setBrush(colour);
        painter_.drawPath(toQPainterPath(path));
    }

    // A dashed circle around the menu's origin, for radii that have no path of their own.
    void guide(double radius) {
        painter_.setPen(QPen(QColor(180, 180, 190), 0.5, Qt::DashLine));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawEllipse(QPointF(0, 0), radius, radius);
    }

    void dot(Point p, QColor colour) {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(colour);
        painter_.drawEllipse(QPointF(p.x, p.y), 2, 2);
    }

    // Written under a temporary name and renamed, so a failed run leaves no part of a picture.
    void save(const std::string& file) {
        // The painter has to finish before the image is encoded, so nothing can be drawn after
        // save.
        painter_.end();
        // The steps run in order and stop at the first failure, so commit is reached only after
        // the whole PNG was written. Without a commit, QSaveFile drops its temporary file and an
        // existing picture stays as it was.
        QSaveFile out(QString::fromStdString(file));
        if (!out.open(QIODevice::WriteOnly) || !image_.save(&out, "PNG") || !out.commit())
            throw std::runtime_error("cannot write " + file + ": " + out.errorString().toStdString());
    }

private:
    Rect box_;
    QImage image_;
    // Declared after `image_` so that it is destroyed first: a painter must not outlive the image
    // it paints on, which matters when an exception leaves a sketch before save.
    QPainter painter_;
};

// Closed items, the open group's item and child items. The spring trace reuses the three for its
// curve, the settling dot and the target line.
const QColor itemColour(96, 140, 220);
const QColor openColour(236, 170, 60);
const QColor childColour(110, 190, 130);

// Turns the layout's name into its enum value. The refusal lists the names from allCases, so a new
// layout shows up in the message without a change here.
CursorLayout layoutOption(const Arguments& args, const std::string& fallback) {
    std::string name = args.text("layout", fallback);
    std::optional<CursorLayout> layout = KestCore::fromRawValue<CursorLayout>(name);
    if (!layout) {
        std::string known;
        for (CursorLayout l : KestCore::allCases<CursorLayout>()) known.append(" ").append(KestCore::rawValue(l));
        throw UsageError{"--layout takes one of" + known + ", not \"" + name + "\""};
    }
    return *layout;
}

// Draws one wedge over dashed circles at its two radii, then reports the path's bounding box.
int wedge(const Arguments& args) {
    double inner = args.number("inner", 54);
    double outer = args.number("outer", 150);
    double start = args.number("start", 0);
    double sweep = args.number("sweep", 0.785);
    Path path = MenuPaths::wedge(inner, outer, start, sweep, args.number("gap", 3), args.number("corner", 10));
    // Takes magnitudes because negative radii aren't refused here, and at least 1 so that two zero
    // radii still span a canvas. The default outer radius of 150 gives a box from -150 to 150 both
    // ways.
    double extent = std::max({std::fabs(inner), std::fabs(outer), 1.0});
    Canvas canvas(Rect(-extent, -extent, 2 * extent, 2 * extent), args.number("scale", 2));
    canvas.guide(inner);
    canvas.guide(outer);
    canvas.fill(path, itemColour);
    // Each sketch saves before it prints its report: save throws on failure, so a report on
    // standard output means that the picture was written.
    canvas.save(args.output());
    // These are the path's own menu units, without the canvas margin or the scale. An empty path
    // still leaves a picture, with only the guides on it.
    Rect box = path.boundingBox();
    if (box.isNull()) std::printf("wedge: empty\n");
    else std::printf("wedge: box %.3f %.3f %.3f %.3f\n", box.minX(), box.minY(), box.width(), box.height());
    return 0;
}

int ring(const Arguments& args) {
    int count = args.whole("count").value_or(8);
    std::optional<int> open = args.whole("open");
    int children = args.whole("children").value_or(0);
    auto sweep = args.flag("half") ? RingArrangement::Sweep::upperHalf : RingArrangement::Sweep::full;
    // With --open absent, `open` stays empty and no group is asked for; --children then still
    // passes its number on.
    RingArrangement arrangement = RingArrangement::byCount(count, RingMetrics{}, sweep, open, children);

    Canvas canvas(arrangement.bounds(), args.number("scale", 2));
    canvas.guide(arrangement.hubRadius());
    for (int i = 0; i < arrangement.count(); ++i) {
        const MenuShape& item = arrangement.items()[i];
        // openGroup is an optional compared with an index: when it is empty it equals none of
        // them, so all items keep the plain colour.
        canvas.fill(item.path, arrangement.openGroup() == i ? openColour : itemColour);
        canvas.dot(item.anchor, Qt::white);
    }
    for (const MenuShape& child : arrangement.children()) {
        canvas.fill(child.path, childColour);
        canvas.dot(child.anchor, Qt::white);
    }
    canvas.save(args.output());

    Rect box = arrangement.bounds();
    std::printf("ring: %d items", arrangement.count());
    // The fan is optional, and its part of the line is left out when the arrangement has none.
    if (const auto& fan = arrangement.fan())
        std::printf(", fan of %d × %.4f from %.4f", fan->count, fan->childSweep, fan->start);
    std::printf(", bounds %.3f %.3f %.3f %.3f\n", box.minX(), box.minY(), box.width(), box.height());
    return 0;
}

// The settings page's layout sketches, or one page of a paged preview menu with its page bar.
int regionSketch(const Arguments& args) {
    std::optional<CursorLayout> layout = layoutOption(args, "Radial");
    int count = args.whole("count").value_or(suggestedCount(*layout));
    std::optional<int> columns = args.whole("columns");
    std::optional<int> capacity = args.whole("capacity");
    std::optional<int> rows = args.whole("rows");
    std::optional<int> page = args.whole("page");

    std::vector<MenuRegion> shown;
    std::optional<CursorPages> pages;
    Rect box;
    // Any one of the three options switches to the paged form. --columns alone doesn't, since the
    // plain region list takes it too.
    if (capacity || rows || page) {
        pages.emplace(*layout, count, capacity, columns, rows);
        // The pages are taken to start at 0, so page 0 needs no move. For another number, advance
        // has to succeed; if it returns false, the message names the range, such as 0 to 2 for
        // three pages.
        if (page.value_or(0) != 0 && !pages->advance(*page))
            throw UsageError{"--page takes 0 to " + std::to_string(pages->pageCount() - 1)};
        // Read after the move, so that both the regions and the bounds belong to the chosen page.
        shown = pages->regions();
        box = pages->bounds();
    } else {
        shown = regions(*layout, count, columns);
        box = bounds(shown);
    }

    Canvas canvas(box, args.number("scale", 2));
    QPainter& painter = canvas.painter();
    painter.setPen(QPen(QColor(180, 180, 190), 0.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(-27, -27, 54, 54));
    for (const MenuRegion& region : shown) {
        canvas.fill(region.path, itemColour);
        // The room its label has, centred on the label point.
        painter.setPen(QPen(Qt::white, 1.5));
        // Half the width goes to each side of the label point: a point at x = 100 with a width of
        // 60 gives a line from 70 to 130.
        painter.drawLine(QPointF(region.label.x - region.textWidth / 2, region.label.y),
                         QPointF(region.label.x + region.textWidth / 2, region.label.y));
    }
    // A single page draws no bar, though the report below still names the page and the capacity.
    if (pages && pages->pageCount() > 1) {
        Rect bar = pages->bar();
        painter.setPen(QPen(openColour.darker(160), 1));
        painter.setBrush(openColour);
        painter.drawRoundedRect(QRectF(bar.minX(), bar.minY(), bar.width(), bar.height()), 16, 16);
    }
    canvas.dot({0, 0}, Qt::black);
    canvas.save(args.output());

    std::printf("regions: %s, %zu shown", std::string(KestCore::rawValue(*layout)).c_str(), shown.size());
    if (pages)
        std::printf(", page %d of %d, capacity %d, items %d to %d", pages->page, pages->pageCount(), pages->capacity,
                    pages->range().first, pages->range().second);
    std::printf(", bounds %.3f %.3f %.3f %.3f\n", box.minX(), box.minY(), box.width(), box.height());
    return 0;
}

// Any layout through the arrangement factory: panels, hub, items, the open group's children,
// and for tiles the hit areas (dotted) and the corridor box (dashed red).
int tiles(const Arguments& args) {
    const CursorLayout layout = layoutOption(args, "Dock");
    const int count = args.whole("count").value_or(suggestedCount(layout));
    // Checked before the count becomes a size_t below, where a negative number would turn into a
    // huge vector length.
    if (count < 0 || count > 64) throw UsageError{"--count takes 0 to 64"};
    const std::optional<int> open = args.whole("open");
    const int childCount = args.whole("children").value_or(0);
    // Equal weights, so that no item is favoured in the sketch.
    const std::vector<double> weights(static_cast<size_t>(count), 1.0);
    const auto arrangement =
        MenuArrangements::make(layout, weights, RingMetrics{}, 1, open, childCount, args.whole("columns"));
    // Null for an arrangement that isn't made of tiles. The hit areas and the corridor are then
    // left out of both the picture and the report.
    const auto* tile = dynamic_cast<const TileArrangement*>(arrangement.get());

    Canvas canvas(arrangement->bounds(), args.number("scale", 2));
    QPainter& painter = canvas.painter();
    // Painted from back to front: panel, tray and hub come before the items, which would otherwise
    // be covered. Each is optional, and without a hub path a dashed circle marks the hub's radius.
    if (auto backdrop = arrangement->backdrop()) canvas.fill(*backdrop, QColor(226, 228, 236));
    if (auto tray = arrangement->childTray()) canvas.fill(*tray, QColor(214, 236, 220));
    if (auto hub = arrangement->hubPath()) canvas.fill(*hub, QColor(236, 236, 240));
    else canvas.guide(arrangement->hubRadius());
    const auto& items = arrangement->items();
    for (size_t i = 0; i < items.size(); ++i) {
        canvas.fill(items[i].path, arrangement->openGroup() == int(i) ? openColour : itemColour);
        canvas.dot(items[i].anchor, Qt::white);
    }
    for (const MenuShape& child : arrangement->children()) {
        canvas.fill(child.path, childColour);
        canvas.dot(child.anchor, Qt::white);
    }
    if (tile) {
        // Drawn after the items and without a brush, so that the hit areas show as outlines on top
        // and hide nothing.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(90, 90, 110), 0.5, Qt::DotLine));
        for (const Path& area : tile->itemHit()) painter.drawPath(toQPainterPath(area));
        for (const Path& area : tile->childHit()) painter.drawPath(toQPainterPath(area));
        if (const auto& box = tile->corridorBox()) {
            painter.setPen(QPen(QColor(210, 50, 50), 1, Qt::DashLine));
            painter.drawRect(QRectF(box->minX(), box->minY(), box->width(), box->height()));
        }
    }
    canvas.dot({0, 0}, Qt::black);
    canvas.save(args.output());

    Rect box = arrangement->bounds();
    std::printf("tiles: %s, %zu items, %zu children", std::string(KestCore::rawValue(layout)).c_str(), items.size(),
                arrangement->children().size());
    // Reports the group the arrangement itself holds open, not the number given with --open.
    if (auto group = arrangement->openGroup()) std::printf(", open %d", *group);
    if (tile && tile->corridorBox()) {
        const Rect& c = *tile->corridorBox();
        std::printf(", corridor %.3f %.3f %.3f %.3f", c.minX(), c.minY(), c.width(), c.height());
    }
    std::printf(", bounds %.3f %.3f %.3f %.3f\n", box.minX(), box.minY(), box.width(), box.height());
    return 0;
}

// Keeps empty pieces, so positions stay matched with the items: "a,,b" gives three entries with an
// empty second one, and "a," gives two. An empty text gives an empty list, not one empty entry,
// which lets labels fall back to its default count.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> list;
    if (text.empty()) return list;
    for (size_t pos = 0;;) {
        size_t end = text.find(',', pos);
        list.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return list;
        pos = end + 1;
    }
}

// A face's labels fitted with the real font measurer and drawn into their items: the zones
// dashed, each block's box dotted, icons as white squares.
int labels(const Arguments& args) {
    // Fonts need a GUI application; the offscreen platform is enough to measure and paint.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static. The name is a char array because argv needs writable characters, which a literal
    // doesn't offer.
    static int argc = 1;
    static char name[] = "menukit-render";
    static char* argv[] = {name, nullptr};
    // Created before the measurer, the fonts and the canvas, and as the earliest of these locals
    // destroyed after them.
    QGuiApplication application(argc, argv);

    const CursorLayout layout = layoutOption(args, "Radial");
    const std::vector<std::string> texts = commaList(args.text("labels", ""));
    const std::vector<std::string> captions = commaList(args.text("captions", ""));
    const int count =
        args.whole("count").value_or(texts.empty() ? suggestedCount(layout) : static_cast<int>(texts.size()));
    // The count may come from --count, from the number of labels or from the layout, so it is
    // checked after the choice. A negative one must not reach the size_t conversion below.
    if (count < 0 || count > 64) throw UsageError{"--count takes 0 to 64"};
    const double labelScale = args.number("label-scale", 1);
    if (!(labelScale > 0 && labelScale <= 4)) throw UsageError{"--label-scale takes a number above 0 and up to 4"};
    const auto arrangement = MenuArrangements::make(layout, std::vector<double>(static_cast<size_t>(count), 1.0),
                                                    RingMetrics{}, 1, std::nullopt, 0, args.whole("columns"));
    const auto& items = arrangement->items();

    std::vector<LabelRequest> requests;
    // One request per item, in item order, because the drawing below pairs placements with items
    // by index. With labels "A,B" and a count of 3, the third item reads "Item 3"; surplus labels
    // are ignored.
    for (size_t i = 0; i < items.size(); ++i) {
        LabelRequest r;
        r.text = i < texts.size() ? texts[i] : "Item " + std::to_string(i + 1);
        if (i < captions.size()) r.caption = captions[i];
        r.hasIcon = args.flag("icons");
        r.show = KestCore::LabelShow::auto_;
        r.zone = items[i].zone;
        requests.push_back(std::move(r));
    }
    const auto measurer = std::make_shared<Kestrand::MenuFontMeasurer>();
    const LabelFitter fitter(measurer, labelScale, !captions.empty());
    const LabelFit fit = fitter.fit(requests);

    Canvas canvas(arrangement->bounds(), args.number("scale", 2));
    QPainter& painter = canvas.painter();
    if (auto backdrop = arrangement->backdrop()) canvas.fill(*backdrop, QColor(226, 228, 236));
    for (const MenuShape& item : items) canvas.fill(item.path, itemColour);
    for (size_t i = 0; i < items.size(); ++i) {
        const LabelZone& zone = items[i].zone;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 150), 0.5, Qt::DashLine));
        // A zone is either a sector or a rectangle. The sector is drawn as a wedge with neither
        // gap nor corner radius, so the dashes show its whole extent.
        if (const LabelSector* s = zone.asSector())
            painter.drawPath(toQPainterPath(MenuPaths::wedge(s->inner, s->outer, s->start, s->sweep, 0, 0)));
        else if (const Rect* r = zone.asRect()) painter.drawRect(QRectF(r->minX(), r->minY(), r->width(), r->height()));

        const LabelPlacement& p = fit.placements[i];
        const double w = p.block.width, h = p.block.height;
        // save and restore enclose the move and the turn, so that the next item starts again from
        // the canvas's own transform.
        painter.save();
        painter.translate(p.center.x, p.center.y);
        // Qt turns in degrees while the placement holds radians. After this the block's centre is
        // the origin, and the block runs from -w/2 to w/2 and from -h/2 to h/2.
        painter.rotate(p.rotation * 180 / std::numbers::pi);
        painter.setPen(QPen(QColor(20, 30, 60, 120), 0.5, Qt::DotLine));
        painter.drawRect(QRectF(-w / 2, -h / 2, w, h));
        // The corner where the text starts. The icon branch moves it right past a leading icon or
        // down past one on top.
        double textLeft = -w / 2, top = -h / 2;
        if (p.showIcon) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            const double k = p.iconSize;
            if (p.iconLeading) {
                painter.drawRoundedRect(QRectF(-w / 2, -k / 2, k, k), 3, 3);
                // With a block 100 wide and an icon of 20, the text starts at -50 + 28 = -22, and
                // its width below comes to 72.
                textLeft += k + 8;
            } else {
                painter.drawRoundedRect(QRectF(-k / 2, top, k, k), 3, 3);
                // With a block 60 high and an icon of 20, the first line starts at -30 + 23 = -7.
                // Without lines the gap is not added.
                if (!p.lines.empty()) top += k + 3;
            }
        }
        const double textWidth = w / 2 - textLeft;
        // The height of the lines and the caption together, without the icon. It is used only
        // beside a leading icon.
        const double textHeight =
            p.lineHeight * static_cast<double>(p.lines.size()) + (p.caption ? measurer->lineHeight(p.captionSize) : 0);
        // Beside a leading icon the text is centred on the block's middle, as the icon is, rather
        // than hung from the top edge.
        if (p.iconLeading) top = -textHeight / 2;
        painter.setPen(Qt::white);
        painter.setFont(Kestrand::menuFont(p.fontSize, QFont::DemiBold));
        for (const std::string& line : p.lines) {
            painter.drawText(QRectF(textLeft, top, textWidth, p.lineHeight), Qt::AlignCenter,
                             QString::fromStdString(line));
            top += p.lineHeight;
        }
        if (p.caption) {
            painter.setPen(QColor(225, 232, 250));
            painter.setFont(Kestrand::menuFont(p.captionSize, QFont::Medium));
            painter.drawText(QRectF(textLeft, top, textWidth, measurer->lineHeight(p.captionSize)), Qt::AlignCenter,
                             QString::fromStdString(*p.caption));
        }
        painter.restore();
    }
    canvas.save(args.output());

    const Rect box = arrangement->bounds();
    std::printf("labels: %s, %zu items, size %g, %s%s, bounds %.3f %.3f %.3f %.3f\n",
                std::string(KestCore::rawValue(layout)).c_str(), items.size(), fit.fontSize,
                std::string(KestCore::rawValue(fit.direction)).c_str(), fit.truncated() ? ", truncated" : "",
                box.minX(), box.minY(), box.width(), box.height());
    for (size_t i = 0; i < fit.placements.size(); ++i) {
        const LabelPlacement& p = fit.placements[i];
        std::string joined;
        // Joins the lines with a slash, so that the report shows where a label was broken: "Save"
        // and "as" print as Save/as.
        for (const std::string& line : p.lines) joined += (joined.empty() ? "" : "/") + line;
        std::printf("%zu: \"%s\" block %g × %g at %.3f %.3f turned %.4f%s%s\n", i, joined.c_str(), p.block.width,
                    p.block.height, p.center.x, p.center.y, p.rotation, p.caption ? ", caption" : "",
                    p.showIcon ? ", icon" : "");
    }
    return 0;
}

// The trace of one spring stepped frame by frame, from `from` to `to`: time to the right, value upward.
int springTrace(const Arguments& args) {
    // One option of a pair is enough to choose that form; the other takes its default. Mixing the
    // pairs is refused because each describes the same spring in its own terms.
    const bool raw = args.has("stiffness") || args.has("damping");
    if (raw && (args.has("response") || args.has("fraction")))
        throw UsageError{"give either --response and --fraction or --stiffness and --damping"};
    const double from = args.number("from", 0);
    const double to = args.number("to", 1);
    Spring spring =
        raw ? Spring(from, args.number("stiffness", 420), args.number("damping", 26))
            : Kestrand::SpringAnimator::spring(from, args.number("response", 0.32), args.number("fraction", 0.86));
    // The spring is built at rest on `from`; changing the target afterwards is what sets it
    // moving.
    spring.target = to;
    const double seconds = args.number("seconds", 1.5);
    const double frame = args.number("frame", 1.0 / 120);
    if (!(seconds > 0 && seconds <= 60)) throw UsageError{"--seconds takes a number above 0 and up to 60"};
    // The lower limit bounds the work: the longest run of 60 seconds at 0.0005 makes about 120,000
    // steps.
    if (!(frame >= 0.0005 && frame <= seconds)) throw UsageError{"--frame takes 0.0005 up to --seconds"};

    // Starts with the value at time 0, before any step, so the number of frames is the size less
    // one.
    std::vector<std::pair<double, double>> trace{{0, spring.value}};
    std::optional<double> settledAt;
    bool diverged = false;
    // `t` is a running sum and may end a hair above `seconds`; the small allowance keeps the last
    // frame. The defaults give 1.5 × 120 = 180 frames, unless the spring settles sooner.
    for (double t = frame; t <= seconds + 1e-12 && !settledAt; t += frame) {
        spring.step(frame);
        // Stops before the value joins the trace, so that the scaling below sees only finite
        // numbers of a bounded size. From 0 to 1 the limit is a distance of 2,000,000 from the
        // target.
        if (!std::isfinite(spring.value) || std::fabs(spring.value - to) > 1e6 * (1 + std::fabs(to - from))) {
            diverged = true;
            break;
        }
        trace.emplace_back(t, spring.value);
        if (spring.isSettled()) settledAt = t;
    }

    double lo = std::min(from, to), hi = std::max(from, to);
    // Widens the range to overshoots on either side, so that the whole curve fits on the canvas.
    for (const auto& [t, v] : trace) lo = std::min(lo, v), hi = std::max(hi, v);
    // A spring that starts on its target has no height; a range of 1 avoids dividing by zero in
    // `at`.
    if (hi - lo < 1e-9) hi = lo + 1;
    constexpr double width = 400, height = 200;
    // Maps time and value to the canvas, whose y runs downward: the highest value lands at 0 and
    // the lowest at 200. With a range from 0 to 1.25, the value 1 gives 200 × (1 - 0.8) = 40.
    auto at = [&](double t, double v) { return QPointF(width * t / seconds, height * (1 - (v - lo) / (hi - lo))); };

    Canvas canvas(Rect(0, 0, width, height), args.number("scale", 2));
    QPainter& painter = canvas.painter();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(180, 180, 190), 0.5, Qt::DashLine));
    painter.drawLine(at(0, from), at(seconds, from));
    painter.setPen(QPen(childColour.darker(130), 1, Qt::DashLine));
    painter.drawLine(at(0, to), at(seconds, to));
    QPolygonF line;
    for (const auto& [t, v] : trace) line << at(t, v);
    painter.setPen(QPen(itemColour.darker(140), 1.5));
    painter.drawPolyline(line);
    if (settledAt) {
        // Placed on the target line at the settling time, not on the last traced value, which may
        // still differ slightly.
        QPointF end = at(*settledAt, to);
        canvas.dot({end.x(), end.y()}, openColour);
    }
    canvas.save(args.output());

    double peak = from;
    // The value farthest from the start in either direction, so it works for falling springs too:
    // from 1 to 0 with a dip to -0.1, the peak is -0.1. Equal distances keep the earlier value.
    for (const auto& [t, v] : trace) peak = std::fabs(v - from) > std::fabs(peak - from) ? v : peak;
    std::printf("spring: stiffness %.4f damping %.4f, ", spring.stiffness, spring.damping);
    if (diverged) std::printf("diverged");
    else if (settledAt)
        std::printf("settled on %.6f after %.4f s (%zu frames)", spring.value, *settledAt, trace.size() - 1);
    else std::printf("still moving after %.4f s", seconds);
    std::printf(", peak %.6f\n", peak);
    return 0;
}

// One sub-command: its name, its usage text, the options that take a value, those that don't, and
// its function. An option has to be in one of the sets, or Arguments refuses it before `run` is
// called.
struct Command {
    const char* name;
    const char* usage;
    std::set<std::string> valued;
    std::set<std::string> flags;
    int (*run)(const Arguments&);
};

const Command commands[] = {
    {"wedge",
     "[--inner R] [--outer R] [--start A] [--sweep A] [--gap G] [--corner C] [--scale S] OUT.png",
     {"inner", "outer", "start", "sweep", "gap", "corner"},
     {},
     wedge},
    {"ring",
     "[--count N] [--open I] [--children N] [--half] [--scale S] OUT.png",
     {"count", "open", "children"},
     {"half"},
     ring},
    {"regions",
     "[--layout NAME] [--count N] [--columns K] [--capacity C] [--rows R] [--page P] [--scale S] OUT.png",
     {"layout", "count", "columns", "capacity", "rows", "page"},
     {},
     regionSketch},
    {"tiles",
     "[--layout NAME] [--count N] [--open I] [--children N] [--columns K] [--scale S] OUT.png",
     {"layout", "count", "open", "children", "columns"},
     {},
     tiles},
    {"labels",
     "[--layout NAME] [--count N] [--labels \"A,B,…\"] [--captions \"a,b,…\"] [--icons] [--label-scale S] "
     "[--columns K] [--scale S] OUT.png",
     {"layout", "count", "labels", "captions", "label-scale", "columns"},
     {"icons"},
     labels},
    {"spring",
     "[--response R --fraction Z | --stiffness K --damping D] [--from V] [--to V] [--seconds S] [--frame S] "
     "[--scale S] OUT.png",
     {"response", "fraction", "stiffness", "damping", "from", "to", "seconds", "frame"},
     {},
     springTrace},
};

// Prints the usage of every sub-command to standard error and returns 2, the status of a refused
// command line, for main to pass on.
int usage() {
    for (const Command& c : commands) std::fprintf(stderr, "usage: menukit-render %s %s\n", c.name, c.usage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string name = argv[1];
    for (const Command& c : commands) {
        if (name != c.name) continue;
        // Arguments is built inside the try because its constructor already throws. UsageError
        // doesn't derive from std::exception, so it has its own handler: it gives status 2 with
        // the usage, while a failure such as an unwritable file gives 1 without it.
        try {
            Arguments args(std::vector<std::string>(argv + 2, argv + argc), c.valued, c.flags);
            return c.run(args);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "menukit-render %s: %s\nusage: menukit-render %s %s\n", c.name, e.message.c_str(),
                         c.name, c.usage);
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "menukit-render %s: %s\n", c.name, e.what());
            return 1;
        }
    }
    // Reached only when no row of `commands` had this name, since a match returns from within the
    // loop.
    std::fprintf(stderr, "menukit-render: unknown sub-command \"%s\"\n", name.c_str());
    return usage();
}
