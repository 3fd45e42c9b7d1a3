#pragma once
// The three inputs kestrand-webp reads, each decoded row by row into the
// canvas. Each refuses, before decoding, a size out of the limits, and
// returns false for a file it cannot read whole: a cut JPEG that never
// reaches its end-of-image marker, a PNG short of image data or of IEND, an
// animation.
#include "KestrandWebP/Canvas.hpp"

#include <cstdio>

namespace KestrandWebP {

enum class InputKind { jpeg, png, webp, other };

// From the first bytes of the file; the file is left where it was.
InputKind sniff(std::FILE* file);

bool readJPEG(std::FILE* file, Canvas& canvas);
bool readPNG(std::FILE* file, Canvas& canvas);
bool readWebP(std::FILE* file, Canvas& canvas);

} // namespace KestrandWebP
