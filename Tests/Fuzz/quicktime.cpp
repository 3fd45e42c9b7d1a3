// The box walker of motion and live photos: where a motion photo's clip
// starts, the movie header, and the still-time track added to a movie.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Media/Video/MotionPhotos.hpp"
#include "KestCore/Engines/Media/Video/QuickTimeBoxes.hpp"

#include <stdexcept>

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = Fuzz::text(data, size);
    MotionPhotos::videoOffset(bytes);
    MotionPhotos::insertXMP(bytes, MotionPhotos::motionXMP(std::int64_t(size), 0));
    QuickTimeBoxes::children(bytes, 0, bytes.size());
    QuickTimeBoxes::movieHeader(bytes);
    QuickTimeBoxes::withStillTimeTrack(bytes, 600, 1u << 20);
    // The documented failure of a movie it cannot read that way.
    const auto movie = Fuzz::asFile(data, size, "input.mov");
    Fuzz::quietly<std::runtime_error>([&] { QuickTimeBoxes::appendStillTime(movie, 1.5); });
    return 0;
}
