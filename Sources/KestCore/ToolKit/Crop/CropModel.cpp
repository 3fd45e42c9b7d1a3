/*
 * Keeps the editing state of a crop window and turns file loads, pointer drags and keys into
 * changes of it. load hands a read to the loader, and its result comes back through apply, which
 * replaces image and size and resets the selection when it no longer fits. rect_ and quad_ are in
 * image units, while frame, pointer and the dial's centre are in canvas points; scale() converts
 * between the two. The geometry is worked out by CropMath. Changes to published state end in
 * changed(), and dragChanged picks its target only while drag is empty, so drag has to be cleared
 * between two gestures.
 */
#include "KestCore/ToolKit/Crop/CropModel.hpp"

#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace KestCore {

namespace {

// Goes by the extension alone, in any letter case: "Scan.PDF" counts. The lambda takes an unsigned
// char because tolower is undefined for negative values, which a plain char can hold for non-ASCII
// bytes.
bool isPDFFile(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".pdf";
}

} // namespace

// Renders one page into a pixel buffer, but returns the displayed page's size in points, so crop
// coordinates do not depend on the rendering resolution. Each failed check returns an empty
// Loaded, which apply reads as an unreadable file.
CropModel::Loaded CropModel::readPage(const PdfModule::PdfPreview& document, int page) {
    const auto* preview = &document;
    if (preview->state() != PdfModule::PdfPreview::State::open) return {};
    const int count = preview->pageCount();
    if (count < 1) return {};
    const int index = std::clamp(page, 0, count - 1);
    const auto box = preview->pageBox(index);
    if (!box) return {};
    double w = box->width, h = box->height;
    // A quarter turn either way exchanges the sides: a 612 × 792 box with rotation 90 is shown as
    // 792 × 612.
    if (preview->rotation(index) % 180 != 0) std::swap(w, h);
    // A page without area would divide by zero below and draw nothing.
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) return {};
    // The longer side is brought to pdfPoints unless that would enlarge the page more than
    // pdfMaxScale times. 612 × 792 gives a scale of about 2.27 and 1391 × 1800 pixels; 200 × 300
    // would need 6, is held at 4 and gives 800 × 1200.
    const double s = std::min(pdfPoints / std::max(w, h), pdfMaxScale);
    // A very thin page can round to zero pixels on its short side, hence the floor of 1.
    const int tw = std::max(1, int(std::lround(w * s))), th = std::max(1, int(std::lround(h * s)));
    const auto thumb = preview->thumbnail(index, tw, th);
    if (!thumb || thumb->width < 1 || thumb->height < 1) return {};
    auto buffer = std::make_shared<VisualKit::PixelBuffer>();
    buffer->width = thumb->width;
    buffer->height = thumb->height;
    buffer->data.resize(std::size_t(thumb->width) * std::size_t(thumb->height) * 4);
    // Bounded by both sizes, so a pixel list shorter or longer than width × height cannot run past
    // either buffer.
    for (std::size_t i = 0; i < thumb->pixels.size() && i * 4 + 3 < buffer->data.size(); ++i) {
        // Bits 16 to 23 go first and the top byte is dropped in favour of a full fourth byte:
        // 0x00FF8040 becomes FF 80 40 FF.
        const std::uint32_t word = thumb->pixels[i];
        buffer->data[i * 4] = std::uint8_t(word >> 16);
        buffer->data[i * 4 + 1] = std::uint8_t(word >> 8);
        buffer->data[i * 4 + 2] = std::uint8_t(word);
        buffer->data[i * 4 + 3] = 0xFF;
    }
    return {std::move(buffer), {w, h}, count};
}

CropModel::Loaded CropModel::standardLoad(const fs::path& file, bool isPDF, int page) {
    if (!isPDF) {
        ToolPicture picture = readToolPicture(file, displayPixels);
        if (!picture.image) return {};
        return {std::move(picture.image), picture.size, 1};
    }
    try {
        // The temporary preview lives until the end of this statement, so it outlasts the
        // rendering and is closed right after.
        return readPage(*PdfModule::openPreview(file), page);
    } catch (...) {
        // The module missing, memory refused: the file counts as unreadable.
        return {};
    }
}

// The constructor is private, which std::make_shared cannot reach, so the object is created with
// new here.
std::shared_ptr<CropModel> CropModel::make(std::shared_ptr<MainQueue> queue, Loader loader, Background background) {
    return std::shared_ptr<CropModel>(new CropModel(std::move(queue), std::move(loader), std::move(background)));
}

CropModel::CropModel(std::shared_ptr<MainQueue> queue, Loader loader, Background background)
    : ToolEditor(std::move(queue), std::move(background)), loader_(std::move(loader)) {}

