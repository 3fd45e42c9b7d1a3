#pragma once
// The numbers behind a tool slider, kept apart from the widget so they can be
// checked without a display.
#include <optional>
#include <string>

namespace KestCore::ToolSliderValues {

// What the slider stores for a dragged-to `value`: with a step, the nearest
// multiple of it counted from zero (halves away from zero), kept inside the
// range; without one, the value as it came.
double stepped(double value, double lower, double upper, std::optional<double> step);

// The value rounded half away from zero, in plain decimal digits.
std::string defaultFormat(double value);

// The widget underneath moves in whole positions; this many span the range.
inline constexpr int positions = 10000;
int position(double value, double lower, double upper);
double value(int position, double lower, double upper);

} // namespace KestCore::ToolSliderValues
