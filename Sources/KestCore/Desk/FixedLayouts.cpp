/*
 * Turns the contents a FixedActions builds for the island, edge, dock and widget into frames. Each
 * function first asks the actions object for its tiles and buttons, then moves them into the
 * returned layout beside their rectangles, so the layout owns them and their closures still point
 * at that actions object. Nothing is kept here between calls. Rows and columns are laid out by
 * running a cursor along one axis, so the order of placement decides the geometry.
 */
#include "KestCore/Desk/FixedLayouts.hpp"

#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore::FixedLayouts {

namespace {

// A single file is named by its last path component; several are passed as whole paths to the
// menu's own summary text.
std::string accessLabel(const std::vector<fs::path>& files) {
    if (files.size() == 1) return files.front().filename().string();
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const fs::path& file : files) paths.push_back(file.string());
    return MenuKit::MenuSurfaceState::summary(paths);
}

} // namespace

Island island(FixedActions& actions, const IslandInputs& inputs) {
    const FixedActions::Parts& parts = actions.parts();
    Island layout;
    layout.docked = parts.notchInset > 0;
    const double horizontal = layout.docked ? 10 : 0;
    // Expansion alone is not enough: without a drag object or dragged files the island falls back
    // to the pill, or to the empty face when there is no activity.
    const bool dragging = parts.expanded && parts.drag && !parts.drag->files().empty();
    if (!dragging) {
        if (!inputs.activity) return layout;
        layout.face = Island::Face::pill;
        layout.frame = {horizontal, parts.notchInset, std::max(0.0, inputs.width - 2 * horizontal),
                        std::max(0.0, inputs.height - parts.notchInset)};
        layout.clipRadius = actions.cornerRadius();
        return layout;
    }
    layout.face = Island::Face::drag;
    const double full = inputs.islandWidth > 0 ? inputs.islandWidth : inputs.width;
    // Tiles wait until the growing panel reaches 70% of its full width, about 398 of 568 pixels.
    // Without animation they show at once, and an elapsed wait reveals them even if the panel
    // never gets that wide.
    layout.shown = !actions.animated() || actions.islandOverdue() || inputs.width >= 0.7 * full;
    layout.springs = !parts.reduceMotion;
    layout.accessLabel = accessLabel(parts.drag->files());
    const bool more = actions.showsMore();
    layout.clipRadius = islandCornerRadius(layout.docked, true, more);

    // The tiles' frame, centred in what is left of the panel below the notch.
    const double frameWidth = std::max(full - (layout.docked ? 20 : 0), 1.0);
    // These heights fit the rows exactly: 76 less 22 of top and bottom padding leaves one 54-pixel
    // row, and 136 less 22 leaves 114, which is 54 + 6 + 54. Both padding pairs add up to 22, so
    // change them together with the heights.
    const double frameHeight = more ? 136 : 76;
    const double regionWidth = std::max(0.0, inputs.width - 2 * horizontal);
    // The tile frame keeps its full width while the panel is still narrow, so x may be negative.
    // Docked at width 368 with a full width of 568, the region is 348, the frame 548, and x is 10
    // - 100 = -90. The tiles therefore stay still relative to the centre as the panel grows.
    layout.frame = {horizontal + (regionWidth - frameWidth) / 2, parts.notchInset, frameWidth, frameHeight};
    const double top = layout.docked ? 8 : 11, bottom = layout.docked ? 14 : 11;
    const FixedRect inner{layout.frame.x + 12, layout.frame.y + top, std::max(0.0, frameWidth - 24),
                          std::max(0.0, frameHeight - top - bottom)};

    FixedActions::IslandRows rows = actions.island(layout.shown);
    if (rows.first.empty()) {
        layout.emptyText = L10n::t("surface.noActions");
        layout.textFrame = inner;
        return layout;
    }
    const double square = FixedActions::squareSize, control = FixedActions::controlSize;
    auto place = [&](std::vector<FixedTile>& row, double y) {
        double x = inner.x;
        for (FixedTile& tile : row) {
            // Read before the move on the next line; it links the placed tile back to its action
            // in the drag.
            const auto at = static_cast<std::size_t>(tile.order);
            layout.tiles.push_back({std::move(tile), {x, y, square, square}, at});
            x += square + islandSpacing;
        }
    };
    place(rows.first, inner.y);
    layout.rows = 1;
    if (more && !rows.second.empty()) {
        place(rows.second, inner.y + square + islandSpacing);
        layout.rows = 2;
    }
    // The controls sit at the far end, each centred in a 36 × 54 frame.
    const double controlX = std::max(inner.x, inner.right() - control);
    layout.controls.push_back({std::move(rows.more), {controlX, inner.y + (square - control) / 2, control, control}, {}});
    // The collapse control belongs to the second row, so it is dropped when that row was not
    // placed, even if the actions supplied one.
    if (rows.less && layout.rows == 2)
        layout.controls.push_back({std::move(*rows.less),
                                   {controlX, inner.y + square + islandSpacing + (square - control) / 2, control, control},
                                   {}});
    return layout;
}

std::string edgeSymbol(const InterfaceConfig& config) {
    // Any value other than this one counts as the right side. The panels planner compares against
    // the same string to position the panel, so the two must change together.
    return config.edgeSide == "왼쪽" ? "sidebar.left" : "sidebar.right";
}

