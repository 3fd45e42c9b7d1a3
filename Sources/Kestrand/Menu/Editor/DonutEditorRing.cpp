/*
 * Ties a DonutEditorCanvas to the editor model in both directions. Gestures leave through the
 * callbacks that wire sets, and model changes come back through a subscription that runs update.
 * Both paths lock a weak pointer first. update writes only the look, faces and face that differ,
 * then the summary each time.
 */
#include "Kestrand/Menu/Editor/DonutEditorRing.hpp"

#include <QVBoxLayout>

namespace Kestrand {

using namespace KestCore::MenuKit;

DonutEditorRing::DonutEditorRing(const std::shared_ptr<Model>& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* canvas = new DonutEditorCanvas(model->currentFaces(), model->look());
    wire(canvas->logic(), model_);
    canvas->setRingSummary(summary(*model));
    // A plain container: Linux has no glass to lay under the ring.
    host_ = new MenuGlass::MenuMaterialHost<DonutEditorCanvas>(canvas);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);
    // The callback captures this widget, so the destructor has to unsubscribe it.
    token_ = model->subscribe([this] {
        if (auto alive = model_.lock()) update(*host_->surface(), *alive);
    });
}

DonutEditorRing::~DonutEditorRing() {
    if (auto alive = model_.lock()) alive->unsubscribe(token_);
}

std::string DonutEditorRing::summary(const Model& model) {
    const auto index = model.selectedIndex();
    return index ? model.profiles()[*index].name : std::string();
}

void DonutEditorRing::update(EditorRingCanvas& canvas, const Model& model) {
    if (!(canvas.ringLook() == model.look())) canvas.setRingLook(model.look());
    const MenuFaces faces = model.currentFaces();
    const MenuFaces& shown = canvas.ringFaces();
    if (shown.front != faces.front || shown.back != faces.back) canvas.setRingFaces(faces);
    // The canvas refuses to turn to an empty back: the model stays there, and the next update
    // after that face gains a slice turns the ring.
    if (model.face() != canvas.ringFace()) canvas.flipRing();
    canvas.setRingSummary(summary(model));
}

void DonutEditorRing::wire(EditorRingLogic& logic, const std::weak_ptr<Model>& model) {
    // The callbacks hold the weak pointer by value, so the canvas neither keeps the model alive
    // nor depends on this widget's member.
    logic.onInsert = [model](const std::string& id, int slot, std::optional<int> group) {
        if (auto alive = model.lock()) alive->insert(id, slot, group);
    };
    logic.onMove = [model](int from, int to) {
        if (auto alive = model.lock()) alive->move(from, to);
    };
    logic.onRemove = [model](int index) {
        if (auto alive = model.lock()) alive->remove(index);
    };
    logic.onRemoveChild = [model](int group, int child) {
        if (auto alive = model.lock()) alive->removeChild(group, child);
    };
    logic.onEdit = [model](const MenuSlice& slice) {
        if (auto alive = model.lock()) alive->edit(slice);
    };
    logic.onFlip = [model](MenuFace face) {
        // Setting only a different face keeps a turn that update made to follow the model from
        // going back to it as a new change.
        if (auto alive = model.lock(); alive && alive->face() != face) alive->setFace(face);
    };
}

} // namespace Kestrand
