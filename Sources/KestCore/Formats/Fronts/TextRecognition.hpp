#pragma once
#include <filesystem>
#include <memory>
#include <optional>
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
// Whether the Korean and English data are installed, read from the data
// files alone: what a listing asks, without loading the engine's library
// (and the forty it links).
bool hasKoreanAndEnglish();

// Which of the engine's language codes ("kor", "eng", "jpn", "chi_sim",
// "chi_tra", …) have their data installed, of those asked for, in that order;
// read from the data files alone, without loading the engine.
std::vector<std::string> installed(const std::vector<std::string>& codes);
// The engine's glyph-less TrueType font, for invisible text layers.
std::optional<std::filesystem::path> glyphlessFont();

// One recognised line: its text and its box, as fractions of the image with
// the origin at the bottom left, y up.
struct Line {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
};

// One engine set up for the languages (codes joined by "+"), used for every
// page of a document. Throws UserError when the engine cannot run them.
class Recogniser {
public:
    explicit Recogniser(const std::string& languages);
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;
    // The lines in the order the engine reports them, empty ones left out.
    std::vector<Line> lines(const Image& image);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The text lines of the image in reading order, each without its line
// break; empty when nothing was recognised. Korean and English together.
// Throws UserError when the engine cannot run.
std::vector<std::string> lines(const Image& image);

} // namespace KestCore::TextRecognition
