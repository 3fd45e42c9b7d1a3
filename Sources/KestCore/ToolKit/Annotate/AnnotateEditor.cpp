/*
 * Turns canvas drags and window keys into edits of one annotation document. A drag runs through
 * dragChanged, which grows a draft or moves an item, and then dragEnded, which stores the draft
 * and clears the drag state. Pointer positions are converted to picture pixels first, so stored
 * items do not depend on how large the canvas shows the picture. The selection and the text being
 * edited are held as item ids and looked up when needed, because an edit replaces the item object.
 */
#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace KestCore {

AnnotateEditor::Loaded AnnotateEditor::standardLoad(const fs::path& file) {
    return readToolPicture(file, displayPixels);
}

std::shared_ptr<AnnotateEditor> AnnotateEditor::make(Measurer measurer, std::shared_ptr<MainQueue> queue, Loader loader,
                                                     Background background) {
    return std::shared_ptr<AnnotateEditor>(
        new AnnotateEditor(std::move(measurer), std::move(queue), std::move(loader), std::move(background)));
}

AnnotateEditor::AnnotateEditor(Measurer measurer, std::shared_ptr<MainQueue> queue, Loader loader,
                               Background background)
    : ToolEditor(std::move(queue), std::move(background)), measurer_(std::move(measurer)),
      loader_(std::move(loader)) {}

// A 1000 pixel wide picture shown 500 points wide gives 0.5. The fallback of 1 also keeps toImage
// from dividing by zero before a picture or frame is there.
double AnnotateEditor::scale() const {
    return frame.size.width > 0 && size_.width > 0 ? frame.size.width / size_.width : 1.0;
}

double AnnotateEditor::unit() const { return Annotate::unit(size_.width, size_.height); }

// With the frame at (20, 10) and a scale of 0.5, the canvas point (120, 60) becomes pixel (200,
// 100).
Point AnnotateEditor::toImage(Point canvas) const {
    const double s = scale();
    return {(canvas.x - frame.origin.x) / s, (canvas.y - frame.origin.y) / s};
}

const AnnotateItem* AnnotateEditor::selected() const { return selection_ ? doc_.find(*selection_) : nullptr; }

// Walks the drawing order backwards, so where items overlap the one drawn last wins.
const AnnotateItem* AnnotateEditor::hitAt(Point at) const {
    const double u = unit();
    for (auto it = doc_.items.rbegin(); it != doc_.items.rend(); ++it)
        if ((*it)->hit(at, u, *measurer_)) return it->get();
    return nullptr;
}

void AnnotateEditor::load(const fs::path& file) {
    if (!startLoad(file)) return;
    // The history goes with the document, so undo cannot bring the previous picture's items onto
    // this one.
    doc_ = AnnotateDocument{};
    selection_.reset();
    editing_.reset();
    draft_.reset();
    changed();
    // The job carries its own copies of the loader and the path, so it does not read the editor
    // while it runs.
    read([loader = loader_, file] { return loader(file); }, Loaded{},
         [](AnnotateEditor& self, Loaded loaded) { self.apply(std::move(loaded)); });
}

void AnnotateEditor::apply(Loaded loaded) {
    display_ = std::move(loaded.image);
    size_ = loaded.size;
    landed(display_ != nullptr);
    changed();
}

void AnnotateEditor::setMode(AnnotateMode mode) {
    // Commits while the edited item is still selected; a blank text is removed here and not left
    // behind under the new tool.
    commitText();
    mode_ = mode;
    if (mode != AnnotateMode::select) selection_.reset();
    changed();
}

void AnnotateEditor::setColor(int color) {
    color_ = Annotate::colourIndex(color);
    if (selection_) doc_.restyle(*selection_, color_, std::nullopt);
    changed();
}

void AnnotateEditor::setWidth(int width) {
    width_ = Annotate::widthIndex(width);
    if (selection_) doc_.restyle(*selection_, std::nullopt, width_);
    changed();
}

