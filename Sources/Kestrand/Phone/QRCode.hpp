#pragma once
#include <QImage>

#include <string>

namespace Kestrand::QRCode {

// The text as a QR code (level M, bytes as given) with a quiet zone of two
// modules, each module a whole number of pixels: floor(size / modules). Null
// when the text does not fit a code or the size holds no module.
QImage image(const std::string& text, double size);

} // namespace Kestrand::QRCode
