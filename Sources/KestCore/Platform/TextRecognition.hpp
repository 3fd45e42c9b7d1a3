#pragma once
#include <string>
#include <vector>

// Text recognition in process. The engine library is opened at the first
// call, so a process that recognises nothing never loads it.
namespace KestCore::TextRecognition {

// Pixels as rows of 8-bit samples: 1 (grey), 3 (RGB) or 4 (RGBA) a pixel.
struct Image {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    int bytesPerLine = 0;
    // The scan's resolution; the engine scales its models by it.
    int dpi = 300;
};

// Whether the engine and its Korean and English data are installed.
bool ready();

// The text lines of the image in reading order, each without its line
// break; empty when nothing was recognised. Korean and English together.
// Throws UserError when the engine cannot run.
std::vector<std::string> lines(const Image& image);

} // namespace KestCore::TextRecognition
