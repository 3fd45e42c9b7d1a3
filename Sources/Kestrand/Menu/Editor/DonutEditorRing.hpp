#pragma once
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "Kestrand/Menu/Editor/DonutEditorCanvas.hpp"
#include "Kestrand/Menu/Glass/MenuMaterialHost.hpp"

#include <QWidget>

#include <memory>
#include <string>

namespace Kestrand {

// The menu editor's ring over the editor model: the canvas's gestures go to the model's edits,
// and after every change of the model its faces, face, look and profile name come back into
// the canvas. Holds the model weakly: once it is gone the ring does nothing.
class DonutEditorRing final : public QWidget {
    Q_OBJECT

public:
    using Model = KestCore::MenuKit::DonutEditorModel;

    explicit DonutEditorRing(const std::shared_ptr<Model>& model, QWidget* parent = nullptr);
    ~DonutEditorRing() override;

    DonutEditorCanvas* canvas() const { return host_->surface(); }

    // Brings the canvas to the model: the look when unequal, the faces when either list differs,
    // a flip while the faces on show differ (refused towards an empty back), and the summary.
    static void update(EditorRingCanvas& canvas, const Model& model);
    // The canvas's callbacks, each reaching the model only while it lives.
    static void wire(KestCore::MenuKit::EditorRingLogic& logic, const std::weak_ptr<Model>& model);
    // The selected draft's name; empty without one.
    static std::string summary(const Model& model);

private:
    std::weak_ptr<Model> model_;
    KestCore::Observable::Token token_ = 0;
    MenuGlass::MenuMaterialHost<DonutEditorCanvas>* host_ = nullptr;
};

} // namespace Kestrand
