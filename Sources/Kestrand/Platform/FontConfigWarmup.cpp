#include "Kestrand/Platform/FontConfigWarmup.hpp"

#include <fontconfig/fontconfig.h>

namespace Kestrand {

// The configuration fontconfig keeps for the process is the one Qt's font database asks for:
// reading it twice at once would only waste one of the two.
FontConfigWarmup::FontConfigWarmup() : reader_([] { FcInit(); }) {}

FontConfigWarmup::~FontConfigWarmup() { wait(); }

void FontConfigWarmup::wait() {
    if (reader_.joinable()) reader_.join();
}

} // namespace Kestrand
