#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <QPainterPath>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace Kestrand {

// What one fixed surface's view is built from. The view fills its panel and never resizes it.
struct FixedContentRequest {
    KestCore::FixedSurface surface = KestCore::FixedSurface::island;
    KestCore::DragContext* context = nullptr;
    KestCore::Desk* desk = nullptr;
    KestCore::InterfaceSettings* settings = nullptr;
    bool expanded = false;
    // The island's content size (empty for the other surfaces) and its camera-housing inset.
    QSize islandSize;
    double notchInset = 0;
    // Opens the studio at a section, or with a recipe chosen.
    std::function<void(const std::string&)> navigate;
    std::function<void(const KestCore::Recipe&)> pickFor;
    // The island's second row was shown or hidden: place it again now.
    std::function<void()> onMoreToggle;
};

// Makes the views of the fixed surfaces; the panel owns what it returns.
class FixedContentFactory {
public:
    virtual ~FixedContentFactory();
    virtual QWidget* make(const FixedContentRequest& request, QWidget* panel) = 0;
};

// Plain views standing in until the surfaces' own views exist: the surface's shape, and on
// the island the job it shows.
std::unique_ptr<FixedContentFactory> placeholderContent();

// The outline a surface's panel takes at that size; without a compositor the panel is cut to it.
QPainterPath fixedShape(KestCore::FixedSurface surface, QSizeF size);

} // namespace Kestrand
