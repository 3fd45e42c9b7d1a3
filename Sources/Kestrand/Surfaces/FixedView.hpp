#pragma once
// The content of every fixed surface panel: the surface's frame and its drop tiles and buttons,
// each doing what FixedActions says, drawn through the island's and the tiles' painters.
#include "Kestrand/Surfaces/FixedContent.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include "KestCore/Desk/FixedActions.hpp"
#include "KestCore/Desk/FixedLayouts.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAbstractButton;
class QPainter;

namespace Kestrand {

class IslandCircleProgressPill;
class IslandTileMotion;
class TargetTile;

class FixedView final : public QWidget {
public:
    // `appearance`: the stored "appearance" when empty ("라이트" when none is stored).
    FixedView(const FixedContentRequest& request, QWidget* parent, std::string appearance = {});
    ~FixedView() override;

    KestCore::FixedActions& actions() { return *actions_; }
    // The scheme the content is drawn in.
    ColorScheme::Scheme scheme() const { return scheme_; }
    // Applies the models' state to the tiles now (it otherwise follows on the next loop turn).
    void refresh();
    const std::vector<TargetTile*>& tiles() const { return tiles_; }
    const std::vector<QAbstractButton*>& buttons() const { return buttons_; }
    // The sidebar's layout as last drawn (none on the other surfaces).
    const std::optional<KestCore::FixedLayouts::Edge>& edge() const { return edge_; }
    // The island's job button while no drag is in progress and there is a job to show.
    IslandCircleProgressPill* pill() const { return pill_; }

    // The island's motion: each tile springs in once shown, the second row slides in from the top
    // and fades. How far the second row is in (0 closed, 1 open) and how far one tile (by id) has
    // appeared; whether anything still moves.
    double secondRowEntry() const;
    double appeared(const std::string& id) const;
    bool moving() const;
    // For tests and benchmarks that step time themselves: every spring reads this clock.
    void setMotionClock(SpringAnimator::Clock clock);

    // The brand row the surfaces' layouts place: an 8 × 8 accent dot and "Kestrand", 13 points
    // semibold, starting at `origin` (top left); its size.
    static QSizeF brandSize();
    static void paintBrand(QPainter& painter, QPointF origin, const QColor& accent, const QColor& ink);

    // The fixed surfaces' views.
    static std::unique_ptr<FixedContentFactory> factory();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Painted;
    void schedule();
    TargetTile* tile(std::size_t slot, KestCore::FixedTile made, const QRectF& frame);
    QAbstractButton* button(std::size_t slot, const KestCore::FixedButton& made, const QRectF& frame);
    void layoutIsland(std::vector<Painted> before);
    IslandTileMotion& motion(const KestCore::FixedTile& made);
    void paintIsland(QPainter& painter);
    void layoutDock(const QRectF& inside);
    void layoutEdge(const QRectF& inside);
    void layoutWidget(const QRectF& inside);
    void paintEdge(QPainter& painter);

    FixedContentRequest request_;
    std::unique_ptr<KestCore::FixedDesk> desk_;
    std::unique_ptr<KestCore::FixedDrag> drag_;
    std::unique_ptr<KestCore::FixedActions> actions_;
    ColorScheme::Scheme scheme_ = ColorScheme::Scheme::light;
    std::vector<TargetTile*> tiles_;
    std::vector<QAbstractButton*> buttons_;
    std::vector<Painted> painted_;
    std::optional<KestCore::FixedLayouts::Island> island_;
    std::optional<KestCore::FixedLayouts::Edge> edge_;
    IslandCircleProgressPill* pill_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<IslandTileMotion>> motions_;
    std::unique_ptr<SpringAnimator> secondRow_;
    bool rowOpen_ = false;
    // The second row's tiles, painted while it closes.
    std::vector<Painted> leaving_;
    SpringAnimator::Clock motionClock_;
    std::size_t usedTiles_ = 0, usedButtons_ = 0;
    bool pending_ = false;
    QTimer overdue_;
    std::vector<std::pair<KestCore::Observable*, KestCore::Observable::Token>> tokens_;
    KestCore::InterfaceSettings::Observation settingsWatch_;
};

} // namespace Kestrand