// Absent means unconstrained. The custom kind reads customW_ and customH_ at each call, so the
// initial 5 and 4 give 1.25.
std::optional<double> CropModel::ratio() const { return aspect_.value(size_, {customW_, customH_}); }

// Canvas points per image unit: an image 1600 wide shown 800 wide gives 0.5. The fallback of 1
// before the frame or size is known keeps the divisions by it defined. Only widths are compared,
// so the frame must keep the image's proportions.
double CropModel::scale() const {
    return frame.size.width > 0 && size_.width > 0 ? frame.size.width / size_.width : 1.0;
}

Size CropModel::outputSize() const {
    if (perspective_) return CropMath::perspectiveSize(quad_);
    // A PDF keeps its box as drawn; a picture is cut in the renderer's whole pixels.
    if (isPDF_) return {std::round(rect_.width()), std::round(rect_.height())};
    // Capped before the cast, because converting an out-of-range or non-finite double to int is
    // undefined.
    const auto whole = [](double v) { return std::isfinite(v) ? int(std::clamp(std::round(v), 0.0, 1e9)) : 0; };
    const auto cut = CropMath::pixelRect(rect_, whole(size_.width), whole(size_.height));
    return cut ? Size{double(cut->width), double(cut->height)} : Size{};
}

std::string CropModel::readout() const {
    const Size out = outputSize();
    const auto whole = [](double v) { return std::to_string(std::isfinite(v) ? std::llround(v) : 0); };
    return whole(out.width) + " × " + whole(out.height) + (isPDF_ ? " pt" : " px");
}

void CropModel::load(const fs::path& file, bool keepPage) {
    // The latest load wins, also between two pages of one file.
    if (!startLoad(file, keepPage)) return;
    isPDF_ = isPDFFile(file);
    if (!keepPage) page_ = 0;
    changed();
    // The work gets copies of the loader, path and page and never touches the model. isPDF_ and
    // page_ must therefore be set before this call.
    read([loader = loader_, file, isPDF = isPDF_, page = page_] { return loader(file, isPDF, page); }, Loaded{},
         [keepPage](CropModel& self, Loaded loaded) { self.apply(keepPage, std::move(loaded)); });
}

void CropModel::apply(bool keepPage, Loaded loaded) {
    // Has to be decided before size_ is overwritten below. Turning to a page of the same size
    // keeps the selection; a different size, a new file or a rectangle still at zero starts
    // afresh.
    const bool needReset = !keepPage || rect_ == Rect(0, 0, 0, 0) || loaded.size != size_;
    display_ = std::move(loaded.image);
    size_ = display_ ? loaded.size : Size{};
    pageCount_ = std::max(loaded.pageCount, 1);
    landed(display_ != nullptr, isPDF_ ? "tool.error.pdfUnreadable" : "tool.error.unreadable");
    // Perspective mode may still be on from a picture shown before. setPerspective refuses it for
    // a PDF, and this keeps the same rule when the file changes.
    if (isPDF_) perspective_ = false;
    if (needReset) reset(); // tells
    else changed();
}

// With a ratio the rectangle becomes the largest centred one of that shape; without one it is
// inset by 6 percent on each side, so 1000 × 500 gives 880 × 440 at (60, 30). The corners are
// reset in either mode, at 8 percent.
void CropModel::reset() {
    const double W = size_.width, H = size_.height;
    const auto r = ratio();
    Rect rect(0, 0, W, H);
    if (r && *r > 0) {
        // The height limits when the image is wider than the ratio. For 4000 × 3000 at 16:9, W / r
        // is 2250, which is not above 3000, so the result is 4000 × 2250 placed at y 375.
        const Size fitted = H < W / *r ? Size{H * *r, H} : Size{W, W / *r};
        rect = Rect((W - fitted.width) / 2, (H - fitted.height) / 2, fitted.width, fitted.height);
    } else {
        rect = Rect(W * 0.06, H * 0.06, W * 0.88, H * 0.88);
    }
    rect_ = rect;
    quad_ = {{W * 0.08, H * 0.08}, {W * 0.92, H * 0.08}, {W * 0.92, H * 0.92}, {W * 0.08, H * 0.92}};
    changed();
}

// A choice without a ratio leaves the rectangle as it is and only lifts the constraint.
void CropModel::choose(const CropAspect& aspect) {
    aspect_ = aspect;
    if (const auto r = ratio()) rect_ = CropMath::applying(r, rect_, size_);
    changed();
}

