/*
 * Encodes text with libqrencode and paints the dark modules as black squares on a white grayscale
 * image.
 */
#include "Kestrand/Phone/QRCode.hpp"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace Kestrand::QRCode {

QImage image(const std::string& text, double size) {
    // Version 0 lets the library pick the smallest version that fits; the deleter frees the code
    // on every return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return {};
    constexpr int quiet = 2;
    const int modules = code->width + 2 * quiet;
    // Rounding down keeps modules equally large: 21 modules plus 4 quiet ones at size 110 give
    // scale 4 and an edge of 100, not 110.
    const int scale = static_cast<int>(std::floor(size / modules));
    if (scale < 1) return {};
    const int edge = modules * scale;
    QImage out(edge, edge, QImage::Format_Grayscale8);
    out.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each module is its colour.
            if ((code->data[y * code->width + x] & 1) == 0) continue;
            for (int row = 0; row < scale; ++row) {
                // Rows are fetched through scanLine because QImage may pad them. At scale 4 the
                // first module covers pixels 8 to 11 both ways.
                uchar* line = out.scanLine((y + quiet) * scale + row);
                std::fill_n(line + (x + quiet) * scale, scale, uchar{0});
            }
        }
    }
    return out;
}

} // namespace Kestrand::QRCode
