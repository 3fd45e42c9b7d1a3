#pragma once
// The toolkit every visual engine stands on: file guards, image loading,
// RGBA buffers, type mapping and the raster format lists.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/MemoryBudget.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Platform/Base/Durations.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace VisualKit {

inline constexpr std::int64_t maxInputBytes = 2'000'000'000;

// The input must be a regular file of at most maxBytes bytes. A missing or
// unreadable file passes the platform's FileError on.
void guardInput(const fs::path& input, std::int64_t maxBytes);
// The planned output must not be the input (one shared identity test);
// makes the folder that will hold the output.
void guardOutput(const fs::path& input, const fs::path& output);
// What a one-file engine checks first: both of the above.
inline void guardFiles(const fs::path& input, const fs::path& output, std::int64_t maxBytes = maxInputBytes) {
    guardInput(input, maxBytes);
    guardOutput(input, output);
}
void ensureFolder(const fs::path& folder);
// The size in bytes, 0 when it cannot be read.
std::int64_t fileSize(const fs::path& file);

// One frame, upright, within the pixel limit; maxPixel only ever shrinks.
// Every decode first takes its share of the process's memory budget (the
// decoded bytes times decodeWorkFactor) and keeps it while the decoded image,
// or any image made from it, lives; while waiting for it the token is looked
// at. Fails with VisualError, or CancelledError.
vips::VImage loadImage(const fs::path& file, int index = 0, std::optional<int> maxPixel = std::nullopt,
                       const CancelToken* cancel = nullptr);
vips::VImage loadImage(const ImageSource& source, int index = 0, std::optional<int> maxPixel = std::nullopt,
                       const CancelToken* cancel = nullptr, ImageSource::Pixels pixels = ImageSource::Pixels::decoded);
// The share of the budget one decode of that frame takes.
std::int64_t decodeBytes(const ImageSource& source, int index);
// Takes that share for a decode that does not go through loadImage (a
// conversion streamed into its saver); kept while the result lives.
MemoryBudget::HoldRef reserveDecode(const ImageSource& source, int index, const CancelToken* cancel = nullptr);
// The decoded pixels, and the copies that resizing, colour conversion and
// the encoders make of them: a large RGB picture saved as GIF peaks at about
// five times its decoded bytes.
inline constexpr std::int64_t decodeWorkFactor = 5;

inline constexpr const char* noMemoryText = "메모리가 부족해 변환하지 못했어요.";
bool isOutOfMemory(const vips::VError& error);

// Counts one file in flight for as long as it lives. Every vips pipeline
// started meanwhile gets the processors shared among the files in flight
// (at least one thread), so a batch runs about one vips thread per
// processor rather than one per processor for every file.
class FileInFlight {
public:
    FileInFlight();
    ~FileInFlight();
    FileInFlight(const FileInFlight&) = delete;
    FileInFlight& operator=(const FileInFlight&) = delete;
    static int count();
};

// Runs one file's conversion as a file in flight; an allocation that fails
// there (std::bad_alloc, or vips running out of memory) fails that file
// alone with noMemoryText.
template <typename Action> auto perFile(Action action) -> decltype(action());

// 8-bit RGBA, premultiplied, sRGB, rows top down, 4 × width bytes a row.
struct PixelBuffer {
    std::vector<std::uint8_t> data;
    int width = 0;
    int height = 0;
};
PixelBuffer pixels(const vips::VImage& image);
// The width × height pixels at (x, y), which the caller has checked lie
// inside the buffer, in a buffer of their own.
inline PixelBuffer areaCopy(const PixelBuffer& from, int x, int y, int width, int height) {
    PixelBuffer out;
    out.width = width;
    out.height = height;
    const std::size_t row = std::size_t(width) * 4;
    out.data.resize(row * std::size_t(height));
    for (int line = 0; line < height; ++line)
        std::memcpy(out.data.data() + std::size_t(line) * row,
                    from.data.data() + (std::size_t(y + line) * std::size_t(from.width) + std::size_t(x)) * 4, row);
    return out;
}
// A four-band 8-bit image already in the buffer's form (premultiplied),
// written straight into a new buffer; null when it cannot be.
std::shared_ptr<PixelBuffer> written(const vips::VImage& rgba);
// The buffer back as an image (straight alpha, sRGB).
vips::VImage image(const PixelBuffer& buffer);
// The same, read from the buffer where it lies and converted as it is read:
// no copy of the picture. The buffer must outlive every use of the image.
vips::VImage view(const PixelBuffer& buffer);