void CropModel::swapOrientation() {
    switch (aspect_.kind) {
    case CropAspect::Kind::free: break;
    case CropAspect::Kind::ratio: aspect_ = CropAspect::ratio(aspect_.height, aspect_.width); break;
    // The turned original is no longer the image's own shape, so it becomes a plain ratio: 4000 ×
    // 3000 turns into 3000:4000, and a second swap gives the ratio 4000:3000, not the original
    // kind.
    case CropAspect::Kind::original: aspect_ = CropAspect::ratio(size_.height, size_.width); break;
    case CropAspect::Kind::custom: std::swap(customW_, customH_); break;
    }
    rect_ = CropMath::swapped(rect_, size_);
    // The aspect is already turned here, so ratio() gives the new proportions and the rectangle
    // ends up matching them.
    if (const auto r = ratio()) rect_ = CropMath::applying(r, rect_, size_);
    changed();
}

void CropModel::nudge(int dx, int dy, bool big) {
    // A step is at least one image unit and at least one canvas point, so it stays visible when
    // zoomed out: at scale 0.25 it is 4 units, or 40 when big; at scale 2 it is 1.
    const double step = (big ? 10.0 : 1.0) * std::max(1.0 / scale(), 1.0);
    if (!perspective_) {
        rect_ = CropMath::move(rect_, {dx * step, dy * step}, size_);
        changed();
        return;
    }
    if (quad_.empty()) return;
    // One offset for all four corners, cut so that every corner stays inside:
    // clamping each on its own would flatten the shape against the edge.
    double minX = quad_[0].x, maxX = minX, minY = quad_[0].y, maxY = minY;
    for (const Point& p : quad_) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    double ox = dx * step, oy = dy * step;
    // With the rightmost corner at 990 of 1000, a step of 40 is cut to 10. The inner limits at
    // zero keep a corner already past the edge from pushing the shape backwards.
    ox = ox > 0 ? std::min(ox, std::max(0.0, size_.width - maxX)) : std::max(ox, std::min(0.0, -minX));
    oy = oy > 0 ? std::min(oy, std::max(0.0, size_.height - maxY)) : std::max(oy, std::min(0.0, -minY));
    if (ox == 0 && oy == 0) return;
    for (Point& p : quad_) p = {p.x + ox, p.y + oy};
    changed();
}

// The first call of a gesture decides from the start point what is grabbed and stores it in drag;
// later calls apply the current location to that same target.
void CropModel::dragChanged(Point start, Point location) {
    const double s = scale();
    const Point origin = frame.origin;
    if (!drag) {
        Drag d;
        if (perspective_) {
            d.kind = Drag::Kind::corner;
            d.corners = quad_;
            // Starting at the grab radius makes the search find the nearest corner within it. If
            // none is near, corner stays −1 and the whole gesture does nothing.
            double best = cornerGrab;
            for (std::size_t i = 0; i < quad_.size(); ++i) {
                const Point onStage{origin.x + quad_[i].x * s, origin.y + quad_[i].y * s};
                const double distance = (onStage - start).length();
                if (distance < best) {
                    best = distance;
                    d.corner = int(i);
                }
            }
        } else {
            // Compared in canvas points, so the handles are equally easy to grab at any zoom.
            const Rect stage(origin.x + rect_.minX() * s, origin.y + rect_.minY() * s, rect_.width() * s,
                             rect_.height() * s);
            bool found = false;
            // The first match wins, so where the handles of a small rectangle overlap, the earlier
            // one in cropHandles is taken.
            for (const CropHandle handle : cropHandles) {
                const Point at = point(handle, stage);
                if (std::abs(at.x - start.x) < handleGrab && std::abs(at.y - start.y) < handleGrab) {
                    d.kind = Drag::Kind::handle;
                    d.handle = handle;
                    found = true;
                    break;
                }
            }
            if (!found && stage.contains(start)) {
                d.kind = Drag::Kind::move;
                d.rect = rect_;
            } else if (!found) {
                d.kind = Drag::Kind::draw;
                d.from = {(start.x - origin.x) / s, (start.y - origin.y) / s};
            }
        }
        drag = std::move(d);
    }
    const Point p{(location.x - origin.x) / s, (location.y - origin.y) / s};
    // The smallest side is fixed on the canvas, not in the image: 12 points at scale 0.5 are 24
    // image units.
    const double minSide = minimumSide / s;
    switch (drag->kind) {
    case Drag::Kind::handle: rect_ = CropMath::resized(rect_, drag->handle, p, ratio(), size_, minSide); break;
    // Works from the rectangle at the start and the total offset, so a pointer that overshoots an
    // edge and returns finds the rectangle back under it.
    case Drag::Kind::move: rect_ = CropMath::move(drag->rect, (location - start) * (1 / s), size_); break;
    case Drag::Kind::draw:
        // A click or slight tremble outside the rectangle must not replace it with a tiny new one.
        if ((location - start).length() <= drawStart) return;
        rect_ = CropMath::drawn(drag->from, p, ratio(), size_, minSide);
        break;
    case Drag::Kind::corner: {
        if (drag->corner < 0 || drag->corner >= int(drag->corners.size())) return;
        std::vector<Point> next = drag->corners;
        next[std::size_t(drag->corner)] = {std::clamp(p.x, 0.0, std::max(0.0, size_.width)),
                                           std::clamp(p.y, 0.0, std::max(0.0, size_.height))};
        // A corner dragged across the shape would fold it. That position is skipped and quad_
        // keeps its last convex form.
        if (!CropMath::isConvex(next)) return;
        quad_ = std::move(next);
        break;
    }
    }
    changed();
}

