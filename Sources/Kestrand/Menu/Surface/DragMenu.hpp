#pragma once
#include "KestCore/Desk/MenuEntry.hpp"
#include "KestCore/MenuKit/Surface/DragMenuState.hpp"
#include "Kestrand/Menu/Glass/MenuGlassSurface.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace Kestrand {

// The paged action menu the interface settings page previews the cursor menu with: the
// regions of one page, the hub and, with more pages, the page bar. It runs nothing itself.
class DragMenu : public QWidget, public MenuGlass::MenuGlassSurface {
public:
    using State = KestCore::MenuKit::DragMenuState;
    using Files = State::Files;
    using Choose = std::function<void(std::optional<int>, const Files&)>;
    using Search = std::function<void(const Files&)>;

    DragMenu(KestCore::MenuKit::CursorPages pages, std::vector<KestCore::MenuEntry> entries, Files files,
             KestCore::MenuKit::MenuColor color, State::Mode mode, Choose choose, Search search,
             QWidget* parent = nullptr);

    State& state() { return state_; }
    const State& state() const { return state_; }
    const std::vector<KestCore::MenuEntry>& entries() const { return entries_; }
    const KestCore::MenuKit::MenuColor& color() const { return color_; }
    // The scheme drawn; unset, the desktop's.
    std::optional<bool> dark;
    bool isDark() const;
    // Repaints asked for so far (a hover that changes nothing asks none).
    int updatesAsked() const { return updatesAsked_; }

    // One drawing pass in view coordinates; with `glass`, backgrounds are handed back as pieces.
    static std::vector<MenuGlass::MenuGlassPiece> draw(QPainter& painter, const State& state,
                                                       const std::vector<KestCore::MenuEntry>& entries,
                                                       const KestCore::MenuKit::MenuColor& accent, bool dark,
                                                       bool glass);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<KestCore::MenuEntry> entries_;
    KestCore::MenuKit::MenuColor color_;
    State state_;
    int updatesAsked_ = 0;
};

} // namespace Kestrand
