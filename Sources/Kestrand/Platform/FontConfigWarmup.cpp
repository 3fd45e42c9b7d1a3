#include "Kestrand/Platform/FontConfigWarmup.hpp"

#include <fontconfig/fontconfig.h>

namespace Kestrand {

// The configuration fontconfig keeps for the process is the one Qt's font database asks for:
// reading it twice at once would only waste one of the two.
FontConfigWarmup::FontConfigWarmup()
    : reader_([next = next_.get_future()]() mutable {
          FcInit();
          if (const std::function<void()> step = next.get()) step();
      }) {}

FontConfigWarmup::~FontConfigWarmup() { wait(); }

void FontConfigWarmup::then(std::function<void()> step) {
    if (handed_) return;
    handed_ = true;
    next_.set_value(std::move(step));
}

void FontConfigWarmup::wait() {
    then({});
    if (reader_.joinable()) reader_.join();
}

} // namespace Kestrand