// Returns true when the key was used. Return, enter and escape are taken only while the dial is
// open; the arrows are taken with any modifier, since control is checked after them.
bool CropModel::handleKey(const ToolKey& key) {
    switch (key.keyCode) {
    case KeyCode::returnKey:
    case KeyCode::enter:
        if (dial_) {
            commitDial();
            return true;
        }
        break;
    case KeyCode::escape:
        if (dial_) {
            dial_.reset();
            dialHover_.reset();
            changed();
            return true;
        }
        break;
    case KeyCode::left: nudge(-1, 0, key.has(ToolKey::shift)); return true;
    case KeyCode::right: nudge(1, 0, key.has(ToolKey::shift)); return true;
    case KeyCode::down: nudge(0, 1, key.has(ToolKey::shift)); return true;
    case KeyCode::up: nudge(0, -1, key.has(ToolKey::shift)); return true;
    default: break;
    }
    if (key.has(ToolKey::control)) return false;
    std::string c = key.characters;
    if (c.size() == 1) c[0] = char(std::tolower(static_cast<unsigned char>(c[0])));
    // The second character is the one on the same key of the Korean two-set layout, so the
    // shortcuts work without switching the input source. It takes several bytes in UTF-8, so the
    // lower-casing above skips it.
    if (c == "a" || c == "ㅁ") {
        if (dial_) commitDial();
        else openDial();
        return true;
    }
    if (c == "x" || c == "ㅌ") {
        // In perspective mode the key is still consumed, though nothing is swapped.
        if (!perspective_) swapOrientation();
        return true;
    }
    if (c == "r" || c == "ㄱ") {
        reset();
        return true;
    }
    if (c == "g" || c == "ㅎ") {
        setGrid(!grid_);
        return true;
    }
    if (c == "p" || c == "ㅔ") {
        setPerspective(!perspective_);
        return true;
    }
    return false;
}

void CropModel::openDial() {
    // Opens around the last hover point, or in the middle of the display when the pointer is not
    // over the canvas.
    dial_ = pointer ? *pointer : Point{frame.midX(), frame.midY()};
    dialHover_.reset();
    changed();
}

void CropModel::commitDial() {
    // Copied first, because the dial is closed before the choice is applied; subscribers then hear
    // once and see both the new aspect and the closed dial.
    const auto hovered = dialHover_;
    dial_.reset();
    dialHover_.reset();
    const auto& entries = cropDial();
    if (hovered && *hovered >= 0 && *hovered < int(entries.size())) choose(entries[std::size_t(*hovered)]); // tells
    else changed();
}

void CropModel::hover(std::optional<Point> at) {
    pointer = at;
    if (at && dial_) dialTrack(*at);
}

void CropModel::dialTrack(Point at) {
    if (!dial_) return;
    const auto index = CropMath::dialIndex(at - *dial_, int(cropDial().size()), dialDeadZone);
    // Tells only when the sector changes, not for each pointer move; going from a sector to none
    // counts as a change.
    if (index == dialHover_) return;
    dialHover_ = index;
    changed();
}

void CropModel::setGrid(bool on) {
    if (grid_ == on) return;
    grid_ = on;
    changed();
}

void CropModel::setPerspective(bool on) {
    // Only switching on can be refused; leaving perspective mode works at any time.
    if (on && (isPDF_ || !perspectiveAllowed)) return;
    if (perspective_ == on) return;
    perspective_ = on;
    changed();
}

// Changes the numbers behind the custom aspect but does not refit the rectangle; choose does that.
// (0, NaN) gives a width of 0.001 and keeps the old height.
void CropModel::setCustom(double width, double height) {
    const auto fit = [](double value, double old) {
        return std::isfinite(value) ? std::clamp(value, 0.001, 100000.0) : old;
    };
    const double w = fit(width, customW_), h = fit(height, customH_);
    if (w == customW_ && h == customH_) return;
    customW_ = w;
    customH_ = h;
    changed();
}

void CropModel::setAllPages(bool all) {
    if (allPages_ == all) return;
    allPages_ = all;
    changed();
}

// Only records the page; the image follows when load is called with keepPage set. With 3 pages, 7
// becomes 2.
void CropModel::setPage(int page) {
    page = std::clamp(page, 0, std::max(pageCount_ - 1, 0));
    if (page_ == page) return;
    page_ = page;
    changed();
}

} // namespace KestCore
