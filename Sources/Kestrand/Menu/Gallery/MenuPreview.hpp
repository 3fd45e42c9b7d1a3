#pragma once
// A live cursor menu on a sample set of files: a click on a slice plays a pretend conversion
// (the ring fills in about 0.6 s and succeeds), and the menu comes back ready for the next try.
// Nothing is converted or opened; what the user tried is told to `chose`.
#include "Kestrand/Menu/Glass/MenuMaterialHost.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"

#include "KestCore/MenuKit/Editor/SimulatedRun.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace Kestrand {

class MenuPreview final : public QWidget {
public:
    using Host = MenuGlass::MenuMaterialHost<MenuSurfaceView>;

    MenuPreview(KestCore::MenuKit::CursorLayout layout, const KestCore::MenuKit::MenuSamples::Sample& sample,
                KestCore::MenuKit::MenuLook look, std::function<void(const std::string&)> chose,
                QWidget* parent = nullptr);
    ~MenuPreview() override;

    // The surface keeps its scene when the look is the one it has.
    void setLook(KestCore::MenuKit::MenuLook look);

    KestCore::MenuKit::CursorLayout layout() const { return layout_; }
    const std::string& sampleID() const { return sampleID_; }
    MenuSurfaceView* surface() const { return surface_; }
    Host* host() const { return host_; }
    const KestCore::MenuKit::SimulatedRun& run() const { return run_; }
    bool timerRunning() const { return timer_.isActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reset();

    KestCore::MenuKit::CursorLayout layout_;
    std::string sampleID_;
    std::function<void(const std::string&)> chose_;
    Host* host_ = nullptr;
    QPointer<MenuSurfaceView> surface_;
    QTimer timer_;
    std::function<void()> tick_;
    KestCore::MenuKit::SimulatedRun run_;
};

} // namespace Kestrand
