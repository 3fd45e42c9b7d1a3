#pragma once
#include <functional>

namespace Kestrand::ColorScheme {

enum class Scheme { light, dark };

// The desktop's preference as the settings portal said it at start; light
// until it answers and where there is no portal.
Scheme system();
// Asks the portal once, without waiting on the main thread; `changed` runs
// when its answer differs from light.
void start(std::function<void()> changed);

} // namespace Kestrand::ColorScheme