void AnnotateEditor::dragChanged(Point start, Point location) {
    const Point from = toImage(start), to = toImage(location);
    switch (mode_) {
    case AnnotateMode::select:
        // An unset moveOrigin_ marks the first move of a drag. The hit is decided once, from the
        // press point, so passing over other items does not switch to them.
        if (!moveOrigin_) {
            // Must come before hitAt, as it can replace or remove an item and leave the hit
            // pointer dangling.
            commitText();
            if (const AnnotateItem* hit = hitAt(from)) {
                selection_ = hit->id;
                moveOrigin_ = *hit;
                // Recorded once here; the moves below pass record false, so the whole drag is
                // undone in one step.
                doc_.history.record(doc_.items);
            } else {
                selection_.reset();
                // Points-less, so the rest of this drag moves nothing.
                moveOrigin_ = makeAnnotateItem(AnnotateShape::pen, {}, 0, 1);
            }
        }
        // Always from the item as it was at the press, so rounding never adds up.
        if (!moveOrigin_->points.empty()) doc_.update(moveOrigin_->moved(to - from), false);
        break;
    case AnnotateMode::pen:
        if (!draft_) draft_ = makeAnnotateItem(AnnotateShape::pen, {from}, color_, width_);
        // Drops samples that lie too close together. With a unit of 10 pixels the pointer must be
        // more than 8 pixels from the last kept point.
        if ((to - draft_->points.back()).length() > sampleSpacing * unit()) draft_->points.push_back(to);
        break;
    case AnnotateMode::arrow:
    case AnnotateMode::box:
    case AnnotateMode::highlight:
        // Built anew from the press point on each move, so the draft's id is not settled until the
        // drag ends.
        draft_ = makeAnnotateItem(*annotateModeShape(mode_), {from, to}, color_, width_);
        break;
    case AnnotateMode::text:
    // These act on release only, so there is nothing to publish yet.
    case AnnotateMode::marker: return;
    }
    changed();
}

void AnnotateEditor::dragEnded(Point start, Point location) {
    const Point from = toImage(start);
    switch (mode_) {
    case AnnotateMode::select: break;
    case AnnotateMode::marker:
        // The item is made without a number; add fills in the next one when it is 0.
        doc_.add(makeAnnotateItem(AnnotateShape::marker, {from}, color_, width_));
        selection_ = doc_.items.back()->id;
        break;
    case AnnotateMode::text: {
        // An open text is closed first, since that may remove the very item under the pointer.
        commitText();
        const AnnotateItem* hit = hitAt(from);
        if (hit && hit->shape == AnnotateShape::text) {
            beginEditing(*hit);
        } else {
            // The new text enters the document while still empty, as its own undo step. Passing a
            // copy to add leaves made usable for beginEditing.
            AnnotateItem made = makeAnnotateItem(AnnotateShape::text, {from}, color_, width_);
            doc_.add(made);
            beginEditing(made);
        }
        break;
    }
    case AnnotateMode::pen:
    case AnnotateMode::arrow:
    case AnnotateMode::box:
    case AnnotateMode::highlight:
        if (!draft_) break;
        // A pen line keeps its release point however near the last sample. Other shapes are judged
        // by the longer side of their bounds, stroke included: a box at width 1 has a stroke of 2
        // units, which adds 1 on each side, so the drag must span more than 4 units to pass 6.
        if (draft_->shape == AnnotateShape::pen) draft_->points.push_back(toImage(location));
        else if (const Rect b = draft_->bounds(unit(), *measurer_);
                 std::max(b.width(), b.height()) <= smallestSide * unit())
            break;
        // The id is read before the draft is moved away.
        selection_ = draft_->id;
        doc_.add(std::move(*draft_));
        break;
    }
    // Reached after a discarded draft as well, so the next drag starts with no leftover item.
    moveOrigin_.reset();
    draft_.reset();
    changed();
}