Edge edge(const FixedActions& actions, const FixedRect& inside, std::size_t collected, std::size_t pending,
          const std::vector<Job>& jobs, const EdgeMetrics& metrics) {
    const FixedActions::Parts& parts = actions.parts();
    Edge layout;
    layout.open = parts.expanded;
    if (!layout.open) {
        layout.symbol = edgeSymbol(parts.config);
        layout.accessLabel = L10n::t("surface.edgeSidebar");
        return layout;
    }
    FixedActions::Edge items = actions.edge();
    layout.caption = L10n::t("surface.counts", static_cast<long long>(collected), static_cast<long long>(pending));
    const Job* latest = latestJob(jobs);
    if (latest) {
        layout.jobLabel = latest->label;
        layout.jobFraction = std::clamp(latest->fraction, 0.0, 1.0);
    }

    // Fixed rows first; the action tiles or section buttons share what is left, each between its
    // least and most height.
    const double width = inside.width;
    const std::size_t flexible = items.actions.size() + items.sections.size();
    double fixed = metrics.brandHeight + collectHeight + 1 + metrics.captionHeight + metrics.buttonHeight;
    // The five fixed rows are brand, collect, divider, caption and studio button; a job adds its
    // label and bar. This count must match the calls to `next` below, because it sets how many
    // gaps are subtracted.
    std::size_t rows = 5 + flexible;
    if (latest) {
        fixed += metrics.captionHeight + metrics.barHeight;
        rows += 2;
    }
    const double spare = inside.height - fixed - static_cast<double>(rows - 1) * edgeSpacing;
    double least = sectionMinHeight, most = sectionHeight;
    // The first action tile's limits stand for the whole group, since all flexible rows get one
    // height.
    if (!items.actions.empty()) {
        least = items.actions.front().minHeight;
        most = items.actions.front().maxHeight;
    }
    // With the default metrics, a 280-pixel column, three sections and no job, spare is 280 - 88 -
    // 7 * 9 = 129. Each section could have 43 but is held to 22. A negative spare still gives the
    // least height.
    const double flexHeight = flexible ? std::clamp(spare / static_cast<double>(flexible), least, most) : 0;

    double y = inside.y;
    // Each call hands out a row and moves the cursor past it, so the calls below must stay in
    // top-to-bottom order.
    auto next = [&](double height) {
        const FixedRect frame{inside.x, y, width, height};
        y += height + edgeSpacing;
        return frame;
    };
    layout.brand = next(metrics.brandHeight);
    layout.collect = {std::move(items.collect), next(collectHeight), {}};
    for (std::size_t at = 0; at < items.actions.size(); ++at)
        layout.actions.push_back({std::move(items.actions[at]), next(flexHeight), at});
    for (FixedButton& section : items.sections) layout.sections.push_back({std::move(section), next(flexHeight), pressScale});
    layout.dividerY = next(1).y;
    layout.captionFrame = next(metrics.captionHeight);
    if (latest) {
        layout.jobFrame = next(metrics.captionHeight);
        layout.barFrame = next(metrics.barHeight);
    }
    layout.openStudio = {std::move(items.openStudio), next(metrics.buttonHeight), 1};
    return layout;
}

Dock dock(FixedActions& actions, const FixedRect& inside, double settingsWidth) {
    FixedActions::Dock items = actions.dock();
    Dock layout;
    layout.paging = items.paging;
    const double height = std::clamp(inside.height, 33.0, 36.0);
    const double y = inside.y + (inside.height - height) / 2;
    // The right end is filled first, from the edge inwards: settings, then the next-page tile if
    // there is one. What remains left of `right` goes to the tiles.
    double right = inside.right() - settingsWidth;
    layout.settings = {std::move(items.settings), {right, y, settingsWidth, height}, pressScale};
    right -= dockSpacing;
    if (items.next) {
        right -= FixedActions::nextPageWidth;
        layout.next = FixedPlacedTile{std::move(*items.next), {right, y, FixedActions::nextPageWidth, height}, {}};
        right -= dockSpacing;
    }
    if (items.collect) {
        layout.tiles.push_back({std::move(*items.collect), {inside.x, y, std::max(0.0, right - inside.x), height}, {}});
        return layout;
    }
    const std::size_t n = items.tiles.size();
    // Must come before the room calculation, where n - 1 would wrap around for an unsigned zero.
    if (n == 0) return layout;
    const double room = std::max(0.0, right - inside.x - static_cast<double>(n - 1) * dockSpacing);
    double x = inside.x;
    for (FixedTile& tile : items.tiles) {
        // Tiles share the room equally within their own width limits. For five tiles and 392
        // pixels left of `right`, the four gaps take 20 and each tile is offered 74.4. A tile held
        // to its maximum leaves the rest unused at the right.
        const double tileWidth = std::clamp(room / static_cast<double>(n), tile.minWidth, tile.maxWidth);
        layout.tiles.push_back({std::move(tile), {x, y, tileWidth, height}, {}});
        x += tileWidth + dockSpacing;
    }
    return layout;
}

FixedPlacedTile widget(const FixedActions& actions, const FixedRect& inside) {
    return {actions.collectTile(), inside, {}};
}

} // namespace KestCore::FixedLayouts
