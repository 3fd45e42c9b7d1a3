#pragma once
#include <chrono>

namespace KestCore {

using Milliseconds = std::chrono::milliseconds;
// Seconds with a fraction, as settings and options state times.
using Seconds = std::chrono::duration<double>;

// Rounded to the nearest millisecond; negative and not-a-number give zero.
inline Milliseconds roundedMilliseconds(Seconds time) {
    if (!(time.count() > 0)) return Milliseconds{0};
    if (time >= Seconds(Milliseconds::max())) return Milliseconds::max();
    return std::chrono::round<Milliseconds>(time);
}

} // namespace KestCore
