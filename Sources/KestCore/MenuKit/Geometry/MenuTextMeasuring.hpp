#pragma once
#include <string_view>

namespace KestCore::MenuKit {

// How the label fitter learns text sizes. The core draws nothing, so the application
// hands in a measurer over its real fonts; tests hand in a fixed-width one.
class MenuTextMeasuring {
public:
    virtual ~MenuTextMeasuring() = default;
    // Width of UTF-8 text set on one line at a font size, in logical pixels.
    virtual double width(std::string_view text, double size) const = 0;
    virtual double lineHeight(double size) const = 0;
};

} // namespace KestCore::MenuKit
