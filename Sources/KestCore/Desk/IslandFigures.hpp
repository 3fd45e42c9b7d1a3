#pragma once
// The numbers and colours of the island's square tiles and progress pill, apart from painting.
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/IslandActivity.hpp"
#include "KestCore/Desk/QuickMenu.hpp"

#include <string>
#include <string_view>

namespace KestCore::IslandFigures {

using Colour = QuickMenu::Colour;

// Square tiles: the full-size tile (54) has rounder corners and a larger symbol.
double tileCornerRadius(double size);
double tileSymbolSize(double size);
std::string tileSymbol(const DropAction& action);
// The saved profile's name, else the recipe's short label.
std::string tileLabel(const DropAction& action);
// By the recipe's id, also for a profile's offer.
Colour iconColor(std::string_view recipeID);

// The pill: how much of the ring is drawn (0…1), a started ring never empty.
double ringProgress(const IslandActivity& activity);
// The badge's whole percentage: at least 4, 100 from progress 1 on, halves away from zero.
int badgePercent(const IslandActivity& activity);
Colour pillTint(bool warning);
struct RingGradient {
    Colour from;
    Colour to;
};
RingGradient ringGradient(bool warning);

} // namespace KestCore::IslandFigures
