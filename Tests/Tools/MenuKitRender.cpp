// menukit-render: paints cursor-menu geometry to a PNG through the Qt adapter, so that
// developers and tests can look at what the core builds. Not installed.
//
//   menukit-render wedge [--inner 54] [--outer 150] [--start 0] [--sweep 0.785] [--gap 3] [--corner 10] OUT.png
//   menukit-render ring [--count 8] [--open I] [--children 0] [--half] OUT.png
//
// Every sub-command also takes --scale S (pixels per point, default 2). A new sub-command
// is one function and one row of `commands` at the bottom.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"

#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace KestCore::MenuKit;
using Kestrand::MenuDrawing::toQPainterPath;

namespace {

// A refused command line: the message goes to standard error, the exit status is 2.
struct UsageError {
    std::string message;
};

class Arguments {
public:
    Arguments(std::vector<std::string> words, std::set<std::string> valued, std::set<std::string> flags) {
        valued.insert("scale");
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w.size() > 2 && w.starts_with("--")) {
                std::string key = w.substr(2);
                if (flags.count(key)) {
                    flags_.insert(key);
                } else if (valued.count(key)) {
                    if (i + 1 >= words.size()) throw UsageError{"--" + key + " needs a value"};
                    values_[key] = words[++i];
                } else {
                    throw UsageError{"unknown option " + w};
                }
            } else if (output_.empty()) {
                output_ = w;
            } else {
                throw UsageError{"one output file only, got also " + w};
            }
        }
        if (output_.empty()) throw UsageError{"no output file given"};
    }

    double number(const std::string& key, double fallback) const {
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        const std::string& text = it->second;
        double value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            throw UsageError{"--" + key + " takes a finite number, not \"" + text + "\""};
        return value;
    }

    std::optional<int> whole(const std::string& key) const {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        const std::string& text = it->second;
        int value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            throw UsageError{"--" + key + " takes a whole number, not \"" + text + "\""};
        return value;
    }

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
    Canvas(const Rect& box, double scale) : box_(box.inset(-12, -12)) {
        if (!(scale > 0 && scale <= 16)) throw UsageError{"--scale takes a number above 0 and up to 16"};
        double w = std::ceil(box_.width() * scale);
        double h = std::ceil(box_.height() * scale);
        // Keeps a mistyped radius from asking for gigabytes.
        if (!(w >= 1 && h >= 1 && w <= 8192 && h <= 8192))
            throw UsageError{"the picture would be " + std::to_string(w) + " × " + std::to_string(h) +
                             " pixels; at most 8192 a side"};
        image_ = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        image_.fill(QColor(250, 250, 252));
        painter_.begin(&image_);
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.scale(scale, scale);
        painter_.translate(-box_.minX(), -box_.minY());
    }

    QPainter& painter() { return painter_; }

    void fill(const Path& path, QColor colour) {
        painter_.setPen(QPen(colour.darker(160), 1));
        painter_.setBrush(colour);
        painter_.drawPath(toQPainterPath(path));
    }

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
        painter_.end();
        QSaveFile out(QString::fromStdString(file));
        if (!out.open(QIODevice::WriteOnly) || !image_.save(&out, "PNG") || !out.commit())
            throw std::runtime_error("cannot write " + file + ": " + out.errorString().toStdString());
    }

private:
    Rect box_;
    QImage image_;
    QPainter painter_;
};

const QColor itemColour(96, 140, 220);
const QColor openColour(236, 170, 60);
const QColor childColour(110, 190, 130);

int wedge(const Arguments& args) {
    double inner = args.number("inner", 54);
    double outer = args.number("outer", 150);
    double start = args.number("start", 0);
    double sweep = args.number("sweep", 0.785);
    Path path = MenuPaths::wedge(inner, outer, start, sweep, args.number("gap", 3), args.number("corner", 10));
    double extent = std::max({std::fabs(inner), std::fabs(outer), 1.0});
    Canvas canvas(Rect(-extent, -extent, 2 * extent, 2 * extent), args.number("scale", 2));
    canvas.guide(inner);
    canvas.guide(outer);
    canvas.fill(path, itemColour);
    canvas.save(args.output());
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
    RingArrangement arrangement = RingArrangement::byCount(count, RingMetrics{}, sweep, open, children);

    Canvas canvas(arrangement.bounds(), args.number("scale", 2));
    canvas.guide(arrangement.hubRadius());
    for (int i = 0; i < arrangement.count(); ++i) {
        const MenuShape& item = arrangement.items()[i];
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
    if (const auto& fan = arrangement.fan())
        std::printf(", fan of %d × %.4f from %.4f", fan->count, fan->childSweep, fan->start);
    std::printf(", bounds %.3f %.3f %.3f %.3f\n", box.minX(), box.minY(), box.width(), box.height());
    return 0;
}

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
};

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
    std::fprintf(stderr, "menukit-render: unknown sub-command \"%s\"\n", name.c_str());
    return usage();
}
