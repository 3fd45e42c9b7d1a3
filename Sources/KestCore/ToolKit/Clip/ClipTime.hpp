#pragma once
#include <string>

namespace KestCore {

// The time label every clip editor view shares.
namespace ClipTime {

// "m:ss.t" below an hour, "h:mm:ss" from it; seconds and tenths truncated, never rounded.
// Non-finite times, and times whose whole seconds leave the 64-bit range, read "0:00";
// negative ones count as 0.
std::string format(double seconds);

} // namespace ClipTime

} // namespace KestCore
