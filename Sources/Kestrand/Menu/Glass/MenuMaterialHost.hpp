#pragma once
#include "Kestrand/Menu/Glass/MenuGlassSurface.hpp"

#include <QWidget>

#include <type_traits>

namespace Kestrand::MenuGlass {

// Holds a menu surface and keeps it filling the host. There is no glass backdrop to put
// beneath it on Linux, so the surface always paints its own panes.
class MenuMaterialFrame : public QWidget {
public:
    // Takes the surface's geometry as its own and the surface as its child.
    explicit MenuMaterialFrame(QWidget* surface);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* surface_;
};

template <class Surface> class MenuMaterialHost final : public MenuMaterialFrame {
    static_assert(std::is_base_of_v<QWidget, Surface> && std::is_base_of_v<MenuGlassSurface, Surface>,
                  "a host holds a menu surface widget");

public:
    // The host owns the surface from here on.
    explicit MenuMaterialHost(Surface* surface) : MenuMaterialFrame(surface), surface_(surface) {}

    Surface* surface() const { return surface_; }

private:
    Surface* surface_;
};

} // namespace Kestrand::MenuGlass
