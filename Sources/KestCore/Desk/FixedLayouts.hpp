#pragma once
// Where each fixed surface puts its tiles, buttons and texts, without a toolkit: the view draws
// these frames as they stand. Frames are in the content's own coordinates, in pixels.
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/FixedActions.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

struct FixedRect {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool operator==(const FixedRect&) const = default;
};

struct FixedPlacedTile {
    FixedTile tile;
    FixedRect frame;
    std::optional<std::size_t> action; // the island's tiles: the index in the drag's actions
};

struct FixedPlacedButton {
    FixedButton button;
    FixedRect frame;
    double pressScale = 1;
};

namespace FixedLayouts {

constexpr double islandSpacing = 6;
constexpr double islandSpringResponse = 0.28, islandSpringDamping = 0.78;
constexpr double edgeSpacing = 9;
constexpr double dockSpacing = 5;
constexpr double collectHeight = 36;
constexpr double sectionHeight = 22, sectionMinHeight = 18;
constexpr double pressScale = 0.96;

struct Island {
    enum class Face { empty, pill, drag };
    Face face = Face::empty;
    bool docked = false;
    // The pill's frame, or the drag face's frame inside the panel.
    FixedRect frame;
    double clipRadius = 0;
    bool shown = false;
    std::vector<FixedPlacedTile> tiles; // row 1, then row 2
    std::vector<FixedPlacedTile> controls; // the more control, then the collapse control
    std::size_t rows = 0;
    // Set when no action is offered; drawn only once shown.
    std::string emptyText;
    FixedRect textFrame;
    std::string accessLabel;
    // Row changes spring unless motion is reduced.
    bool springs = false;
};

struct IslandInputs {
    double width = 0, height = 0; // the size the panel offers now
    double islandWidth = 0;       // the panel's full width; the offered width when 0
    bool activity = false;
};
// The collapsed face shows the pill for a job; the drag face its rows of tiles.
Island island(FixedActions& actions, const IslandInputs& inputs);

struct Edge {
    bool open = false;
    // Closed: the handle's symbol and accessible label.
    std::string symbol, accessLabel;
    // Open: a column, top to bottom.
    FixedRect brand;
    FixedPlacedTile collect;
    std::vector<FixedPlacedTile> actions;
    std::vector<FixedPlacedButton> sections;
    double dividerY = 0;
    std::string caption;
    FixedRect captionFrame;
    std::optional<std::string> jobLabel;
    double jobFraction = 0;
    FixedRect jobFrame, barFrame;
    FixedPlacedButton openStudio;
};

struct EdgeMetrics {
    double brandHeight = 16;
    double captionHeight = 13;
    double barHeight = 4;
    double buttonHeight = 22;
};
// `inside` is the frame inside the surface's 9-pixel inset.
Edge edge(const FixedActions& actions, const FixedRect& inside, std::size_t collected, std::size_t pending,
          const std::vector<Job>& jobs, const EdgeMetrics& metrics = {});
std::string edgeSymbol(const InterfaceConfig& config);

struct Dock {
    DockPaging paging;
    std::vector<FixedPlacedTile> tiles; // the collect tile alone, or the page's favourites and chains
    std::optional<FixedPlacedTile> next;
    FixedPlacedButton settings;
};
Dock dock(FixedActions& actions, const FixedRect& inside, double settingsWidth = 30);

FixedPlacedTile widget(const FixedActions& actions, const FixedRect& inside);

} // namespace FixedLayouts
} // namespace KestCore