// Writes a PNG, with the resolution recorded when dpi is given.
void writePNG(const vips::VImage& image, const fs::path& file, std::optional<int> dpi = std::nullopt);

// Our own extension → type table; nothing for extensions no reader or writer of ours knows.
struct ImageType {
    std::string identifier;
    bool operator==(const ImageType&) const = default;
};
std::optional<ImageType> utType(const std::string& ext);
// Answered by our dispatcher: whether the image layer decodes, or encodes, the type.
bool canRead(const std::string& ext);
bool canWrite(const std::string& ext);

// 0-based pages of a selection such as "1-3,5" (absent or blank: every page).
// Fails with VisualError("페이지 범위를 확인하세요. 예: 1-3,5") or ("선택한 페이지가 없어요.").
std::vector<int> pageIndices(const std::optional<std::string>& selection, int count);
// The result's own name (extension replaced by `ext` when given), then
// name_p2, name_p3, … beside it.
std::vector<fs::path> numbered(const fs::path& result, int count, const std::optional<std::string>& ext = std::nullopt);
// Text safe inside XML elements and attributes; control characters other
// than tab, line feed and carriage return are dropped.
std::string xmlEscape(const std::string& text);

// An sRGB colour, each channel 0…1.
struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Colour&) const = default;
};
// "#RGB", "RRGGBB", "#RRGGBBAA", "transparent" or "none"; anything else is the default.
Colour color(const std::optional<std::string>& hex, const Colour& default_);

template <typename Action> auto perFile(Action action) -> decltype(action()) {
    const FileInFlight counted;
    try {
        return action();
    } catch (const std::bad_alloc&) {
        throw VisualError(noMemoryText);
    } catch (const vips::VError& error) {
        if (isOutOfMemory(error)) throw VisualError(noMemoryText);
        throw VisualError("이미지를 만들지 못했어요.");
    }
}

} // namespace VisualKit

namespace VisualFormats {
const std::vector<FormatID>& rasterCandidates();
const std::vector<FormatID>& readable();
const std::vector<FormatID>& common();
const std::set<FormatID>& raw();
} // namespace VisualFormats

} // namespace KestCore

namespace KestCore::VisualKit {

// The first of the names that is installed: our own programs and the
// Engines folder first (the recipe lookup), then a program kept in a folder
// of its own name inside Engines, then the upscaler's own install folder.
std::optional<fs::path> tool(std::initializer_list<std::string> names);
std::optional<fs::path> tool(std::initializer_list<std::string> names, const ProgramLocator& locator);

// Runs one program to its end: standard input empty, standard error kept
// (first 64,000 bytes), standard output captured (up to 512,000,000 bytes),
// sent to `stdoutFile`, or discarded. Returns the captured output, else
// empty bytes. Throws CancelledError, VisualError (time-out, non-zero exit),
// or the platform's start and file errors.
std::string run(const fs::path& program, const std::vector<std::string>& arguments, CancelToken& cancel,
                const std::optional<fs::path>& workDir, bool captureOutput, const std::optional<fs::path>& stdoutFile,
                Seconds timeout, const std::optional<std::vector<std::pair<std::string, std::string>>>& environment,
                const std::optional<std::string>& label);

} // namespace KestCore::VisualKit