void AnnotateEditor::beginEditing(const AnnotateItem& item) {
    selection_ = item.id;
    editing_ = item.id;
    editText_ = item.text;
    changed();
}

void AnnotateEditor::commitText() {
    if (!editing_) return;
    // Copied because the reset below destroys the stored string.
    const std::string id = *editing_;
    editing_.reset();
    // The item may be gone, for example after an undo that did not commit; the typed text is then
    // dropped.
    if (const AnnotateItem* item = doc_.find(id)) {
        std::string text = Unicode::trimWhitespace(editText_);
        if (text.empty()) {
            doc_.remove(id);
            selection_.reset();
        } else {
            AnnotateItem changedItem = *item;
            changedItem.text = std::move(text);
            // When the trimmed text equals the stored one, update returns early and no undo step
            // is added.
            doc_.update(changedItem, true);
        }
    }
    changed();
}

void AnnotateEditor::setEditText(std::string text) {
    if (editText_ == text) return;
    editText_ = std::move(text);
    changed();
}

void AnnotateEditor::deleteSelection() {
    if (!selection_) return;
    doc_.remove(*selection_);
    selection_.reset();
    editing_.reset();
    changed();
}

void AnnotateEditor::clearAll() {
    if (!doc_.items.empty()) {
        // The list is emptied directly and not through a document method, so it has to be recorded
        // by hand first.
        doc_.history.record(doc_.items);
        doc_.items.clear();
    }
    selection_.reset();
    editing_.reset();
    changed();
}

void AnnotateEditor::dropStaleSelection() {
    if (selection_ && !selected()) selection_.reset();
}

void AnnotateEditor::undo(bool commitFirst, bool clearStale) {
    // Committing makes the typed text a step of its own, which the undo below then takes back.
    if (commitFirst) commitText();
    doc_.undo();
    if (clearStale) dropStaleSelection();
    changed();
}

void AnnotateEditor::redo(bool clearStale) {
    doc_.redo();
    if (clearStale) dropStaleSelection();
    changed();
}

// Returns true when the key was used. Escape works in stages: it ends text editing first, then
// drops the selection, and with neither it is left to the caller.
bool AnnotateEditor::handleKey(const ToolKey& key) {
    if (key.keyCode == KeyCode::escape) {
        if (editing_) {
            // The typed text is let go; a text that never had one goes with it.
            editing_.reset();
            // beginEditing selects the item it edits, so the selection still leads to it after
            // editing_ is reset.
            if (const AnnotateItem* item = selected(); item && item->text.empty()) {
                doc_.remove(item->id);
                selection_.reset();
            }
            changed();
            return true;
        }
        if (!selection_) return false;
        selection_.reset();
        changed();
        return true;
    }
    std::string c = key.characters;
    // Only a single byte is lowered; a Hangul letter takes several bytes in UTF-8 and is compared
    // as it came.
    if (c.size() == 1) c[0] = char(std::tolower(static_cast<unsigned char>(c[0])));
    if (key.has(ToolKey::control)) {
        // With Control held, only z is taken, so other combinations do not fall through and switch
        // the tool.
        if (c != "z") return false;
        if (key.has(ToolKey::shift)) {
            commitText();
            redo(true);
        } else {
            undo(true, true);
        }
        return true;
    }
    if (key.keyCode == KeyCode::deleteBackward || key.keyCode == KeyCode::deleteForward) {
        deleteSelection();
        return true;
    }
    for (AnnotateMode mode : annotateModes) {
        const std::string_view latin = annotateModeKey(mode);
        if ((c.size() == 1 && c[0] == char(std::tolower(static_cast<unsigned char>(latin[0])))) ||
            c == annotateModeHangulKey(mode)) {
            setMode(mode);
            return true;
        }
    }
    if (c == "1" || c == "2" || c == "3") {
        // The keys 1 to 3 become the width indexes 0 to 2.
        setWidth(c[0] - '1');
        return true;
    }
    return false;
}

} // namespace KestCore
